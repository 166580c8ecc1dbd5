// Jobs over the simulated tester: the single run's power-off and the
// auto-run loop with drives pulled and inserted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/SsdDevice.h"
#include "flows/ThreadPool.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Ini.h"
#include "sim/World.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/SimWorld.h"
#include "transport/TallisLib.h"

namespace {

class TesterJobTest : public flowtest::FlowsTest {
protected:
    void SetUp() override {
        FlowsTest::SetUp();
        UsbBridgeMode = 0;
        simulation = std::make_unique<qtest::ScopedSimWorld>(
            "[Disk 1]\nKind = Tester\nDrive = 1\n[Disk 2]\nKind = Tester\nDrive = 1\n", backend);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }
    void TearDown() override {
        qp::SetSleepObserver({});
        simulation.reset();
        FlowsTest::TearDown();
    }

    // Card power-off blocks (08 F2 84 with byte 3 = 0) sent to a tester.
    int PowerOffs(int disk) const {
        int count = 0;
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            count += call.path == path && cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x84 && cdb[3] == 0;
        }
        return count;
    }
    int32_t TotalLogValue(const char* key) const {
        return qp::IniReadInt("Total Results", key, 0, ".\\Report\\04_MP\\Total_Init.log");
    }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

TEST_F(TesterJobTest, SingleRunPowersTheSlotOffUnlessStoppedOrBridged) {
    Job(1, [](CSlotTestJob&) { return true; })->Run(0);
    EXPECT_EQ(PowerOffs(1), 1);

    StopAllSlots = true;
    Job(2, [](CSlotTestJob&) { return true; })->Run(0);
    EXPECT_EQ(PowerOffs(2), 0);
    StopAllSlots = false;

    UsbBridgeMode = 1;
    Job(2, [](CSlotTestJob&) { return true; })->Run(0);
    UsbBridgeMode = 0;
    EXPECT_EQ(PowerOffs(2), 0);
}

// The page's side of an auto-run, played at the start of each pass (the
// 200 ms pause): pass n runs step n.
class PageScript {
public:
    explicit PageScript(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        qp::SetSleepObserver([this](uint32_t ms) {
            if (ms != 200 || pass_ >= steps_.size()) return;
            steps_[pass_++]();
        });
    }
    ~PageScript() { qp::SetSleepObserver({}); }
    std::size_t Passes() const { return pass_; }

private:
    std::vector<std::function<void()>> steps_;
    std::size_t pass_ = 0;
};

TEST_F(TesterJobTest, AutoRunTestsEachNewDriveAndShowsAnEmptySlot) {
    autoRun = true;
    int tested = 0;
    std::vector<int32_t> statusAtPass;
    PageScript page({
        [&] {},                                      // 1: drive in, slot reset: tested
        [&] {},                                      // 2: result still shown: not tested again
        [&] {                                        // 3: the page resets, the drive is pulled
            SlotStatusTable.Set(0, -1);
            world->SetDrivePresent(1, false);
        },
        [&] {                                        // 4: the slot shows empty; a drive is inserted
            statusAtPass.push_back(SlotStatusTable.Get(0));
            SlotStatusTable.Set(0, -1);
            world->SetDrivePresent(1, true);
        },
        [&] { autoRun = false; },                    // 5: the operator ends auto-run
    });
    Job(1, [&](CSlotTestJob& job) {
        ++tested;
        EXPECT_EQ(runFlags.Get(0), 2);
        job.FrameOpen();  // a run's report starts before its pass tail
        job.Device()->m_SerialNumber = "SN" + std::to_string(tested);
        return job.FramePassTail("Total take(sec): 0.000 sec.");
    })->Run(0);

    EXPECT_EQ(page.Passes(), 5u);
    EXPECT_EQ(tested, 2);
    EXPECT_EQ(statusAtPass, (std::vector<int32_t>{4}));
    EXPECT_EQ(TotalLogValue("Total"), 2);
    EXPECT_EQ(TotalLogValue("Good"), 2);
    EXPECT_EQ(counts.Shown().back(), (std::vector<int32_t>{2, 2, 0}));
    EXPECT_EQ(PowerOffs(1), 2);  // after each tested drive
    // The auto-run loop keeps the run logs, not the results list.
    EXPECT_FALSE(qp::FileExists(".\\Report\\04_MP\\WO__MP.txt"));
}

// The run logs are the auto-run's record of a drive: a pass they could not
// take is not shown as a pass.
TEST_F(TesterJobTest, AutoRunPassWhoseRunLogCannotBeWrittenEndsFailed) {
    std::filesystem::create_directories(Folder() / "Report/04_MP/_Summary.log");  // not a file
    autoRun = true;
    PageScript page({[] {}, [&] { autoRun = false; }});
    Job(1, [](CSlotTestJob& job) {
        job.FrameOpen();
        job.Device()->m_SerialNumber = "SN1";
        return job.FramePassTail("Total take(sec): 0.000 sec.");
    })->Run(0);

    EXPECT_EQ(SlotStatusTable.Get(0), 0);
    EXPECT_EQ(resultTexts[0].Get(), "A_x08");
    const std::string message = boards[0].Snapshot().errorMessage;
    EXPECT_NE(message.find("Report or record not written: "), std::string::npos) << message;
    EXPECT_NE(message.find("_Summary.log"), std::string::npos) << message;
}

TEST_F(TesterJobTest, AutoRunCountsFailuresButNotAnEmptySlotFoundByTheProcedure) {
    autoRun = true;
    int call = 0;
    PageScript page({
        [&] {},
        [&] { SlotStatusTable.Set(0, -1); },
        [&] { autoRun = false; },
    });
    Job(1, [&](CSlotTestJob& job) {
        if (++call == 1) return job.FrameEmptySlot("P_A01", false, false);  // last status 4
        job.Device()->m_ErrorCode = "M_T54";
        job.Device()->m_ErrorMessage = "Capacity";
        job.ReportStepResult(true, 0, "M_T54", "Capacity", "");
        return job.FrameFail(false, false);
    })->Run(0);
    EXPECT_EQ(call, 2);
    EXPECT_EQ(TotalLogValue("Total"), 1);
    EXPECT_EQ(TotalLogValue("Bad"), 1);
    // The fail label follows the count.
    EXPECT_NE(boards[0].ShownText().find("*"), std::string::npos);
}

TEST_F(TesterJobTest, AutoRunTakesAReplugEntryOnEveryPassWithoutClearingIt) {
    autoRun = true;
    std::vector<int32_t> indexes;
    ReplugDeviceTable.Set(0, 2);
    PageScript page({
        [&] {},
        [&] { SlotStatusTable.Set(0, -1); },
        [&] { autoRun = false; },
    });
    Job(1, [&](CSlotTestJob& job) {
        indexes.push_back(job.Device()->GetSlotDeviceIndex());
        return true;
    })->Run(0);
    EXPECT_EQ(indexes, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(ReplugDeviceTable.Get(0), 2);
    EXPECT_EQ(PowerOffs(2), 2);
    EXPECT_EQ(PowerOffs(1), 0);
}

TEST_F(TesterJobTest, StopIfFailEndsEveryLoopAfterItsDriveAndLeavesSlotsPowered) {
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[RD Debug]\r\nStopIfFail=1\r\n");
    autoRun = true;
    std::atomic<int> runs{0};
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(2, nullptr));
    pool.Submit(Job(1, [&](CSlotTestJob& job) {
        ++runs;
        return job.FrameFail(false, false);
    }, 1, 1));
    pool.Submit(Job(2, [&](CSlotTestJob&) {
        ++runs;
        // This drive ends after the other slot failed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!StopAllSlots && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (!StopAllSlots) autoRun = false;  // never stopped: end the loop, the checks below fail
        return true;
    }, 1, 2));
    ASSERT_TRUE(pool.Destroy());  // both loops ended by themselves
    EXPECT_TRUE(StopAllSlots);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(PowerOffs(1), 0);
    EXPECT_EQ(PowerOffs(2), 0);
    EXPECT_TRUE(autoRun);
}

TEST_F(TesterJobTest, AutoRunEndsWhenDoMPAutoRunIsSetAndTheRunIsOver) {
    SetStation("MP", "DoMPAutoRun=1\r\n");
    autoRun = true;
    AutoRunActive = false;
    int tested = 0;
    Job(1, [&](CSlotTestJob&) { return ++tested > 0; })->Run(0);
    EXPECT_EQ(tested, 1);
}

// The frame's volume lock goes through the device: a passing drive's volume
// is dismounted and unlocked, a failing drive's handle is closed without a
// dismount, and a refused lock lets the run go on.
TEST_F(TesterJobTest, FrameLocksTheSlotsVolumeAndReleasesItAtTheTail) {
    if (qtest::LinuxTestBackend())
        GTEST_SKIP() << "the world's drive letters are the sim backend's; the linux backend has its own";
    simulation.reset();
    simulation = std::make_unique<qtest::ScopedSimWorld>(
        "[Disk 1]\nKind = Tester\nDrive = 1\n[Disk 2]\nKind = Tester\nDrive = 1\n"
        "[Volumes]\nG = 1\nH = 2 LockRefused\n",
        backend);
    world = simulation->World();
    ASSERT_TRUE(world) << simulation->Error();
    for (int i = 0; i < 2; ++i) {
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[i];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, i == 0 ? "/dev/sdb" : "/dev/sdc", 8);
    }

    // Commands close their disk handle with a dismount too: count the volume's.
    const auto onVolume = [&](qtest::Event event) {
        int count = 0;
        for (const auto& record : backend->Events()) count += record.event == event && record.path == "\\\\.\\G:";
        return count;
    };
    bool lockedDuringRun = false;
    Job(1, [&](CSlotTestJob& job) {
        job.FrameOpen();
        EXPECT_TRUE(job.FrameLockVolume());
        lockedDuringRun = world->Volumes().Locked('G');
        return job.FramePassTail("Total take(sec): 0.000 sec.");
    })->Run(0);
    EXPECT_TRUE(lockedDuringRun);
    EXPECT_FALSE(world->Volumes().Locked('G'));
    EXPECT_EQ(onVolume(qtest::Event::Dismount), 1);
    EXPECT_EQ(onVolume(qtest::Event::Unlock), 1);
    std::string report = Report(1);
    EXPECT_NE(report.find("   Drive Letter are Locked. \r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("UN Lock Drive Fail"), std::string::npos);
    EXPECT_EQ(SlotStatusTable.Get(0), 1);

    Job(1, [&](CSlotTestJob& job) {
        job.FrameOpen();
        EXPECT_TRUE(job.FrameLockVolume());
        return job.FrameCheckFail("I_V01", "IC ver error!!", true, false);
    })->Run(0);
    EXPECT_FALSE(world->Volumes().Locked('G'));
    EXPECT_EQ(onVolume(qtest::Event::Dismount), 1);  // closed, not dismounted
    EXPECT_EQ(onVolume(qtest::Event::Lock), 2);
    EXPECT_EQ(SlotStatusTable.Get(0), 0);

    Job(2, [&](CSlotTestJob& job) {
        job.FrameOpen();
        EXPECT_FALSE(job.FrameLockVolume());
        return job.FramePassTail("Total take(sec): 0.000 sec.");
    })->Run(0);
    report = Report(2);
    EXPECT_NE(report.find("   Drive Letter are Not Locked. \r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("UN Lock Drive Fail"), std::string::npos);
    EXPECT_EQ(SlotStatusTable.Get(1), 1);
    std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
}

// The burn-in result station may reach the log copy before it read the
// drive's serial number: the copy reads it from the drive's Identify data and
// names the file by it.
TEST_F(TesterJobTest, BurnInResultLogCopyReadsTheSerialNumberFromTheDrive) {
    SetStation("RDTResult", "[OP Setting]\r\nShowLogFolder=1\r\n");
    std::string serial;
    Job(1, [&](CSlotTestJob& job) {
        job.FrameOpen();
        EXPECT_TRUE(job.Device()->m_SerialNumber.empty());
        job.CopyReportToLogFolder(job.Device()->ReportPath(), job.Station(), false);
        serial = job.Device()->m_SerialNumber;
        return false;
    })->Run(0);
    ASSERT_FALSE(serial.empty());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder() / "LogBySN")) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(serial + "_#1_")) << names[0];
}

}  // namespace
