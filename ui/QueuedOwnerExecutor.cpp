#include "ui/QueuedOwnerExecutor.h"

#include <QTimer>

#include "platform/Clock.h"

void CQueuedOwnerExecutor::Post(std::function<void()> task, uint32_t delayMs)
{
    // Queued to this object's thread first: a timer belongs to the thread
    // that starts it, and Post may come from a worker.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task), delayMs]() mutable {
            if (delayMs == 0) {
                task();
                return;
            }
            QTimer::singleShot(static_cast<int>(qp::RealIntervalMs(delayMs)), this, std::move(task));
        },
        Qt::QueuedConnection);
}
