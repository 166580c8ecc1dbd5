#pragma once
// The production page on the screen: the widgets of dialog 307 (each named by
// its control id), filled from the page's state (production::
// CPropertyPage_MVMP) after every change and read back into it before each
// handler runs, as the page's data exchange. The slot widgets are written
// through one queued slot view per slot. The page also keeps the copy of the
// flash-ID mask that worker threads read.
#include <QWidget>

#include <array>
#include <map>
#include <memory>

#include "ui/production/ProductionPage.h"

class CColorEdit;
class CQueuedOwnerExecutor;
class CQueuedSlotView;
class QLabel;
class QProgressBar;
class QTimer;

class CProductionPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit CProductionPageWidget(QWidget* parent = nullptr);
    ~CProductionPageWidget() override;

    production::CPropertyPage_MVMP& Page();
    // The widget of a control id (null when none).
    QWidget* ControlWidget(int id) const;
    // The slot view of slot 1..32 (what a job's board passes its changes to).
    SlotView* SlotDisplay(int slot) const;

    // The page's initialisation at the widget's current size; runs once (also
    // by the first showing of the page).
    void Initialise();
    // Shows the page's state on the widgets.
    void PushState();

    // ---- the run and the page's timers (Start, timers 2, 4, 5 and 6)
    // Timer 4 (MappingType 1 or 2) or 5 (MappingType 0) after a disk removal;
    // a further removal starts it again.
    void StartRemovalTimer(int timerId);

    // ---- machine mode: the operator messages of the program are shown in a
    // notice on the page (object name "machineNotice") instead of a box, so
    // no handler run waits on a person.
    void ShowNotice(const QString& text);
    QLabel* Notice() const { return m_Notice; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // ---- slot buttons: right press (popup) and the time button's toggle
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rules;
    void CreateControls();
    void Connect(int id);
    void PullState();
    void Handle(int id);

    // ---- the run and the page's timers
    void CreateRunTimers();
    void OnRunStateChanged();
    void OnElapsedTick();
    void PlaceNotice();

    std::unique_ptr<Rules> m_Page;
    std::map<int, QWidget*> m_Widgets;
    std::array<CQueuedSlotView*, production::kMaxSlots> m_SlotViews{};
    bool m_Initialised = false;
    bool m_SettingUp = false;                      // the page's set-up is running
    bool m_Pushing = false;
    CQueuedOwnerExecutor* m_RunExecutor = nullptr;
    QTimer* m_ElapsedTimer = nullptr;              // timer 2
    QTimer* m_IdentifyTimer = nullptr;             // timer 3
    QTimer* m_BlinkTimer = nullptr;                // timer 6
    std::array<QTimer*, 2> m_RemovalTimers{};      // timers 4 and 5
    QLabel* m_Notice = nullptr;
};
