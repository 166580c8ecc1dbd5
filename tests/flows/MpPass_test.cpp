// The MP stations end to end: healthy simulated drives pass with their pass
// texts, in every starting code and transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "badblock/BlockInfoRecord.h"
#include "flows/ThreadPool.h"
#include "tests/flows/MpStationFixture.h"
#include "tests/support/GoldenReport.h"

namespace {

using flowtest::MpStationTest;

constexpr int kSlot = 3;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct PassCase {
    const char* name;
    const char* station;
    bool bridge;
    const char* drive;
    const char* param;
    int32_t kind;        // the slot's pass kind, by its background colour
    const char* shown;   // the start of the slot's text
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kGreen = 0x00FF00, kViolet = 0xFF2894, kOrange = 0x00A5FF;

class MpPassTest : public MpStationTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(MpPassTest, HealthyDrivePasses) {
    const PassCase& c = GetParam();
    UseStation(c.station);
    if (*c.param) Param(c.param);
    if (c.bridge) {
        BridgeWorld(kSlot, c.drive);
    } else {
        TesterWorld({kSlot}, c.drive);
    }
    RunSlot(kSlot);
    const std::string report = Report(kSlot);
    ASSERT_EQ(Result(kSlot), "0_00") << Board(kSlot).errorMessage << "\n" << report;
    const SlotBoardState board = Board(kSlot);
    EXPECT_EQ(board.shownText.rfind(c.shown, 0), 0u) << board.shownText;
    EXPECT_EQ(board.backgroundColor, c.kind == 9 ? kViolet : c.kind == 7 ? kOrange : kGreen);
    EXPECT_EQ(SlotStatusTable.Get(kSlot - 1), 1);
    EXPECT_TRUE(Has(report, "[ Success ] MP PreTest Process Total take(sec): ") || std::string(c.shown) == "Erase Pass");
    // Both scans left their records in the slot's block file.
    const std::string blocks = ReadFile("program/Configuration/Temp/#3.bin");
    if (std::string(c.shown) != "Erase Pass") {
        ASSERT_EQ(blocks.size(), 2 * bbt::BlockInfoRecord::kSize);
        EXPECT_EQ(blocks.substr(0, 4), "SCA1");
        EXPECT_EQ(blocks.substr(bbt::BlockInfoRecord::kSize, 4), "SCA2");
    }
}

const PassCase kPasses[] = {
    {"MpFromFlashFirmware", "MP", false, "", "", 1, "Pass*"},
    {"MpFromBootRom", "MP", false, "RunningCode = Boot\nFlashImage = None\n", "", 1, "Pass*"},
    {"MpBehindABridge", "MP", true, "", "", 1, "Pass*"},
    {"EraseMpFromFlashFirmware", "EraseMP", false, "BurnedIn = 0\n", "", 1, "Pass*"},
    {"EraseMpIgnoringTheBurnInRecord", "EraseMP", false, "", "Options/EraseMPChkBBT=0", 1, "Pass*"},
    {"EraseMpFromBootRom", "EraseMP", false, "RunningCode = Boot\nFlashImage = None\nBurnedIn = 0\n", "", 1, "Pass*"},
    {"EraseMpClosingErase", "EraseMP", false, "BurnedIn = 0\n", "Options/DoEraseAfterEraseMP=1", 1, "Erase Pass"},
    {"SortMpFromFlashFirmware", "SortMP", false, "", "", 1, "Pass*"},
    {"SortMpWithoutMakerTable", "SortMP", false, "ThirdPartyBbt = 0\n", "Options/SkipSortBBT=1", 9, "Pass*"},
};
INSTANTIATE_TEST_SUITE_P(Mp, MpPassTest, ::testing::ValuesIn(kPasses),
                         [](const auto& test) { return std::string(test.param.name); });

// Slots that run at once each get their own serial number, and each drive
// restarts with the one its InfoBlock carried.
TEST_F(MpStationTest, ParallelSlotsPassWithTheirOwnSerialNumbers) {
    const std::vector<int> slots = {1, 2, 3, 4};
    TesterWorld(slots);
    std::vector<std::thread> threads;
    for (int slot : slots) threads.emplace_back([this, slot] { RunSlot(slot); });
    for (auto& t : threads) t.join();
    std::set<std::string> serials;
    for (int slot : slots) {
        ASSERT_EQ(Result(slot), "0_00") << slot << " " << Board(slot).errorMessage;
        serials.insert(world->Drive(slot)->SerialNumber());
    }
    EXPECT_EQ(serials, (std::set<std::string>{"00000000000000000001", "00000000000000000002", "00000000000000000003",
                                              "00000000000000000004"}));
}

// A drive whose bad-block parameter record is garbled fails its own slot with
// the table-check code; the slot beside it, run in the same pool, passes.
TEST_F(MpStationTest, GarbledTableRecordFailsOnlyItsSlot) {
    // CePerRow 0 with F0000000h rows: the record that once ran the merge
    // out of memory and ended the whole station.
    UseWorld("[Disk 1]\nKind = Tester\nDrive = 1\n[Disk 2]\nKind = Tester\nDrive = 1\nBbtState = ZeroColumns\n");
    UsbBridgeMode = 0;
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(2, nullptr));
    ASSERT_TRUE(pool.Submit(Job(1, nullptr, 1, 1)));
    ASSERT_TRUE(pool.Submit(Job(2, nullptr, 1, 2)));
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(Result(1), "0_00") << Board(1).errorMessage;
    EXPECT_EQ(Result(2), "F_T34");
    const std::string report = ReadFile("Report/04_MP/D_Reports/PC01_2_Report.txt");
    EXPECT_TRUE(Has(report, "CePerRow is 0")) << report;
}

// The endless test repeats from the running-code check until a step fails:
// here the first SMART command of the second pass.
TEST_F(MpStationTest, EndlessTestRepeatsUntilAStepFails) {
    // One run's SMART commands (B0h), counted on a normal run.
    TesterWorld({kSlot});
    RunSlot(kSlot);
    ASSERT_EQ(Result(kSlot), "0_00");
    const int perRun = CountVendor(0xB0, 0xDA);
    ASSERT_GT(perRun, 0);
    backend->Clear();

    Param("RD Debug/TestInFinity=1");
    TesterWorld({kSlot}, "Fault1 = AtaStatus51 cmd=B0 after=" + std::to_string(perRun) + "\n");
    RunSlot(kSlot);
    EXPECT_NE(Result(kSlot), "0_00");
    EXPECT_EQ(SlotStatusTable.Get(kSlot - 1), 0);
    const std::string report = Report(kSlot);
    EXPECT_FALSE(Has(report, "MP PreTest Process Total take(sec)"));
    std::size_t passes = 0;
    for (std::size_t at = report.find("Modify InfoBlock OK"); at != std::string::npos;
         at = report.find("Modify InfoBlock OK", at + 1))
        ++passes;
    EXPECT_EQ(passes, 2u) << report;
}

}  // namespace

namespace {

// Pre-format error 12 (too few good blocks): the first scan runs again and
// its record joins the block file before the run fails with the pre-format's code.
TEST_F(MpStationTest, PreFormatErrorTwelveRescansBeforeFailing) {
    TesterWorld({kSlot}, "Fault1 = PreFormatResult result=12\n");
    RunSlot(kSlot);
    EXPECT_EQ(Result(kSlot), "F_H07");
    const std::string blocks = ReadFile("program/Configuration/Temp/#3.bin");
    ASSERT_EQ(blocks.size(), 2 * bbt::BlockInfoRecord::kSize);
    EXPECT_EQ(blocks.substr(0, 4), "SCA1");
    EXPECT_EQ(blocks.substr(bbt::BlockInfoRecord::kSize, 4), "SCA1");
}

// The pass texts: the normal form with the firmware date and the scan-window
// text, and the short run's.
TEST_F(MpStationTest, PassTextForms) {
    // Behind a bridge the identity texts come from the drive's IDENTIFY data
    // (on a tester from the controller's firmware-name page, which has none).
    BridgeWorld(kSlot);
    RunSlot(kSlot);
    ASSERT_EQ(Result(kSlot), "0_00");
    const std::string full = Board(kSlot).shownText;
    EXPECT_EQ(full.rfind("Pass*", 0), 0u) << full;
    EXPECT_TRUE(Has(full, "*FW Date: 240315-01 *CH0sw:")) << full;
    const std::string serial = world->Drive(kSlot)->SerialNumber();
    ASSERT_EQ(serial.size(), 20u);
    EXPECT_TRUE(Has(full, "*" + serial.substr(0, 10) + "*" + serial.substr(10) + "*")) << full;

    Tool("General Info/Short=1");
    TesterWorld({kSlot});
    RunSlot(kSlot);
    ASSERT_EQ(Result(kSlot), "0_00");
    EXPECT_EQ(Board(kSlot).shownText.rfind("Pass*Short*Enabled *CH0sw:", 0), 0u) << Board(kSlot).shownText;
}

}  // namespace
