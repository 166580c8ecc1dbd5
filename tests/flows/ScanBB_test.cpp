// ScanBB (mode 4) on simulated drives: the scan, the per-plane judgement of
// the block record, the slot text and the fail label of a drive over the limit.
#include <filesystem>
#include <thread>

#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

// A drive after its burn-in, in boot code: the station loads the burner
// code. Its burn-in record marks a sorted table (no plane check of the bin).
const std::string kBurnedInBoot = "RunningCode = Boot\nFlashImage = None\nRdtMode = 1\n";

// Seeded early-bad blocks `first`.. of CE `ce`.
std::string BadBlocks(int ce, int first, int count) {
    std::string line = "Fault1 = BadBlocks blocks=";
    for (int i = 0; i < count; ++i) line += (i ? "," : "") + std::to_string(ce) + ":" + std::to_string(first + i);
    return line + "\n";
}

bool HasLine(const std::string& report, const std::string& line) { return report.find(line + " \r\n") != std::string::npos; }

class ScanBBTest : public StationWorldTest {
protected:
    void TearDown() override {
        LaterBadLimitText.Set("");
        LaterBadResultActive.store(0);
        StationWorldTest::TearDown();
    }
    std::uintmax_t BlockFileSize(int slot) const {
        const auto path = Folder() / "program" / "Configuration" / "Temp" / ("#" + std::to_string(slot) + ".bin");
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : size;
    }
};

TEST_F(ScanBBTest, CleanDrivePassesWithItsSummaryAndNoTimingLine) {
    const int slot = Place(Transport::Tester, kBurnedInBoot);
    RunStation("ScanBB", 4, slot);
    EXPECT_EQ(Result(slot), "0_00");
    EXPECT_EQ(Status(slot), 1);
    EXPECT_EQ(Board(slot).shownText,
              "Pass*CE:OB/RB*00: 0/ 0 (P: 0)*01: 0/ 0 (P: 0)*02: 0/ 0 (P: 0)*03: 0/ 0 (P: 0)*"
              "OB/RB:0/0*P OLB+RB:0*E OLB+RB:0*R OLB+RB:0*");
    const std::string report = SlotReport(slot);
    EXPECT_TRUE(HasLine(report, "   Get XCE 240 GB, Max Bad block number Percent= 3 ")) << report;
    EXPECT_EQ(report.find("Total take(sec)"), std::string::npos) << "ScanBB writes no timing line";
    EXPECT_NE(report.rfind("[ End ] Time:"), std::string::npos) << report;
    EXPECT_EQ(BlockFileSize(slot), kBlockInfoRecordSize) << "one record appended";
}

TEST_F(ScanBBTest, SixteenSlotsShowTheTotalsOnly) {
    const int slot = Place(Transport::Tester, kBurnedInBoot);
    RunStation("ScanBB", 4, slot, "SlotNumber=16\r\n");
    EXPECT_EQ(Board(slot).shownText, "Pass*OB/RB:0/0*P OLB+RB:0*E OLB+RB:0*R OLB+RB:0*");
}

// Too many bad blocks by the scan's own rule: the station goes on, judges
// the CE itself and labels the slot with the failing CE.
TEST_F(ScanBBTest, DriveOverTheLimitFailsWithItsLabel) {
    const int slot = Place(Transport::Tester, kBurnedInBoot + BadBlocks(0, 100, 150));
    RunStation("ScanBB", 4, slot);
    EXPECT_EQ(Result(slot), "F_J10");
    EXPECT_EQ(Status(slot), 0);
    const SlotBoardState board = Board(slot);
    EXPECT_EQ(board.failLabel,
              "CE:OB/RB*00: 150/ 0 (P: 0):X[]*01: 0/ 0 (P: 0)*02: 0/ 0 (P: 0)*03: 0/ 0 (P: 0)*"
              "OB/RB:150/0*P OLB+RB:0*E OLB+RB:0*R OLB+RB:0*");
    EXPECT_EQ(board.errorMessage.rfind("Flash Bad Block Too Much", 0), 0u) << board.errorMessage;
    EXPECT_EQ(BlockFileSize(slot), kBlockInfoRecordSize) << "the record is kept for a failed drive too";
}

// With auto capacity to default off, every slot asks its scan for the
// later-bad limit (its own request beside the program-wide flag, which the
// first slot to finish lowers for all), which keeps the scan's auto capacity
// off; and no request is left raised for the scans after the run.
TEST_F(ScanBBTest, ParallelSlotsKeepAutoCapacityOffAndLeaveNoRequest) {
    SetFdbIni({{"Options", "AutoCapacity_Enable", "1"}});
    std::string text;
    constexpr int kSlots = 24;
    for (int slot = 1; slot <= kSlots; ++slot)
        text += "[Disk " + std::to_string(slot) + "]\nKind = Tester\nDrive = 1\n" + kBurnedInBoot + "\n";
    UseWorld(text);
    UsbBridgeMode = 0;
    SetStation("ScanBB");
    std::vector<std::thread> threads;
    for (int slot = 1; slot <= kSlots; ++slot)
        threads.emplace_back([this, slot] { (new CSlotTestJob(Context(slot, 4)))->Run(0); });
    for (auto& t : threads) t.join();
    for (int slot = 1; slot <= kSlots; ++slot) {
        const std::string report = SlotReport(slot);
        EXPECT_EQ(report.find("Enable auto capacity"), std::string::npos) << "slot " << slot;
        EXPECT_EQ(Result(slot), "0_00") << "slot " << slot;
    }
    EXPECT_EQ(LaterBadResultActive.load(), 0) << "no request outlives the run";
}

// Where the procedure stops before the scan, through the short tail.
struct EarlyEnd {
    const char* name;
    std::string driveKeys;
    bool present;
    std::string result;
    int32_t status;
};
class ScanBBEarlyEnd : public ScanBBTest, public testing::WithParamInterface<EarlyEnd> {};
TEST_P(ScanBBEarlyEnd, EndsWithTheCode) {
    const EarlyEnd& c = GetParam();
    const int slot = Place(Transport::Tester, c.driveKeys, "", c.present ? 1 : 0);
    RunStation("ScanBB", 4, slot);
    EXPECT_EQ(Result(slot), c.result);
    EXPECT_EQ(Status(slot), c.status);
    EXPECT_EQ(Board(slot).failLabel, "");
    EXPECT_EQ(BlockFileSize(slot), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanBBEarlyEnd,
    testing::Values(EarlyEnd{"EmptySlot", "", false, "P_A01", 4},
                    EarlyEnd{"OtherController", "IcVariant = 2\n", true, "I_V01", 0},
                    EarlyEnd{"BurnInFirmware", "RunningCode = BurnIn\nFlashImage = BurnIn\n", true, "I_B67", 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
