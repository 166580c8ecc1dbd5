// The fixture primitives against simulated testers and bridges: the AP key,
// waiting for a ready card, card detection and card power.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/device/FixtureWorld.h"
#include "tests/support/SleepRecorder.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::FixtureWorldTest;
using Names = std::vector<std::string>;

// Adds nothing to the shared fixture but a suite name of its own; the parameterised fixtures below
// derive from it and add their case type.
class TesterPowerTest : public FixtureWorldTest {};

// ---- the AP key

TEST_F(TesterPowerTest, ApKeyRetriesTwiceThenPasses) {
    // Two timed-out sends and a third that passes give three E0 sends but two retry lines,
    // numbered from 0.
    auto device = TesterSlot("Fault1 = Timeout cmd=E0 times=2\n");
    device->AddReportLine("START", 0);
    // Created before SetApKey runs so that the pauses of the step are among the recorded sleeps.
    qtest::SleepRecorder sleeps;
    ASSERT_TRUE(device->SetApKey(true, 300));
    EXPECT_EQ(CountSent("ATA/E0"), 3);
    const std::string report = Report();
    EXPECT_NE(report.find("   Set AP Key retry = 0 \r\n   Set AP Key retry = 1 \r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("retry = 2"), std::string::npos);
    // The host's own wait for each timed-out send (the simulator's) aside,
    // the step pauses 300 ms after each failed try.
    std::vector<uint32_t> pauses;
    // The filter goes by value alone, so the pause under test must differ from 30000 ms or it
    // would be dropped together with the host's waits.
    for (uint32_t ms : sleeps.Sleeps())
        if (ms != 30000) pauses.push_back(ms);
    EXPECT_EQ(pauses, (std::vector<uint32_t>{300, 300}));
}

TEST_F(TesterPowerTest, ApKeyFailingThreeTimesLeavesIx01) {
    // Without a times key the fault also hits the third try, which ends the step after three sends
    // instead of looping on.
    auto device = TesterSlot("Fault1 = Timeout cmd=E0\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->SetApKey(false, 300));
    EXPECT_EQ(device->m_ErrorCode, "I_x01");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Set AP key command Fail.");
    EXPECT_EQ(CountSent("ATA/E0"), 3);
    // The third failure prints its own line with index 2, the one that must be missing when the
    // third try passes.
    EXPECT_NE(Report().find("   Set AP Key retry = 2 \r\n"), std::string::npos);
    EXPECT_EQ(Report().find("[ Fail ]"), std::string::npos) << "the caller writes the failure block";
}

TEST_F(TesterPowerTest, ApKeyNotEnabledByTheDrive) {
    // Status 51h has the error bit (bit 0) set: the drive did answer. That is a refusal with a
    // code of its own, apart from the time-out that leads to retries and I_x01.
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=E0\n");
    EXPECT_FALSE(device->SetApKey(true, 300));
    EXPECT_EQ(device->m_ErrorCode, "I_x02");
    EXPECT_EQ(device->m_ErrorMessage, "AP-key NOT Enable by Device.");
    const auto keys = Blocks(0x71);
    ASSERT_EQ(keys.size(), 1u) << "a key the drive refused is not retried";
    // Byte 11 carries the first argument of SetApKey, here true.
    EXPECT_EQ(keys[0][11], 1);
}

// ---- waiting for a ready card

struct WaitCase {
    const char* name;
    // A list of status values in hex with the number of reads that return them, used up from left
    // to right. "00*1 51*1" reads 00h, then 51h; "51*ApKey" holds 51h until an AP key arrives.
    // After the list the drive reads as ready, 50h.
    const char* cardStatus;  // the tester's CardStatus key
    double timeout;
    // 1 is ready, 0 is failed, 2 is timed out.
    int32_t result;
    // The status handed back through the reference: the last one read, also when the wait fails or
    // times out.
    uint8_t state;
    int apKeys;
    int cardResets;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// Joins the simulated station with the case parameter; gtest needs both bases for TEST_P to reach
// the device helpers and GetParam.
class WaitDeviceReadyTest : public TesterPowerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitDeviceReadyTest, OneRecoveryPerCall) {
    const WaitCase& c = GetParam();
    auto device = TesterSlot(std::string("CardStatus = ") + c.cardStatus + "\n");
    // No case expects 77h, so a wait that leaves the state unwritten fails the comparison below.
    uint8_t state = 0x77;
    EXPECT_EQ(device->WaitDeviceReady(state, c.timeout), c.result);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(CountSent("ATA/E0"), c.apKeys);
    EXPECT_EQ(CountSent("85"), c.cardResets);
    for (const auto& key : Blocks(0x71)) EXPECT_EQ(key[11], 1) << "the recovery key is sent with the check";
}

// One recovery is allowed per wait, whichever kind it is. With "51*2" the first error bit costs an
// AP key and the second ends the wait with 0. With "00*1 51*1" the card reset has used up the
// recovery, so the error bit fails at once and no key is sent. A busy drive (D0h, bit 7 set) gets
// no recovery at all and runs into the time-out, result 2.
INSTANTIATE_TEST_SUITE_P(
    Tester, WaitDeviceReadyTest,
    ::testing::Values(WaitCase{"Ready", "50*1", 10.0, 1, 0x50, 0, 0},
                      WaitCase{"ErrorBitThenOneApKey", "51*ApKey", 10.0, 1, 0x50, 1, 0},
                      WaitCase{"SecondErrorBit", "51*2", 10.0, 0, 0x51, 1, 0},
                      WaitCase{"ErrorBitThenNoDrive", "51*1 00*1", 10.0, 0, 0x00, 1, 0},
                      WaitCase{"NoDriveThenCardReset", "00*1", 10.0, 1, 0x50, 0, 1},
                      WaitCase{"NoDriveTwice", "00*2", 10.0, 0, 0x00, 0, 1},
                      WaitCase{"NoAnswerTwice", "FF*2", 10.0, 0, 0xFF, 0, 1},
                      WaitCase{"NoDriveThenErrorBit", "00*1 51*1", 10.0, 0, 0x51, 0, 1},
                      WaitCase{"BusyPastTheTimeOut", "D0*100", 1.0, 2, 0xD0, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// After flash programming the drive commits its image: a drive that drops
// off meanwhile is waited for, never power-cycled.
TEST_F(TesterPowerTest, NoPowerCycleWhileTheDriveCommits) {
    // With recovery allowed, a second 00h or FFh would end the wait with 0. Here three reads of
    // 00h are sat out until 50h arrives, and a drive that stays away for the whole 5 seconds gives
    // 2, the time-out, not 0.
    struct Case {
        const char* cardStatus;
        double timeout;
        int32_t result;
    } cases[] = {{"00*3 50*1", 10.0, 1}, {"FF*2 50*1", 10.0, 1}, {"00*100", 5.0, 2}};
    for (const auto& c : cases) {
        // Cleared per case, so that a reset sent in one case cannot be counted in the next.
        backend->Clear();
        auto device = TesterSlot(std::string("CardStatus = ") + c.cardStatus + "\n");
        uint8_t state = 0;
        EXPECT_EQ(device->WaitDeviceReady(state, c.timeout, false), c.result) << c.cardStatus;
        EXPECT_EQ(CountSent("85"), 0) << c.cardStatus << ": no card reset";
    }
}

// A thread held up after reading a busy state, while other slots' waits move
// the clock past the time-out, still sees its drive become ready: the
// deadline is judged by when the state was read.
TEST_F(TesterPowerTest, AHoldAfterAReadDoesNotTimeOutAReadyDrive) {
    auto device = TesterSlot("CardStatus = D0*1 50*1\n");
    bool held = false;
    // The flag limits the hold to the first request. Its 5000 ms are five times the time-out of
    // 1.0 s, so the clock has passed the deadline before the busy answer is judged, and the wait
    // must still go on to read 50h.
    backend->AfterEachRequest([&held] {
        if (!held) {
            held = true;
            qp::SleepMs(5000);
        }
    });
    uint8_t state = 0;
    EXPECT_EQ(device->WaitDeviceReady(state, 1.0), 1);
    EXPECT_EQ(state, 0x50);
    // The hook refers to the local variable held, so it is taken out before that variable goes out
    // of scope; a later request would otherwise write to a dead reference.
    backend->AfterEachRequest({});
}

TEST_F(TesterPowerTest, WaitCardResetCarriesTheProductionDelayAndNoSwitchBoard) {
    WriteFile("param.ini", "[Options]\r\nPowerOn_Delay_3111=44\r\n");
    // A single 00h read is enough to provoke the reset; the next read is ready, so exactly one 85h
    // block is expected.
    auto device = TesterSlot("CardStatus = 00*1\n");
    uint8_t state = 0;
    ASSERT_EQ(device->WaitDeviceReady(state, 10.0), 1);
    const auto resets = Blocks(0x85);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0][3], 44);  // delay code
    EXPECT_EQ(resets[0][5], 0);   // switch-board flag: never on this reset
    EXPECT_EQ(resets[0][8], 1);   // production run
}

TEST_F(TesterPowerTest, RefusedWaitCardResetLeavesTx02) {
    // The reset itself is refused here, so the wait ends at once and keeps the error of the reset,
    // not one about the card state.
    auto device = TesterSlot("CardStatus = 00*1\nFault1 = GenFailure board=85\n");
    uint8_t state = 0;
    EXPECT_EQ(device->WaitDeviceReady(state, 10.0), 0);
    EXPECT_EQ(device->m_ErrorCode, "T_x02");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Power Reset Card Command Failed");
}

TEST_F(TesterPowerTest, FailedCardStateReadLeavesTx07) {
    auto device = TesterSlot("Fault1 = GenFailure board=50/00\n");
    // Starts as ready on purpose: a failed read that left the caller's value alone would look like
    // a ready drive.
    uint8_t state = 0x50;
    EXPECT_EQ(device->WaitDeviceReady(state, 10.0), 0);
    EXPECT_EQ(device->m_ErrorCode, "T_x07");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
    EXPECT_EQ(state, 0x00) << "the wait starts from 00h";
}

TEST_F(TesterPowerTest, BridgeCountsTheErrorBitAsReady) {
    // The fault is spent on this one IDENTIFY DEVICE (ECh). What matters afterwards is the status
    // it leaves behind, since the bridge wait reports 51h as the state.
    auto device = BridgeSlot("Fault1 = AtaStatus51 cmd=EC times=1\n");
    uint8_t identify[512];
    EXPECT_FALSE(device->Command().IdentifyDevice(identify));  // leaves status 51h
    backend->Clear();
    uint8_t state = 0;
    if (qtest::SparseBridgeProfile()) {
        // Such a bridge returns no status register: no readiness is claimed.
        EXPECT_EQ(device->WaitDeviceReady(state, 10.0), 0);
        EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
    } else {
        EXPECT_EQ(device->WaitDeviceReady(state, 10.0), 1);
        // The same 51h that costs an AP key on the tester path is accepted here as it is and
        // handed back unchanged.
        EXPECT_EQ(state, 0x51);
    }
    EXPECT_EQ(CountSent("ATA/E0"), 0) << "no AP key on the bridge path";
}

// ---- card detection

struct DetectCase {
    const char* name;
    const char* testerKeys;
    int drivePresent;
    // The upper limit of card-detect commands; detection stops earlier once the card is found.
    int32_t polls;
    // 1 is a card present, 4 no card, 5 polling timed out in the tester, 0 a failure that sets the
    // error code.
    int32_t result;
    int detects;  // card-detect commands sent
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class CardDetectTest : public TesterPowerTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(CardDetectTest, Result) {
    const DetectCase& c = GetParam();
    auto device = TesterSlot(c.testerKeys, c.drivePresent);
    EXPECT_EQ(device->CardDetect(c.polls), c.result);
    EXPECT_EQ(CountSent("50/00"), c.detects);
    // The error fields are checked for result 0 alone; 4 and 5 are verdicts the caller has to tell
    // apart by the number.
    if (c.result == 0) {
        EXPECT_EQ(device->m_ErrorCode, "T_x07");
        EXPECT_EQ(device->m_ErrorMessage, "UnKnown Card Detect State");
    }
}

// With two reads still polling, the third finds the card, hence 3 commands out of 10 allowed. Five
// such reads against 2 polls run out and give 0. An empty slot uses up its 10 polls before 4 is
// returned, so "no card" is not decided on the first read.
INSTANTIATE_TEST_SUITE_P(
    Tester, CardDetectTest,
    ::testing::Values(DetectCase{"CardPresent", "", 1, 10, 1, 1},
                      DetectCase{"StillPollingTwice", "DetectPollingReads = 2\n", 1, 10, 1, 3},
                      DetectCase{"NoCardInserted", "", 0, 10, 4, 10},
                      DetectCase{"PollingTimedOut", "DetectTimedOut = 1\n", 1, 2, 5, 2},
                      DetectCase{"StillPollingAfterAllPolls", "DetectPollingReads = 5\n", 1, 2, 0, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TesterPowerTest, RefusedCardDetect) {
    // Refusing the command gives the same code as an unknown state but another message, and the
    // first refusal already ends the detection.
    auto device = TesterSlot("Fault1 = GenFailure board=50/00\n");
    EXPECT_EQ(device->CardDetect(10), 0);
    EXPECT_EQ(device->m_ErrorCode, "T_x07");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
}

// ---- card power

TEST_F(TesterPowerTest, PowerOffSendsOnceAndDoesNotWait) {
    auto device = TesterSlot();
    // Type 4 gives delay code 96 outside production, as the next test shows; in a production run
    // it has no say and 60 is sent.
    device->m_TesterType = 4;
    ASSERT_TRUE(device->SetPower(0, true, 0, false));
    // The list must match as a whole: a card-state read after power off would show up as a further
    // entry.
    EXPECT_EQ(Sent(), (Names{"84/00"}));
    const auto power = Blocks(0x84)[0];
    EXPECT_EQ(power[4], 60);  // production run without PowerOn_Delay_3111
    EXPECT_EQ(power[5], 0);   // voltage byte
    EXPECT_EQ(power[6], 1);   // switch-board flag of the station device
    EXPECT_EQ(power[8], 1);
}

TEST_F(TesterPowerTest, PowerDelayCodes) {
    auto device = TesterSlot();
    // The codes below follow the order of the calls. Outside production, tester type 4 gives 96,
    // and type 1 gives 48 for power off and 53 for power on. In production the setting counts for
    // both directions, 70 and then 80. Last, m_PowerOnDelayCode replaces the 80 with 5.
    device->m_ProductionRun = 0;
    device->m_TesterType = 4;
    ASSERT_TRUE(device->SetPower(0, false, 0, false));
    device->m_TesterType = 1;
    ASSERT_TRUE(device->SetPower(0, false, 0, false));
    ASSERT_TRUE(device->SetPower(1, false, 0, false));
    device->m_ProductionRun = 1;
    WriteFile("param.ini", "[Options]\r\nPowerOn_Delay_3111=70\r\n");
    ASSERT_TRUE(device->SetPower(1, false, 0, false));
    WriteFile("param.ini", "[Options]\r\nPowerOn_Delay_3111=80\r\n");  // read again on every call
    ASSERT_TRUE(device->SetPower(0, false, 0, false));
    device->m_PowerOnDelayCode = 5;                                      // the override comes last
    ASSERT_TRUE(device->SetPower(1, false, 0, false));
    std::vector<int> codes;
    for (const auto& block : Blocks(0x84)) codes.push_back(block[4]);
    EXPECT_EQ(codes, (std::vector<int>{96, 48, 53, 70, 80, 5}));
}

// One combination of the three sources of the voltage byte: the argument of SetPower,
// m_VoltageSelect and the PowerOn_5V setting.
struct VoltageCase {
    uint8_t voltageSelect;
    const char* param;
    uint8_t argument;
    uint8_t sent;
};

class PowerVoltageTest : public TesterPowerTest, public ::testing::WithParamInterface<VoltageCase> {};

TEST_P(PowerVoltageTest, LastRuleWins) {
    const VoltageCase& c = GetParam();
    WriteFile("param.ini", std::string("[Options]\r\n") + c.param);
    auto device = TesterSlot();
    device->m_VoltageSelect = c.voltageSelect;
    ASSERT_TRUE(device->SetPower(0, false, c.argument, false));
    EXPECT_EQ(Blocks(0x84).at(0)[5], c.sent);
}

// The rules apply in rising rank. The argument 7 goes out as it is when nothing else is set; a
// voltage select of 1 turns it into 2; PowerOn_5V=1 turns that into 1. The values 0 and abc count
// as not set, so the 2 of the rule before stays.
INSTANTIATE_TEST_SUITE_P(Tester, PowerVoltageTest,
                         ::testing::Values(VoltageCase{0, "", 7, 7}, VoltageCase{1, "", 0, 2},
                                           VoltageCase{0, "PowerOn_5V=1\r\n", 0, 1},
                                           VoltageCase{1, "PowerOn_5V=1\r\n", 0, 1},
                                           VoltageCase{1, "PowerOn_5V=0\r\n", 0, 2},
                                           VoltageCase{1, "PowerOn_5V=abc\r\n", 0, 2}));

TEST_F(TesterPowerTest, PowerOnWaitsForTheDrive) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    // Power goes off first so that the drive has a real start-up to wait for.
    ASSERT_TRUE(device->SetPower(0, false, 0, false));
    // Type 2 is the 5 V test, which brings its own success line; the true argument asks for the
    // report entry.
    ASSERT_TRUE(device->SetPower(2, true, 0, false));
    EXPECT_EQ(world->Drive(3)->Registers().status, 0x50);
    EXPECT_GE(CountSent("50/00"), 1);
    EXPECT_NE(Report().find("[ Success ] Power On test for Micron test(5V) OK. \r\n"), std::string::npos);
}

TEST_F(TesterPowerTest, PowerOnFailureWithTheCardPresent) {
    // The first 00h costs the wait its card reset, the second ends it. The card detection that
    // follows finds the card, which decides the words in brackets of the message.
    auto device = TesterSlot("CardStatus = 00*2\n");  // the card is on already: ready reads from the first
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->SetPower(1, true, 0, false));
    EXPECT_EQ(device->m_ErrorCode, "I_x24");
    EXPECT_EQ(device->m_ErrorMessage, "Power On fail , Card State Is 0x00(Have detected Device)");
    EXPECT_NE(Report().find("[ Fail ]  Error Message : Power On fail"), std::string::npos);
}

TEST_F(TesterPowerTest, PowerOnFailureWithoutACard) {
    // The empty slot gives the same code and state as above; the text in brackets alone tells a
    // missing card from a dead drive.
    auto device = TesterSlot("", 0);
    EXPECT_FALSE(device->SetPower(1, false, 0, false));
    EXPECT_EQ(device->m_ErrorCode, "I_x24");
    EXPECT_EQ(device->m_ErrorMessage, "Power On fail , Card State Is 0x00(Not detected Device)");
}

TEST_F(TesterPowerTest, PowerOnTimeOut) {
    // The drive stays busy for 20 s after power on, longer than the wait lasts. A time-out has its
    // own code, I_x87, and reports the busy status D0h.
    auto device = TesterSlot("PowerOnReadyMs = 20000\n");
    ASSERT_TRUE(device->SetPower(0, false, 0, false));
    EXPECT_FALSE(device->SetPower(1, false, 0, false));
    EXPECT_EQ(device->m_ErrorCode, "I_x87");
    EXPECT_EQ(device->m_ErrorMessage, "Power On Timeout, Status=0xd0");
}

TEST_F(TesterPowerTest, RefusedPowerCommandByType) {
    // Indexed by the power type, 0 to 3, so the order of the texts matters.
    const char* messages[] = {"Power off Failed", "Power on Failed", "Power on Test for Micron 5V Failed",
                              "Power on Test for Micron 3.3V Failed"};
    auto device = TesterSlot("Fault1 = GenFailure board=84\n");
    device->AddReportLine("START", 0);
    for (int type = 0; type < 4; ++type) {
        EXPECT_FALSE(device->SetPower(type, false, 0, false));
        EXPECT_EQ(device->m_ErrorCode, "T_x06");
        EXPECT_EQ(device->m_ErrorMessage, messages[type]);
    }
    EXPECT_EQ(Report().find("[ Fail ]"), std::string::npos) << "no block without the report flag";
    // The same failure with the report flag set now writes the block that the loop above must not
    // have written.
    EXPECT_FALSE(device->SetPower(1, true, 0, false));
    EXPECT_NE(Report().find("[ Fail ]  Error Message : Power on Failed"), std::string::npos);
}

TEST_F(TesterPowerTest, PowerOnDisablesDevSlpFirst) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->SetPower(0, false, 0, true));
    EXPECT_EQ(CountSent("50/05"), 0) << "power off sends no DEVSLP";
    ASSERT_TRUE(device->SetPower(1, false, 0, true));
    // Entry 0 is the 84/00 of the power off. DEVSLP has to come before 84/01, because it is meant
    // to be disabled by the time the card gets power.
    const Names sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[1], "50/05");
    EXPECT_EQ(sent[2], "84/01");
    // The first 50h block is the DEVSLP command, since the power off sent none and the card-state
    // reads come after power on.
    EXPECT_EQ(Blocks(0x50).at(0)[4], 2);
}

}  // namespace
