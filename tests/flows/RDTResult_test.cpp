// RDTResult (mode 10) on simulated drives: the burn-in log branch on a drive
// that ran the built-in burn-in, and the table branch on normal firmware.
#include "platform/Clock.h"
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

class RDTResultTest : public StationWorldTest {
protected:
    // A drive pre-formatted for burn-in on its burner code, restarted on the
    // burn-in firmware and left `waitMs` of its run of `burnInMs`.
    int BurnedIn(uint32_t burnInMs = 9000, uint32_t waitMs = 10000) {
        SetFdbIni({{"RDT", "Cycle", "2"}, {"RDT", "Cycle_SLC", "1"}});
        const int slot = Place(Transport::Tester, "RunningCode = Burner\nFlashImage = BurnIn\nBurnInMs = " + std::to_string(burnInMs) + "\n");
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

}  // namespace
