#pragma once
// The worker pool of a run: opaque work items move from a FIFO queue to the
// pool's threads. The pool knows nothing of slots or drives.
//
// Ownership: the producer creates an item with new; the pool owns it from
// Submit until a worker passes it to Run or Destroy passes it to Abort; from
// then on the item owns itself (it deletes itself at the end of Run / in Abort).
//
// Stopping: Destroy lets the workers take every item still queued and waits
// for them, so a run's jobs all run even when the starter stops the pool right
// after queueing them. Only items that no worker can take (a pool created with
// no threads) are aborted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkItemBase {
public:
    // Does the work on a pool thread with the parameter the pool gave it.
    virtual void Run(int threadParameter) = 0;
    // Discards an item that no thread took; the item releases itself.
    virtual void Abort() = 0;

protected:
    ~CWorkItemBase() = default;  // items delete themselves, never through the base
};

class CThreadPool {
public:
    CThreadPool() = default;
    // Stops and joins what still runs (an unjoined thread would end the program).
    virtual ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // Starts `count` workers; worker i receives parameters[i], or 0 when
    // `parameters` is null. False (and no thread left running) when a thread
    // could not be started or the pool is already created.
    bool Create(unsigned count, const int* parameters);
    // Queues an item at the back; false when the pool is not created.
    bool Submit(CWorkItemBase* item);
    // Takes the front item, or null when the queue is empty.
    CWorkItemBase* PopJob();
    // Lets the workers finish every queued item, joins them, aborts what no
    // worker could take and releases everything; Create works again after it.
    // False when the pool is not created.
    bool Destroy();

    unsigned ThreadCount() const { return threadCount_; }

    // Test seam: called before each thread start with the worker's index;
    // returning false makes that start fail as a failed thread creation would.
    static void SetThreadStartHookForTesting(std::function<bool(unsigned)> hook);

private:
    void WorkerLoop(int threadParameter);

    std::vector<std::thread> threads_;
    uint64_t clockStart_ = 0;   // the creator's time: where each item's clock starts
    unsigned threadCount_ = 0;
    std::atomic<bool> created_{false};
    bool stop_ = false;
    std::mutex queueLock_;
    std::condition_variable jobReady_;
    std::deque<CWorkItemBase*> queue_;
};
