/*
 * Tests how a slot job picks its procedure, starts, and ends, both alone and inside a thread pool.
 * SelectProcedure is checked as a plain table; the other tests install a lambda as the procedure,
 * so that the handling around it is what gets exercised. In the pool tests Submit hands over the
 * jobs and Destroy must return before results are read. Locals that a procedure captures by
 * reference have to live until then. Slot n is index n - 1 in the boards and tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/SsdDevice.h"
#include "flows/ThreadPool.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/SleepRecorder.h"

namespace {

using flowtest::FlowsTest;
using P = CSlotTestJob::Procedure;

struct DispatchCase {
    int32_t mode;
    int32_t station;
    int32_t onlyDoIsp;
    P expected;
};

TEST(SlotTestJobDispatch, ModeStationAndOnlyDoIspChooseTheProcedure) {
    // In mode 1 a nonzero OnlyDoISP turns the MP stations into RunUpgradeFWOnly, as rows {1, 8, 1}
    // and {1, 3, 2} show, but stations 0 and 7 ignore it. In mode 4 stations without a procedure
    // of their own, such as 0 and 3, fall back to RunQC. Mode 10 knows station 2 only, and a null
    // entry means that there is nothing to run.
    const DispatchCase cases[] = {
        {1, 0, 0, &CSlotTestJob::RunEraseAll},
        {1, 0, 1, &CSlotTestJob::RunEraseAll},
        {1, 1, 0, &CSlotTestJob::RunRDTPretest},
        {1, 2, 0, &CSlotTestJob::RunRDTPretest},
        {1, 7, 1, &CSlotTestJob::RunRDTPretest},
        {1, 9, 0, &CSlotTestJob::RunRDTPretest},
        {1, 3, 0, &CSlotTestJob::RunMP},
        {1, 4, 0, &CSlotTestJob::RunMP},
        {1, 8, 0, &CSlotTestJob::RunMP},
        {1, 8, 1, &CSlotTestJob::RunUpgradeFWOnly},
        {1, 3, 2, &CSlotTestJob::RunUpgradeFWOnly},
        {1, 5, 0, &CSlotTestJob::RunMP},
        {4, 2, 0, &CSlotTestJob::Run0MBCheck},
        {4, 5, 0, &CSlotTestJob::RunQC},
        {4, 6, 0, &CSlotTestJob::RunUpdateFW},
        {4, 10, 0, &CSlotTestJob::RunScanBB},
        {4, 11, 1, &CSlotTestJob::RunRMADebugInfo},
        {4, 3, 1, &CSlotTestJob::RunQC},
        {4, 0, 0, &CSlotTestJob::RunQC},
        {10, 2, 0, &CSlotTestJob::RunRDTResult},
        {10, 3, 0, nullptr},
        {10, 0, 0, nullptr},
        {11, 2, 0, nullptr},
        {0, 3, 0, nullptr},
    };
    for (const DispatchCase& c : cases) {
        EXPECT_TRUE(CSlotTestJob::SelectProcedure(c.mode, c.station, c.onlyDoIsp) == c.expected)
            << "mode " << c.mode << " station " << c.station << " OnlyDoISP " << c.onlyDoIsp;
    }
}

TEST_F(FlowsTest, JobsStartStaggeredByTheirQueuePosition) {
    {
        // One job alone: its procedure starts 1500 + 200 x 2 ms after Run.
        uint64_t startedAt = 0;
        const uint64_t before = qp::TickMs();
        Job(3, [&](CSlotTestJob&) {
            startedAt = qp::TickMs();
            return true;
        }, 1, 2)->Run(0);
        // The difference is compared without any tolerance, so the test relies on a clock that
        // moves only through waits.
        EXPECT_EQ(startedAt - before, 1900u);
    }
    // Created after the single job above, so that job's wait is not among the recorded ones.
    qtest::SleepRecorder sleeps;
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(3, nullptr));
    // The index is both slot and queue position: 1500 + 200 x 1, 2 and 3 give the expected 1700,
    // 1900 and 2100.
    for (int i = 1; i <= 3; ++i) pool.Submit(Job(i, [](CSlotTestJob&) { return true; }, 1, i));
    ASSERT_TRUE(pool.Destroy());
    std::vector<uint32_t> got = sleeps.Sleeps();
    // The workers record their waits in whatever order they are scheduled, so the list is sorted
    // before the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uint32_t>{1700, 1900, 2100}));
}

TEST_F(FlowsTest, WithoutAProcedureTheSlotShowsTheStationErrorAndKeepsItsResultString) {
    struct NoProcedureCase {
        const char* station;
        int32_t mode;
    };
    const NoProcedureCase cases[] = {
        {"MP", 10},   // mode 10 runs only RDTResult
        {"QC", 11},   // a mode the table does not name
    };
    int32_t slot = 1;
    for (const NoProcedureCase& c : cases) {
        SetStation(c.station);
        bool ran = false;
        auto* job = new CSlotTestJob(Context(slot, c.mode));
        // Installed to prove that it stays unused: when mode and station select nothing, even a
        // procedure set by hand must not run. The assignment also supplies the return value true.
        job->SetProcedureForTesting([&](CSlotTestJob&) { return ran = true; });
        job->Run(0);
        const std::size_t index = static_cast<std::size_t>(slot - 1);
        EXPECT_FALSE(ran);
        const SlotBoardState state = boards[index].Snapshot();
        EXPECT_EQ(state.errorMessage, "Test Station error!") << c.station << c.mode;
        EXPECT_EQ(state.stateText, "Error");
        EXPECT_EQ(SlotStatusTable.Get(index), 0);
        EXPECT_EQ(resultTexts[index].Get(), "H_F8");
        ++slot;
    }
    // No drive was tested: no results line.
    EXPECT_TRUE(std::filesystem::is_empty(Folder() / "Report/04_MP/D_Reports"));
    for (const auto& entry : std::filesystem::directory_iterator(Folder() / "Report/04_MP")) {
        EXPECT_EQ(entry.path().filename().string().find("WO_"), std::string::npos);
    }
}

TEST_F(FlowsTest, StopIfFailStopsAllSlotsOnlyAfterAFailure) {
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[RD Debug]\r\nStopIfFail=1\r\n");
    Job(1, [](CSlotTestJob&) { return true; })->Run(0);
    EXPECT_FALSE(StopAllSlots);
    Job(2, [](CSlotTestJob& job) { return job.FrameFail(false, false); })->Run(0);
    EXPECT_TRUE(StopAllSlots);

    // The flag outlives the job that set it. Without this reset the last check would see the value
    // left by slot 2.
    StopAllSlots = false;
    // Only the value 1 may stop the slots; 2 must not, although the job fails in the same way.
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[RD Debug]\r\nStopIfFail=2\r\n");
    Job(3, [](CSlotTestJob& job) { return job.FrameFail(false, false); })->Run(0);
    EXPECT_FALSE(StopAllSlots);
}

TEST_F(FlowsTest, AbortDeletesTheJobWithoutTouchingItsSlot) {
    CThreadPool pool;
    // With no workers the submitted job cannot start, so it is still waiting when Destroy is
    // called, which then has to drop it instead of running it.
    ASSERT_TRUE(pool.Create(0, nullptr));
    bool ran = false;
    pool.Submit(Job(4, [&](CSlotTestJob&) { return ran = true; }));
    ASSERT_TRUE(pool.Destroy());
    EXPECT_FALSE(ran);
    EXPECT_EQ(SlotStatusTable.Get(3), -1);
    EXPECT_EQ(boards[3].ShownText(), "");
}

// Twenty-four jobs paint their boards and write the run files while the page
// reads every board and table (run it under the thread sanitizer).
TEST_F(FlowsTest, TwentyFourJobsWriteTheirBoardsWhileThePageReads) {
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\nWorkingNo=W24\r\n");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread page([&] {
        while (!done) {
            for (int slot = 1; slot <= 24; ++slot) {
                const SlotBoardState state = boards[static_cast<std::size_t>(slot - 1)].Snapshot();
                (void)state;
                (void)SlotStatusTable.Get(static_cast<std::size_t>(slot - 1));
                (void)SlotResultCodeTable.Get(static_cast<std::size_t>(slot - 1));
                (void)resultTexts[static_cast<std::size_t>(slot - 1)].Get();
                (void)runFlags.Get(static_cast<std::size_t>(slot - 1));
            }
            ++reads;
            std::this_thread::yield();
        }
    });
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(24, nullptr));
    for (int slot = 1; slot <= 24; ++slot) {
        pool.Submit(Job(slot, [](CSlotTestJob& job) {
            job.FrameOpen();  // "START" forgets the serial number
            job.Device()->m_SerialNumber = qp::Format("SN%02d", job.Slot());
            for (int i = 0; i < 20; ++i) {
                job.SetSlotStatus(2, "Testing", "", "");
                job.SetProgress(i * 5);
            }
            // Slots 3, 6 and so on up to 24 fail, eight in all, which leaves the 16 passes counted
            // below.
            if (job.Slot() % 3 == 0) {
                job.Device()->m_ErrorCode = "M_T54";
                job.Device()->m_ErrorMessage = "Capacity";
                job.ReportStepResult(true, 0, "M_T54", "Capacity", "");
                return false;
            }
            return job.FramePassTail("QC Process Total take(sec): 0.000 sec.");
        }, 1, slot));
    }
    ASSERT_TRUE(pool.Destroy());
    // Set after the pool has finished, so the page reads for as long as jobs write, and before the
    // join, because the page thread loops until it sees this flag.
    done = true;
    page.join();
    EXPECT_GT(reads.load(), 0);
    int passed = 0;
    for (int slot = 1; slot <= 24; ++slot) {
        const std::size_t index = static_cast<std::size_t>(slot - 1);
        EXPECT_EQ(runFlags.Get(index), 4);
        if (SlotStatusTable.Get(index) == 1) ++passed;
    }
    EXPECT_EQ(passed, 16);
    // Every drive has its line in the shared results list and Summary.csv.
    const std::string list = ReadFile("Report/04_MP/WO_W24_MP.txt");
    const std::string csv = ReadFile("drive_d/Station/MPTestSummary/Summary.csv");
    for (int slot = 1; slot <= 24; ++slot) {
        EXPECT_NE(list.find(qp::Format(",%02d]=0,Tester_%02d,", slot, slot)), std::string::npos) << slot;
        EXPECT_NE(csv.find(qp::Format(",SN%02d,", slot)), std::string::npos) << slot;
    }
}

}  // namespace

namespace {

// A step that throws fails its own slot with a code and a message; the job
// beside it in the pool runs on, and the process lives.
TEST_F(FlowsTest, AThrowingStepFailsOnlyItsSlot) {
    struct Case {
        const char* name;
        std::function<bool(CSlotTestJob&)> procedure;
        const char* message;
    };
    // The explicit bool return type is needed: a lambda that only throws is deduced as returning
    // void, which does not convert to std::function<bool(CSlotTestJob&)>. The thrown 7 is no
    // std::exception and has no text of its own, so it must end in the fallback message.
    const Case cases[] = {
        {"bad_alloc", [](CSlotTestJob&) -> bool { throw std::bad_alloc(); }, "Cannot allocate memory"},
        {"runtime_error", [](CSlotTestJob&) -> bool { throw std::runtime_error("broken table"); }, "broken table"},
        {"anything", [](CSlotTestJob&) -> bool { throw 7; }, "unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool neighbourRan = false;
        CThreadPool pool;
        ASSERT_TRUE(pool.Create(2, nullptr));
        ASSERT_TRUE(pool.Submit(Job(1, c.procedure, 1, 1)));
        ASSERT_TRUE(pool.Submit(Job(2, [&](CSlotTestJob&) { return neighbourRan = true; }, 1, 2)));
        // Both jobs have ended once this returns, so neighbourRan can be read without a lock.
        ASSERT_TRUE(pool.Destroy());
        EXPECT_TRUE(neighbourRan);
        EXPECT_EQ(SlotStatusTable.Get(0), 0);
        // The code is the same for all three throws; only the message tells them apart.
        EXPECT_EQ(resultTexts[0].Get(), "F_x50");
        const std::string shown = boards[0].Snapshot().errorMessage;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
}

}  // namespace
