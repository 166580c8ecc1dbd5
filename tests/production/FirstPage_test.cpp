// The first test page built by itself: its parameter display and record, the
// model list and Reload Param, and its runs on simulated tester boards (the
// QC and Initial cycles, the card-swap cycle, the summary by code text).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "sim/World.h"
#include "tests/production/RunFixture.h"
#include "tests/support/CardSwapScript.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "ui/production/FirstPage.h"
#include "ui/production/SlotDialogs.h"

using namespace production;
using Page = CFirstPropertyPage;

namespace {

// Stands in for the window and keeps what the page asks of it. Starts and stops go into one list,
// so their order can be compared as well as their number.
struct RecordingView : FirstPageView {
    void StartTimer(int id, uint32_t periodMs) override { timers.push_back({id, static_cast<int>(periodMs)}); }
    void StopTimer(int id) override { timers.push_back({id, 0}); }
    void ShowResultDialog(const ResultDialogRequest& request) override { dialogs.push_back(request); }
    // Returns whatever the test put into `answer`, regardless of the path passed in.
    std::string AskParameterFile(const std::string&) override { return answer; }
    std::vector<std::pair<int, int>> timers;   // {id, period}, period 0: stopped
    std::vector<ResultDialogRequest> dialogs;
    std::string answer;
};

// Testers 1..count with a drive each (current firmware) at disks 1..count.
std::string Testers(int count, const std::string& extra = {})
{
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += "[Disk " + std::to_string(n) + "]\nKind = Tester\nTesterType = 4\nVersion = 3.09\nDrive = 1\n" +
                (n == 1 ? extra : std::string());
    return text;
}

class FirstPageTest : public runtest::RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        // These flags are process-wide, so a value left by an earlier test would make the new page
        // believe that a run or a card-swap cycle is already going on.
        RunInProgress = false;
        CardSwapActive = 0;
        ScanConfirmState = 0;
        // Gives each test a valid parameter file with two slots before its body runs; a test that
        // needs other settings overwrites it before Open().
        Param("");
    }
    void TearDown() override
    {
        // The page goes first, while the simulated boards and the members its job factory uses are
        // still alive. Left to the destructor, `bySlot`, `jobs` and `jobsLock` would go before the
        // page, since members are destroyed in reverse order of declaration.
        page.reset();
        simulation.reset();
        RunInProgress = false;
        CardSwapActive = 0;
        ScanConfirmState = 0;
        RunTest::TearDown();
    }
    // Writes the whole file anew, so nothing of an earlier call survives. The text in `more`
    // follows the [Device Info] keys and therefore has to open its own section, or its keys would
    // be read as device settings.
    void Param(const std::string& more, int slots = 2)
    {
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO1\r\nSlotNumber=" + std::to_string(slots) +
                                   "\r\n[Device Info]\r\nControllerType=MV5180\r\n" + more);
    }
    void World(const std::string& text)
    {
        simulation = std::make_unique<qtest::ScopedSimWorld>(text, backend);
        // A fatal assertion in a helper leaves just the helper, not the calling test. The error
        // text is printed so that a mistake in the board description is told apart from a fault of
        // the page.
        ASSERT_TRUE(simulation->World()) << simulation->Error();
    }
    void Open()
    {
        page = std::make_unique<Page>();
        // The view, the executor and the job factory are set before OnInitDialog(), so that
        // start-up already works with the test's own ones.
        page->SetView(&view);
        page->SetRunExecutor(&executor);
        page->SetJobFactoryForTesting([this](const SlotJobContext& context) {
            {
                // Creation of a job and the reading of the list in Modes() may fall on different
                // threads, so both take the lock. It is released before the job is built.
                std::lock_guard lock(jobsLock);
                jobs.push_back(context);
            }
            auto* job = new CSlotTestJob(context);
            // The card-swap jobs run as they are; the others run the test's procedure.
            if (context.mode != 7) {
                job->SetProcedureForTesting([this](CSlotTestJob& j) {
                    // The procedure is looked up when the job runs, not when it is created. That
                    // is why tests can fill `bySlot` after Open(). A slot without an entry passes.
                    const auto it = bySlot.find(j.Slot());
                    return it != bySlot.end() ? it->second(j) : runtest::PassProcedure(j);
                });
            }
            return job;
        });
        ASSERT_TRUE(page->OnInitDialog());
    }
    // Drives the executor until the page reports no active run. The run covers the card-swap cycle
    // too, so a QC run with default settings ends here after both cycles.
    bool RunToEnd() { return executor.RunUntil([this] { return !page->RunActive(); }); }
    // Returns the modes in the order in which the jobs were created, over all runs since Open()
    // unless the test clears `jobs`. The copy lets the caller compare without holding the lock.
    std::vector<int> Modes()
    {
        std::lock_guard lock(jobsLock);
        std::vector<int> modes;
        for (const auto& context : jobs)
            modes.push_back(context.mode);
        return modes;
    }
    // Reads from the report folder the page uses at the moment of the call, which changes with the
    // working order. A missing key comes back as "<absent>", so tests can tell a key that was
    // never written from one that is empty or 0.
    std::string Log(const std::string& name, const char* section, const std::string& key)
    {
        return Ini(page->ReportFolder + "\\" + name, section, key);
    }
    // The QC procedure of the slots takes the drive out, as the operator does
    // before the card-swap cycle.
    std::function<bool(CSlotTestJob&)> PassAndPull()
    {
        return [this](CSlotTestJob& job) {
            // The slot number serves as the disk number, which holds because the board
            // descriptions give slot n the tester at disk n.
            simulation->World()->SetDrivePresent(static_cast<uint32_t>(job.Slot()), false);
            return runtest::PassProcedure(job);
        };
    }

    RecordingView view;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    std::unique_ptr<Page> page;
    std::mutex jobsLock;
    std::vector<SlotJobContext> jobs;
    std::map<int, std::function<bool(CSlotTestJob&)>> bySlot;
};

// ---- displays

TEST_F(FirstPageTest, ParameterLinesShowCapacityUnitsAndTheIspLineOfTheFamily)
{
    struct Case {
        std::string type;
        int capacity;
        std::string isp;
        std::string capacityLine;
    };
    const std::vector<Case> cases{
        {"MV5180", 1024, "MP_5180.bin", "(5) SSD Total Capacity : 1 GB"},
        {"MV5180", 1023, "MP_5180.bin", "(5) SSD Total Capacity : 1023 MB"},
        {"mv5180x", 2048, "MP_5180.bin", "(5) SSD Total Capacity : 2 GB"},
        {"MV518", 0, "", "(5) SSD Total Capacity : 0 MB"},
        {"SX2258", 512, "", "(5) SSD Total Capacity : 512 MB"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.capacity));
        // The blanks around the controller type and before the file name are deliberate: the
        // display trims both, and of the ISP path it keeps just the part after the last backslash.
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO1\r\nModelName=M2\r\n[Device Info]\r\nControllerType= " +
                                   c.type + " \r\nISP_MPBINCode=C:\\fw\\ MP_5180.bin\r\n[Flash Info]\r\nFlh_Capacity=" +
                                   std::to_string(c.capacity) +
                                   "\r\nFlh_MakeCode=2C\r\nFlh_Type=TLC\r\nFlh_Number=4\r\nFlh_ID=2C A4\r\n"
                                   "[Options]\r\nDDRSize=32\r\n");
        page->ShowParamInfo();
        const std::vector<std::string> expected{
            "Info Source : param.INI ",
            "(1) Working Order : WO1",
            "(2) Controller Type : " + c.type,
            "(3) Model Name : M2",
            "(4) ISP_FW Code : " + c.isp,
            c.capacityLine,
            "      DDR Size : 32 MB",
            "(6) Flash MakeCode : 2C",
            "(7) Flash Type : TLC",
            "(8) Flash Number : 4",
            "(9) Flash ID : 2C A4",
        };
        // Comparing the whole list also proves that ShowParamInfo() replaces the earlier lines;
        // appended ones would make the second case fail.
        EXPECT_EQ(page->Control(Page::kParamList).items, expected);
    }
}

TEST_F(FirstPageTest, ParameterRecordCopiesTheSettingsAndTheIspKeysOnlyForTheFamily)
{
    Open();
    // Both types get the same parameter file, ISP keys included, so their absence from the second
    // record can come from nothing but the controller type.
    for (const std::string type : {"mv5180a", "SX2258"}) {
        SCOPED_TRACE(type);
        WriteFile("param.ini", "[General Info]\r\nWorkingNo= WO7 \r\nSlotNumber=16\r\n[Device Info]\r\nControllerType=" +
                                   type + "\r\nISP_CodeVersion=V1\r\nISP_MPBINCode=mp.bin\r\n"
                                   "[Flash Info]\r\nFlh_Capacity=4096\r\n[Options]\r\nDDRSize=64\r\n");
        // Each type has its own record file; in a shared one the ISP keys of the first pass would
        // still be there for the second.
        const std::string file = ".\\record_" + type + ".log";
        ASSERT_TRUE(page->RecordParamInfo(file));
        EXPECT_EQ(Ini(file, "General Info", "WorkingNo"), "WO7");
        EXPECT_EQ(Ini(file, "General Info", "SlotNumber"), "16");
        // Start-up wrote the PC's own MAC text into the PC file.
        EXPECT_EQ(Ini(file, "General Info", "NetCardID"), Ini(".\\PC_MAC_Address.txt", "PC Info", "MAC_Address"));
        EXPECT_EQ(Ini(file, "General Info", "MPVersion"), "2.0a");
        EXPECT_EQ(Ini(file, "Card Info", "Capacity"), "4096");
        EXPECT_EQ(Ini(file, "Options", "DDRSize"), "64");
        EXPECT_EQ(Ini(file, "Total Results", "Bad"), "0");
        const bool family = type == "mv5180a";
        EXPECT_EQ(Ini(file, "Device Info", "ISP_MPBINCode"), family ? "mp.bin" : "<absent>");
        EXPECT_EQ(Ini(file, "Device Info", "ISP_CodeVersion"), family ? "V1" : "<absent>");
    }
}

TEST_F(FirstPageTest, StartUpTakesTheCountersOfTheFirstTotalLogAndHidesWhatHasNoUse)
{
    const std::string folder = "WO1_" + qp::ComputerName();
    // Two Total logs with different numbers show which one start-up takes: 7, 5 and 2 come from
    // the QC log, although the log set-up for Debug follows in the same start-up.
    WriteFile(folder + "/Total_QC.log", "[Total Results]\r\nTotal=7\r\nGood=5\r\nBad=2\r\n");
    WriteFile(folder + "/Total_Debug.log", "[Total Results]\r\nTotal=1\r\nGood=1\r\nBad=0\r\n");
    // Model files are the *.ini files other than param.ini, so paramFDB.ini has to go for the list
    // to be empty.
    std::filesystem::remove(Folder() / "paramFDB.ini");
    Open();
    EXPECT_EQ(page->ReportFolder, ".\\" + folder);
    EXPECT_EQ(page->Control(Page::kTotalCards).text, "7");
    EXPECT_EQ(page->Control(Page::kGoodCards).text, "5");
    EXPECT_EQ(page->Control(Page::kBadCards).text, "2");
    // No model file: Lock and the list are hidden; the serial range stays hidden.
    EXPECT_FALSE(page->Control(Page::kModelList).visible);
    EXPECT_FALSE(page->Control(Page::kLockBox).visible);
    EXPECT_FALSE(page->Control(Page::kSerialEdit).visible);
    EXPECT_FALSE(page->Control(Page::kQc).visible);
    // The log set-up before any run: the Debug logs, the summary, the record,
    // the work-order file.
    EXPECT_EQ(page->TotalLogPath, ".\\" + folder + "\\Total_Debug.log");
    EXPECT_EQ(Log("Error_Debug.log", "Error List", "[Year-Month-Day Hour:Min:Sec]   SlotNo:No   SN:xxxxx"),
              "--Error_Code:Error_Msg");
    EXPECT_EQ(Log("_Summary.log", "ErrorList", "ErrorCode"), "count");
    EXPECT_EQ(Log("SATA_RecordSN.ini", "Serial Number", "Start Serial Number"), "00000000");
    EXPECT_EQ(Log("WO_WO1.txt", "Base Info", "WorkOrder"), "WO1");
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / folder / "Pass_Log"));
    // Two slots: one line of four sets.
    EXPECT_TRUE(page->Control(Page::SlotBoxId(4)).visible);
    EXPECT_FALSE(page->Control(Page::SlotBoxId(5)).visible);
}

TEST_F(FirstPageTest, LogFolderPathAndTheLastSerialNumberOfTheSettings)
{
    // With a log folder set, the report folder is that path, trimmed, plus the working order
    // alone. Without it the name also carries the computer name, as in the start-up test.
    Param("[Log Path]\r\nSetLogFolderPath= D:\\Logs \r\n");
    // Drive letters are mapped to folders under the temporary folder: D: to drive_d and C: to
    // drive_c. The settings file written next is thus found on C:.
    std::filesystem::create_directories(Folder() / "drive_d" / "Logs");
    WriteFile("drive_c/SATA_Setting.ini", "[Global_Setting]\r\nLast SN=ABCDEFGH12345678\r\n");
    Open();
    EXPECT_EQ(page->ReportFolder, "D:\\Logs\\WO1");
    // The last eight characters of the stored number become the start number: ABCDEFGH12345678
    // gives 12345678.
    EXPECT_EQ(Log("SATA_RecordSN.ini", "Serial Number", "Start Serial Number"), "12345678");
    // The record has a section for tester 24 even though the parameter file asks for two slots.
    EXPECT_EQ(Log("SATA_RecordSN.ini", "Tester-24 Error", "[Year-Month-Day-Hour-Minute-Second]"),
              "xxxxxxxxxxxxxxxxxxxx");
}

TEST_F(FirstPageTest, ModelChoiceReplacesTheParameterFileOrLeavesItWhole)
{
    WriteFile("Model_A.ini", "[General Info]\r\nWorkingNo=WOA\r\n[Device Info]\r\nControllerType=MV5180\r\n");
    Open();
    // Every *.ini of the folder but param.ini.
    ASSERT_EQ(page->Control(Page::kModelList).items, (std::vector<std::string>{"Model_A.ini", "paramFDB.ini"}));
    EXPECT_TRUE(page->Control(Page::kModelList).visible);
    // The handler takes its choice from the control, so the selection is set before the call, as
    // the window would have done it.
    page->Control(Page::kModelList).selection = 0;
    page->OnModelSelChange();
    EXPECT_EQ(Ini(".\\param.ini", "General Info", "WorkingNo"), "WOA");
    EXPECT_EQ(page->Control(Page::kParamList).items[1], "(1) Working Order : WOA");
    EXPECT_EQ(page->ReportFolder, ".\\WOA_" + qp::ComputerName());

    // The model file went away after the list was filled: the copy fails and
    // the parameter file stays as it was.
    std::filesystem::remove(Folder() / "Model_A.ini");
    page->OnModelSelChange();
    EXPECT_EQ(Ini(".\\param.ini", "General Info", "WorkingNo"), "WOA");

    // Lock disables the list.
    page->Control(Page::kLockBox).checked = true;
    page->OnLock();
    EXPECT_FALSE(page->Control(Page::kModelList).enabled);
}

TEST_F(FirstPageTest, ReloadParamTellsSuccessOrFailureAndAFailureKeepsTheFile)
{
    WriteFile("other/new.ini", "[General Info]\r\nWorkingNo=NEW\r\n");
    Open();
    // Collects the messages shown from here on, so the counts below begin at the first Reload
    // Param.
    qtest::ScriptedAnswerer answers;
    view.answer = (Folder() / "other" / "new.ini").string();
    page->OnReloadParam();
    EXPECT_EQ(Ini(".\\param.ini", "General Info", "WorkingNo"), "NEW");

    view.answer = (Folder() / "other" / "missing.ini").string();
    page->OnReloadParam();
    // NEW is the value from the first, successful load; the failed one neither emptied nor removed
    // the file.
    EXPECT_EQ(Ini(".\\param.ini", "General Info", "WorkingNo"), "NEW");
    ASSERT_EQ(answers.Count(), 2u);
    EXPECT_EQ(answers.Messages()[0].text, "Load file Success !!!");
    EXPECT_EQ(answers.Messages()[0].icon, qp::MessageIcon::Information);
    EXPECT_EQ(answers.Messages()[1].text, "Load file Fail !!!");
    EXPECT_EQ(answers.Messages()[1].icon, qp::MessageIcon::Error);
    // The file itself chosen: nothing to copy, nothing told.
    view.answer = (Folder() / "param.ini").string();
    page->OnReloadParam();
    EXPECT_EQ(answers.Count(), 2u);
}

TEST_F(FirstPageTest, SlotReportOpensTheResultDialogOnTheSlotsReport)
{
    Open();
    // Slot 3 lies beyond the two slots of the parameter file but within the four sets shown, and
    // its report still opens.
    page->OnSlotReport(Page::SlotButtonId(3));
    page->OnSlotReport(1);  // not a slot button
    // One dialog for two calls: the control number 1 belongs to no slot button and is ignored.
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].slot, 3);
    EXPECT_EQ(view.dialogs[0].reportFile,
              page->ReportFolder + "\\D_Reports\\" + ReportPcIdentity() + "_3_Report.txt");
    // Checks the round trip from slot to button and back at 48, the highest slot the grid can
    // hold.
    EXPECT_EQ(Page::SlotOfButton(Page::SlotButtonId(48)), 48);
}

// The text is the first twelve characters of the last number followed by the start number, then
// the last eight digits of the last number less one. For ABCDEFGH1200000000 the prefix is
// ABCDEFGH1200, and 1200000000 - 1 = 1199999999 ends in 99999999. The digits after the letters may
// be fewer than eight: 0012 gives 11, padded to 00000011. An empty last number, or one whose
// digits are all 0, leaves the end blank.
TEST_F(FirstPageTest, SerialRangeEndsOneBelowTheLastNumber)
{
    Open();
    const std::string record = page->ReportFolder + "\\SATA_RecordSN.ini";
    struct Case {
        std::string last;
        std::string shown;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKL00000010", "ABCDEFGHIJKL00000001 ~ 00000009"},
        {"", "00000001 ~ "},
        // The borrow runs across the whole number, not only its last eight digits.
        {"ABCDEFGH1200000000", "ABCDEFGH120000000001 ~ 99999999"},
        {"ABCDEFGHIJ0100000000", "ABCDEFGHIJ0100000001 ~ 99999999"},
        {"ABCDEFGHIJKL00000000", "ABCDEFGHIJKL00000001 ~ "},  // nothing below it
        {"ABCDEFGHIJKLMNOP0012", "ABCDEFGHIJKL00000001 ~ 00000011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Both keys are rewritten for each case, so no case depends on what the one before it
        // left.
        qp::IniWriteString("Serial Number", "Start Serial Number", "00000001", record);
        qp::IniWriteString("Serial Number", "Last Serial Number", c.last, record);
        page->ShowSerialRange();
        EXPECT_EQ(page->Control(Page::kSerialEdit).text, c.shown);
    }
    // The text is kept up to date although the edit itself stays hidden.
    EXPECT_FALSE(page->Control(Page::kSerialEdit).visible);
}

// Minutes wrap at the hour: 62 minutes and 3 seconds show as 02:03, not 62:03. The handler returns
// the text it puts on the button, and an empty one for a timer that is not its own.
TEST_F(FirstPageTest, TimerTwoShowsMinutesAndSecondsOfTheRun)
{
    Open();
    page->RunStartClock = qp::TickMs();
    qp::SleepMs(62 * 60 * 1000 + 3 * 1000);
    EXPECT_EQ(page->OnTimer(Page::kElapsedTimer), "02:03");
    EXPECT_EQ(page->Control(Page::kTime).text, "02:03");
    EXPECT_EQ(page->OnTimer(3), "");
}

// ---- runs

TEST_F(FirstPageTest, BridgeModeScansNothingAndServesSlotOneWithDriveOne)
{
    Param("[RD Debug]\r\nTestLoop=1\r\n");
    Open();
    // No simulated boards are set up, so a scan would find nothing for slot 1; the job for it can
    // come from bridge mode alone.
    UsbBridgeMode = 1;
    qtest::ScriptedAnswerer answers;
    ASSERT_TRUE(page->OnQc());
    ASSERT_TRUE(RunToEnd());
    // The fixture does not reset this global, so it is put back here before the next test runs.
    UsbBridgeMode = 0;
    EXPECT_EQ(answers.Count(), 0u);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].slot, 1);
    EXPECT_EQ(jobs[0].deviceIndex, 1);
    // The parameter file asks for two slots, but just slot 1 is served, so slot 2 is marked as
    // having no tester.
    EXPECT_EQ(page->ResultText(2), "H_AF");
}

TEST_F(FirstPageTest, QcWithoutTestLoopRunsOneCycleThenTheCardSwapCycle)
{
    // One tester for two slots keeps the expected job list to a single job per cycle.
    World(Testers(1));
    Open();
    bySlot = {{1, PassAndPull()}};
    // A value other than 0 is needed to see that starting a run clears it.
    ScanConfirmState = 2;
    // The slot sees its drive gone, waits one poll, and the new drive is in.
    qtest::CardSwapScript script(500);
    // The swap is scripted before the run starts, because the card-swap cycle follows the QC cycle
    // without another call from the test.
    script.Swap(1, simulation->World(), 1, true);
    ASSERT_TRUE(page->OnQc());
    EXPECT_EQ(ScanConfirmState, 0);
    EXPECT_TRUE(RunInProgress);
    EXPECT_FALSE(page->Control(Page::kReloadParam).enabled);
    bool swapSeen = false;
    // The condition is evaluated at every turn of the executor, so the state of the buttons is
    // checked during the cycle itself and not merely after it.
    ASSERT_TRUE(executor.RunUntil([&] {
        if (page->CardSwapCycleActive()) {
            swapSeen = true;
            EXPECT_EQ(CardSwapActive, 1);
            EXPECT_EQ(page->Control(Page::kQc).text, "Finish");
            EXPECT_EQ(page->ButtonIcon(Page::kQc), 283);
            EXPECT_FALSE(page->Control(Page::kClearRecord).enabled);
            EXPECT_TRUE(page->Control(Page::kReloadParam).enabled);
        }
        return !page->RunActive();
    }));
    // Without this the checks inside the loop could be skipped altogether and the test would still
    // pass.
    EXPECT_TRUE(swapSeen);
    EXPECT_EQ(page->CyclesRun(), 1);
    EXPECT_EQ(page->CardSwapCyclesRun(), 1);
    // Job mode 4 is the QC run and 7 the card-swap cycle that follows it.
    EXPECT_EQ(Modes(), (std::vector<int>{4, 7}));
    EXPECT_EQ(script.Polls(), 1);
    EXPECT_EQ(CardSwapActive, 0);
    EXPECT_EQ(page->Control(Page::kQc).text, "QC");
    EXPECT_EQ(page->ButtonIcon(Page::kQc), 141);
    EXPECT_FALSE(RunInProgress);
    EXPECT_TRUE(page->Control(Page::kClearRecord).enabled);
    // The card-swap cycle does not change the kind of run, so its results stay with the QC logs.
    // The totals below are 1, not 2: the swap job adds no card.
    EXPECT_EQ(page->RunKind, 4);
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Total"), "1");
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Good"), "1");
    EXPECT_EQ(page->Control(Page::kTotalCards).text, "1");
    EXPECT_EQ(Log("_Summary.log", "Results", "Pass"), "1");
    // Timer 2 ran for the cycle.
    EXPECT_EQ(view.timers, (std::vector<std::pair<int, int>>{{2, 1000}, {2, 0}}));
}

// A TestLoop key in the file sets the number of cycles and rules out the card swap, even with the
// value 1, which equals the default number of cycles. With 0 the run starts and ends at once
// without creating a job.
TEST_F(FirstPageTest, TestLoopCountsCyclesAndOnlyTheDefaultEndsWithACardSwap)
{
    struct Case {
        const char* loop;   // null: no TestLoop key
        int cycles;
        int swaps;
    };
    for (const Case c : {Case{"1", 1, 0}, Case{"2", 2, 0}, Case{"0", 0, 0}}) {
        SCOPED_TRACE(c.loop);
        Param(std::string("[RD Debug]\r\nTestLoop=") + c.loop + "\r\n");
        World(Testers(1));
        Open();
        jobs.clear();
        ASSERT_TRUE(page->OnInitial());
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(page->CyclesRun(), c.cycles);
        EXPECT_EQ(page->CardSwapCyclesRun(), c.swaps);
        // Initial jobs have mode 1, so a loop of 2 gives {1, 1} and a loop of 0 an empty list.
        EXPECT_EQ(Modes(), std::vector<int>(static_cast<std::size_t>(c.cycles), 1));
        EXPECT_FALSE(RunInProgress);
        // With no cycle nothing is written to the Total log, so the key is missing and does not
        // read 0.
        EXPECT_EQ(Log("Total_Init.log", "Total Results", "Total"),
                  c.cycles == 0 ? "<absent>" : std::to_string(c.cycles));
        // The folder name is taken before the page is destroyed. Removing the folder afterwards
        // keeps the counters of one case out of the next, where the page would otherwise read them
        // at start-up and count on.
        const std::string folder = page->ReportFolder;
        page.reset();
        simulation.reset();
        std::filesystem::remove_all(qp::MapPath(folder));
    }
}

TEST_F(FirstPageTest, TestInFinityRepeatsCyclesUntilAJobStopsAllSlots)
{
    Param("[RD Debug]\r\nTestInFinity=1\r\n");
    World(Testers(1));
    Open();
    // Atomic because the procedure may run on a thread other than the test's own.
    std::atomic<int> calls{0};
    bySlot = {{1, [&calls](CSlotTestJob& job) {
                   // The stop is raised from inside the third job, which then passes as usual.
                   // That cycle is finished and counted, hence three cycles and three good cards;
                   // the flag prevents the fourth.
                   if (++calls == 3)
                       StopAllSlots = true;
                   return runtest::PassProcedure(job);
               }}};
    ASSERT_TRUE(page->OnQc());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(page->CyclesRun(), 3);
    // There is no TestLoop key here either, but the endless mode rules out the closing card swap.
    EXPECT_EQ(page->CardSwapCyclesRun(), 0);
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Good"), "3");
}

TEST_F(FirstPageTest, SlotWithoutTesterGetsHafAndTwoFailuresOfOneCodeCountTwo)
{
    Param("[RD Debug]\r\nTestLoop=1\r\n", 4);
    // Testers 1, 3 and 4 (disks 1, 3, 4); tester 2 is missing.
    World(Testers(1) + "[Disk 3]\nKind = Tester\nTesterType = 4\nVersion = 3.09\nDrive = 1\n"
                       "[Disk 4]\nKind = Tester\nTesterType = 4\nVersion = 3.09\nDrive = 1\n");
    Open();
    // Slot 4 has a tester but no entry, so it passes. The cycle therefore handles three cards: two
    // bad with the same code and one good.
    bySlot = {{1, runtest::FailProcedure("T_x06")}, {3, runtest::FailProcedure("T_x06")}};
    ASSERT_TRUE(page->OnQc());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(page->ResultText(2), "H_AF");
    EXPECT_EQ(page->RunState(2), -1);
    {
        std::lock_guard lock(jobsLock);
        std::vector<int> slots;
        for (const auto& context : jobs)
            slots.push_back(context.slot);
        // No job is created for slot 2, so it adds nothing to the total and the remaining slots
        // keep their own numbers.
        EXPECT_EQ(slots, (std::vector<int>{1, 3, 4}));
    }
    // The label array counts from 0: index 1 is slot 2, which has no tester, and index 2 is slot
    // 3. ResultText() and RunState() take the slot number itself.
    EXPECT_EQ(page->TesterLabelTexts[1], "");
    EXPECT_EQ(page->TesterLabelTexts[2], "3");
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Total"), "3");
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Bad"), "2");
    EXPECT_EQ(Log("_Summary.log", "ErrorList", "T_x06"), "2");
    EXPECT_EQ(Log("_Summary.log", "Results", "TotalErrorCount"), "2");
    EXPECT_EQ(page->Control(Page::kBadCards).text, "2");

    // Clear Record: the counters and the Total log back to 0.
    page->OnClearRecord();
    EXPECT_EQ(page->Control(Page::kTotalCards).text, "0");
    // The log that is cleared is the one of the last run, here QC.
    EXPECT_EQ(Log("Total_QC.log", "Total Results", "Total"), "0");
}

TEST_F(FirstPageTest, OutdatedTesterRefusesTheCycleAndGivesTheButtonsBack)
{
    Param("[RD Debug]\r\nTestLoop=1\r\n");
    // Version 3.08 is one step below the 3.09 that the other board descriptions use.
    World("[Disk 1]\nKind = Tester\nTesterType = 4\nVersion = 3.08\nDrive = 1\n");
    Open();
    // Both starts use the same page, so the second one also proves that the refusal of the first
    // left nothing blocked.
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial);
        qtest::ScriptedAnswerer answers;
        // The start itself succeeds. The firmware is checked when the cycle begins, so the refusal
        // arrives as a message and an early end of the run, not as a false return value.
        ASSERT_TRUE(initial ? page->OnInitial() : page->OnQc());
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_EQ(answers.Messages()[0].text, "Error: T_x08 !\nTesters_1, need update new firmware after V3.09\n");
        EXPECT_TRUE(Modes().empty());
        // The flag is back to true after the refusal, so the next start is judged by its own scan.
        EXPECT_TRUE(page->TestersFirmwareOk);
        EXPECT_FALSE(RunInProgress);
        EXPECT_TRUE(page->Control(Page::kReloadParam).enabled);
    }
}

TEST_F(FirstPageTest, ChecksBeforeARunRefuseWithTheirMessages)
{
    struct Case {
        std::string param;   // "" : no param.ini
        std::string message;
    };
    const std::vector<Case> cases{
        {"", "Don't found param.ini file !!!"},
        {"[Device Info]\r\nControllerType= SX2258 \r\n",
         "[Device Info]\r\nControllerType=SX2258\r\non param.ini file NOT correctly !!!"},
    };
    World(Testers(1));
    // The page opens with the valid file from SetUp(). The file is replaced afterwards, so the
    // checks have to read it again at each start.
    Open();
    for (const Case& c : cases) {
        // remove() does not fail when the file is already gone, so the cases can stand in any
        // order.
        std::filesystem::remove(Folder() / "param.ini");
        if (!c.param.empty())
            WriteFile("param.ini", c.param);
        qtest::ScriptedAnswerer answers;
        // These checks come before the run exists: OnQc() returns false and no run is active,
        // unlike the firmware refusal, which ends a run already started.
        EXPECT_FALSE(page->OnQc());
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_EQ(answers.Messages()[0].text, c.message);
        EXPECT_FALSE(page->RunActive());
    }
    EXPECT_TRUE(Modes().empty());
}

TEST_F(FirstPageTest, TheRunsKeyDuringItsCardSwapCycleFinishesItAndStartsNothing)
{
    World(Testers(1));
    Open();
    // The drive stays in: the slot waits for its removal until Finish.
    ASSERT_TRUE(page->OnQc());
    ASSERT_TRUE(executor.RunUntil([this] { return page->CardSwapCycleActive(); }));
    // Another kind of run is refused while the swap cycle is on, and the refusal does not end that
    // cycle.
    EXPECT_FALSE(page->OnInitial());
    EXPECT_EQ(CardSwapActive, 1);
    // The call with true is not taken as the key's action; the one with false is. It acts as
    // Finish, clearing CardSwapActive, and this lets the slot stop waiting for the removal.
    EXPECT_FALSE(page->PreTranslateKey(Page::kKeyF8, true));
    EXPECT_TRUE(page->PreTranslateKey(Page::kKeyF8, false));
    EXPECT_EQ(CardSwapActive, 0);
    ASSERT_TRUE(RunToEnd());
    // No second job of mode 4: the key that ended the cycle did not start another QC run as well.
    EXPECT_EQ(Modes(), (std::vector<int>{4, 7}));
    EXPECT_EQ(page->CyclesRun(), 1);
}

TEST_F(FirstPageTest, BadBlockAndPretestRunEverySlotWithATesterAndNoCardSwap)
{
    World(Testers(2));
    Open();
    // Selection has no say in these two runs: clearing an entry still leaves two jobs in each,
    // first mode 11 twice for Bad Block, then mode 10 twice for Pretest.
    page->SlotSelected[2] = 0;
    ASSERT_TRUE(page->OnBadBlock());
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(page->OnPretest());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Modes(), (std::vector<int>{11, 11, 10, 10}));
    EXPECT_EQ(page->CardSwapCyclesRun(), 0);
    // Neither run has a kind of its own: RunKind is 4, as for QC, and the end time is found in the
    // QC log.
    EXPECT_EQ(page->RunKind, 4);
    // The summary is written after each cycle; the Time button shows the cycle's time.
    EXPECT_NE(Log("Total_QC.log", "Time", "End Time"), "<absent>");
    EXPECT_TRUE(std::regex_match(page->Control(Page::kTime).text, std::regex("[0-9][0-9]:[0-9][0-9]")));
}

// The window closing mid-run: the jobs end, and the station-wide flag does
// not outlive the run though the owner's thread never turns again to end it
// (a later window of the same process would take it for a run).
TEST_F(FirstPageTest, ClosingMidRunLeavesNoRunInProgress)
{
    World(Testers(2));
    Open();
    ASSERT_TRUE(page->OnBadBlock());
    // The flag is set by the start itself, before the executor has had a turn, so there is a
    // running state for Close() to end.
    ASSERT_TRUE(RunInProgress);
    page->Close();
    // This has to be checked here, because TearDown() clears the flag in any case.
    EXPECT_FALSE(RunInProgress);
}

}  // namespace
