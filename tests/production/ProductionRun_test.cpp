// The run object: loops, jobs, the drained pool, the logs after each loop and
// the one end of the run, with procedures the test hands the jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "platform/Clock.h"
#include "tests/production/RunFixture.h"
#include "tests/support/ScriptedAnswerer.h"
#include "ui/production/ProductionRun.h"
#include "ui/production/RunFiles.h"

using namespace production;
using runtest::RunTest;

namespace {

// Runs a ProductionRun against jobs whose procedures the tests supply, and reads the outcome back
// from the recorded events, the queued job contexts and the log files. A test installs its
// procedures, calls Start, then turns the executor until the end event arrives, because the later
// steps of a run come through that executor. The recorder keeps what the run reports; it samples
// RunInProgress inside the end event, which shows whether the flag was cleared before the event
// and not merely soon after. RunInProgress and StopAllSlots live outside the run object, so a
// value left by one run reaches the next unless it is reset.
struct EventRecorder : RunEvents {
    void OnLoopStarted(int loop) override { started.push_back(loop); }
    void OnLoopEnded(int loop, const YieldCounts& counts) override
    {
        ended.push_back(loop);
        lastCounts = counts;
    }
    void OnSlotButton(int slot) override { slotButtons.push_back(slot); }
    void OnRunEnded() override
    {
        ++runEnds;
        runningAtEnd = RunInProgress;
    }
    std::vector<int> started, ended, slotButtons;
    YieldCounts lastCounts;
    int runEnds = 0;
    bool runningAtEnd = true;
};

class ProductionRunTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        RunInProgress = false;
        ASSERT_TRUE(device::SetupReportFolders(devtest::kRunFolder, std::string(devtest::kRunFolder) + "\\Error_Init.log"));
    }
    void TearDown() override
    {
        // The run goes first, because destroying it waits for its last job. The job factory uses
        // jobs and jobsLock, which are declared after run and would otherwise be destroyed before
        // it.
        run.reset();
        RunInProgress = false;
        RunTest::TearDown();
    }

    // Slots 1..count selected; `mapped` slots have a drive.
    RunRequest Request(int slotCount, std::initializer_list<int> mapped, int station = 3)
    {
        RunRequest request;
        request.station = station;
        request.slotCount = slotCount;
        // The map is indexed by the slot number itself, counted from 1, and the drive gets the
        // same number as its slot. That is why a test can compare deviceIndex with slot.
        for (int s : mapped)
            request.slotDeviceMap[static_cast<std::size_t>(s)] = s;
        // Selects the whole array, also past slotCount, so what keeps a slot out of a run here is
        // the count or a missing drive, not the selection.
        request.slotSelected.fill(1);
        request.reportFolder = devtest::kRunFolder;
        return request;
    }

    // Every job runs `procedure` (per slot when `bySlot` names it).
    void Procedures(std::function<bool(CSlotTestJob&)> procedure,
                    std::map<int, std::function<bool(CSlotTestJob&)>> bySlot = {})
    {
        // The factory is called after this method has returned, so it holds its own copies of the
        // procedures. A lambda passed in that captures a test's locals by reference still needs
        // those locals to outlive the jobs.
        run->SetJobFactoryForTesting([this, procedure, bySlot](const SlotJobContext& context) {
            {
                std::lock_guard lock(jobsLock);
                jobs.push_back(context);
            }
            auto* job = new CSlotTestJob(context);
            // An entry for the slot replaces the common procedure; the two are not run one after
            // the other.
            const auto it = bySlot.find(context.slot);
            job->SetProcedureForTesting(it != bySlot.end() ? it->second : procedure);
            return job;
        });
    }

    // Waits for the end event, not for the jobs. A test that makes several runs must replace
    // events first: with runEnds still at 1 this would return at once, before the new run had done
    // anything.
    bool RunToEnd() { return executor.RunUntil([this] { return events.runEnds > 0; }); }

    std::string Total(const char* key) { return Ini(".\\Report\\04_MP\\Total_Init.log", "Total Results", key); }
    std::string Summary(const char* section, const std::string& key)
    {
        // The default text tells a key that is missing from one that is there but empty.
        return qp::IniReadString(section, key, "<absent>", 260, ".\\Report\\04_MP\\_Summary.log");
    }

    EventRecorder events;
    // Its initializer uses events, so events has to stay declared above it.
    std::unique_ptr<ProductionRun> run = std::make_unique<ProductionRun>(executor, events);
    std::mutex jobsLock;
    std::vector<SlotJobContext> jobs;
};

TEST_F(ProductionRunTest, ThreeMappedSlotsOfEightRunThreeJobsAndTheOthersStayOutOfTheTotals)
{
    // Slots 2 and 7 pass and slot 5 fails, which gives the totals below: 3 run, 2 good, 1 bad.
    Procedures(runtest::PassProcedure, {{5, runtest::FailProcedure("T_x06")}});
    ASSERT_TRUE(run->Start(Request(8, {2, 5, 7})));
    // Start returned at once: the run goes on through the owner's thread.
    EXPECT_TRUE(RunInProgress);
    EXPECT_EQ(run->StartedSlotCount(), 3);
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(jobs.size(), 3u);
    std::vector<int> slots, positions;
    for (const auto& context : jobs) {
        slots.push_back(context.slot);
        // startIndex numbers the queued jobs, not the slots: slot 5 is the second job, so it gets
        // 2.
        positions.push_back(context.startIndex);
        EXPECT_EQ(context.mode, 1);
        EXPECT_EQ(context.deviceIndex, context.slot);
        EXPECT_EQ(context.reportFolder, devtest::kRunFolder);
        ASSERT_NE(context.loopFlag, nullptr);
        EXPECT_FALSE(context.loopFlag->load());
    }
    EXPECT_EQ(slots, (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
    for (int s = 1; s <= 8; ++s) {
        const bool mapped = s == 2 || s == 5 || s == 7;
        EXPECT_EQ(run->RunFlag(s), mapped ? 4 : -1) << s;   // a finished job marks its flag 4
        if (!mapped) {
            // A slot without a drive still gets a result text, and the totals must leave that text
            // out. Counting the five unmapped slots would turn the 3 into 8.
            EXPECT_EQ(run->ResultText(s), "H_AF") << s;
        }
    }
    EXPECT_EQ(run->ResultText(2), "0_00");
    EXPECT_EQ(run->ResultText(5), "T_x06");
    EXPECT_EQ(Total("Total"), "3");
    EXPECT_EQ(Total("Good"), "2");
    EXPECT_EQ(Total("Bad"), "1");
    // The error list is keyed by the number looked up for the code, not by the code's own text;
    // the value is how often it occurred.
    EXPECT_EQ(Summary("ErrorList", LookupErrorCodeNumber("T_x06")), "1");
    EXPECT_EQ(events.lastCounts.total, 3);
    EXPECT_EQ(events.runEnds, 1);
    EXPECT_FALSE(events.runningAtEnd);
    EXPECT_FALSE(run->Running());
    // The logs come 500 ms after the pool drained.
    const auto delays = executor.Delays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 500u), delays.end());
}

TEST_F(ProductionRunTest, LoopsRunWithFreshTablesAndEndOnceStopIfFailAfterItsLoop)
{
    struct Case {
        const char* name;
        bool failing;
        const char* param;
        std::vector<int> loopsEnded;
        std::vector<int> positions;
    };
    // Two slots over three loops queue six jobs. With StopIfFail both jobs of the first loop still
    // run, and the stop takes effect between loops, so two jobs are queued and one loop ends.
    const Case cases[] = {
        {"three loops", false, "[RD Debug]\r\nTestLoop=3\r\n", {1, 2, 3}, {1, 2, 3, 4, 5, 6}},
        {"stop if fail", true, "[RD Debug]\r\nTestLoop=3\r\nStopIfFail=1\r\n", {1}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("param.ini", std::string("[General Info]\r\nMaxCurrent=450\r\n") + c.param);
        // Assigning into the same object keeps the address that the run was given; it also sets
        // runEnds back to 0 for RunToEnd.
        events = EventRecorder();
        jobs.clear();
        // A stop left over from the case before would otherwise carry into this run.
        StopAllSlots = false;
        run = std::make_unique<ProductionRun>(executor, events);
        Procedures([&](CSlotTestJob& job) {
            return c.failing ? runtest::FailProcedure("T_x06")(job) : runtest::PassProcedure(job);
        });
        RunRequest request = Request(4, {1, 3});
        request.loops = 3;
        ASSERT_TRUE(run->Start(request));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(events.ended, c.loopsEnded);
        EXPECT_EQ(events.runEnds, 1);
        std::vector<int> positions;
        for (const auto& context : jobs)
            positions.push_back(context.startIndex);
        // The queue position counts on across loops.
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(Total("Total"), std::to_string(c.positions.size()));
        // The counts in this log add up from one call to the next. Left in place, the six drives
        // of the first case would be added to the two of the second.
        std::filesystem::remove(Folder() / "Report/04_MP/Total_Init.log");
    }
}

// Each loop starts its slots at "H_F8": a job that leaves no result in the
// second loop does not count the first loop's failure again.
TEST_F(ProductionRunTest, EveryLoopStartsTheResultsAtNoRun)
{
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[RD Debug]\r\nTestLoop=2\r\n");
    std::atomic<int> calls{0};
    Procedures([&](CSlotTestJob& job) {
        // With one slot, the first call is loop 1 and the second is loop 2, so the failure belongs
        // to loop 1 alone.
        if (calls++ == 0)
            return runtest::FailProcedure("T_x06")(job);
        return false;  // ends without a result of its own
    });
    RunRequest request = Request(1, {1});
    request.loops = 2;
    ASSERT_TRUE(run->Start(request));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(events.ended, (std::vector<int>{1, 2}));
    EXPECT_EQ(run->ResultText(1), "H_F8");
    // Had T_x06 stayed in the slot's result, the end of loop 2 would count it again and both
    // values would read 2.
    EXPECT_EQ(Total("Total"), "1");
    EXPECT_EQ(Total("Bad"), "1");
}

TEST_F(ProductionRunTest, ASlotThatEndsEmptyStillEndsTheRun)
{
    Procedures(runtest::PassProcedure, {{2, runtest::EmptySlotProcedure}});
    ASSERT_TRUE(run->Start(Request(3, {1, 2, 3})));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(events.runEnds, 1);
    // This table counts slots from 0, unlike RunFlag and ResultText, so index 1 is slot 2, the
    // empty one.
    EXPECT_EQ(SlotStatusTable.Get(1), 4);
    // An empty slot is not counted.
    EXPECT_EQ(Total("Total"), "2");
}

TEST_F(ProductionRunTest, JobsReturningAtAnyMomentGiveExactlyOneEnd)
{
    // The fixed seed gives the same waits on each execution, so a failing round can be repeated.
    // The waits lie between 0 and 3999 microseconds, which makes the eight jobs finish in a
    // different order from round to round.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        events = EventRecorder();
        run = std::make_unique<ProductionRun>(executor, events);
        std::vector<int> waits;
        for (int s = 0; s < 8; ++s)
            waits.push_back(static_cast<int>(random() % 4000));
        Procedures([waits](CSlotTestJob& job) {
            // Sleeps in real time, not through qp::SleepMs, so that the worker threads really
            // return at scattered moments. Slots 1 to 8 use entries 0 to 7.
            std::this_thread::sleep_for(std::chrono::microseconds(waits[static_cast<std::size_t>(job.Slot() - 1)]));
            return runtest::PassProcedure(job);
        });
        RunRequest request = Request(8, {1, 2, 3, 4, 5, 6, 7, 8});
        request.loops = 2;
        ASSERT_TRUE(run->Start(request));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(events.runEnds, 1);
        EXPECT_EQ(events.ended, (std::vector<int>{1, 2}));
    }
}

TEST_F(ProductionRunTest, StartDuringARunDoesNothing)
{
    // Holds both jobs inside their procedure, so the run is certainly still going when the second
    // Start is tried.
    std::atomic<bool> release{false};
    Procedures([&](CSlotTestJob& job) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return runtest::PassProcedure(job);
    });
    ASSERT_TRUE(run->Start(Request(2, {1, 2})));
    // Must stay an EXPECT: an ASSERT would leave the test before release is set, and TearDown
    // would wait for jobs that never return.
    EXPECT_FALSE(run->Start(Request(2, {1, 2})));
    release = true;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(jobs.size(), 2u);
    EXPECT_EQ(events.runEnds, 1);
    EXPECT_EQ(Total("Total"), "2");
}

TEST_F(ProductionRunTest, AnAutoRunLoopCountsNothingAtItsEnd)
{
    // The jobs of an auto run count each drive themselves; the loop's end
    // only writes its end time.
    Procedures(runtest::PassProcedure);
    // The jobs receive the address of this flag, not a copy, so it has to live until the run has
    // ended.
    const std::atomic<bool> box{false};
    RunRequest request = Request(2, {1});
    request.autoRun = true;
    request.autoRunBox = &box;
    // Moves the clock on from the fixture's 09 hours, so the end time checked below can only come
    // from this run.
    now.hour = 11;
    // Creates the summary log with its zero counts; without it the Pass check would read
    // "<absent>" instead of "0".
    ASSERT_TRUE(WriteSummaryStart(".\\Report\\04_MP\\_Summary.log"));
    ASSERT_TRUE(run->Start(request));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(jobs.size(), 2u);   // the empty slot's job is queued too
    // In an auto run a slot without a drive is queued as well, with device index 0. In the
    // ordinary run above such slots got no job.
    EXPECT_EQ(jobs[1].deviceIndex, 0);
    EXPECT_EQ(jobs[0].loopFlag, &box);
    EXPECT_EQ(Total("Total"), "0");
    EXPECT_EQ(Summary("Results", "Pass"), "0");
    EXPECT_EQ(Ini(".\\Report\\04_MP\\Total_Init.log", "Time", "End Time"), "2024-05-07 11:03:01");
}

TEST_F(ProductionRunTest, TheRdtResultOneShotQueuesOneSlotAndPressesItsButton)
{
    Procedures(runtest::PassProcedure);
    RunRequest request = Request(4, {2, 3, 4}, 2);
    // Three slots have drives and two loops are asked for, yet one job is queued, for slot 2, the
    // first mapped one. Its end is reported through OnSlotButton as well as OnRunEnded.
    request.rdtResultOneShot = true;
    request.loops = 2;
    ASSERT_TRUE(run->Start(request));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].slot, 2);
    EXPECT_EQ(jobs[0].mode, 10);
    EXPECT_EQ(events.slotButtons, (std::vector<int>{2}));
    EXPECT_EQ(events.runEnds, 1);
}

TEST_F(ProductionRunTest, TheJobKindFollowsTheStation)
{
    // Pairs of station and expected job mode: station 2 gives 10, stations 5, 6, 10 and 11 give 4,
    // and the other listed stations give 1.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 10}, {3, 1}, {5, 4}, {6, 4}, {10, 4}, {11, 4}, {9, 1}};
    for (const auto& [station, kind] : cases) {
        events = EventRecorder();
        jobs.clear();
        run = std::make_unique<ProductionRun>(executor, events);
        Procedures(runtest::PassProcedure);
        ASSERT_TRUE(run->Start(Request(1, {1}, station)));
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].mode, kind) << "station " << station;
    }
}

TEST_F(ProductionRunTest, PopoutNoticeTellsTheOperatorAfterEachLoop)
{
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nTestStation=MP\r\n[OP Setting]\r\nPopoutNotice=1\r\n");
    // Has to exist before the run starts, so that the notice finds an answer and is recorded.
    qtest::ScriptedAnswerer answers;
    Procedures(runtest::PassProcedure);
    ASSERT_TRUE(run->Start(Request(1, {1})));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(answers.Count(), 1u);
    // The station number in the text is one above the request's: station 3 is shown as 4, as in
    // the folder name 04_MP.
    EXPECT_EQ(answers.Messages()[0].text, "If PASS : Station 4 MP PASS!!, \r\n Others : Retest or Analyze it.");
}

TEST_F(ProductionRunTest, DestroyingTheRunWaitsForItsLastJob)
{
    std::atomic<bool> finished{false};
    Procedures([&](CSlotTestJob& job) {
        // Keeps the job busy while the run is being destroyed. The executor is not turned here, so
        // the wait must come from the destructor itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        return runtest::PassProcedure(job);
    });
    ASSERT_TRUE(run->Start(Request(1, {1})));
    run.reset();
    EXPECT_TRUE(finished);
}

}  // namespace

namespace {

TEST_F(ProductionRunTest, ClosingLetsTheLoopsJobsFinishAndStartsNoOther)
{
    std::atomic<bool> release{false};
    Procedures([&](CSlotTestJob& job) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return runtest::PassProcedure(job);
    });
    RunRequest request = Request(2, {1, 2});
    request.loops = 3;
    ASSERT_TRUE(run->Start(request));
    // Close blocks until the jobs return, and the jobs wait for release. Called on this thread it
    // would never get as far as setting release.
    std::thread closer([this] { run->Close(); });
    // Gives the other thread time to enter Close while both jobs are still held; released earlier,
    // the jobs could finish before the close began.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    closer.join();
    // The program may end now, before its owner's thread turns again: the
    // loop's logs are already written, with every drive of the loop.
    EXPECT_EQ(Total("Total"), "2");
    EXPECT_EQ(Total("Good"), "2");
    EXPECT_EQ(Summary("Results", "Pass"), "2");
    EXPECT_NE(Summary("Time", "End Time"), "");
    // Nor does a run outlive its close in the station-wide flag, which a
    // later window of the same process would take for a run.
    EXPECT_FALSE(RunInProgress);
    // Turns the executor for the first time in this test; the loop and end events arrive now,
    // although the logs were written during Close.
    ASSERT_TRUE(RunToEnd());
    // ... and only once when it does turn.
    EXPECT_EQ(Total("Total"), "2");
    EXPECT_EQ(Summary("Results", "Pass"), "2");
    // Three loops were asked for, but the close lets loop 1 finish and queues nothing for loops 2
    // and 3. The closed run then also refuses a new Start.
    EXPECT_EQ(events.ended, (std::vector<int>{1}));
    EXPECT_EQ(events.runEnds, 1);
    EXPECT_EQ(jobs.size(), 2u);
    EXPECT_FALSE(run->Start(request));
}

}  // namespace

namespace {

// Twenty-four slots that each wait 16 s take about 16 s together on the
// virtual clock (plus their staggered starts), not 24 x 16 s: the run's
// timer and each slot's time read as on a real line.
TEST_F(ProductionRunTest, SlotsWaitingSideBySideTakeTheTimeOfTheSlowest)
{
    std::mutex lock;
    std::vector<uint64_t> taken;
    Procedures([&](CSlotTestJob& job) {
        const uint64_t begin = qp::TickMs();
        // 160 sleeps of 100 ms make 16,000 ms on the virtual clock.
        for (int i = 0; i < 160; ++i)
            qp::SleepMs(100);
        {
            // The slots finish side by side on several threads, so the shared vector needs the
            // lock.
            std::lock_guard hold(lock);
            taken.push_back(qp::TickMs() - begin);
        }
        return runtest::PassProcedure(job);
    });
    RunRequest request = Request(24, {});
    for (int s = 1; s <= 24; ++s)
        request.slotDeviceMap[static_cast<std::size_t>(s)] = s;
    const uint64_t start = qp::TickMs();
    ASSERT_TRUE(run->Start(request));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(taken.size(), 24u);
    // Exact equality: a slot's own time must not include the sleeps of the other 23.
    for (uint64_t ms : taken)
        EXPECT_EQ(ms, 16'000u);
    // 16 s, the last slot's staggered start (1.5 s + 0.2 s x 24) and the
    // drives' own steps; far below the 384 s the waits add up to.
    const uint64_t runMs = qp::TickMs() - start;
    // The staggered start adds 1.5 + 4.8 = 6.3 s to the 16 s, about 22.3 s. The upper bound leaves
    // some 7.7 s for the remaining steps and still fails if slots wait in turn.
    EXPECT_GE(runMs, 16'000u);
    EXPECT_LT(runMs, 30'000u) << runMs;
}

}  // namespace
