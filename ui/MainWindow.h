#pragma once
// CPropertySheetWithLogoDlg: the main window, a tab per page of the page set
// ("Main Function" and the six pages of the settings editors and the result
// pages; a page not built stays an empty tab with its caption). Before the
// shown tab is left, a settings or result page is asked (CanLeave).
//
// Closing: during an auto run the operator confirms first. Then every thread
// is stopped and joined before the window really closes: auto-run loops end
// after their drive, each job finishes its drive, the pool and the page's
// other threads are joined on a waiter thread while the window goes on
// serving (a job may still ask the operator), and the title says it waits.
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

class QTabWidget;
class CProductionPageWidget;

class CPropertySheetWithLogoDlg : public QWidget {
    Q_OBJECT
public:
    // The page widget of a page-set bit (1..6); a bit without one keeps its
    // empty tab.
    using PageFactory = std::function<QWidget*()>;
    CPropertySheetWithLogoDlg(const std::string& caption, uint16_t pageSet, QWidget* parent = nullptr,
                              const std::map<int, PageFactory>& pages = {});
    ~CPropertySheetWithLogoDlg() override;

    QTabWidget* Tabs() const { return m_Tabs; }
    CProductionPageWidget* ProductionPage() const { return m_Production; }
    // True once every thread has been joined and the window may close.
    bool ShutdownDone() const { return m_ShutdownDone; }
    bool ShuttingDown() const { return m_Waiter.joinable(); }

    static constexpr const char* kWaitingSuffix = " - waiting for the running slots to finish";

protected:
    void closeEvent(QCloseEvent* event) override;
    // Leaving a tab: the shown page is asked first; a refusing page keeps it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BeginShutdown();
    bool CurrentPageLets();

    QTabWidget* m_Tabs;
    CProductionPageWidget* m_Production;
    QString m_Caption;
    std::thread m_Waiter;
    bool m_ShutdownDone = false;
};
