/*
 * Builds one tab per set bit of the page set, filters the input that would switch tabs, and
 * spreads closing over two close events. The first closeEvent is ignored and leads to
 * BeginShutdown, whose waiter thread stops the production page's threads and then queues a call to
 * the GUI thread. That call joins the waiter, sets m_ShutdownDone and closes again, and this time
 * closeEvent accepts. m_Waiter being joinable is the mark of a shutdown under way.
 */
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Globals.h"
#include "platform/OperatorMessage.h"
#include "ui/ProductionPageWidget.h"
#include "ui/SettingsPageWidget.h"
#include "ui/controls/DisplayText.h"
#include "ui/production/StartupRules.h"

namespace {

// The dialogs of the six other pages, by page-set bit.
constexpr int kPageDialogs[] = {307, 106, 339, 342, 324, 326, 327};

}  // namespace

CPropertySheetWithLogoDlg::CPropertySheetWithLogoDlg(const std::string& caption, uint16_t pageSet,
                                                     QWidget* parent, const std::map<int, PageFactory>& pages)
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
        // Tab positions are not bit numbers: a page set of 5 (bits 0 and 2) gives two tabs, and
        // the one at index 1 has the caption and dialog number of bit 2.
        if (!(pageSet & (1u << bit)))
            continue;
        QWidget* page = nullptr;
        if (bit == 0) {
            m_Production = new CProductionPageWidget;
            page = m_Production;
        } else {
            const auto factory = pages.find(static_cast<int>(bit));
            // No entry, an empty function and a factory that returns null all end in a plain
            // QWidget, so the tab is still added.
            page = factory != pages.end() && factory->second ? factory->second() : nullptr;
            if (!page)
                page = new QWidget;
            page->setObjectName(QString::number(kPageDialogs[bit]));
        }
        m_Tabs->addTab(page, QString::fromStdString(captions[bit]));
    }
    if (m_Production) {
        for (int i = 0; i < m_Tabs->count(); ++i)
            if (auto* page = qobject_cast<CSettingsPageWidget*>(m_Tabs->widget(i)))
                page->AttachProductionPage(m_Production->Page());
    }
        // Clicks and wheel turns arrive at the tab bar, while Ctrl+Tab and the like can arrive at
        // the tab widget, so both are watched.
        m_Tabs->tabBar()->installEventFilter(this);
    m_Tabs->installEventFilter(this);
}

bool CPropertySheetWithLogoDlg::CurrentPageLets()
{
    // A tab that is not a settings page has no say and can be left.
    auto* page = qobject_cast<CSettingsPageWidget*>(m_Tabs->currentWidget());
    return !page || page->CanLeave();
}

bool CPropertySheetWithLogoDlg::eventFilter(QObject* watched, QEvent* event)
{
    QTabBar* bar = m_Tabs->tabBar();
    bool leaves = false;
    if (watched == bar && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = bar->tabAt(mouse->position().toPoint());
        // A press beside the tabs (index -1) or on the tab already shown changes nothing, so the
        // page is not asked.
        leaves = mouse->button() == Qt::LeftButton && index >= 0 && index != bar->currentIndex();
    } else if (watched == bar && event->type() == QEvent::Wheel) {
        leaves = true;
    } else if ((watched == bar || watched == m_Tabs) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool control = static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier;
        leaves = (control && (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_PageUp ||
                              key == Qt::Key_PageDown)) ||
                 (watched == bar && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
                                     key == Qt::Key_End));
    }
    // Returning true eats the event before the bar or tab widget acts on it. CanLeave runs only
    // for input that could switch the tab.
    if (leaves && !CurrentPageLets())
        return true;   // the page keeps its tab
    return QWidget::eventFilter(watched, event);
}

CPropertySheetWithLogoDlg::~CPropertySheetWithLogoDlg()
{
    // A window destroyed without its close still ends every thread first.
    if (!m_ShutdownDone) {
        // A running waiter is already stopping the page's threads, so joining it is enough; a
        // std::thread destroyed while joinable would end the program. The production page still
        // exists here, because child widgets are deleted later, in the QWidget destructor.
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
    // Joining on the GUI thread could deadlock: a job that asks the operator waits for that thread
    // to show the box.
    m_Waiter = std::thread([this, page] {
        if (page)
            page->StopAndJoinThreads();
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The waiter's last act was to queue this call, so the join is short.
                // m_ShutdownDone must be set before close(), or closeEvent would start another
                // shutdown.
                m_Waiter.join();
                m_ShutdownDone = true;
                setWindowTitle(m_Caption);
                close();
            },
            Qt::QueuedConnection);
    });
}
