// The page's Start: its checks, the run it hands over, its end step with the
// handler reply, and the timers that watch slots and removals.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/production/RunFixture.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/RunFiles.h"

using namespace production;

namespace {

class RunPage : public CPropertyPage_MVMP {
public:
    std::vector<std::string> replies;
    int stateChanges = 0;

protected:
    void SendTestDone(const std::string& reply) override { replies.push_back(reply); }
    void RunStateChanged() override { ++stateChanges; }
};

class StartTest : public runtest::RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        RunInProgress = false;
        page.SetRunExecutor(&executor);
        page.ReportFolder = devtest::kRunFolder;
        page.SlotSelected.fill(1);
        page.SlotCount = 8;
    }
    void TearDown() override
    {
        page.StopAndJoinThreads();
        RunInProgress = false;
        RunTest::TearDown();
    }
    void Tool(const std::string& lines)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nUseLocalSN=1\r\n" + lines);
    }
    bool RunToEnd()
    {
        return executor.RunUntil([] { return !RunInProgress; });
    }

    RunPage page;
};

TEST_F(StartTest, BarCodesAreCheckedForOccupiedPortsOfTheSerialNumberStations)
{
    struct Case {
        const char* station;
        bool autoRun;
        bool refused;
    };
    const Case cases[] = {{"MP", false, true}, {"RDT", false, true}, {"QC", false, false}, {"MP", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + (c.autoRun ? " auto-run" : ""));
        Tool(std::string("TestStation=") + c.station + "\r\nPort_No1=SN1\r\n[Options]\r\nUseBarCode=1\r\n");
        page.SlotDevices.Clear();
        page.SlotDevices.SetBoth(1, 1);
        page.SlotDevices.SetBoth(3, 3);
        page.Control(kAutoRun).checked = c.autoRun;
        qtest::ScriptedAnswerer answers;
        const bool started = page.OnStart();
        EXPECT_EQ(started, !c.refused);
        if (c.refused) {
            ASSERT_EQ(answers.Count(), 1u);
            EXPECT_EQ(answers.Messages()[0].text, "Serial Numbers Empty \r\n Port:3 ");
            EXPECT_FALSE(RunInProgress);
            EXPECT_FALSE(AutoRunActive);
            continue;
        }
        EXPECT_EQ(AutoRunActive.load(), c.autoRun);
        // An auto run ends once its box is unchecked.
        page.AutoRunLoop = false;
        ASSERT_TRUE(RunToEnd());
        AutoRunActive = false;
    }
}

TEST_F(StartTest, TheRunEndsWithTheHandlerReplyAndTheButtonsBack)
{
    Tool("TestStation=MP\r\nSemiAutoMachine=1\r\nSerialNum=00000000000000000042\r\n");
    page.SlotDevices.SetBoth(2, 2);
    ScanConfirmState = 2;  // a scan question refused in an earlier run
    ASSERT_TRUE(page.OnStart());
    EXPECT_EQ(ScanConfirmState, 0);
    EXPECT_FALSE(page.Control(kStart).enabled);
    EXPECT_FALSE(page.Control(kScan).enabled);
    EXPECT_TRUE(page.ElapsedTimerRunning);
    EXPECT_EQ(page.Control(kElapsedTime).text, "00:00:00");
    // Start during the run does nothing.
    EXPECT_FALSE(page.OnStart());
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(page.Control(kStart).enabled);
    EXPECT_TRUE(page.Control(kScan).enabled);
    EXPECT_FALSE(page.ElapsedTimerRunning);
    // The edit shows the serial-number file's last number after the run.
    const std::string last = qp::IniReadString("Global_Setting", "Last SN", "", 40, kToolSettingPath);
    EXPECT_GE(last, "00000000000000000042");
    EXPECT_EQ(page.Control(kSerialNumberEdit).text, last);
    // Slot 1 had no drive: "FFFF" in the reply, "H_AF" as its result.
    ASSERT_EQ(page.replies.size(), 1u);
    EXPECT_EQ(page.replies[0].rfind("@TEST_DONE  FFFF ", 0), 0u) << page.replies[0];
    EXPECT_EQ(page.CurrentRun()->ResultText(1), "H_AF");
}

// TestLoop 0 runs no loop: the run ends at once, and in machine mode the
// handler gets one reply with "FFFF" for all 16 slots (not an earlier run's).
TEST_F(StartTest, TestLoopZeroRunsNothingAndRepliesFfffForEverySlot)
{
    Tool("TestStation=MP\r\nSemiAutoMachine=1\r\n");
    ASSERT_TRUE(qp::IniWriteString("RD Debug", "TestLoop", "0", ParamIniPath.Get()));
    page.SlotDevices.SetBoth(2, 2);
    SlotStatusTable.Fill(0);  // an earlier run's results
    SlotResultCodeTable.Fill("0_00");
    ASSERT_TRUE(page.OnStart());
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(page.Control(kStart).enabled);
    std::string all;
    for (int s = 0; s < 16; ++s)
        all += " FFFF";
    ASSERT_EQ(page.replies.size(), 1u);
    EXPECT_EQ(page.replies[0], "@TEST_DONE " + all);
    EXPECT_EQ(page.CurrentRun()->ResultText(2), "H_F8");  // no job ran
}

TEST_F(StartTest, StartPreparesTheTemporaryFolder)
{
    Tool("TestStation=MP\r\n");
    WriteFile("program/Configuration/Temp/#1.bin", "old");
    ASSERT_TRUE(page.OnStart());
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "program/Configuration/Temp"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "program/Configuration/Temp/#1.bin"));
    ASSERT_TRUE(RunToEnd());
}

// Start writes the PC's MAC file and moves the serial-number counter to the
// run's first number; when either cannot be written, no run starts.
TEST_F(StartTest, StartIsRefusedWhenItsSettingsCannotBeWritten)
{
    struct Case {
        const char* name;
        const char* failingFile;  // the settings write to this file fails
        const char* message;
    };
    const Case cases[] = {
        {"MacFile", "PC_MAC_Address.txt", "Cannot write .\\PC_MAC_Address.txt ("},
        {"SerialCounter", "MPToolSetting.ini", "Serial number settings not written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool("TestStation=MP\r\n");
        std::filesystem::remove(Folder() / "PC_MAC_Address.txt");
        const std::string failing = c.failingFile;
        qp::SetIniBeforeRenameHookForTesting(
            [failing](const std::string& path) { return !path.ends_with("/" + failing); });
        qtest::ScriptedAnswerer answers;
        const bool started = page.OnStart();
        qp::SetIniBeforeRenameHookForTesting({});
        EXPECT_FALSE(started);
        EXPECT_FALSE(RunInProgress);
        EXPECT_FALSE(AutoRunActive);
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_TRUE(answers.Messages()[0].text.starts_with(c.message)) << answers.Messages()[0].text;
    }
}

// A run that could not read its parameter files or write its folders would
// fail every drive one by one and use up a serial number for each: Start is
// refused first, and the serial-number counter is left as it was. Start sets
// the folders up again, so a folder that became writable is taken.
TEST_F(StartTest, StartIsRefusedWithoutItsParameterFilesOrWrittenFolders)
{
    struct Case {
        const char* name;
        const char* removed;      // a file taken away before Start
        const char* failingFile;  // settings writes to this file fail
        const char* message;      // the refusal's message ("" none of its own)
    };
    const Case cases[] = {
        {"NoParamIni", "param.ini", nullptr, "Don't found param.ini file !!!"},
        {"NoDatabaseFile", "paramFDB.ini", nullptr, "Don't found paramFDB.ini file !!!"},
        {"NoShownProductFile", "INI_files/product.ini", nullptr, "Don't found product.ini file !!!"},
        {"ParamIniIsAFolder", nullptr, nullptr, "Don't found param.ini file !!!"},
        {"FolderNotWritten", nullptr, "SATA_RecordSN.ini", "Cannot write "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool("TestStation=MP\r\n[Global_Setting]\r\nLast SN=00000000000000000777\r\n");
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO7\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\n");
        WriteFile("INI_files/product.ini", "[Flash Info]\r\n");
        page.Control(kParamFileList).items = {"INI_files\\product.ini"};
        page.Control(kParamFileList).selection = 0;
        page.SlotDevices.Clear();
        page.SlotDevices.SetBoth(2, 2);
        if (c.removed != nullptr)
            std::filesystem::remove(Folder() / c.removed);
        if (std::string(c.name) == "ParamIniIsAFolder") {
            std::filesystem::remove(Folder() / "param.ini");
            std::filesystem::create_directories(Folder() / "param.ini");
        }
        if (c.failingFile != nullptr) {
            const std::string failing = c.failingFile;
            qp::SetIniBeforeRenameHookForTesting(
                [failing](const std::string& path) { return !path.ends_with("/" + failing); });
        }
        qtest::ScriptedAnswerer answers;
        const bool started = page.OnStart();
        qp::SetIniBeforeRenameHookForTesting({});
        EXPECT_FALSE(started);
        EXPECT_FALSE(RunInProgress);
        ASSERT_GE(answers.Count(), 1u);
        EXPECT_TRUE(answers.Messages()[0].text.starts_with(c.message)) << answers.Messages()[0].text;
        EXPECT_EQ(qp::IniReadString("Global_Setting", "Last SN", "", 40, kToolSettingPath), "00000000000000000777");
        if (std::string(c.name) == "ParamIniIsAFolder")
            std::filesystem::remove(Folder() / "param.ini");
    }
    // Everything there again (the folder writable): the run starts, in the
    // work order's folder and not in a placeholder.
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO7\r\n");
    qtest::ScriptedAnswerer answers;
    ASSERT_TRUE(page.OnStart());
    EXPECT_NE(page.ReportFolder.find("WO7"), std::string::npos) << page.ReportFolder;
    ASSERT_TRUE(RunToEnd());
}

TEST_F(StartTest, TheElapsedTimeAndTheBlinkFollowTheRunClock)
{
    page.RunStartClock = qp::TickMs();
    qp::SleepMs(3 * 3600 * 1000 + 25 * 60 * 1000 + 7 * 1000);
    EXPECT_EQ(page.OnElapsedTimer(), "03:25:07");
    EXPECT_FALSE(page.OnBlinkTimer());
    qp::SleepMs(1000);
    EXPECT_TRUE(page.OnBlinkTimer());
    EXPECT_TRUE(page.Control(kWatermarkLabel).enabled);
}

TEST_F(StartTest, AfterARemovalEveryEmptyPortIsClearedAtTheFifthTick)
{
    std::filesystem::create_directories(Folder() / "drive_c/MP_SSD_NODE");
    for (int port = 0; port < 24; ++port) {
        const std::string section = "Port" + std::to_string(port);
        qp::IniWriteString(section, "SymbolicLink", port == 1 ? "\\\\?\\usbstor#disk" : "",
                           "C:\\MP_SSD_NODE\\AutoMapping.ini");
        qp::IniWriteString(section, "Symbolic_temp", port == 2 ? "" : "linked", "C:\\MP_SSD_NODE\\AutoMapping.ini");
    }
    qtest::RecordingSlotView view;
    page.SetSlotDisplay(1, &view);
    for (int timer : {4, 5}) {
        SCOPED_TRACE(timer);
        page.SlotDevices.Clear();
        for (int s = 1; s <= 4; ++s)
            page.SlotDevices.SetBoth(s, s);
        for (int tick = 1; tick <= 4; ++tick)
            EXPECT_FALSE(page.OnRemovalTimer(timer)) << tick;
        EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 1);
        EXPECT_TRUE(page.OnRemovalTimer(timer));
        if (timer == 4) {
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 0);
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(2), 2);   // its port still has a link
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(3), 0);
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(4), 0);
        } else {
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(1), 1);
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(3), 0);   // only port 2 is empty
            EXPECT_EQ(page.SlotDevices.SlotDeviceMap(4), 4);
        }
        // The counter starts again.
        EXPECT_FALSE(page.OnRemovalTimer(timer));
    }
}

TEST_F(StartTest, TheYieldResetZeroesTheEditsAndTheLogs)
{
    page.TotalLogPath = std::string(devtest::kRunFolder) + "\\Total_Init.log";
    WriteRunRecord(page.TotalLogPath);
    std::vector<std::string> results(48, "H_F8");
    results[0] = "0_00";
    WriteSummaryLogs(page.ReportFolder, results, 8);
    page.Control(kTotalCount).text = "1";
    page.OnResetYield();
    EXPECT_EQ(page.Control(kTotalCount).text, "0");
    EXPECT_EQ(page.Control(kPassCount).text, "0");
    EXPECT_EQ(Ini(page.TotalLogPath, "Total Results", "Good"), "0");
    EXPECT_GT(page.stateChanges, 0);
}

}  // namespace

namespace {

TEST_F(StartTest, TheIdentifyTimerShowsReadyTextsAndStopsAfterItsEleventhTick)
{
    qtest::RecordingSlotView first;
    page.SetSlotDisplay(1, &first);
    page.SlotDevices.SetBoth(1, 1);
    page.SlotDevices.SetBoth(2, 2);
    const uint64_t generation = page.IdentifyRecords.ClearAll();
    SlotIdentifyRecord record = page.IdentifyRecords.Get(0);
    record.displayText = "240GB*MODEL*SN1";
    ASSERT_TRUE(page.IdentifyRecords.CopyBack(0, generation, record));
    // Slot 2's identify never ends.
    for (int tick = 1; tick <= 10; ++tick)
        EXPECT_FALSE(page.OnIdentifyTimer()) << tick;
    EXPECT_TRUE(page.OnIdentifyTimer());
    EXPECT_EQ(first.StatusTexts(), (std::vector<std::string>{"240GB*MODEL*SN1"}));

    // Once every mapped slot has its text the timer stops at once.
    record = page.IdentifyRecords.Get(1);
    record.displayText = "240GB*MODEL*SN2";
    ASSERT_TRUE(page.IdentifyRecords.CopyBack(1, generation, record));
    EXPECT_TRUE(page.OnIdentifyTimer());
}

}  // namespace
