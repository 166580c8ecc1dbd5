// QC (mode 4): a drive as production leaves it (the MP BIN's firmware in
// flash, its InfoBlock written, the MP good-card mark) is checked, has its
// InfoBlock rebuilt under the serial-number lock, is exercised once, scanned
// for later bad blocks and marked. Every failure only paints the slot.
//
// QC verifies the flash and reads the bad-block table while the drive runs
// its flash firmware; the simulator gives those operations to the burner
// code alone, so the QC drives take every operation in every code
// (EnforceRunningCode = 0).
#include <chrono>
#include <thread>

#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

const std::string kQcDrive = "EnforceRunningCode = 0\nCapacitySectors = 468862128\n";
const std::string kTesterSerial = "   Get SN: SIME2338ACA0003";
const std::string kBridgeSerial = "   Get SN: SIM1C9756CE0001";

std::vector<std::string> TesterQcIoLines() {
    std::vector<std::string> lines = TesterIoLines("QC");
    lines.insert(lines.end() - 1, kTesterSerial);  // the serial number before the step's own line
    return lines;
}

// From the IC check to the exercise.
const std::vector<std::string> kChecksAndInfoBlock = {
    "   IC Ver: MV5180",
    "[ Success ] Check ICVer. OK, Total take #.### sec.",
    "[ Success ] Verify Firmware code on Flash OK- Total take #.### sec.",
    "[ Success ] eFuse Info",
    qtest::kAnyLines,
    "[ Success ] Check eFuse OK, Total take #.### sec.",
    qtest::kAnyLines,
    "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.",
    "   Find RDT Info",
    qtest::kAnyLines,
    "[ Success ] Modify InfoBlock OK.",
    qtest::kAnyLines,
    "[ Success ] Check InfoBlock progress OK.",
};
const std::vector<std::string> kCopyCompare = {
    "[ Success ] Copy-Compare Test Start: Logical Size=228936 MB",
    qtest::kAnyLines,
    "[ Success ] Copy-Compare Test OK- Total take #.### sec.",
};
const std::vector<std::string> kScanMarkAndPass = {
    "   Start Scan Bad Block Progress ...",
    qtest::kAnyLines,
    "[ Success ] Scan Bad Process OK- Total take #.### sec.",
    "[ Success ] Check InfoBlock progress OK.",
    "[ Success ] GoodCard Mark OK.",
    "[ Success ] StandBy.",
    "[ Success ] QC Process Total take(sec): #.### sec.",
    "END",
};

class QCTest : public StationGoldenTest {
protected:
    // Drives that fail before the flash verify need no production behind them.
    void BeforeRun(int slot) override {
        if (GetParam().driveKeys.find("RunningCode = Boot") == std::string::npos && GetParam().drivePresent &&
            GetParam().driveKeys.find("IcVariant") == std::string::npos)
            PrepareProducedDrive(slot);
    }
};

TEST_P(QCTest, GoldenRun) { RunCase("QC", 4); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QCTest,
    ::testing::Values(
        StationCase{.name = "TesterProduced", .driveKeys = kQcDrive, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterQcIoLines(), kChecksAndInfoBlock, kCopyCompare, kScanMarkAndPass})},
        StationCase{.name = "BridgeProduced", .transport = Transport::Bridge, .driveKeys = kQcDrive, .result = "0_00",
                    .status = 1,
                    .report = Join({{"START", kBridgeSerial}, kChecksAndInfoBlock, kCopyCompare, kScanMarkAndPass})},
        // Burn-in enabled with neither a percentage nor a capacity: no exercise at all.
        StationCase{.name = "BurnInWithoutAmount", .transport = Transport::Bridge, .driveKeys = kQcDrive,
                    .param = {{"Write_Read BurnIn", "Enable", "1"}}, .result = "0_00", .status = 1,
                    .report = Join({{"START", kBridgeSerial}, kChecksAndInfoBlock, kScanMarkAndPass})},
        StationCase{.name = "TesterEmptySlot", .driveKeys = kQcDrive, .result = "P_A01", .status = 4,
                    .report = {"START", qtest::kAnyLines}, .drivePresent = false},
        // In bridge mode an empty bay is a plain failure.
        StationCase{.name = "BridgeEmptyBay", .transport = Transport::Bridge, .driveKeys = kQcDrive, .result = "I_x06",
                    .status = 0, .report = {"START", qtest::kAnyLines}, .message = "Issue Identify Command Fail.",
                    .drivePresent = false},
        StationCase{.name = "TesterOtherController", .driveKeys = kQcDrive + "IcVariant = 2\n", .result = "I_V01",
                    .status = 0,
                    .report = Join({{"START"}, TesterQcIoLines(), {"   IC Ver: KR3370"},
                                    FailBlock("IC ver error!!", "0x42B")}),
                    .message = "IC ver error!!"},
        // A drive that never got its firmware.
        StationCase{.name = "BridgeBootCode", .transport = Transport::Bridge,
                    .driveKeys = kQcDrive + "RunningCode = Boot\nFlashImage = None\n", .result = "P_B09", .status = 0,
                    .report = {"START", qtest::kAnyLines},
                    .message = "[ChkRC]Device don't do initial.Not Running on Flash Code now"},
        StationCase{.name = "BridgeFlashDiffers", .transport = Transport::Bridge, .driveKeys = kQcDrive,
                    .result = "I_F29", .status = 0,
                    .report = Join({{"START", kBridgeSerial, "   IC Ver: MV5180",
                                     "[ Success ] Check ICVer. OK, Total take #.### sec."},
                                    FailBlock("Compare Flash Code_remainder Failed !", "0x41C")}),
                    .message = "Compare Flash Code_remainder Failed !", .fault = "FlashReadFlip piece=0"},
        StationCase{.name = "BridgeSmartThreshold", .transport = Transport::Bridge, .driveKeys = kQcDrive,
                    .result = "F_x26", .status = 0,
                    .report = Join({{"START", kBridgeSerial}, kChecksAndInfoBlock, kCopyCompare,
                                    {qtest::kAnyLines, "[ Success ] GoodCard Mark OK.",
                                     "   [Error] The device has detected a threshold exceeded condition."},
                                    FailBlock("Device can't be used, reserved block not enough, Replace Flash.", "0x319")}),
                    .message = "Device can't be used, reserved block not enough, Replace Flash.",
                    .fault = "SmartThreshold"}),
    CaseName);

}  // namespace
