#pragma once
// Runs a piece of window code for a worker thread: at once when the caller
// is the GUI thread, otherwise through a queued call on the GUI thread while
// the caller waits for its result (only the caller blocks; the GUI thread
// goes on serving the window). The operator-message boxes and the scan
// dialog of the card-wait runs are shown this way.
#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qui {

// `fallback` when there is no application to run it.
template <class Result>
Result CallOnGuiThread(std::function<Result()> call, Result fallback)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return fallback;
    if (QThread::currentThread() == app->thread())
        return call();
    struct Reply {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
        Result result;
    };
    auto reply = std::make_shared<Reply>();
    reply->result = std::move(fallback);
    QMetaObject::invokeMethod(
        app,
        [reply, call = std::move(call)] {
            Result result = call();
            std::lock_guard hold(reply->lock);
            reply->result = std::move(result);
            reply->answered = true;
            reply->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock hold(reply->lock);
    reply->done.wait(hold, [&] { return reply->answered; });
    return std::move(reply->result);
}

}  // namespace qui
