#pragma once
// A station folder for run tests: the device tests' folder (settings, fixed
// report clock, error table, recording backend in tester mode), a program
// folder of its own, clean slot tables, and an owner thread the test itself
// turns: work the run posts waits in a queue until the test runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "tests/device/DeviceFixture.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/ProductionRun.h"

namespace runtest {

// The owner's thread, turned by the test: Post queues, RunUntil runs.
class QueueExecutor : public production::OwnerExecutor {
public:
    void Post(std::function<void()> task, uint32_t delayMs) override
    {
        {
            std::lock_guard lock(m_Lock);
            m_Tasks.push_back(std::move(task));
            m_Delays.push_back(delayMs);
        }
        m_Ready.notify_all();
    }
    // Runs posted work on this thread until `done` holds; false when nothing
    // more was posted for four real minutes (a whole line of slots runs
    // between two posts, and a sanitizer build runs it slowly).
    bool RunUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_Lock);
                if (!m_Ready.wait_for(lock, std::chrono::seconds(240), [this] { return !m_Tasks.empty(); }))
                    return false;
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            task();
        }
        return true;
    }
    std::vector<uint32_t> Delays()
    {
        std::lock_guard lock(m_Lock);
        return m_Delays;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<std::function<void()>> m_Tasks;
    std::vector<uint32_t> m_Delays;
};

class RunTest : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        devtest::DeviceTest::SetUp();
        backend->KeepDataOutUpTo(4096);  // whole runs: no test reads their bulk data
        SlotStatusTable.Fill(-1);
        ReplugDeviceTable.Fill(0);
        SlotResultCodeTable.Fill("FFFF");
        StopAllSlots = false;
        AutoRunActive = false;
        qp::SetProgramFolderForTesting((Folder() / "program").string());
        std::filesystem::create_directories(Folder() / "drive_c");
        std::filesystem::create_directories(Folder() / "drive_d");
    }
    void TearDown() override
    {
        qp::SetProgramFolderForTesting("");
        StopAllSlots = false;
        AutoRunActive = false;
        devtest::DeviceTest::TearDown();
    }
    static std::string Ini(const std::string& file, const std::string& section, const std::string& key)
    {
        return qp::IniReadString(section, key, "<absent>", 260, file);
    }

    QueueExecutor executor;
};

// Procedures a test hands the jobs.
inline bool PassProcedure(CSlotTestJob& job)
{
    job.SetSlotStatus(1, "Pass", "", "");
    job.SetResultText("0_00");
    return true;
}

inline std::function<bool(CSlotTestJob&)> FailProcedure(const std::string& code)
{
    return [code](CSlotTestJob& job) {
        job.SetSlotStatus(0, code, "failed", "");
        job.SetResultText(code);
        return false;
    };
}

inline bool EmptySlotProcedure(CSlotTestJob& job)
{
    return job.FrameEmptySlot("P_A01", false, false);
}

}  // namespace runtest
