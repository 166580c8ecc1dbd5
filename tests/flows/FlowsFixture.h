#pragma once
// A station folder for job tests: the device tests' folder (settings, run
// folder, fixed report clock, error table, recording backend in tester mode)
// plus the run a job belongs to: its locks, the slot's board, the yield
// counts, the result strings and run flags, and clean slot tables.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "platform/SystemInfo.h"
#include "tests/device/DeviceFixture.h"

namespace flowtest {

struct CountsRecorder : YieldCountsSink {
    void ShowCounts(int32_t total, int32_t good, int32_t bad) override {
        std::lock_guard lock(mutex);
        shown.push_back({total, good, bad});
    }
    std::vector<std::vector<int32_t>> Shown() {
        std::lock_guard lock(mutex);
        return shown;
    }
    std::mutex mutex;
    std::vector<std::vector<int32_t>> shown;
};

class FlowsTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        devtest::DeviceTest::SetUp();
        backend->KeepDataOutUpTo(4096);  // whole runs: no test reads their bulk data
        SlotStatusTable.Fill(-1);
        ReplugDeviceTable.Fill(0);
        SlotResultCodeTable.Fill("FFFF");
        StopAllSlots = false;
        AutoRunActive = false;
        for (auto& text : resultTexts) text.Set("H_F8");
        runFlags.Fill(1);
        qp::SetProgramFolderForTesting((Folder() / "program").string());
        std::filesystem::create_directories(Folder() / "drive_d");  // the drive of WorkDirPrefix
        SetStation("MP");
    }
    void TearDown() override {
        qp::SetProgramFolderForTesting("");
        StopAllSlots = false;
        AutoRunActive = false;
        devtest::DeviceTest::TearDown();
    }

    void SetStation(const std::string& station, const std::string& extra = {}) {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=" + station +
                      "\r\nIniFilePath=\r\n" + extra);
    }

    SlotJobContext Context(int32_t slot, int32_t mode = 1, int32_t startIndex = 1) {
        SlotJobContext context;
        context.mode = mode;
        context.locks = &locks;
        context.board = &boards[static_cast<std::size_t>(slot - 1)];
        context.counts = &counts;
        context.deviceIndex = slot;
        context.slot = slot;
        context.reportFolder = devtest::kRunFolder;
        context.resultText = &resultTexts[static_cast<std::size_t>(slot - 1)];
        context.runFlags = &runFlags;
        context.startIndex = startIndex;
        context.loopFlag = &autoRun;
        return context;
    }

    // A job on the heap (it deletes itself at the end of Run).
    CSlotTestJob* Job(int32_t slot, std::function<bool(CSlotTestJob&)> procedure, int32_t mode = 1,
                      int32_t startIndex = 1) {
        auto* job = new CSlotTestJob(Context(slot, mode, startIndex));
        if (procedure) job->SetProcedureForTesting(std::move(procedure));
        return job;
    }

    RunLocks locks;
    std::array<SlotBoard, kSlotCount> boards;
    CountsRecorder counts;
    std::array<SyncText, kSlotCount> resultTexts;
    SlotIntTable<kSlotCount> runFlags;
    std::atomic<bool> autoRun{false};
};

}  // namespace flowtest
