// The 0MB check (mode 4, station index 2): burner code into the
// controller's RAM and the DRAM test. The I/O check runs in bridge mode too;
// every failure only paints the slot.
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

const std::string kBootDrive = "RunningCode = Boot\nFlashImage = None\n";
const std::vector<std::string> kDramTestAndPass = {
    "   Do SDR Write/Read Test, SDR Size= 32 MB",
    "   SATA3 Tester, enable USB3-SATA3 transfer.",
    "[ Success ] DMA Write_Read SDR test ok, Total take #.### sec.",
    "[ Success ] 0MB Check Process Total take(sec): #.### sec.",
    "END",
};

class ZeroMBCheckTest : public StationGoldenTest {};

TEST_P(ZeroMBCheckTest, GoldenRun) { RunCase("0MB", 4); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroMBCheckTest,
    ::testing::Values(
        StationCase{.name = "TesterBootCode", .driveKeys = kBootDrive, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines("RDTlog"), BurnerLoadLines(), kDramTestAndPass})},
        StationCase{.name = "TesterFlash", .result = "I_B65", .status = 0,
                    .report = Join({{"START"}, TesterIoLines("RDTlog"),
                                    FailBlock("[ChkRC]Not Running on Boot Code now", "0x440")}),
                    .message = "[ChkRC]Not Running on Boot Code now"},
        StationCase{.name = "TesterEmptySlot", .result = "P_A01", .status = 4, .report = {"START", qtest::kAnyLines},
                    .drivePresent = false},
        // The I/O check is not skipped in bridge mode: a bridge has no tester page.
        StationCase{.name = "BridgeBootCode", .transport = Transport::Bridge, .driveKeys = kBootDrive,
                    .result = "T_A13", .status = 0,
                    .report = Join({{"START"}, FailBlock("issue ReadUSBPage command failed.", "0x60C"),
                                    {qtest::kAnyLines}}),
                    .message = "issue ReadUSBPage command failed."},
        // A burner code that cannot be loaded never reaches the DRAM test.
        StationCase{.name = "TesterBurnerLoadFails", .driveKeys = kBootDrive + "Fault1 = PramSpoil section=0\n",
                    .result = "I_C0Ba", .status = 0,
                    .report = Join({{"START"}, TesterIoLines("RDTlog"), {"   .\\15002C0100MP0101.bin"},
                                    FailBlock("CRC for Section_0 failed (0x3f2b1db0) !!", "0xFFF")}),
                    .message = "CRC for Section_0 failed (0x3f2b1db0) !!"},
        StationCase{.name = "TesterDramFlips", .driveKeys = kBootDrive + "DdrFlipSector = 5\n",
                    .result = "D_S02", .status = 0,
                    .report = Join({{"START"}, TesterIoLines("RDTlog"), BurnerLoadLines(),
                                    {"   Do SDR Write/Read Test, SDR Size= 32 MB", qtest::kAnyLines},
                                    FailBlock("     Compare DDR on 0x0 Failed", "0x501")}),
                    .message = "     Compare DDR on 0x0 Failed"}),
    CaseName);

}  // namespace
