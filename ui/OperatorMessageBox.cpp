/*
 * Answers the program's operator messages with Qt message boxes. The installed answerer first
 * offers a message to the current notice on the calling thread; if the notice takes it, the
 * default answer is given, otherwise ShowMessageBox runs on the GUI thread. Small mapping
 * functions translate buttons, icons and answers between the qp and Qt enums.
 */
#include "ui/OperatorMessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <mutex>

#include "ui/GuiThreadCall.h"
#include "platform/Trace.h"
#include "ui/controls/DisplayText.h"

namespace qui {

namespace {

QMessageBox::StandardButtons ButtonsOf(qp::MessageButtons buttons)
{
    switch (buttons) {
    case qp::MessageButtons::Ok: return QMessageBox::Ok;
    case qp::MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case qp::MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case qp::MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case qp::MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(qp::MessageIcon icon)
{
    switch (icon) {
    case qp::MessageIcon::None: return QMessageBox::NoIcon;
    case qp::MessageIcon::Information: return QMessageBox::Information;
    case qp::MessageIcon::Warning: return QMessageBox::Warning;
    case qp::MessageIcon::Error: return QMessageBox::Critical;
    case qp::MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box closed without a button answers as its escape button would.
qp::MessageAnswer AnswerOf(int button, qp::MessageButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return qp::MessageAnswer::Ok;
    case QMessageBox::Yes: return qp::MessageAnswer::Yes;
    case QMessageBox::No: return qp::MessageAnswer::No;
    case QMessageBox::Retry: return qp::MessageAnswer::Retry;
    case QMessageBox::Cancel: return qp::MessageAnswer::Cancel;
    default: break;
    }
    // For example, a YesNo box without a button answer gives No, while OkCancel, YesNoCancel and
    // RetryCancel all give Cancel.
    switch (buttons) {
    case qp::MessageButtons::Ok: return qp::MessageAnswer::Ok;
    case qp::MessageButtons::YesNo: return qp::MessageAnswer::No;
    default: return qp::MessageAnswer::Cancel;
    }
}

using Notice = std::function<bool(const qp::OperatorMessage&)>;
// Guards the g_notice pointer, which one thread may replace while another answers a message.
std::mutex g_noticeLock;
std::shared_ptr<const Notice> g_notice;

std::shared_ptr<const Notice> CurrentNotice()
{
    // The lock covers only the copying of the pointer, not the call of the notice. The caller's
    // shared_ptr keeps that notice alive even if it is replaced while it runs.
    std::lock_guard lock(g_noticeLock);
    return g_notice;
}

}  // namespace

void SetUnattendedNotice(std::function<bool(const qp::OperatorMessage&)> notice)
{
    // An empty function becomes a null pointer, which the answerer reads as no notice set.
    auto next = notice ? std::make_shared<const Notice>(std::move(notice)) : nullptr;
    std::lock_guard lock(g_noticeLock);
    g_notice = std::move(next);
}

qp::MessageAnswer ShowMessageBox(const qp::OperatorMessage& message)
{
    QMessageBox box(IconOf(message.icon), DisplayText(message.caption), DisplayText(message.text),
                    ButtonsOf(message.buttons), QApplication::activeWindow());
    return AnswerOf(box.exec(), message.buttons);
}

void InstallMessageBoxAnswerer()
{
    qp::SetMessageAnswerer([](const qp::OperatorMessage& message) {
        if (const auto notice = CurrentNotice(); notice && (*notice)(message)) {
            qp::DebugOutput("[" + message.caption + "] " + message.text + "\r\n");
            return qp::DefaultAnswer(message.buttons);
        }
        // The message is captured by value, so the queued call has its own copy. Cancel is the
        // answer when there is no application object.
        return CallOnGuiThread<qp::MessageAnswer>([message] { return ShowMessageBox(message); },
                                                  qp::MessageAnswer::Cancel);
    });
}

}  // namespace qui
