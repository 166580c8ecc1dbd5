#include "flows/ThreadPool.h"

#include "platform/Clock.h"

#include <system_error>
#include <utility>

namespace {
std::mutex g_hookLock;
std::function<bool(unsigned)> g_threadStartHook;

bool ThreadStartAllowed(unsigned index) {
    std::lock_guard lock(g_hookLock);
    return !g_threadStartHook || g_threadStartHook(index);
}
}  // namespace

void CThreadPool::SetThreadStartHookForTesting(std::function<bool(unsigned)> hook) {
    std::lock_guard lock(g_hookLock);
    g_threadStartHook = std::move(hook);
}

CThreadPool::~CThreadPool() {
    if (created_) Destroy();
}

bool CThreadPool::Create(unsigned count, const int* parameters) {
    if (created_) return false;
    clockStart_ = qp::ThreadClockStart();
    {
        std::lock_guard lock(queueLock_);
        stop_ = false;
        queue_.clear();
    }
    created_ = true;
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const int parameter = parameters != nullptr ? parameters[i] : 0;
        bool started = ThreadStartAllowed(i);
        if (started) {
            try {
                threads_.emplace_back([this, parameter] { WorkerLoop(parameter); });
            } catch (const std::system_error&) {
                started = false;
            }
        }
        if (!started) {
            // Stop the workers already started; nothing was queued yet.
            threadCount_ = i;
            Destroy();
            return false;
        }
    }
    threadCount_ = count;
    return true;
}

bool CThreadPool::Submit(CWorkItemBase* item) {
    if (!created_ || item == nullptr) return false;
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(item);
    }
    jobReady_.notify_one();
    return true;
}

CWorkItemBase* CThreadPool::PopJob() {
    std::lock_guard lock(queueLock_);
    if (queue_.empty()) return nullptr;
    CWorkItemBase* item = queue_.front();
    queue_.pop_front();
    return item;
}

void CThreadPool::WorkerLoop(int threadParameter) {
    for (;;) {
        CWorkItemBase* item = nullptr;
        {
            std::unique_lock lock(queueLock_);
            // Queued work wins over stop: every item of a run gets a worker.
            jobReady_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopped and drained
            item = queue_.front();
            queue_.pop_front();
        }
        // Each item on its own clock from the pool's creation: slots waiting
        // side by side take the time of the slowest, not the sum of their
        // waits, also when one worker happens to run two of them.
        qp::ThreadClockScope clock(clockStart_);
        item->Run(threadParameter);
    }
}

bool CThreadPool::Destroy() {
    if (!created_) return false;
    {
        std::lock_guard lock(queueLock_);
        stop_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    threadCount_ = 0;
    // Only a pool without workers leaves items behind.
    while (CWorkItemBase* item = PopJob()) item->Abort();
    created_ = false;
    return true;
}
