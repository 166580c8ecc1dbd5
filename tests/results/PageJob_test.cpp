// The result pages' job runner: the start steps' paths and folder, one job
// at a time on its own thread with its own device, the page reached through
// the GUI executor, and the program's end waiting for the job.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "device/SsdDevice.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/TempFolder.h"
#include "ui/results/PageJob.h"

using namespace results;

namespace {

// The page's thread in a test: work posted by the job waits in a queue that
// the test thread runs.
class QueueExecutor {
public:
    // The returned function holds `this`, so the queue must outlive whoever keeps a copy. It only
    // queues the work, from whatever thread calls it, and returns without waiting for it to run.
    GuiExecutor Executor()
    {
        return [this](std::function<void()> work) {
            std::lock_guard hold(m_Lock);
            m_Queue.push_back(std::move(work));
            m_Changed.notify_all();
        };
    }
    // Runs queued work on the calling thread until `done` holds.
    template <class Done>
    void RunUntil(Done done)
    {
        // `done` is tested before each wait, so the loop ends right after the work that made it
        // true and leaves later entries in the queue. Only a new entry ends the wait: if `done`
        // turns true meanwhile without queued work, the call stays blocked.
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock hold(m_Lock);
                if (done())
                    return;
                m_Changed.wait(hold, [&] { return !m_Queue.empty(); });
                work = std::move(m_Queue.front());
                m_Queue.pop_front();
            }
            // Runs outside the lock, because the work itself may post more and the mutex is not
            // recursive.
            work();
        }
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Queue;
};

class Latch {
public:
    void Open()
    {
        std::lock_guard hold(m_Lock);
        m_Open = true;
        m_Changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock hold(m_Lock);
        m_Changed.wait(hold, [&] { return m_Open; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Open = false;
};

std::string Computer15()
{
    std::string name = qp::ComputerName();
    return name.substr(0, 15);
}

class PageJobTest : public qtest::TempFolderTest {
protected:
    // ParamIniPath is shared by the whole process, so TearDown has to empty it again.
    void SetUp() override { ParamIniPath.Set(".\\param.ini"); }
    void TearDown() override { ParamIniPath.Set(""); }
};

TEST_F(PageJobTest, PathsFromWorkingNoComputerNameKindAndPcId)
{
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=  WO-77  \r\n");
    JobPaths paths = MakeJobPaths("QC", 7);
    EXPECT_EQ(paths.workFolder, ".\\WO-77_" + Computer15() + "\\QC");
    // Without a PC_MAC_Address.txt the full computer name stands in the report name, while the
    // folder uses at most its first 15 characters.
    EXPECT_EQ(paths.reportPath, paths.workFolder + "\\D_Reports\\" + qp::ComputerName() + "_7_Report.txt");

    WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address= 00E04C680123 \r\n");
    paths = MakeJobPaths("EA", 12);
    EXPECT_EQ(paths.reportPath, ".\\WO-77_" + Computer15() + "\\EA\\D_Reports\\00E04C680123_12_Report.txt");
    // The device names the report it writes alike.
    CSsdDevice device(3, 1, 12, paths.workFolder, nullptr);
    EXPECT_EQ(device.ReportPath(), paths.reportPath);
}

TEST_F(PageJobTest, JobRunsOnItsOwnThreadAndReachesThePageThroughTheExecutor)
{
    qtest::RecordingSlotView view;
    QueueExecutor gui;
    // Declared after the view and the queue, so it is destroyed before them and cannot outlive
    // what it points to.
    PageJobRunner runner;
    runner.SetGuiExecutor(gui.Executor());
    runner.SetSlotView(&view);
    std::vector<std::function<void()>> steps;
    runner.SetShutdownRegistrar([&](std::function<void()> step) { steps.push_back(std::move(step)); });

    const std::thread::id page = std::this_thread::get_id();
    std::thread::id jobThread, guiThread, finishedThread;
    int deviceIndex = 0, slot = 0, runMode = 0;
    bool finished = false;
    Latch release;
    // The request holds the kind, run mode 4, device index 5 and port 9, as the checks below show.
    // The body stops at the latch, which keeps the job running while the second Start is tried.
    const bool started = runner.Start({"QC", 4, 5, 9},
        [&](PageJob& job) {
            jobThread = std::this_thread::get_id();
            deviceIndex = job.Device().GetSlotDeviceIndex();
            slot = job.Port();
            runMode = job.Device().m_RunMode;
            job.Progress(40);
            job.Status("working");
            job.OnGui([&] { guiThread = std::this_thread::get_id(); });
            release.Wait();
        },
        [&] {
            finishedThread = std::this_thread::get_id();
            finished = true;
        });
    ASSERT_TRUE(started);
    EXPECT_TRUE(runner.Running());
    // One job at a time.
    EXPECT_FALSE(runner.Start({"QC", 4, 5, 9}, [](PageJob&) {}, {}));
    // The work folder is prepared: the device's report writers create none.
    const std::string folder = runner.LastPaths().workFolder;
    EXPECT_TRUE(std::filesystem::is_directory(qp::MapPath(folder + "\\D_Reports")));
    EXPECT_TRUE(std::filesystem::is_directory(qp::MapPath(folder + "\\Fail_Log")));

    // Must come before RunUntil: the finished callback follows the body's end, and with the latch
    // shut the page thread would wait for it forever.
    release.Open();
    gui.RunUntil([&] { return finished; });
    runner.Join();
    EXPECT_NE(jobThread, page);
    EXPECT_EQ(guiThread, page);
    EXPECT_EQ(finishedThread, page);
    EXPECT_EQ(deviceIndex, 5);
    EXPECT_EQ(slot, 9);
    EXPECT_EQ(runMode, 4);
    EXPECT_EQ(view.ProgressPosition(), 40);
    EXPECT_EQ(view.StatusText(), "working");
    EXPECT_FALSE(runner.Running());

    // A second job; the join is registered once.
    finished = false;
    ASSERT_TRUE(runner.Start({"EA", 1, 5, 9}, [](PageJob& job) { job.Status("again"); }, [&] { finished = true; }));
    gui.RunUntil([&] { return finished; });
    // The first Start registered the shutdown step and the second adds none, although a new job
    // was started.
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(view.StatusText(), "again");
}

TEST_F(PageJobTest, TheProgramsEndWaitsForTheRunningJob)
{
    PageJobRunner runner;
    std::function<void()> shutdown;
    runner.SetShutdownRegistrar([&](std::function<void()> step) { shutdown = std::move(step); });
    Latch release;
    std::atomic<bool> bodyDone{false};
    ASSERT_TRUE(runner.Start({"QC", 4, 1, 1},
                             [&](PageJob&) {
                                 release.Wait();
                                 bodyDone = true;
                             },
                             {}));
    ASSERT_TRUE(shutdown);
    // The step blocks until the job ends, so it runs on another thread while this one still has to
    // open the latch; called directly here it would deadlock.
    auto joined = std::async(std::launch::async, shutdown);
    EXPECT_EQ(joined.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    release.Open();
    joined.get();
    EXPECT_TRUE(bodyDone);
    EXPECT_FALSE(runner.Running());
}

TEST_F(PageJobTest, AStepLeftByAPageAlreadyGoneDoesNothing)
{
    // Lives outside the inner block so that the registered step survives the runner; calling it
    // afterwards must not touch the destroyed object.
    std::function<void()> shutdown;
    {
        PageJobRunner runner;
        runner.SetShutdownRegistrar([&](std::function<void()> step) { shutdown = std::move(step); });
        ASSERT_TRUE(runner.Start({"QC", 4, 1, 1}, [](PageJob&) {}, {}));
    }
    ASSERT_TRUE(shutdown);
    shutdown();
}

TEST_F(PageJobTest, UnpreparableFolderStartsNothing)
{
    // A file where the work folder would be.
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=W\r\n");
    const std::string folder = MakeJobPaths("QC", 1).workFolder;
    // Makes only the parent folders: the mapped path is cut at its last slash, which leaves the
    // final QC name free for the file.
    std::filesystem::create_directories(qp::MapPath(folder).substr(0, qp::MapPath(folder).rfind('/')));
    // WriteFile gets the path relative to the test folder, so the folder's length plus one
    // separator is cut off the front.
    WriteFile(qp::MapPath(folder).substr(Folder().string().size() + 1), "not a folder");
    PageJobRunner runner;
    bool ran = false;
    EXPECT_FALSE(runner.Start({"QC", 4, 1, 1}, [&](PageJob&) { ran = true; }, {}));
    // Join has to return even though no job was ever started.
    runner.Join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(runner.Running());
}

TEST_F(PageJobTest, FailLineCarriesTheErrorNumberAndMessage)
{
    BuildErrorCodeMap();
    CSsdDevice device(1, 4, 1, ".\\QC", nullptr);
    EXPECT_EQ(FailLine(device, "I_V01", "IC ver Error"),
              "Fail, " + device.GetErrorCodeNumber("I_V01") + ", IC ver Error");
    // The expected text above comes from the same lookup, so only this check shows that the code
    // has a number other than 0xFFF.
    EXPECT_NE(device.GetErrorCodeNumber("I_V01"), "0xFFF");
}

}  // namespace
