// The demo station folder: its simulated world, its settings and its tables
// are what the README's run command starts quillon on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "foundation/ErrorCode.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "sim/SimDrive.h"
#include "sim/World.h"
#include "tests/production/RunFixture.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/RunFiles.h"
#include "ui/production/SlotDialogs.h"

namespace fs = std::filesystem;

namespace {

// The path climbs two levels from the test data folder and is only read here. Tests work on a
// copy, so settings written during a run never reach the shipped folder.
const fs::path kDemo = fs::path(QUILLON_TEST_DATA) / ".." / ".." / "demo";

class DemoStationTest : public qtest::TempFolderTest {
protected:
    // The recursive option brings the subfolders along. The overwrite option replaces a file that
    // is already in the temporary folder, where the copy would otherwise throw and fail the test.
    void SetUp() override { fs::copy(kDemo, Folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing); }
};

TEST_F(DemoStationTest, TheWorldHas24BridgeDrivesTwoOnTheirBootRomAndOneOfAnotherIc)
{
    std::string error;
    const auto world = sim::World::Load(".\\Configuration\\Simulator\\World.ini", error);
    ASSERT_NE(world, nullptr) << error;
    // Equal port names collapse in the set, so a final size of 24 proves that no two disks share a
    // port.
    std::set<std::string> ports;
    int boot = 0, otherIc = 0;
    for (uint32_t n = 1; n <= 24; ++n) {
        // The lookup gives something that can be empty and is dereferenced below, so a missing
        // disk has to end the test here.
        const auto disk = world->Disk(n);
        ASSERT_TRUE(disk) << n;
        EXPECT_EQ(disk->kind, sim::DiskKind::Bridge) << n;
        EXPECT_TRUE(disk->drivePresent) << n;
        ports.insert(disk->port);
        const auto drive = world->Drive(n);
        ASSERT_NE(drive, nullptr) << n;
        if (drive->Profile().initialCode == sim::RunningCode::Boot)
            ++boot;
        if (drive->Profile().icVariant == 2)
            ++otherIc;
    }
    EXPECT_EQ(ports.size(), 24u);
    EXPECT_EQ(boot, 2);
    EXPECT_EQ(otherIc, 1);
    // Disks are numbered from 1. The loop stops at 24 and would not notice a surplus disk, so the
    // next number is checked to be absent.
    EXPECT_FALSE(world->Disk(25));
}

TEST_F(DemoStationTest, TheSettingsNameStationMpOn24SlotsBehindBridges)
{
    EXPECT_EQ(GetTestStation(), static_cast<int>(Station::MP));
    // The fallback 0 differs from the expected value, so a missing key fails the check instead of
    // passing by default.
    EXPECT_EQ(qp::IniReadInt("General Info", "SlotNumber", 0, kToolSettingPath), 24);
    EXPECT_EQ(qp::IniReadInt("General Info", "MV_U2A", 0, kToolSettingPath), 1);
    EXPECT_EQ(GetLanguageIniPath(), ".\\Configuration\\System\\ENG.ini");
    // The firmware files that param.ini names are in the folder.
    for (const char* key : {"ISP_MPBINCode", "ISP_RDTBINCode"}) {
        const std::string path = qp::IniReadString("Device Info", key, "", 260, ".\\param.ini");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It must hold before the two characters are cut off below: ".\a.bin" becomes
        // "a.bin" under the test folder.
        ASSERT_EQ(path.rfind(".\\", 0), 0u) << key;
        EXPECT_TRUE(fs::exists(Folder() / path.substr(2))) << path;
    }
    // The product file of the vendor folder carries the drive's flash ID.
    EXPECT_TRUE(fs::exists(Folder() / "INI_files/ini_Micron(2C)/QS240_B17A_S1_2C A4 64 32 AA 04 00.ini"));
}

TEST_F(DemoStationTest, TheErrorCodeListHoldsEveryCodeOfTheTable)
{
    // Keyed by code name. Each row holds the name, the message and the number as text, in that
    // order; a later row of the same name would replace the earlier one.
    std::map<std::string, std::array<std::string, 3>> listed;
    for (const auto& row : production::LoadErrorCodeList(".\\Configuration\\System\\ErrorCodeList.txt"))
        listed[row[0]] = row;
    for (const ErrorCodeRow& row : kErrorCodeRows) {
        // The presence check comes before the indexing below, because indexing a map with an
        // unknown key would insert an empty entry.
        ASSERT_TRUE(listed.count(qp::Trim(row.name))) << row.name;
        const auto& entry = listed[qp::Trim(row.name)];
        // The number is compared as text, with at least three upper-case hex digits: 26 would have
        // to be listed as "0x01A".
        EXPECT_EQ(entry[2], qp::Format("0x%03X", static_cast<unsigned>(row.number))) << row.name;
        EXPECT_FALSE(entry[1].empty()) << row.name;
    }
    // The messages are the steps' own, as the reports write them; the
    // number of a code outside the table is there too.
    EXPECT_EQ(listed["I_V01"][1], "IC ver error!!");
    EXPECT_EQ(listed["A_x08"][1], "Report or record not written: %s (%s)");
    EXPECT_EQ(listed["-"][2], "0xFFF");
}

}  // namespace

// ---- a run of the demo line

namespace {

// Adds to the copied folder what a whole run needs: the simulated drives, the program's global
// settings and a page to start the run from.
class DemoRunTest : public DemoStationTest {
protected:
    void SetUp() override
    {
        // The copy has to exist first, since the world file is read from it just below.
        DemoStationTest::SetUp();
        std::ifstream world(Folder() / "Configuration/Simulator/World.ini");
        std::stringstream text;
        text << world.rdbuf();
        simulation = std::make_unique<qtest::ScopedSimWorld>(text.str());
        // A fatal failure in SetUp keeps the test body from running, while TearDown still restores
        // the globals.
        ASSERT_TRUE(simulation->World()) << simulation->Error();
        qp::SetProgramFolderForTesting(Folder().string());
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        UsbBridgeMode = 1;
        BuildErrorCodeMap();
        // Every bridge drive mapped as the port mapping maps it.
        for (uint32_t n = 1; n <= 24; ++n) {
            // Devices count from 1 and mapping entries from 0, so device 1 goes to entry 0 and
            // device 24 to entry 23.
            ROOT_Mapping& entry = ProgramRootDevice().Mapping[n - 1];
            // Clearing comes first because the copy below brings only the link's characters and no
            // terminating zero.
            std::memset(&entry, 0, sizeof entry);
            const std::string link = "/dev/" + sim::DeviceName(n);
            std::memcpy(entry.SymbolicLink, link.c_str(), link.size());
        }
        // The product file Scan would choose.
        qp::IniWriteString("General Info", "IniFilePath",
                           ".\\INI_files\\ini_Micron(2C)\\QS240_B17A_S1_2C A4 64 32 AA 04 00.ini",
                           kToolSettingPath);
    }
    void TearDown() override
    {
        // The page goes while the simulated world and the global mapping still exist, so nothing
        // it does on destruction meets a world already gone.
        page.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        simulation.reset();
        qp::SetProgramFolderForTesting("");
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
        // A test that stopped in the middle of a run would otherwise leave the flag set for the
        // next test in the process.
        RunInProgress = false;
    }

    // Members are destroyed in reverse order, so the executor, whose address the page receives,
    // outlives the page. The page is built with the fixture, before SetUp sets any global.
    runtest::QueueExecutor executor;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    std::unique_ptr<production::CPropertyPage_MVMP> page = std::make_unique<production::CPropertyPage_MVMP>();
};

TEST_F(DemoRunTest, EverySlotEndsAsTheWorldSaysAndTheRunFilesAreComplete)
{
    using namespace production;
    // The executor must be in place before OnStart, as the test itself drives the run's work
    // through it.
    page->SetRunExecutor(&executor);
    page->SetupReportFolders();
    ASSERT_TRUE(page->RunFoldersWritten);
    page->SlotSelected.fill(1);
    page->SlotCount = 24;
    // Slot and device numbers are made equal, which is why the odd drive 19 is expected in slot 19
    // below.
    for (int s = 1; s <= 24; ++s)
        page->SlotDevices.SetBoth(s, s);
    ASSERT_TRUE(page->OnStart());
    // Works until the run clears its flag. A false result means that the run never ended, and the
    // results below would mean nothing.
    ASSERT_TRUE(executor.RunUntil([] { return !RunInProgress; }));

    ProductionRun& run = *page->CurrentRun();
    int failures = 0, passes = 0;
    for (int s = 1; s <= 24; ++s) {
        SCOPED_TRACE(s);
        // Every slot's job ran to an end of its own.
        EXPECT_EQ(run.RunFlag(s), 4);
        // The status table counts from 0 and slots from 1, so slot 19 is read at index 18.
        const int32_t status = SlotStatusTable.Get(static_cast<std::size_t>(s - 1));
        // Only 1 (pass) and 0 (fail) are let through, because the tally below would count any
        // other value as a failure.
        ASSERT_TRUE(status == 0 || status == 1) << status;
        const std::string result = run.ResultText(s);
        (status == 1 ? passes : failures)++;
        // Drive 19 is of another IC; the others are healthy MV5180 parts
        // (two of them on their boot ROM) and pass.
        if (s == 19) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(result, "I_V01");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(result, "0_00");
        }
    }
    const std::string folder = page->ReportFolder;
    // A report per slot.
    int reports = 0;
    // The report folder is a backslash path, so it is mapped before the standard library walks it.
    for (const auto& entry : fs::directory_iterator(qp::MapPath(folder + "\\D_Reports")))
        reports += entry.path().string().ends_with("_Report.txt") ? 1 : 0;
    EXPECT_EQ(reports, 24);
    // The fallback -1 can't equal a count, so a missing file or key shows up as a failure.
    EXPECT_EQ(qp::IniReadInt("Total Results", "Total", -1, folder + "\\Total_Init.log"), 24);
    EXPECT_EQ(passes, 23);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Good", -1, folder + "\\Total_Init.log"), passes);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Bad", -1, folder + "\\Total_Init.log"), failures);
    EXPECT_EQ(qp::IniReadInt("Results", "TotalErrorCount", -1, folder + "\\_Summary.log"), failures);
    // The error list is keyed by code number, not by name, so the name is looked up first. The
    // single count comes from slot 19.
    EXPECT_EQ(qp::IniReadInt("ErrorList", LookupErrorCodeNumber("I_V01"), 0, folder + "\\_Summary.log"), 1);
    // One line per slot in the results list.
    const std::string list = folder + "\\WO_DEMO_MP.txt";
    // Each slot adds one key to the section, so 24 distinct keys mean that no slot's line is
    // missing or has replaced another.
    EXPECT_EQ(qp::IniKeyNames("Results List", list).size(), 24u);
    EXPECT_EQ(qp::IniReadString("Serial Number", "Start Serial Number", "", 40, folder + "\\SATA_RecordSN.ini"),
              "00000000000000000001");
}

}  // namespace
