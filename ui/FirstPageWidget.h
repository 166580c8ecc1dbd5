#pragma once
// The first test page on the screen: the widgets of dialog 102 (each named
// by its control id), written from the page's state (production::
// CFirstPropertyPage) whenever it changes and read back into it before each
// handler runs. The slot boxes and bars are written through one queued slot
// view per slot; F4 and F8 (on key release) start the page's runs and
// Escape is swallowed, whichever control has the focus.
#include <QWidget>

#include <array>
#include <map>
#include <memory>

#include "ui/production/FirstPage.h"

class CQueuedOwnerExecutor;
class CQueuedSlotView;
class QTimer;

class CFirstPageWidget : public QWidget, private production::FirstPageView {
    Q_OBJECT
public:
    explicit CFirstPageWidget(QWidget* parent = nullptr);
    ~CFirstPageWidget() override;

    production::CFirstPropertyPage& Page() { return *m_Page; }
    // The widget of a control id (null when none).
    QWidget* ControlWidget(int id) const;
    // The slot view of slot 1..48.
    SlotView* SlotDisplay(int slot) const;

    // The page's start-up; runs once (also by the first showing).
    void Initialise();
    // Shows the page's state on the widgets.
    void PushState();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // ---- what the page asks of its window
    void ControlsChanged() override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    void ShowResultDialog(const ResultDialogRequest& request) override;
    std::string AskParameterFile(const std::string& folder) override;

    void CreateControls();
    void Connect(int id);
    void PullState();
    void Handle(int id);
    // The page's key handling; true when the key was taken.
    bool Key(QKeyEvent* event, bool down);

    std::unique_ptr<production::CFirstPropertyPage> m_Page;
    std::map<int, QWidget*> m_Widgets;
    std::array<CQueuedSlotView*, production::CFirstPropertyPage::kPageSlots> m_SlotViews{};
    CQueuedOwnerExecutor* m_RunExecutor = nullptr;
    QTimer* m_ElapsedTimer = nullptr;   // timer 2
    bool m_Initialised = false;
};
