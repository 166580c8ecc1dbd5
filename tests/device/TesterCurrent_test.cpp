// Currents, the ground-short test, resets and the tester's identity against
// simulated testers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;
using Names = std::vector<std::string>;

// Profile keys describe the simulated tester and drive, including the commands they refuse; the
// tests then check the returned value, the error code with its message, and the commands recorded
// on the way. Where a test assigns m_TesterType itself, it does so because the device's own member
// steers the code path, apart from the TesterType key that shapes the simulated tester.
class TesterCurrentTest : public FixtureWorldTest {};

// ---- currents

TEST_F(TesterCurrentTest, CardCurrentByShunt) {
    // One count is worth 0.0763 / 100 / 20 * 1000 = 0.03815 mA on a type 4 tester, so 4096 counts
    // make 156.2624 mA. The same raw value on a type 1 tester stands for half as much.
    auto device = TesterSlot("TesterType = 4\nCurrentRaw = 0x1000\n");
    double current = 0;
    ASSERT_TRUE(device->GetCardCurrent(current));
    EXPECT_DOUBLE_EQ(current, 4096 * 0.0763 / 100.0 / 20.0 * 1000.0);
    EXPECT_NEAR(current, 156.2624, 1e-9);
    // One call to GetCardCurrent takes ten readings, so a changed sample count shows up here.
    EXPECT_EQ(CountSent("50/20"), 10);
    simulation.reset();
    auto fiveVolt = TesterSlot("TesterType = 1\nCurrentRaw = 0x1000\n");
    ASSERT_TRUE(fiveVolt->GetCardCurrent(current));
    EXPECT_NEAR(current, 78.1312, 1e-9);
}

TEST_F(TesterCurrentTest, CalibrationNearItsReferenceChangesAlmostNothing) {
    // 34 counts are 1.2971 mA against the 1.3 mA the calibration stands for.
    auto device = TesterSlot("CurrentRaw = 0x1000\nCalibration = 34\n");
    double current = 0;
    ASSERT_TRUE(device->GetCardCurrent(current));
    EXPECT_NEAR(current, 156.2624 + 1.3 - 34 * 0.03815, 1e-9);
    simulation.reset();
    // The correction adds 1.3 mA and takes off the calibration counts at 0.03815 mA apiece. 1000
    // counts are 38.15 mA, which brings 156.2624 down to 119.4124.
    auto offset = TesterSlot("CurrentRaw = 0x1000\nCalibration = 1000\n");
    ASSERT_TRUE(offset->GetCardCurrent(current));
    EXPECT_NEAR(current, 156.2624 + 1.3 - 38.15, 1e-9);
}

TEST_F(TesterCurrentTest, InvalidReading) {
    auto device = TesterSlot("CurrentRaw = 0xFFFF\n");
    device->AddReportLine("START", 0);
    // The negative start value proves that a failed reading leaves the caller's variable
    // untouched.
    double current = -1;
    EXPECT_FALSE(device->GetCardCurrent(current));
    EXPECT_EQ(device->m_ErrorCode, "T_I11");
    EXPECT_EQ(device->m_ErrorMessage, "un-correct Current value (0xFF)");
    EXPECT_EQ(current, -1);
    EXPECT_NE(Report().find("[ Fail ]  Error Message : un-correct Current value (0xFF)"), std::string::npos);
}

TEST_F(TesterCurrentTest, RefusedPageAndReading) {
    // Both faults fire once. The first call stops at the USB page and does not reach the current
    // command, so the second fault is still waiting for the second call. As a single refusal is
    // enough to fail a call, neither command is retried.
    auto device = TesterSlot("Fault1 = Timeout board=A0 times=1\nFault2 = Timeout board=50/20 times=1\n");
    double current = 0;
    EXPECT_FALSE(device->GetCardCurrent(current));
    EXPECT_EQ(device->m_ErrorCode, "T_I13");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Read USB-Page Command Fail");
    EXPECT_FALSE(device->GetCardCurrent(current));
    EXPECT_EQ(device->m_ErrorCode, "T_I12");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Get Card Current Command Fail");
}

struct LimitCase {
    const char* name;
    const char* currentRaw;
    // Written to param.ini as text, so the table can also hold a value that is no number.
    const char* maxCurrent;
    bool pass;
    const char* message;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class NormalCurrentTest : public TesterCurrentTest, public ::testing::WithParamInterface<LimitCase> {};

// The ini file is written before the device is created. In a failing row both the measured current
// and the configured limit must appear in the message.
TEST_P(NormalCurrentTest, AgainstMaxCurrent) {
    const LimitCase& c = GetParam();
    WriteFile("param.ini", std::string("[General Info]\r\nMaxCurrent=") + c.maxCurrent + "\r\n");
    auto device = TesterSlot(std::string("CurrentRaw = ") + c.currentRaw + "\n");
    device->AddReportLine("START", 0);
    EXPECT_EQ(device->CheckNormalCurrent(0), c.pass);
    const std::string report = Report();
    if (c.pass) {
        EXPECT_NE(report.find(std::string("[ Success ] ") + c.message + " \r\n"), std::string::npos) << report;
    } else {
        EXPECT_EQ(device->m_ErrorCode, "M_I16");
        EXPECT_EQ(device->m_ErrorMessage, c.message);
        EXPECT_NE(report.find("[ Fail ]"), std::string::npos);
    }
}

// The limit itself still passes: 20000 counts are exactly 763.00 mA, and one count more gives
// 763.04 mA after rounding and fails. Text that is no number falls back to a default that lets
// 156.26 mA through, whereas 0 is a real limit and does not switch the check off.
INSTANTIATE_TEST_SUITE_P(
    Limits, NormalCurrentTest,
    ::testing::Values(
        LimitCase{"EqualToTheLimit", "20000", "763", true, "Check Device Normal mode Current= 763.00 mA"},
        LimitCase{"AboveTheLimit", "20001", "763", false,
                  "Device Normal mode Current Over Spec Current, Current= 763.04 mA (setting= 763 mA)"},
        LimitCase{"UnparsableLimitTakesTheDefault", "0x1000", "abc", true,
                  "Check Device Normal mode Current= 156.26 mA"},
        LimitCase{"LimitOfZero", "0x1000", "0", false,
                  "Device Normal mode Current Over Spec Current, Current= 156.26 mA (setting= 0 mA)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TesterCurrentTest, CurrentLogAndStandbyText) {
    WriteFile("param.ini", "[Current Check]\r\nStatistics_StandBy=1\r\n");
    auto device = TesterSlot();
    ASSERT_TRUE(device->CheckNormalCurrent(0));
    EXPECT_EQ(device->m_StandbyCurrentText, "0000") << "only with the current-log flag";
    // The standby text is filled only while this flag is set, which is why the call before it left
    // "0000".
    device->m_CurrentLogFlag = 1;
    ASSERT_TRUE(device->CheckNormalCurrent(1));  // another log kind: no judgement, no line
    EXPECT_EQ(device->m_StandbyCurrentText, "156.26");
    EXPECT_EQ(ReadFile("3_IdleCurrent.txt"), "156.26\r\n");
    // The two calls together leave one line in each of the files, so neither file is written
    // twice.
    EXPECT_EQ(ReadFile("3_WRCurrent.txt"), "156.26\r\n");
}

// The refused reading keeps GetCardCurrent's own code; CheckNormalCurrent does not turn it into
// the over-limit code M_I16.
TEST_F(TesterCurrentTest, NormalCurrentReadingFailureTakesStepLetterI) {
    auto device = TesterSlot("Fault1 = Timeout board=50/20\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckNormalCurrent(0));
    EXPECT_EQ(device->m_ErrorCode, "T_I12");
}

TEST_F(TesterCurrentTest, MaxCurrent) {
    auto device = TesterSlot("MaxCurrentRaw = 0x1000\nCalibration = 0\n");
    double current = 0;
    ASSERT_TRUE(device->GetMaxCurrent(current));
    // The calibration allowance is 1.25 mA here, not the 1.3 mA that GetCardCurrent adds.
    EXPECT_NEAR(current, 156.2624 + 1.25, 1e-9);
    EXPECT_TRUE(device->ClearCurrentBuffer());
    simulation.reset();
    auto invalid = TesterSlot("MaxCurrentRaw = 0xFFFF\n");
    EXPECT_FALSE(invalid->GetMaxCurrent(current));
    EXPECT_EQ(invalid->m_ErrorCode, "T_x15");
    EXPECT_EQ(invalid->m_ErrorMessage, "Don't Get correct Current value from A/D circuit.");
    simulation.reset();
    // The fault has no times limit and matches 50/24, which both the reading and the clearing
    // send, so one fault makes both calls fail with their own codes.
    auto refused = TesterSlot("Fault1 = Timeout board=50/24\n");
    EXPECT_FALSE(refused->GetMaxCurrent(current));
    EXPECT_EQ(refused->m_ErrorCode, "T_x14");
    EXPECT_FALSE(refused->ClearCurrentBuffer());
    EXPECT_EQ(refused->m_ErrorCode, "T_x16");
    EXPECT_EQ(refused->m_ErrorMessage, "Issue Clear Current Buffer command Fail");
}

// ---- the ground-short test

struct ShortCase {
    const char* name;
    const char* keys;
    bool pass;
    // Looked at only when pass is false.
    const char* message;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class GroundShortTest : public TesterCurrentTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(GroundShortTest, TwoReadings) {
    const ShortCase& c = GetParam();
    auto device = TesterSlot(c.keys);
    EXPECT_EQ(device->PowerGroundShortTest(), c.pass);
    // The power-off has to be the very first command, before the rails are measured.
    EXPECT_EQ(Sent().at(0), "84/00") << "the card goes off first";
    if (!c.pass) {
        EXPECT_EQ(device->m_ErrorCode, "M_x01");
        EXPECT_EQ(device->m_ErrorMessage, c.message);
        // A short counts only when a second reading confirms it, so a failing card has been
        // measured twice.
        EXPECT_EQ(CountSent("99"), 2);
    }
}

// Both rails together have a message of their own. In the last row the short is gone after one
// reading, and the card passes.
INSTANTIATE_TEST_SUITE_P(
    Rails, GroundShortTest,
    ::testing::Values(ShortCase{"None", "", true, ""},
                      ShortCase{"Both", "GroundShort5V = 1\nGroundShort3V3 = 1\n", false,
                                "Detect Card have Power-Ground Short on 5V & 3.3V."},
                      ShortCase{"FiveVolt", "GroundShort5V = 1\n", false, "Detect Card have Power-Ground Short on 5V"},
                      ShortCase{"ThreeVolt", "GroundShort3V3 = 1\n", false,
                                "Detect Card have Power-Ground Short on 3.3V"},
                      ShortCase{"FirstReadingOnly", "GroundShort5V = 1\nGroundShortReadings = 1\n", true, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TesterCurrentTest, GroundShortSkippedAndVoltageAdjusted) {
    WriteFile("param.ini", "[Options]\r\nSkipPowerGroundShortTest=1\r\n");
    auto device = TesterSlot("TesterType = 2\n");
    // Set by hand because PowerGroundShortTest goes by the device's member, while the key above
    // only shapes the simulated tester.
    device->m_TesterType = 2;
    ASSERT_TRUE(device->PowerGroundShortTest());
    // Skipping leaves out the measuring command 99, but the card is still powered off and 50/18
    // still goes out.
    EXPECT_EQ(Sent(), (Names{"84/00", "50/18"}));
    EXPECT_EQ(Blocks(0x50).at(0)[4], 3);
}

// The power-off before the test carries the switch-board flag from
// TesterSetting.ini or from the device, as its voltage byte.
TEST_F(TesterCurrentTest, GroundShortPowerOffCarriesTheSwitchBoardFlag) {
    // The sent byte is the OR of the two sources: it is 0 only when the ini setting and the device
    // flag are both off.
    struct Case {
        bool setting;
        uint8_t deviceFlag;
        uint8_t sent;
    };
    for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 1}, Case{false, 1, 1}, Case{true, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.setting) + "/" + std::to_string(c.deviceFlag));
        WriteFile("TesterSetting.ini", std::string("[Options]\r\nSATA_Tester_Switch_Board=") +
                                           (c.setting ? "1" : "0") + "\r\n");
        backend->Clear();
        auto device = TesterSlot();
        device->m_SwitchBoard = c.deviceFlag;
        ASSERT_TRUE(device->PowerGroundShortTest());
        const auto offs = Blocks(0x84);
        ASSERT_FALSE(offs.empty());
        EXPECT_EQ(offs[0][3], 0);  // power off
        EXPECT_EQ(offs[0][5], c.sent);
    }
}

// A refused command gives T_A04, which keeps it apart from M_x01, the code for a short that was
// really found.
TEST_F(TesterCurrentTest, RefusedShortTest) {
    auto device = TesterSlot("Fault1 = Timeout board=99\n");
    EXPECT_FALSE(device->PowerGroundShortTest());
    EXPECT_EQ(device->m_ErrorCode, "T_A04");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Power_Ground_Short Command Fail.");
}

// ---- resets

TEST_F(TesterCurrentTest, CardResetRetriesAndWaits) {
    // Two refusals followed by an accepted command make three blocks, so the reset survives as
    // many failures as its three attempts allow. The ready wait then sends 50/00.
    auto device = TesterSlot("Fault1 = Timeout board=85 times=2\n");
    device->m_ProductionRun = 0;
    device->m_TesterType = 4;
    ASSERT_TRUE(device->PowerResetCard(true));
    const auto resets = Blocks(0x85);
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_EQ(resets[2][3], 96);
    EXPECT_EQ(resets[2][5], 1);  // switch-board flag
    EXPECT_EQ(resets[2][8], 0);  // not a production run
    EXPECT_GE(CountSent("50/00"), 1);
}

TEST_F(TesterCurrentTest, CardResetRefused) {
    auto device = TesterSlot("Fault1 = Timeout board=85\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->PowerResetCard(true));
    EXPECT_EQ(device->m_ErrorCode, "T_x02");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Power Reset Card Command Failed");
    // The card reset gives up after three attempts.
    EXPECT_EQ(CountSent("85"), 3);
    EXPECT_NE(Report().find("[ Fail ]"), std::string::npos);
    EXPECT_FALSE(device->PowerReset(false, false, false));
    // PowerReset words the same refusal differently, ending in "Fail" where PowerResetCard says
    // "Failed"; anything that matches on the text has to know both.
    EXPECT_EQ(device->m_ErrorMessage, "Issue Power Reset Card Command Fail");
}

// Here the reset command is accepted but the drive stays busy: status 0xD0 has the ATA busy bit
// 0x80 set. The result is the I_x87 time-out, not the T_x02 of a refused command.
TEST_F(TesterCurrentTest, CardResetWaitTimesOut) {
    auto device = TesterSlot("PowerOnReadyMs = 100000\n");
    EXPECT_FALSE(device->PowerResetCard(false));
    EXPECT_EQ(device->m_ErrorCode, "I_x87");
    EXPECT_EQ(device->m_ErrorMessage, "Reset Timeout, Status=0xd0");
}

// The order matters: 50/05 comes before the card reset, and a second 50/05 follows later. Two
// bytes differ from the plain resets in this file: the card block carries 101 where PowerResetCard
// sends 96, and the tester block carries 48 where PowerResetTester sends 32.
TEST_F(TesterCurrentTest, FullResetSequence) {
    auto device = TesterSlot();
    device->m_ProductionRun = 0;
    device->m_TesterType = 4;
    ASSERT_TRUE(device->PowerReset(true, false, true));
    const Names sent = Sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "50/05");
    EXPECT_EQ(sent[1], "85");
    EXPECT_EQ(Blocks(0x85).at(0)[3], 101);
    EXPECT_EQ(Blocks(0x90).at(0)[5], 48);
    EXPECT_EQ(CountSent("50/05"), 2);
}

// The third argument asks for DevSLP, which the type 4 tester of the preceding test accepts.
TEST_F(TesterCurrentTest, FullResetWithDevSlpNeedsATypeFourTester) {
    auto device = TesterSlot("TesterType = 3\n");
    device->m_TesterType = 3;
    EXPECT_FALSE(device->PowerReset(false, false, true));
    EXPECT_EQ(device->m_ErrorCode, "P_x15");
    EXPECT_EQ(device->m_ErrorMessage, "DevSLP control only support by SATAIII tester !!!");
    // The tester type is checked before anything goes out, so the card is not left halfway through
    // a reset.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TesterCurrentTest, TesterReset) {
    auto device = TesterSlot("Fault1 = Timeout board=90\n");
    EXPECT_FALSE(device->PowerResetTester(false, false));
    EXPECT_EQ(device->m_ErrorCode, "T_x03");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Power Reset Tester Command Fail");
    // The tester reset makes four attempts, one more than the card reset.
    EXPECT_EQ(CountSent("90"), 4);
    EXPECT_EQ(Blocks(0x90).at(0)[5], 32);
}

TEST_F(TesterCurrentTest, PowerOffOnProcess) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    // The card reset sits between two tester resets, and the drive is then identified again.
    // ATA/EC is the standard IDENTIFY DEVICE command.
    ASSERT_TRUE(device->PowerOffOnProcess(false)) << device->m_ErrorCode;
    const Names sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "90");
    EXPECT_EQ(sent[1], "85");
    EXPECT_EQ(sent[2], "90");
    EXPECT_EQ(CountSent("ATA/E0"), 1);
    EXPECT_EQ(CountSent("ATA/EC"), 1);
    EXPECT_NE(Report().find("[ Success ] Power off-on Process OK- Total take "), std::string::npos);
    // The capacity has been read back after the power cycle: 234441648 sectors of 512 bytes are
    // about 120 GB.
    EXPECT_EQ(device->m_LogicalSize_Sectors, 234441648u);
}

TEST_F(TesterCurrentTest, PollDeviceStatusWritesItsBlock) {
    // The drive answers D0 a thousand times, which outlasts the limit given to PollDeviceStatus.
    // The code is the same I_x87 as for the wait after a card reset; only the message tells the
    // two apart.
    auto device = TesterSlot("CardStatus = D0*1000\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->PollDeviceStatus(1.0));
    EXPECT_EQ(device->m_ErrorCode, "I_x87");
    EXPECT_EQ(device->m_ErrorMessage, "Polling Device Status Timeout, Status=0xd0");
    EXPECT_NE(Report().find("[ Fail ]"), std::string::npos);
}

// ---- tester identity

struct VersionCase {
    const char* version;
    int type;
    bool pass;
};

class TesterVersionTest : public TesterCurrentTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(TesterVersionTest, MinimumByType) {
    const VersionCase& c = GetParam();
    auto device = TesterSlot(std::string("Version = ") + c.version + "\nTesterType = " + std::to_string(c.type) + "\n");
    EXPECT_EQ(device->CheckTesterFWVersion(false), c.pass) << c.version;
    // With true as its argument the check passes even for a version that was refused a line
    // earlier.
    EXPECT_TRUE(device->CheckTesterFWVersion(true));
    // Type and name come from the simulated tester; this test does not assign m_TesterType itself.
    EXPECT_EQ(device->m_TesterType, c.type);
    EXPECT_EQ(device->m_TesterName, "SIMTESTER-03");
}

// The minimum depends on the tester type. Type 4 takes 3.09 but not 3.08, type 1 takes 1.33, and
// type 3 refuses 1.32. 10.00 is there because a plain text comparison would put it below 3.09.
INSTANTIATE_TEST_SUITE_P(Versions, TesterVersionTest,
                         ::testing::Values(VersionCase{"3.09", 4, true}, VersionCase{"3.10", 4, true},
                                           VersionCase{"3.08", 4, false}, VersionCase{"10.00", 4, true},
                                           VersionCase{"1.33", 1, true}, VersionCase{"1.32", 3, false},
                                           VersionCase{"2.00", 2, true}));

TEST_F(TesterCurrentTest, FirmwareTextAndInfo) {
    // The version may contain a letter and is kept as text. The USB generation is taken over for
    // 3.0a, whereas the 3.02 tester below leaves it at 0 although its profile also says 2.
    auto device = TesterSlot("Version = 3.0a\nUsbGeneration = 2\n");
    EXPECT_EQ(device->ReadTesterFirmware(), "3.0a");
    ASSERT_TRUE(device->ReadTesterInfo());
    EXPECT_EQ(device->m_TesterFwVersion, "3.0a");
    EXPECT_EQ(device->m_UsbGeneration, 2);
    simulation.reset();
    auto old = TesterSlot("Version = 3.02\nUsbGeneration = 2\n");
    ASSERT_TRUE(old->ReadTesterInfo());
    EXPECT_EQ(old->m_UsbGeneration, 0);
    simulation.reset();
    auto silent = TesterSlot("Fault1 = Timeout board=50/30\nFault2 = Timeout board=A0\n");
    // ReadTesterFirmware has no failure result: when the version cannot be read it returns "0.00".
    // ReadTesterInfo does report the refused page, with a code of its own.
    EXPECT_EQ(silent->ReadTesterFirmware(), "0.00");
    EXPECT_FALSE(silent->ReadTesterInfo());
    EXPECT_EQ(silent->m_ErrorCode, "T_A13");
    EXPECT_EQ(silent->m_ErrorMessage, "issue ReadUSBPage command failed.");
}

}  // namespace
