/*
 * Drives CThreadPool through Create, Submit and Destroy and checks that an accepted item ends in
 * exactly one call, Run or Abort. The tests submit heap-allocated items that write into a shared
 * Tally and delete themselves, while latches hold workers inside Run where a test needs them busy.
 * A tally is read only after the pool has been stopped, because until then workers may still be
 * writing to it.
 */
#include "flows/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Counts what happens to each item; deletes itself like a slot test job.
struct Tally {
    std::atomic<int> runs{0};
    std::atomic<int> aborts{0};
    // Guards the two containers below, which several workers fill at once. The counters are atomic
    // because they are raised outside this lock.
    std::mutex lock;
    // Keeps one entry per thread, so its size is the number of different workers that ran an item.
    std::set<std::thread::id> threads;
    std::vector<int> parameters;
};

class CountingItem final : public CWorkItemBase {
public:
    // Tally and latches are borrowed and must outlive the item. Without latches Run goes straight
    // to the tally.
    explicit CountingItem(Tally& tally, std::latch* gate = nullptr, std::latch* entered = nullptr)
        : tally_(tally), gate_(gate), entered_(entered) {}
    void Run(int threadParameter) override {
        // Signals before it blocks: in the other order a test that waits for entered before
        // opening the gate would hang.
        if (entered_ != nullptr) entered_->count_down();
        if (gate_ != nullptr) gate_->wait();
        {
            std::lock_guard lock(tally_.lock);
            tally_.threads.insert(std::this_thread::get_id());
            tally_.parameters.push_back(threadParameter);
        }
        // Must come before the delete, since tally_ is reached through this object.
        ++tally_.runs;
        delete this;
    }
    void Abort() override {
        ++tally_.aborts;
        delete this;
    }

private:
    Tally& tally_;
    std::latch* gate_;
    std::latch* entered_;
};

TEST(ThreadPool, EachItemRunsOnceOnItsOwnWorker) {
    constexpr unsigned kCount = 8;
    Tally tally;
    // While the gate is closed an item occupies its worker, so a pool with fewer than eight
    // threads would hang at entered.wait() rather than fail an expectation.
    std::latch gate(1);
    std::latch entered(kCount);
    CThreadPool pool;
    const int parameters[kCount] = {10, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_TRUE(pool.Create(kCount, parameters));
    EXPECT_EQ(pool.ThreadCount(), kCount);
    for (unsigned i = 0; i < kCount; ++i) ASSERT_TRUE(pool.Submit(new CountingItem(tally, &gate, &entered)));
    entered.wait();  // all eight are running at once: one worker each
    gate.count_down();
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(tally.runs, static_cast<int>(kCount));
    EXPECT_EQ(tally.aborts, 0);
    EXPECT_EQ(tally.threads.size(), kCount);
    // Workers finish in no fixed order, so the values are compared as multisets; one parameter
    // given to two workers would still show as a mismatch.
    std::multiset<int> got(tally.parameters.begin(), tally.parameters.end());
    EXPECT_EQ(got, std::multiset<int>(std::begin(parameters), std::end(parameters)));
}

TEST(ThreadPool, NullParametersGiveZero) {
    Tally tally;
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(2, nullptr));
    pool.Submit(new CountingItem(tally));
    pool.Submit(new CountingItem(tally));
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(tally.parameters, (std::vector<int>{0, 0}));
}

TEST(ThreadPool, ItemsQueuedJustBeforeDestroyAllRun) {
    // More items than workers, queued while every worker is busy, then the
    // pool is stopped at once: none may be lost.
    Tally tally;
    std::latch gate(1);
    std::latch entered(2);
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(2, nullptr));
    pool.Submit(new CountingItem(tally, &gate, &entered));
    pool.Submit(new CountingItem(tally, &gate, &entered));
    entered.wait();
    for (int i = 0; i < 10; ++i) pool.Submit(new CountingItem(tally));
    // Destroy blocks this thread, so another one has to open the gate. The delay gives Destroy
    // time to begin while both workers are held and ten items wait.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.count_down();
    });
    ASSERT_TRUE(pool.Destroy());  // returns only after every Run returned
    // 2 held items plus 10 queued ones.
    EXPECT_EQ(tally.runs, 12);
    EXPECT_EQ(tally.aborts, 0);
    releaser.join();
}

TEST(ThreadPool, WithoutWorkersDestroyAbortsEachItemOnce) {
    Tally tally;
    CThreadPool pool;
    // Zero workers is a valid pool: Submit accepts items, but they stay queued until Destroy hands
    // them to Abort.
    ASSERT_TRUE(pool.Create(0, nullptr));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Submit(new CountingItem(tally)));
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(tally.aborts, 3);
    EXPECT_EQ(tally.runs, 0);
    EXPECT_FALSE(pool.Destroy());  // already destroyed: nothing to stop
}

TEST(ThreadPool, FailedThreadStartLeavesNoThreadAndCreateWorksAgain) {
    // Indexes 0 and 1 may start and index 2 is refused, so Create has to take back two started
    // threads before it returns false.
    CThreadPool::SetThreadStartHookForTesting([](unsigned index) { return index < 2; });
    CThreadPool pool;
    EXPECT_FALSE(pool.Create(4, nullptr));
    EXPECT_EQ(pool.ThreadCount(), 0u);
    Tally tally;
    auto* item = new CountingItem(tally);
    EXPECT_FALSE(pool.Submit(item));  // not created: nothing queued
    // A refused Submit leaves the item with the caller.
    delete item;
    // The hook is static and not tied to one pool, so it has to be cleared before the next Create.
    CThreadPool::SetThreadStartHookForTesting({});

    ASSERT_TRUE(pool.Create(3, nullptr));
    for (int i = 0; i < 3; ++i) pool.Submit(new CountingItem(tally));
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(tally.runs, 3);
    // And once more after a Destroy.
    ASSERT_TRUE(pool.Create(1, nullptr));
    pool.Submit(new CountingItem(tally));
    ASSERT_TRUE(pool.Destroy());
    // The tally is shared by both rounds: 3 runs from the first, 1 from the second.
    EXPECT_EQ(tally.runs, 4);
}

TEST(ThreadPool, DestroyingABusyPoolJoinsItsWorkers) {
    Tally tally;
    std::latch gate(1);
    std::latch entered(3);
    // Declared outside the block because it is joined only after the pool's destructor has
    // returned.
    std::thread releaser;
    {
        CThreadPool pool;
        ASSERT_TRUE(pool.Create(3, nullptr));
        for (int i = 0; i < 3; ++i) pool.Submit(new CountingItem(tally, &gate, &entered));
        entered.wait();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.count_down();
        });
    }  // the destructor stops and joins
    EXPECT_EQ(tally.runs, 3);
    releaser.join();
}

TEST(ThreadPool, CreateTwiceWithoutDestroyIsRefused) {
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(1, nullptr));
    // The refusal must leave the first pool intact, which the successful Destroy below confirms.
    EXPECT_FALSE(pool.Create(1, nullptr));
    EXPECT_TRUE(pool.Destroy());
}

}  // namespace
