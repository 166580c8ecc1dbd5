// The RMA debug read (mode 4, station RMADBG): boot code, burner code, then
// the SMART record and the InfoBlock into the report; the slot's pass text
// carries the SMART summary. Failures end through the report tail without a
// fail label.
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

const std::vector<std::string> kIcVersion = {"   IC Ver: MV5180", "[ Success ] Check ICVer. OK, Total take #.### sec."};
const std::string kForced = "[ Success ] Force To Boot Code OK.- Total take #.### sec.";

// The SMART table and the InfoBlock dump of a drive that never went through
// production, then the pass tail; `powerCycles` is SMART attribute 0C.
std::vector<std::string> DebugReadAndPass(const std::string& powerCycles) {
    return {"   SMART Information",
            "   Smart ID - 09 : 000000000000000a",
            "   Smart ID - 0C : 00000000000000" + powerCycles,
            "   Smart ID - C2 : 0000000000000028",
            "   Smart ID - 05 : 0000000000000000",
            "   Info Block Information",
            "   u8bMorvekInfoMark :",
            qtest::kAnyLines,
            "   ubAP_GoodMark : MP: none   QC: none   BurnIn: none",
            "[ Success ] Read RMA DBG Info Total take(sec): #.### sec.",
            "END"};
}
std::string PassText(const std::string& powerCycles) {
    return "Pass*Smart ID*09 : (0A)*0C : (" + powerCycles + ")*C2 : (28)*05 : (00)*";
}

class RMADebugInfoTest : public StationGoldenTest {};

TEST_P(RMADebugInfoTest, GoldenRun) { RunCase("RMADBG", 4); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RMADebugInfoTest,
    ::testing::Values(
        StationCase{.name = "TesterFlash", .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, {kForced}, BurnerLoadLines(),
                                    DebugReadAndPass("03")}),
                    .shown = PassText("03")},
        StationCase{.name = "BridgeFlash", .transport = Transport::Bridge, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion, {kForced}, BurnerLoadLines(), DebugReadAndPass("01")}),
                    .shown = PassText("01")},
        StationCase{.name = "BridgeBurnIn", .transport = Transport::Bridge,
                    .driveKeys = "RunningCode = BurnIn\nFlashImage = BurnIn\n", .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion, {kForced}, BurnerLoadLines(), DebugReadAndPass("01")})},
        // A drive on its boot code is not forced; its controller version is checked.
        StationCase{.name = "TesterBootCode", .driveKeys = "RunningCode = Boot\nFlashImage = None\n",
                    .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, BurnerLoadLines(),
                                    DebugReadAndPass("03")})},
        // The burner code goes straight to the load, which only the boot ROM takes.
        StationCase{.name = "BridgeBurnerCode", .transport = Transport::Bridge, .driveKeys = "RunningCode = Burner\n",
                    .result = "I_C13", .status = 0,
                    .report = Join({{"START"}, kIcVersion, {"   .\\15002C0100MP0101.bin"},
                                    FailBlock("ISPProgramPRAM_lasted failed on Section_0", "0x40C")}),
                    .message = "ISPProgramPRAM_lasted failed on Section_0"},
        StationCase{.name = "TesterEmptySlot", .result = "P_A01", .status = 4, .report = {"START", qtest::kAnyLines},
                    .drivePresent = false},
        StationCase{.name = "TesterOtherController", .driveKeys = "IcVariant = 2\n", .result = "I_V01", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), {"   IC Ver: KR3370"}, FailBlock("IC ver error!!", "0x42B")}),
                    .message = "IC ver error!!"},
        StationCase{.name = "TesterSpecialFlashWithNormalFirmware", .driveKeys = "FlashId = EC A4 64 32 AA 04 00 00\n",
                    .result = "I_V02", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, {kForced},
                                    FailBlock("Controller version is not correct!!", "0x472")}),
                    .message = "Controller version is not correct!!",
                    .fdb = {{"Flash Info", "Flh_ID", "ec a4 64 32 aa 04 00"}}},
        StationCase{.name = "BridgeJumpRefused", .transport = Transport::Bridge,
                    .driveKeys = "Fault1 = AtaStatus51 cmd=31/0F\n", .result = "I_x05", .status = 0,
                    .report = Join({{"START"}, kIcVersion, FailBlock("Failed! Jump to Boot Fail !!", "0x404")}),
                    .message = "Failed! Jump to Boot Fail !!"},
        StationCase{.name = "BridgeDetectionFails", .transport = Transport::Bridge,
                    .driveKeys = "Fault1 = AtaStatus51 cmd=EC\n", .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, {qtest::kAnyLines}}),
                    .message = "[ChkRC]Not Running on Flash Code now"},
        // A failed SMART read leaves its line in the report and reads no InfoBlock
    // (a one-sector read writes its failure as a line, not as a block).
        StationCase{.name = "TesterSmartReadFails", .driveKeys = "Fault1 = AtaStatus51 cmd=21/83\n",
                    .result = "F_x50", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, {kForced}, BurnerLoadLines(),
                                    {"   SMART Information", "   Issue Read Debug Infomation Command Failed !!!"}}),
                    .message = "Issue Read Debug Infomation Command Failed !!!"}),
    CaseName);

}  // namespace
