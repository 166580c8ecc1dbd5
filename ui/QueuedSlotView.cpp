/*
 * Lets any thread change one slot's widgets: each setter packs its values into a closure, and Post
 * queues it to the thread this object belongs to. Changes are applied later, in the order in which
 * a thread posted them, and those still queued when the view is destroyed are dropped.
 */
#include "ui/QueuedSlotView.h"

#include <QAbstractButton>
#include <QProgressBar>

#include <mutex>
#include <string>

#include "ui/controls/ColorEdit.h"
#include "ui/controls/DisplayText.h"

namespace {

// Guards the observer, which is shared by all views and may be replaced while changes are being
// applied.
std::mutex gObserverLock;
std::function<void()> gObserver;

void NotifyObserver()
{
    // Called on a copy outside the lock, so an observer that sets a new one does not deadlock.
    std::function<void()> observer;
    {
        std::lock_guard lock(gObserverLock);
        observer = gObserver;
    }
    if (observer)
        observer();
}

}  // namespace

CQueuedSlotView::CQueuedSlotView(CColorEdit* edit, QProgressBar* bar, QAbstractButton* elapsed, QObject* parent)
    : QObject(parent), m_Edit(edit), m_Bar(bar), m_Elapsed(elapsed)
{
}

void CQueuedSlotView::SetApplyObserverForTesting(std::function<void()> observer)
{
    std::lock_guard lock(gObserverLock);
    gObserver = std::move(observer);
}

void CQueuedSlotView::Post(std::function<void()> change)
{
    QMetaObject::invokeMethod(
        this,
        [change = std::move(change)] {
            // Runs before the change, even when the widget turns out to be null.
            NotifyObserver();
            change();
        },
        Qt::QueuedConnection);
}

void CQueuedSlotView::SetStatusText(std::string_view text)
{
    // The text is copied, because the caller's string_view may be gone when the closure runs.
    Post([this, t = std::string(text)] {
        if (m_Edit) {
            m_Edit->SetWindowText(t);
            m_Edit->update();
        }
    });
}

void CQueuedSlotView::SetStatusColors(uint32_t textColor, uint32_t backgroundColor)
{
    Post([this, textColor, backgroundColor] {
        if (m_Edit) {
            m_Edit->SetColors(textColor, backgroundColor);
            m_Edit->update();
        }
    });
}

void CQueuedSlotView::SetStatusFontSize(int32_t height, int32_t width)
{
    Post([this, height, width] {
        if (m_Edit)
            m_Edit->SetFontSize(height, width);
    });
}

void CQueuedSlotView::SetElapsedText(std::string_view text)
{
    Post([this, t = std::string(text)] {
        if (m_Elapsed)
            m_Elapsed->setText(qui::DisplayText(t));
    });
}

void CQueuedSlotView::SetProgressRange(int32_t low, int32_t high)
{
    Post([this, low, high] {
        if (m_Bar)
            m_Bar->setRange(low, high);
    });
}

void CQueuedSlotView::SetProgressPosition(int32_t position)
{
    Post([this, position] {
        if (m_Bar)
            m_Bar->setValue(position);
    });
}
