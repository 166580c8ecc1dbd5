#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/SleepRecorder.h"

namespace {

// Tests run with QUILLON_TIME_SCALE=0: waits return at once on a virtual clock.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { qp::SetTimeScaleForTesting(0); }
};

TEST_F(ClockTest, ScaleZeroAdvancesTheVirtualClockByEachWait) {
    const uint64_t start = qp::TickMs();
    qp::SleepMs(250);
    qp::SleepMs(50);
    EXPECT_EQ(qp::TickMs() - start, 300u);
}

TEST_F(ClockTest, DeadlineLoopsEnd) {
    const uint64_t deadline = qp::TickMs() + 60'000;
    int rounds = 0;
    while (qp::TickMs() < deadline) {
        qp::SleepMs(500);
        ++rounds;
    }
    EXPECT_EQ(rounds, 120);
}

// Twenty-four slots each waiting 16 s side by side, each on its own clock:
// each takes 16 s, and so do all of them together, not 24 x 16 s. A thread's
// deadline moves only with its own waits.
TEST_F(ClockTest, ThreadsOnTheirOwnClocksTakeTheTimeOfTheSlowest) {
    const uint64_t start = qp::TickMs();
    std::vector<uint64_t> taken(24, 0);
    std::vector<std::thread> slots;
    const uint64_t from = qp::ThreadClockStart();   // the run's start, handed to every slot
    for (std::size_t s = 0; s < taken.size(); ++s) {
        slots.emplace_back([&taken, s, from] {
            qp::ThreadClockScope clock(from);
            const uint64_t begin = qp::TickMs();
            const uint64_t deadline = begin + 16'000;
            while (qp::TickMs() < deadline) qp::SleepMs(100);
            taken[s] = qp::TickMs() - begin;
        });
    }
    for (auto& t : slots) t.join();
    for (uint64_t ms : taken) EXPECT_EQ(ms, 16'000u);
    EXPECT_EQ(qp::TickMs() - start, 16'000u);

    // Another thread's long waits leave a scoped thread's time alone; a
    // thread outside any scope sees the latest time reached.
    std::atomic<int> phase{0};
    uint64_t before = 0, after = 0;
    std::thread waiter([&, from = qp::ThreadClockStart()] {
        qp::ThreadClockScope clock(from);
        before = qp::TickMs();
        phase = 1;
        while (phase != 2) std::this_thread::yield();
        after = qp::TickMs();
    });
    while (phase != 1) std::this_thread::yield();
    std::thread other([from = qp::ThreadClockStart()] {
        qp::ThreadClockScope clock(from);
        qp::SleepMs(60'000);
    });
    other.join();
    phase = 2;
    waiter.join();
    EXPECT_EQ(after, before);
    EXPECT_EQ(qp::TickMs() - start, 76'000u);
}

TEST_F(ClockTest, ObserverSeesEveryWait) {
    qtest::SleepRecorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i) qp::SleepMs(5);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(recorder.Sleeps().size(), 40u);
    EXPECT_EQ(recorder.TotalMs(), 200u);
}

TEST_F(ClockTest, ChangingTheScaleNeverRunsTheClockBackwards) {
    qp::SleepMs(1000);
    const uint64_t before = qp::TickMs();
    qp::SetTimeScaleForTesting(1000.0);  // program time now crawls
    EXPECT_GE(qp::TickMs(), before);
    EXPECT_DOUBLE_EQ(qp::TimeScale(), 1000.0);
    qp::SetTimeScaleForTesting(0);
    EXPECT_GE(qp::TickMs(), before);
    qp::SetTimeScaleForTesting(-3);  // nonsense falls back to real time
    EXPECT_DOUBLE_EQ(qp::TimeScale(), 1.0);
}

TEST(Calendar, FieldsAreInRange) {
    for (const qp::CalendarTime t : {qp::LocalTimeNow(), qp::UtcTimeNow()}) {
        EXPECT_GE(t.year, 2020);
        EXPECT_TRUE(t.month >= 1 && t.month <= 12);
        EXPECT_TRUE(t.day >= 1 && t.day <= 31);
        EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
        EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
        EXPECT_TRUE(t.second >= 0 && t.second <= 60);
        EXPECT_TRUE(t.milliseconds >= 0 && t.milliseconds <= 999);
        EXPECT_TRUE(t.dayOfWeek >= 0 && t.dayOfWeek <= 6);
    }
}

}  // namespace
