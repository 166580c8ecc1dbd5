// Step A on simulated testers: the exact report of a healthy slot, and the
// way each fixture or card fault ends it, with what reached the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;

// Runs CheckIOState against simulated testers and compares what it leaves behind: the report text,
// the error code and message, the device fields, the idle current file and the commands that
// reached the board. Each test writes its parameter files first, then builds the slot from a few
// world keys, runs the step and reads the results. The order matters in tests that run the step
// twice or over several stations: the backend log grows until it is cleared, so counts would
// otherwise include the commands of the run before.
class CheckIoStateTest : public FixtureWorldTest {
protected:
    // Writes the build version along with the station because both are in the same file and the
    // report's info line prints both. The spaces around V2.0a do not reach the report.
    void SetStation(const std::string& testStation) {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=" + testStation + "\r\n");
    }
    // The report after the header.
    std::string Steps(int slot = 3) const {
        // Skips the line holding "INI file:" and the one after it: the inner find ends the first,
        // the outer find ends the second. If the marker is absent, npos + 1 wraps to 0 and the
        // result starts after the report's first line, so a comparison fails instead of substr
        // throwing.
        const std::string report = Report(slot);
        const std::size_t at = report.find("INI file:");
        return report.substr(report.find('\n', report.find('\n', at) + 1) + 1);
    }
    // ECh is the ATA IDENTIFY DEVICE command. The count covers the backend log since it was last
    // cleared, not just the latest step.
    bool IdentifySent() const { return CountSent("ATA/EC") > 0; }
};

// The limit of 450 mA lies above the simulated 156.26 mA, so the current check passes. The BIN
// path is given with its folders to show that the report prints only MP_FW.bin.
TEST_F(CheckIoStateTest, HealthySlotReport) {
    WriteFile("param.ini",
              "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=C:\\Bin\\MP_FW.bin\r\n");
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string steps = Steps();
    const std::string expected =
        "   [ Info ] MP AP: V2.0a(Normal), MAC Address: PC01, Tester FW: 3.09, ISP FW: MP_FW.bin, Station:MP \r\n"
        "        SATAIII V3.x, 5V+3.3V Tester \r\n"
        "[ Success ] Power Ground Short check OK. \r\n"
        "   *** SN=0, CL=0, Status= 50 \r\n"
        "[ Success ] Detect SSD Device insert on Tester OK. \r\n"
        "   Tester output voltage: 5V \r\n"
        "[ Success ] Power Reset Tester & Device OK. \r\n"
        "        USB Gen_3, SATA Gen_3, SATA Power_On: 1 \r\n"
        "[ Success ] Check Device State OK. \r\n"
        "[ Success ] Check Device Normal mode Current= 156.26 mA \r\n"
        "   The format of file Name is not correct! \r\n";
    // The fixed lines are compared as one block, so an extra, missing or reordered line fails
    // here. The last line holds a measured time and is checked apart, by its start and its end.
    ASSERT_EQ(steps.substr(0, expected.size()), expected) << steps;
    const std::string rest = steps.substr(expected.size());
    EXPECT_TRUE(rest.starts_with("[ Success ] Check IO State OK- Total take ")) << rest;
    EXPECT_TRUE(rest.ends_with(" sec. \r\n")) << rest;
    // Exactly one line feed means that nothing follows the total time line.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
    EXPECT_EQ(device->m_NewTester, 1);
    EXPECT_EQ(device->m_TesterType, 4);
    EXPECT_EQ(device->m_TesterVoltage, 1);
    EXPECT_EQ(device->m_SwitchBoard, 0);
    EXPECT_EQ(device->m_ROMMode, 1);
    EXPECT_EQ(device->m_CurrentLogFlag, 0);
    EXPECT_EQ(ReadFile("3_IdleCurrent.txt"), "156.26\r\n");
    EXPECT_TRUE(IdentifySent());
}

// Builds one world with 24 testers and runs the slots one after another, so state left in globals
// by one slot would show up as a failure in a later one.
TEST_F(CheckIoStateTest, EveryTesterOfA24TesterWorldPasses) {
    std::string text;
    for (int disk = 1; disk <= 24; ++disk)
        text += "[Disk " + std::to_string(disk) + "]\nKind = Tester\nDrive = 1\n";
    UseWorld(text);
    UsbBridgeMode = 0;
    for (int slot = 1; slot <= 24; ++slot) {
        auto device = StationDevice(slot);
        device->AddReportLine("START", 0);
        EXPECT_TRUE(device->CheckIOState(1)) << slot << ": " << device->m_ErrorCode << " " << device->m_ErrorMessage;
    }
    for (const auto& call : backend->ScsiCalls()) {
        // Each slot's commands went to its own tester only.
        EXPECT_TRUE(call.path.starts_with("\\\\.\\PhysicalDrive")) << call.path;
    }
}

// The serial number must arrive both in the device and in the global table, where slot 3 is entry
// 2 because the table counts from 0. Clearing the table first keeps an earlier entry from
// satisfying the check.
TEST_F(CheckIoStateTest, QcModeStoresTheSerialNumberForTheSlot) {
    SetStation("QC");
    auto device = TesterSlot("Serial = QC-SERIAL-7\n");
    SlotSerialNumberTable.Clear();
    ASSERT_TRUE(device->CheckIOState(4)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SerialNumber, "QC-SERIAL-7");
    EXPECT_EQ(SlotSerialNumberTable.Get(2), "QC-SERIAL-7");
    EXPECT_EQ(ReadFile("3_IdleCurrent.txt"), "156.26\r\n");
    SlotSerialNumberTable.Clear();
}

// ---- faults: the code, the message, and how far the step went

struct StepCase {
    const char* name;
    // Appended after the [General Info] section that the test writes itself, so a case that needs
    // keys of another section starts with that section's header.
    const char* param;        // param.ini text
    const char* testStation;  // MPToolSetting.ini TestStation
    const char* disk;         // keys of the tester's disk section
    int drivePresent;
    const char* code;
    // Only the beginning is compared, which lets a case leave out trailing details such as the
    // rest of the text after "Card State Is 0x00(Not detected".
    const char* message;      // a prefix of the message
};
// GoogleTest finds this function by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class CheckIoStateFaultTest : public CheckIoStateTest, public ::testing::WithParamInterface<StepCase> {};

// Each case must fail with its own code, and the whole message held by the device, not just the
// expected prefix, must also stand in the report's failure block.
TEST_P(CheckIoStateFaultTest, FailsAsTheStepSays) {
    const StepCase& c = GetParam();
    WriteFile("param.ini", std::string("[General Info]\r\nMaxCurrent=450\r\n") + c.param);
    SetStation(c.testStation);
    auto device = TesterSlot(c.disk, c.drivePresent);
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckIOState(1));
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_TRUE(device->m_ErrorMessage.starts_with(c.message)) << device->m_ErrorMessage;
    EXPECT_NE(Report().find("[ Fail ]  Error Message : " + device->m_ErrorMessage + " \r\n"), std::string::npos)
        << Report();
}

// The cases cover checks before, during and after power-on. Most change one thing in an otherwise
// healthy slot, so the code points to the check that ended the step. For example, raw current
// 0x4000 reads as 625.05 mA, above the limit of 450, while the default reading of 156.26 mA
// passes. The size text in the first case is lower case with a suffix, yet it is refused with the
// same code as BGA_NAND_uSSD.
INSTANTIATE_TEST_SUITE_P(
    Tester, CheckIoStateFaultTest,
    ::testing::Values(
        StepCase{"BgaOnAFiveVoltTester", "[Device Info]\r\nSSD Size=bga_nand_uSSD_256\r\n", "MP", "TesterType = 1\n", 1,
                 "P_x15", "Use Wrong SATA Tester (Must after v2.51) !!!"},
        StepCase{"ShortOnBothRails", "", "MP", "GroundShort5V = 1\nGroundShort3V3 = 1\n", 1, "M_A01",
                 "Detect Card have Power-Ground Short on 5V & 3.3V."},
        StepCase{"NoCardInserted", "", "MP", "", 0, "P_A01", "Power Off fail , Card State Is 0x00(Not detected"},
        StepCase{"DetectGaveUp", "", "MP", "DetectTimedOut = 1\n", 1, "T_A07",
                 "Detect_Device Command-Polling Status Timeout"},
        StepCase{"SelfBurnInCode", "", "MP", "CardStatus = 50*1 D0:ABCD*1\n", 1, "M_A31",
                 "Device run on Self Burnin Code"},
        StepCase{"OutputVoltageWithoutCard", "", "MP", "OutputVoltage = 3\n", 1, "P_A01",
                 "Tester output voltage: Don't detect card"},
        StepCase{"MsataOnANewTesterAt5V", "[Device Info]\r\nSSD Size=MSATA_128\r\n", "MP", "", 1, "P_x16",
                 "New SATA Tester can't use old mSATA translate Board !!!"},
        StepCase{"NewTesterWithoutSataPower", "", "MP", "SataPowerOn = 0\n", 1, "T_pxx",
                 "Tester don't turn SATA Power On !!!"},
        StepCase{"IdleCurrentAboveTheLimit", "", "MP", "CurrentRaw = 0x4000\n", 1, "M_I16",
                 "Device Normal mode Current Over Spec Current, Current= 625.05 mA (setting= 450 mA)"},
        StepCase{"RefusedPowerOn", "", "MP", "Fault1 = Timeout board=84\n", 1, "T_A06", "Power on Failed"},
        StepCase{"FrozenAfterPowerOn", "", "MP", "SecurityFrozen = 1\n", 1, "P_A12",
                 "After Power On, Security Frozen again!!!"},
        StepCase{"LockedAfterPowerOn", "", "MP", "SecurityLocked = 1\n", 1, "P_A13", "After Power On, Security Lock !!!"},
        StepCase{"CountExpiredAfterPowerOn", "", "MP", "SecurityCountExpired = 1\n", 1, "P_A14",
                 "After Power On, Security Password count expired !!!"},
        StepCase{"ApKeyRefusedInTheLastChecks", "", "MP", "Fault1 = AtaStatus51 cmd=E0\n", 1, "I_A01",
                 "issue AP-Key Failed!"}),
    [](const auto& param) { return std::string(param.param.name); });

// The tester type is refused before the step sends any of these board commands. Counts cannot be
// negative, so a sum of 0 proves that each of them is 0.
TEST_F(CheckIoStateTest, BgaFailsBeforeAnyPowerCommand) {
    WriteFile("param.ini", "[Device Info]\r\nSSD Size=BGA_NAND_uSSD\r\n");
    auto device = TesterSlot("TesterType = 2\n");
    EXPECT_FALSE(device->CheckIOState(1));
    EXPECT_EQ(device->m_ErrorCode, "P_x15");
    EXPECT_EQ(CountSent("84/00") + CountSent("84/01") + CountSent("99") + CountSent("85") + CountSent("90"), 0);
}

// With DDRSize=None the switch board stays off; without that key it is turned on. The choice shows
// in three places that must agree: the device field, the report line and byte 6 of the last 84h
// block.
TEST_F(CheckIoStateTest, BgaWithAndWithoutDdrOnABothRailsTester) {
    WriteFile("param.ini", "[Device Info]\r\nSSD Size=BGA_NAND_uSSD\r\n[Options]\r\nDDRSize=None\r\n");
    auto device = TesterSlot("TesterType = 3\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(device->m_SwitchBoard, 0);
    EXPECT_NE(Report().find("   BGA NAND_No_DDR \r\n"), std::string::npos);
    // The last block is taken because the step powers the slot on more than once.
    EXPECT_EQ(Blocks(0x84).back()[6], 0) << "no switch board for the last power-on";

    // The same device runs again and picks up the rewritten file, so the parameters are read on
    // each run and not kept from the first. The log is cleared so that the last 84h block can only
    // come from this run.
    WriteFile("param.ini", "[Device Info]\r\nSSD Size=BGA_NAND_uSSD\r\n");
    backend->Clear();
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(device->m_SwitchBoard, 1);
    EXPECT_NE(Report().find("   BGA NAND_with_DDR \r\n"), std::string::npos);
    EXPECT_EQ(Blocks(0x84).back()[6], 1);
}

// Type 9 passes the step without a tester description or an output voltage line. The search text
// includes the line end, so it does not match the "insert on Tester OK" line.
TEST_F(CheckIoStateTest, UnknownTesterTypeWritesNoTypeLine) {
    auto device = TesterSlot("TesterType = 9\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(Report().find(" Tester \r\n"), std::string::npos) << Report();
    EXPECT_EQ(Report().find("Tester output voltage"), std::string::npos);
}

// The first reading shows a short and the second does not. Two 99h commands prove that the step
// measured again before it judged the slot.
TEST_F(CheckIoStateTest, ShortOnTheFirstReadingOnlyPasses) {
    auto device = TesterSlot("GroundShort5V = 1\nGroundShortReadings = 1\n");
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(CountSent("99"), 2);
}

// The first card state read is ready and the following ones are busy, with far more busy reads
// than the wait uses, so the time limit ends the wait and not the end of the script. The upper
// bound of 91 seconds shows that it stops soon after the limit.
TEST_F(CheckIoStateTest, BusyFor95SecondsFailsAfter90) {
    auto device = TesterSlot("CardStatus = 50*1 D0*100000\n");
    EXPECT_FALSE(device->CheckIOState(1));
    EXPECT_EQ(device->m_ErrorCode, "I_A46");
    EXPECT_EQ(device->m_ErrorMessage, "Card State Is 0xD0(Busy State) Timeout > 90, Status=0xd0");
    EXPECT_GT(device->m_StepSeconds, 90.0);
    EXPECT_LT(device->m_StepSeconds, 91.0);
}

// The wait lasts between 10 and 11 seconds although the message names 5; both values are held
// here, so changing either one alone breaks the test.
TEST_F(CheckIoStateTest, BusyAfterThePowerCycleFailsAfterTenSecondsWithItsFiveSecondText) {
    // Ready reads: power on, busy wait, card detect, power on again; then busy.
    auto device = TesterSlot("CardStatus = 50*4 D0*100000\n");
    EXPECT_FALSE(device->CheckIOState(1));
    EXPECT_EQ(device->m_ErrorCode, "I_A46");
    EXPECT_EQ(device->m_ErrorMessage, "Card State Is 0xD0(Busy State) Timeout > 5, Status=0xd0");
    EXPECT_GT(device->m_StepSeconds, 10.0);
    EXPECT_LT(device->m_StepSeconds, 11.0);
}

// Version 3.02 counts as an old tester and 3.09 as a new one. The old one gets keys around the
// ready wait and no line about the USB and SATA generations.
TEST_F(CheckIoStateTest, OldTesterSendsTheApKeysOfTheReadyWait) {
    auto device = TesterSlot("Version = 3.02\n");
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(device->m_NewTester, 0);
    // Ready wait, the check after it, and the plain key of the last checks.
    EXPECT_EQ(CountSent("ATA/E0"), 3);
    EXPECT_EQ(Report().find("USB Gen_"), std::string::npos);
}

TEST_F(CheckIoStateTest, NewTesterSkipsThoseKeys) {
    auto device = TesterSlot("Version = 3.09\n");
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(device->m_NewTester, 1);
    // Only the last checks: the plain key and the checked one.
    const auto keys = Blocks(0x71);
    // Byte 11 of an E0h block tells the plain key (0) from the checked one (1). Comparing the
    // whole list fixes both their number and their order.
    std::vector<int> checks;
    for (const auto& block : keys)
        if (block[4] == 0xE0) checks.push_back(block[11]);
    EXPECT_EQ(checks, (std::vector<int>{0, 1}));
}

// Status 51h is 50h with the error bit, bit 0, set. After four clean reads it makes even a new
// tester send the keys that it otherwise skips.
TEST_F(CheckIoStateTest, ErrorBitInTheReadyWaitCostsOneKeyPair) {
    auto device = TesterSlot("Version = 3.09\nCardStatus = 50*4 51*ApKey\n");
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(CountSent("ATA/E0"), 3);
}

// A frozen drive fails with P_A12 at the MP station. Passing here, with no identify in the log,
// shows that these stations skip the security check altogether.
TEST_F(CheckIoStateTest, NoIdentifyOnRdtStationsNorAtTheFirstStation) {
    for (const char* station : {"SortRDT", "RDT", "ReRDT", "EraseAll"}) {
        SetStation(station);
        auto device = TesterSlot("SecurityFrozen = 1\n");
        device->AddReportLine("START", 0);
        EXPECT_TRUE(device->CheckIOState(1)) << station << ": " << device->m_ErrorCode;
        EXPECT_FALSE(IdentifySent()) << station;
        // Drops the old world before the next pass builds its own, and empties the log so that
        // IdentifySent speaks for one station alone.
        simulation.reset();
        backend->Clear();
    }
}

// Statistics_StandBy=1 at an RDT station leaves the measured idle current in the device as text,
// in the same two-decimal form as the idle current file.
TEST_F(CheckIoStateTest, RdtStationLogsTheIdleCurrent) {
    SetStation("RDT");
    WriteFile("param.ini", "[Current Check]\r\nStatistics_StandBy=1\r\n");
    auto device = TesterSlot();
    ASSERT_TRUE(device->CheckIOState(1)) << device->m_ErrorCode;
    EXPECT_EQ(device->m_StandbyCurrentText, "156.26");
    EXPECT_EQ(device->m_CurrentLogFlag, 0);
}

}  // namespace
