#include "platform/Clock.h"

#include <gtest/gtest.h>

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
