/*
 * Asks the operator for one slot's serial number and hands it back as an answer. Keys typed in the
 * edits pass the event filter before the dialog's own handlers; an accepted text is stored in a
 * member and then done() ends the dialog, which quits the loop in Run(), where the answer is put
 * together. OnTimer follows the shared ScanState and CardSwapActive, so the dialog can be
 * cancelled or hidden from outside. A worker comes in through the installed asker, which moves the
 * call to the GUI thread.
 */
#include "ui/dialogs/ScanSerialNumberDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "ui/GuiThreadCall.h"
#include "ui/controls/DisplayText.h"

namespace {

constexpr int kHighestTester = 48;
constexpr uint32_t kTimerMs = 200;
constexpr int32_t kScanCancelled = 2;
constexpr int32_t kCardSwapHidden = 3;

template <class W>
W* Named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Tested on the release of D, so Ctrl must still be down at that moment. A held key sends repeated
// releases, which isAutoRepeat() leaves out.
bool IsTestKey(const QKeyEvent* key)
{
    return key->key() == Qt::Key_D && (key->modifiers() & Qt::ControlModifier) && !key->isAutoRepeat();
}

}  // namespace

CScanSNDlg::CScanSNDlg(int tester, QWidget* parent) : QDialog(parent), m_Tester(tester)
{
    setObjectName("280");
    setWindowTitle("Please Scan Serial Number");
    auto* grid = new QGridLayout(this);
    m_TesterLabel = Named(new QLabel("Tester # :", this), 1551);
    m_SerialEdit = Named(new QLineEdit(this), 1215);
    m_WwnLabel = Named(new QLabel("WWN:", this), 1669);
    m_WwnEdit = Named(new QLineEdit(this), 1668);
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    // Enter belongs to the edits: no button may take it as the default.
    cancel->setAutoDefault(false);
    grid->addWidget(m_TesterLabel, 0, 0);
    grid->addWidget(m_SerialEdit, 0, 1);
    grid->addWidget(m_WwnLabel, 1, 0);
    grid->addWidget(m_WwnEdit, 1, 1);
    grid->addWidget(cancel, 2, 1, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    m_SerialEdit->installEventFilter(this);
    m_WwnEdit->installEventFilter(this);

    // For 0 or 49, say, the dialog keeps its plain label and the visible WWN row, and m_Timer
    // stays null, so ScanState and CardSwapActive have no effect on it.
    if (tester <= 0 || tester > kHighestTester)
        return;
    m_TesterLabel->setText(qui::DisplayText(qp::Format("Tester [ %02d ] :", tester)));
    // Changing the window flags hides a widget that is already shown, so this is done before Run()
    // shows the dialog.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    m_WwnLabel->hide();
    m_WwnEdit->hide();
    m_SerialEdit->setEnabled(true);
    m_SerialEdit->setFocus();
    m_Timer = new QTimer(this);
    m_Timer->setInterval(static_cast<int>(qp::RealIntervalMs(kTimerMs)));
    connect(m_Timer, &QTimer::timeout, this, &CScanSNDlg::OnTimer);
    m_Timer->start();
}

ScanSerialNumberAnswer CScanSNDlg::Run()
{
    // A local loop rather than exec(): hiding a dialog ends exec(), and this
    // one is hidden and shown again while the card swap asks for it.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setModal(true);
    show();
    m_SerialEdit->setFocus();
    loop.exec(QEventLoop::DialogExec);
    ScanSerialNumberAnswer answer;
    answer.ok = result() == QDialog::Accepted;
    // The texts are copied for an accepted result alone; after a cancel the answer goes back
    // without them.
    if (answer.ok) {
        answer.serialNumber = m_SerialNumber;
        answer.wwn = m_Wwn;
    }
    return answer;
}

void CScanSNDlg::OnTimer()
{
    // Cancelling is checked first, so it also ends a dialog that is hidden at the moment.
    if (ScanState == kScanCancelled) {
        done(QDialog::Rejected);
        return;
    }
    const bool hide = CardSwapActive == kCardSwapHidden;
    // Hiding does not emit finished, so the loop in Run() keeps waiting and the typed text is
    // still there when the dialog shows again.
    if (hide && isVisible())
        QDialog::hide();
    else if (!hide && !isVisible())
        show();
}

void CScanSNDlg::OnEnterSerialNumber()
{
    const std::string text = qui::SystemText(m_SerialEdit->text());
    const std::string refused = CheckScannedSerialNumber(text);
    // CheckScannedSerialNumber gives the message to show, or an empty text when the number passes.
    // After a refusal the edit is emptied, so the next scan does not run on behind the old text.
    if (!refused.empty()) {
        qp::ShowOperatorMessage(refused);
        m_SerialEdit->clear();
        return;
    }
    m_SerialNumber = text;
    done(QDialog::Accepted);
}

// Taken without a check. The WWN edit is hidden for testers 1 to 48, so this is for dialogs left
// without the set-up.
void CScanSNDlg::OnEnterWwn()
{
    m_Wwn = qui::SystemText(m_WwnEdit->text());
    done(QDialog::Accepted);
}

void CScanSNDlg::OnTestKey()
{
    m_SerialNumber = kScanTestSerialNumber;
    m_SerialEdit->setText(kScanTestSerialNumber);
    done(QDialog::Accepted);
}

bool CScanSNDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key)) {
            if (watched == m_SerialEdit)
                OnEnterSerialNumber();
            else if (watched == m_WwnEdit)
                OnEnterWwn();
            return true;
        }
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    // Taken here and not passed on, so the release does not reach keyReleaseEvent() and run
    // OnTestKey a second time.
    if (event->type() == QEvent::KeyRelease && IsTestKey(static_cast<QKeyEvent*>(event))) {
        OnTestKey();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CScanSNDlg::keyPressEvent(QKeyEvent* event)
{
    // Esc does not cancel; Enter outside the edits does nothing.
    if (event->key() == Qt::Key_Escape || IsEnter(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CScanSNDlg::keyReleaseEvent(QKeyEvent* event)
{
    if (IsTestKey(event)) {
        OnTestKey();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void CScanSNDlg::done(int result)
{
    // Closing through done() may pass closeEvent(); that close is ours.
    m_Finishing = true;
    QDialog::done(result);
    m_Finishing = false;
}

void CScanSNDlg::closeEvent(QCloseEvent* event)
{
    // The window's close button is not an answer.
    if (m_Finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

ScanSerialNumberAnswer RunScanSerialNumberDialog(int tester)
{
    CScanSNDlg dialog(tester, QApplication::activeWindow());
    return dialog.Run();
}

void InstallScanSerialNumberAsker()
{
    SetScanSerialNumberAsker([](int32_t slot) {
        return qui::CallOnGuiThread<ScanSerialNumberAnswer>([slot] { return RunScanSerialNumberDialog(slot); },
                                                            ScanSerialNumberAnswer{});
    });
}
