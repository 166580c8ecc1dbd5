// QC (mode 4): a drive as production leaves it (the MP BIN's firmware in
// flash, its InfoBlock written, the MP good-card mark) is checked, has its
// InfoBlock rebuilt under the serial-number lock, is exercised once, scanned
// for later bad blocks and marked. Every failure only paints the slot.
//
// QC verifies the flash and reads the bad-block table while the drive runs
// its flash firmware, which answers those operations itself.
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

const std::string kQcDrive = "CapacitySectors = 468862128\n";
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

namespace {

using namespace flowtest;

class QCSettingsTest : public StationWorldTest {
protected:
    // A produced drive in a bridge, QC run with `keys`; returns the slot.
    int RunQcWith(const std::vector<IniKey>& keys, const std::string& fault = "", const std::string& driveKeys = "") {
        SetParamIni(keys);
        const int slot = Place(Transport::Bridge, kQcDrive + driveKeys);
        PrepareProducedDrive(slot);
        if (!fault.empty()) {
            std::string error;
            EXPECT_TRUE(world->AddFault(1, fault, error)) << error;
        }
        RunStation("QC", 4, slot);
        return slot;
    }
};

// The security erase runs for a BGA_NAND_uSSD product (the first 13
// characters, any case) with Skip_SecurityErase_QC 0 and SkipBuildFAT set.
TEST_F(QCSettingsTest, SecurityEraseOnlyForTheBgaProductWithBuildFat) {
    struct EraseCase {
        const char* ssdSize;
        const char* skipErase;
        const char* skipBuildFat;
        bool erased;
    };
    const EraseCase cases[] = {
        {"bga_nand_ussd_240GB", "0", "1", true},
        {"BGA_NAND_uSSD", "0", "1", true},
        {"BGA_NAND", "0", "1", false},
        {"BGA_NAND_uSSD", "0", "0", false},
        {"BGA_NAND_uSSD", "1", "1", false},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(std::string(c.ssdSize) + " " + c.skipErase + " " + c.skipBuildFat);
        const int slot = RunQcWith({{"Device Info", "SSD Size", c.ssdSize},
                                    {"Options", "SetSSDSizeLBA", "468862128"},
                                    {"Options", "Skip_SecurityErase_QC", c.skipErase},
                                    {"Options", "SkipBuildFAT", c.skipBuildFat}});
        EXPECT_EQ(Result(slot), "0_00") << SlotReport(slot);
        EXPECT_EQ(SlotReport(slot).find("Do Security Erase OK") != std::string::npos, c.erased);
    }
}

// The write-read burn-in over a percentage or a capacity in place of the
// copy-compare test; the amount is read as a floating-point text.
TEST_F(QCSettingsTest, BurnInOverAPercentOrACapacity) {
    struct BurnInCase {
        std::vector<IniKey> keys;
        const char* line;
    };
    const BurnInCase cases[] = {
        {{{"Write_Read BurnIn", "Enable", "1"}, {"Write_Read BurnIn", "SetPercent", "1"},
          {"Write_Read BurnIn", "Percent", " 0.01 "}},
         "   Do Write-Read BurnIn Test, Loop=1, Percent=0.010000 % \r\n"},
        {{{"Write_Read BurnIn", "Enable", "1"}, {"Write_Read BurnIn", "SetCapacity", "1"},
          {"Write_Read BurnIn", "Capacity", "0.02"}, {"Write_Read BurnIn", "Loop", "2"}},
         "   Do Write-Read BurnIn Test, Loop=2, Capacity=0.020000 GB \r\n"},
    };
    for (const BurnInCase& c : cases) {
        const int slot = RunQcWith(c.keys);
        EXPECT_EQ(Result(slot), "0_00");
        EXPECT_EQ(SlotReport(slot).find("Copy-Compare Test Start"), std::string::npos) << "no PIO test";
        EXPECT_NE(SlotReport(slot).find(c.line), std::string::npos) << SlotReport(slot);
    }
}

// A burn-in record that cannot be read does not fail QC: the InfoBlock is
// built from an all-zero record (as production built this drive's).
TEST_F(QCSettingsTest, UnreadableBurnInRecordBuildsFromZeros) {
    const int slot = RunQcWith({}, "", "BbtState = NoMVRT\n");
    const std::vector<std::string> lines = qtest::ReportRunLines(SlotReport(slot));
    const auto built = std::find(lines.begin(), lines.end(), "[ Success ] Modify InfoBlock OK.");
    ASSERT_NE(built, lines.end()) << SlotReport(slot);
    EXPECT_EQ(std::find(lines.begin(), built, "   Find RDT Info"), built) << "no record went into the block";
    EXPECT_EQ(Result(slot), "0_00");
}

// The InfoBlock is built only under the serial-number lock.
TEST_F(QCSettingsTest, InfoBlockBuiltOnlyUnderTheSerialNumberLock) {
    const int slot = Place(Transport::Bridge, kQcDrive);
    PrepareProducedDrive(slot);
    SetStation("QC");
    std::unique_lock held(locks.serialNumbers);
    std::thread job([&] { (new CSlotTestJob(Context(slot, 4)))->Run(0); });
    for (int i = 0; i < 2000 && SlotReport(slot).find("Verify param.ini with Device Info OK") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SlotReport(slot).find("Find RDT Info"), std::string::npos) << "inside the lock while it is held";
    held.unlock();
    job.join();
    EXPECT_EQ(Result(slot), "0_00");
}

}  // namespace
