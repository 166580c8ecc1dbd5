#pragma once
// The slot view of the production page: each call, from any thread, is
// posted to the GUI thread with a queued call on this object and applied
// there to the slot's status edit, progress bar and the page's elapsed-time
// button. Calls from one thread arrive in the order they were made; a worker
// never touches a widget. Calls still queued when the view goes are dropped.
#include <QObject>
#include <QPointer>

#include <functional>

#include "device/SlotView.h"

class CColorEdit;
class QProgressBar;
class QAbstractButton;

class CQueuedSlotView : public QObject, public SlotView {
    Q_OBJECT
public:
    // Lives in the GUI thread (the thread that makes it).
    CQueuedSlotView(CColorEdit* edit, QProgressBar* bar, QAbstractButton* elapsed, QObject* parent = nullptr);

    void SetStatusText(std::string_view text) override;
    void SetStatusColors(uint32_t textColor, uint32_t backgroundColor) override;
    void SetStatusFontSize(int32_t height, int32_t width) override;
    void SetElapsedText(std::string_view text) override;
    void SetProgressRange(int32_t low, int32_t high) override;
    void SetProgressPosition(int32_t position) override;

    // Test seam: runs on the GUI thread before each change is applied.
    static void SetApplyObserverForTesting(std::function<void()> observer);

private:
    void Post(std::function<void()> change);

    QPointer<CColorEdit> m_Edit;
    QPointer<QProgressBar> m_Bar;
    QPointer<QAbstractButton> m_Elapsed;
};
