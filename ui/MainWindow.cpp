#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Globals.h"
#include "platform/OperatorMessage.h"
#include "ui/ProductionPageWidget.h"
#include "ui/controls/DisplayText.h"
#include "ui/production/StartupRules.h"

namespace {

// The dialogs of the six other pages, by page-set bit.
constexpr int kPageDialogs[] = {307, 106, 339, 342, 324, 326, 327};

}  // namespace

CPropertySheetWithLogoDlg::CPropertySheetWithLogoDlg(const std::string& caption, uint16_t pageSet,
                                                     QWidget* parent)
    : QWidget(parent), m_Tabs(new QTabWidget(this)), m_Production(nullptr),
      m_Caption(qui::DisplayText(caption))
{
    setWindowTitle(m_Caption);
    setWindowIcon(QIcon(":/quillon/icons/128.png"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(m_Tabs);
    const auto& captions = production::PageCaptions();
    for (std::size_t bit = 0; bit < captions.size(); ++bit) {
        if (!(pageSet & (1u << bit)))
            continue;
        QWidget* page = nullptr;
        if (bit == 0) {
            m_Production = new CProductionPageWidget;
            page = m_Production;
        } else {
            page = new QWidget;
            page->setObjectName(QString::number(kPageDialogs[bit]));
        }
        m_Tabs->addTab(page, QString::fromStdString(captions[bit]));
    }
}

CPropertySheetWithLogoDlg::~CPropertySheetWithLogoDlg()
{
    // A window destroyed without its close still ends every thread first.
    if (!m_ShutdownDone) {
        if (m_Waiter.joinable())
            m_Waiter.join();
        else if (m_Production)
            m_Production->Page().StopAndJoinThreads();
    }
}

void CPropertySheetWithLogoDlg::closeEvent(QCloseEvent* event)
{
    if (m_ShutdownDone) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_Waiter.joinable())
        return;   // already waiting
    if (AutoRunActive) {
        const auto answer = qp::ShowOperatorMessage("Are you sure to exit?", "Confirm", qp::MessageButtons::OkCancel,
                                                    qp::MessageIcon::Question);
        if (answer != qp::MessageAnswer::Ok)
            return;
        AutoRunActive = false;
    }
    BeginShutdown();
}

void CPropertySheetWithLogoDlg::BeginShutdown()
{
    setWindowTitle(m_Caption + kWaitingSuffix);
    production::CPropertyPage_MVMP* page = m_Production ? &m_Production->Page() : nullptr;
    AutoRunActive = false;
    if (page)
        page->AutoRunLoop = false;
    m_Waiter = std::thread([this, page] {
        if (page)
            page->StopAndJoinThreads();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_Waiter.join();
                m_ShutdownDone = true;
                setWindowTitle(m_Caption);
                close();
            },
            Qt::QueuedConnection);
    });
}
