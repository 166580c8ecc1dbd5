// RDTResult (mode 10) on simulated drives: the burn-in log branch on a drive
// that ran the built-in burn-in, and the table branch on normal firmware.
#include <filesystem>

#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

class RDTResultTest : public StationWorldTest {
protected:
    // A drive pre-formatted for burn-in on its burner code, restarted on the
    // burn-in firmware and left `waitMs` of its run of `burnInMs`.
    int BurnedIn(uint32_t burnInMs = 9000, uint32_t waitMs = 10000, const std::string& driveKeys = "") {
        SetFdbIni({{"RDT", "Cycle", "2"}, {"RDT", "Cycle_SLC", "1"}});
        const int slot = Place(Transport::Tester, "RunningCode = Burner\nFlashImage = BurnIn\nBurnInMs = " +
                                                      std::to_string(burnInMs) + "\n" + driveKeys);
        auto device = std::make_unique<CSsdDevice>(slot, 10, slot, devtest::kRunFolder, nullptr);
        EXPECT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        device->m_SerialNumber = "BI0001";
        EXPECT_TRUE(device->PreFormat(0, 0, 5, 0, 0, 0)) << device->m_ErrorMessage;
        Drive()->HardReset();
        qp::SleepMs(waitMs);
        return slot;
    }
};

TEST_F(RDTResultTest, BurnedInDrivePassesWithItsSummary) {
    const int slot = BurnedIn();
    RunStation("RDTResult", 10, slot);
    const std::string report = SlotReport(slot);
    EXPECT_EQ(Result(slot), "0_00") << Board(slot).errorMessage << "\n" << report;
    EXPECT_EQ(Status(slot), 1);
    EXPECT_EQ(Board(slot).shownText.rfind("Pass*CE:OB/RB*", 0), 0u) << Board(slot).shownText;
    EXPECT_NE(report.find("[ Success ] Read RDT Log, Total take(sec): "), std::string::npos) << report;
}

TEST_F(RDTResultTest, TwentyFourSlotsShowPassAlone) {
    const int slot = BurnedIn();
    RunStation("RDTResult", 10, slot, "SlotNumber=24\r\n");
    EXPECT_EQ(Result(slot), "0_00");
    EXPECT_EQ(Board(slot).shownText, "Pass");
}

TEST_F(RDTResultTest, DriveStillBurningInFails) {
    const int slot = BurnedIn(3600000, 1000);
    RunStation("RDTResult", 10, slot);
    EXPECT_EQ(Status(slot), 0);
    EXPECT_NE(Result(slot), "0_00");
    EXPECT_NE(Result(slot), "");
}

struct CapacityCase {
    const char* name;
    std::string capacity;
    std::string result;
};
class RDTResultCapacity : public RDTResultTest, public testing::WithParamInterface<CapacityCase> {};
TEST_P(RDTResultCapacity, AgainstThePhysicalSize) {
    const int slot = BurnedIn();
    RunStation("RDTResult", 10, slot, "Capacity=" + GetParam().capacity + "\r\n");
    EXPECT_EQ(Result(slot), GetParam().result) << Board(slot).errorMessage;
    if (GetParam().result == "F_x01") {
        EXPECT_EQ(Board(slot).errorMessage, "Flash Physical Size is small than " + GetParam().capacity);
    }
}
// The default drive's physical size is 256 GB.
INSTANTIATE_TEST_SUITE_P(Cases, RDTResultCapacity,
                         testing::Values(CapacityCase{"Fits", "256", "0_00"}, CapacityCase{"TooLarge", "257", "F_x01"},
                                         CapacityCase{"MaxSize", "MaxSize", "0_00"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Normal firmware: 8 and 16 slots read the table and pass in state 7; other
// boards refuse the drive.
struct TableCase {
    const char* name;
    int slots;
    std::string result;
    std::string shownPrefix;
};
class RDTResultTable : public RDTResultTest, public testing::WithParamInterface<TableCase> {};
TEST_P(RDTResultTable, NormalFirmware) {
    const TableCase& c = GetParam();
    const int slot = Place(Transport::Tester);
    RunStation("RDTResult", 10, slot, "SlotNumber=" + std::to_string(c.slots) + "\r\n");
    EXPECT_EQ(Result(slot), c.result) << Board(slot).errorMessage;
    const SlotBoardState board = Board(slot);
    if (c.result == "0_00") {
        EXPECT_EQ(board.backgroundColor, 0x00A5FFu) << "pass kind 7";
        EXPECT_EQ(board.shownText.rfind(c.shownPrefix, 0), 0u) << board.shownText;
    } else {
        EXPECT_EQ(board.errorMessage, "[ChkRC]Not Running on Flash Code now");
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, RDTResultTable,
                         testing::Values(TableCase{"Eight", 8, "0_00", "Pass*CE:OB+OLB/RB*"},
                                         TableCase{"Sixteen", 16, "0_00", "Pass*"},
                                         TableCase{"TwentyFour", 24, "I_B67", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// A burn-in with a plane over the limit fails "F_T31" (4 bad blocks a plane
// allowed: 1% of 4096 less 36; CE 1 gets 5 burn-in bad blocks, the loop
// marks 2 more). On 8 and 16
// slots the fail label becomes the bad-block summary, with its header on 8;
// with ShowBinLevel and SetBin1Cap on 8 slots the reader's bin label stands;
// on 24 slots no label is made.
struct LabelCase {
    const char* name;
    int slots;
    std::vector<StationWorldTest::IniKey> param;
    std::string labelPrefix;   // empty: no label
    bool summary;              // the label holds the bad-block summary
};
class RDTResultFailLabel : public RDTResultTest, public testing::WithParamInterface<LabelCase> {};
TEST_P(RDTResultFailLabel, AfterPlaneOverTheLimit) {
    const LabelCase& c = GetParam();
    std::vector<IniKey> param = {{"Options", "Scan_MaxBadPercent", "1"}, {"Options", "MaxBBOffset", "36"}};
    param.insert(param.end(), c.param.begin(), c.param.end());
    SetParamIni(param);
    const int slot = BurnedIn(9000, 10000,
                              "Fault1 = BadBlocks blocks=1:0,1:1,1:2,1:3 category=rdt cause=program\n"
                              "Fault2 = BadBlocks blocks=1:9 category=rdt cause=erase\n");
    RunStation("RDTResult", 10, slot, "SlotNumber=" + std::to_string(c.slots) + "\r\n");
    const SlotBoardState board = Board(slot);
    ASSERT_EQ(Result(slot), "F_T31") << board.errorMessage << "\n" << SlotReport(slot);
    EXPECT_EQ(Status(slot), 0);
    if (c.labelPrefix.empty()) {
        EXPECT_EQ(board.failLabel, "");
        return;
    }
    EXPECT_EQ(board.failLabel.rfind(c.labelPrefix, 0), 0u) << board.failLabel;
    // The summary's totals: 7 burn-in bad blocks, 4 of them failed programs.
    const bool hasSummary = board.failLabel.find("OB/RB:0/7*P OLB+RB:4*") != std::string::npos;
    EXPECT_EQ(hasSummary, c.summary) << board.failLabel;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RDTResultFailLabel,
    testing::Values(LabelCase{"Eight", 8, {}, "CE:OB/RB*", true},
                    LabelCase{"EightWithBinLevel", 8, {{"Options", "ShowBinLevel", "1"}, {"Options", "SetBin1Cap", "240"}},
                              "CE:Bin number*", false},
                    LabelCase{"Sixteen", 16, {}, "OB/RB:", true},
                    LabelCase{"TwentyFour", 24, {}, "", false}),
    [](const auto& test) { return std::string(test.param.name); });

// BBTtoSortBBT: after a passing read the drive goes back to its burner code,
// its table is saved as BBT.txt under the program folder and written as the
// maker's table.
TEST_F(RDTResultTest, BbtCopyAfterThePass) {
    const std::filesystem::path folder = std::filesystem::path(GetExeDirectory()) / "Configuration" / "BBT";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "BBT.txt");
    SetParamIni({{"Options", "BBTtoSortBBT", "1"}});
    const int slot = BurnedIn();
    RunStation("RDTResult", 10, slot);
    EXPECT_EQ(Result(slot), "0_00") << Board(slot).errorMessage << "\n" << SlotReport(slot);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner) << "the MP BIN's burner code was loaded";
    EXPECT_TRUE(std::filesystem::exists(folder / "BBT.txt"));
    std::filesystem::remove(folder / "BBT.txt");
}

}  // namespace
