#pragma once
// The LaterBad Result and RDT Result pages on the screen: the page's
// controls through the control host, its result lists as tables (object
// name = list id) drawn from the page's model, the status box and bar
// written by the job's queued slot view, and the page's seams wired to the
// program: the drive picker over the production page's port-map service,
// the page job runner, the block-map and CE-map dialogs, the desktop's open.
#include <memory>

#include "ui/SettingsPageWidget.h"
#include "ui/results/PageJob.h"
#include "ui/results/ResultPages.h"

class CQueuedSlotView;
class QTableWidget;

class CResultPageWidget : public CSettingsPageWidget {
    Q_OBJECT
public:
    explicit CResultPageWidget(std::unique_ptr<results::ResultPage> page, QWidget* parent = nullptr);
    ~CResultPageWidget() override;

    results::ResultPage& ResultPage() const;
    QTableWidget* ListWidget(int id) const;
    results::PageJobRunner& Runner() { return m_Runner; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The "Disk :" list about to open: the page lists the drives anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefreshLists();
    results::PortListing ListPorts();
    bool StartJob(const std::string& kind, const results::ResultJobInput& in, results::ResultJobWork work,
                  std::function<void(results::ResultJobOutcome)> done);

    std::map<int, QTableWidget*> m_Tables;
    CQueuedSlotView* m_SlotView = nullptr;
    results::PageJobRunner m_Runner;
    QSize m_ArrangedSize;
    bool m_Shown = false;
};

// The two pages.
CResultPageWidget* MakeLaterBadResultPage(QWidget* parent = nullptr);
CResultPageWidget* MakeRdtResultPage(QWidget* parent = nullptr);
