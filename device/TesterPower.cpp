// The fixture side of a slot: the AP key, the tester's card power and
// resets, waiting for a ready card, card detection and the ground-short test.
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

constexpr uint8_t kStateNone = 0x00;
constexpr uint8_t kStateReady = 0x50;
// In terms of the ATA status register this is 0x50 with the error bit (0x01) added: the drive is
// ready, but its last command ended with an error.
constexpr uint8_t kStateReadyError = 0x51;
constexpr uint8_t kStateNoAnswer = 0xFF;

constexpr int kApKeyTries = 3;
constexpr int kCardResetTries = 3;
constexpr int kTesterResetTries = 4;
constexpr uint32_t kResetRetryMs = 1000;
constexpr uint32_t kPollMs = 300;
constexpr uint32_t kDetectSettleMs = 100;
constexpr uint32_t kRecoveryResetWaitMs = 2000;
constexpr uint32_t kDevSlpWaitMs = 500;
constexpr uint8_t kDevSlpDisable = 2;
constexpr double kPowerOnWaitSeconds = 10.0;
constexpr double kResetWaitSeconds = 60.0;
constexpr double kTesterResetWaitSeconds = 10.0;

// Delay codes of the tester's power and reset commands (their meaning belongs
// to the tester). A production run takes "PowerOn_Delay_3111" instead.
constexpr uint8_t kTesterResetCode = 32;
constexpr uint8_t kFullResetTesterCode = 48;

bool OnTester() { return CurrentTransportMode() == TransportMode::Tester; }

}  // namespace

// ---- the AP key -------------------------------------------------------------

bool CSsdDevice::SetApKey(bool check, uint32_t retryPauseMs) {
    int32_t result = 0;
    for (int attempt = 0; attempt < kApKeyTries; ++attempt) {
        // 0 means the command itself failed, and only that is tried again. Any other answer ends
        // the loop, including 2, which is judged below.
        result = m_pCommand->SetApKey(check);
        if (result != 0) break;
        // Attempts are numbered from 0, so three failures log 0, 1 and 2. The pause also follows
        // the last one.
        AddReportLine(qp::Format("Set AP Key retry = %d", attempt), 1);
        qp::SleepMs(retryPauseMs);
    }
    if (result == 0) {
        return Fail("I_x01", "Issue Set AP key command Fail.");
    }
    // A key the device did not enable is an error only if the caller asked for the check;
    // otherwise the call succeeds.
    if (check && result == 2) {
        return Fail("I_x02", "AP-key NOT Enable by Device.");
    }
    return true;
}

// ---- waiting for the card ---------------------------------------------------

int32_t CSsdDevice::WaitDeviceReady(uint8_t& state, double timeoutSeconds, bool mayPowerCycle) {
    // Returns 1 for ready, 0 for failed and 2 for timed out; state keeps the last value read, for
    // the caller's message. Most failures set no error code here, so callers such as
    // PollDeviceStatus put in their own.
    const uint8_t resetCode = m_ProductionRun ? fixture::ProductionDelayCode(35) : 48;
    const bool tester = OnTester();
    state = kStateNone;
    m_StepStart = qp::TickMs();
    // One recovery is allowed per call, shared by both kinds: after a new AP key, a missing answer
    // is no longer cured by a power cycle, and the other way round.
    bool recovered = false;
    for (;;) {
        qp::SleepMs(kPollMs);
        uint32_t cylinders = 0;
        if (!ReadCardState(state, cylinders, true)) return 0;
        // 0x51 counts as ready away from the tester. On the tester it leads to the key recovery
        // below.
        if (state == kStateReady || (state == kStateReadyError && !tester)) return 1;
        if (state == kStateReadyError) {
            // The drive dropped its unlock (a reset on the tester): one new key.
            if (recovered) return 0;
            if (!SetApKey(true, kPollMs)) return 0;
            recovered = true;
        } else if ((state == kStateNone || state == kStateNoAnswer) && !mayPowerCycle) {
            // A drive that drops its link while it commits is left to finish:
            // cutting its power here could leave it half written.
        } else if (state == kStateNone || state == kStateNoAnswer) {
            // Still no answer after the one recovery: give up without waiting for the timeout.
            if (recovered) return 0;
            // Without a tester there is no power to switch. The recovery is still marked as used,
            // so the drive gets one more poll before the call fails.
            if (tester) {
                if (!m_pCommand->PowerResetCard(resetCode, 0, 0, m_ProductionRun != 0)) {
                    m_ErrorCode = "T_x02";
                    m_ErrorMessage = "Issue Power Reset Card Command Failed";
                    return 0;
                }
                qp::SleepMs(kRecoveryResetWaitMs);
            }
            recovered = true;
        }
        m_StepEnd = qp::TickMs();
        m_StepSeconds = static_cast<double>(m_StepEnd - m_StepStart) / 1000.0;
        // Tested after the state has been judged, so a card found ready wins even if the limit has
        // just passed. States not handled above, such as busy, keep polling until this line ends
        // the wait.
        if (SecondsToStateRead(m_StepStart) > timeoutSeconds) return 2;
    }
}

// Returns 1, 4 or 5 as the tester's answer and 0 for a failure, with the error code set but no
// report written. An unfinished poll takes at least 400 ms.
int32_t CSsdDevice::CardDetect(int32_t polls) {
    uint8_t record[kCardStateSize] = {};
    for (int32_t poll = 0; poll < polls; ++poll) {
        if (!m_pCommand->CardDetect(record, sizeof record)) {
            m_ErrorCode = "T_x07";
            m_ErrorMessage = "Issue Card Detect command Fail";
            return 0;
        }
        qp::SleepMs(kDetectSettleMs);
        // Byte 7 at zero means the detection has finished; byte 5 then holds the result.
        if (record[7] == 0) break;
        qp::SleepMs(kPollMs);
    }
    const bool polling = record[7] != 0;
    if (!polling && record[5] == 1) return 1;
    // The answers 4 and 5 are accepted only while byte 7 is still set, that is, after the polls
    // have run out. With polls at 0 the record stays zero and ends as an unknown state.
    if (polling && record[5] == 4) return 4;
    if (polling && record[5] == 5) return 5;
    m_ErrorCode = "T_x07";
    m_ErrorMessage = "UnKnown Card Detect State";
    return 0;
}

bool CSsdDevice::PollDeviceStatus(double seconds) {
    uint8_t state = 0;
    const int32_t result = WaitDeviceReady(state, seconds);
    if (result == 1) return true;
    // Replaces any code WaitDeviceReady or SetApKey left behind, so the report names the polling
    // step.
    if (result == 0) {
        m_ErrorCode = "I_x24";
        m_ErrorMessage = qp::Format("Polling Device Status failed, State Is 0x%02x", state);
    } else {
        m_ErrorCode = "I_x87";
        m_ErrorMessage = qp::Format("Polling Device Status Timeout, Status=0x%02x", state);
    }
    WriteErrorReport();
    return false;
}

// ---- card power ---------------------------------------------------------------

bool CSsdDevice::SetPower(int32_t type, bool report, uint8_t voltage, bool disableDevSlp) {
    // The code and message are set in any case; report decides just whether the failure is written
    // out. A caller passing false can still read the members.
    auto fail = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        if (report) WriteErrorReport();
        return false;
    };
    const bool production = m_ProductionRun != 0;
    uint8_t delayCode = production ? fixture::ProductionDelayCode(60) : (m_TesterType >= 4 ? 96 : 48);
    // The later line wins: m_VoltageSelect overrides the caller's voltage, and the PowerOn_5V
    // setting overrides both.
    if (m_VoltageSelect) voltage = 2;
    if (fixture::ReadSettingInt("Options", "PowerOn_5V", 0, ParamIniPath.Get()) != 0) voltage = 1;

    // Types 1 to 3 switch the power on; type 0 switches it off and skips the DEVSLP step and the
    // wait for the card.
    const bool powerOn = type >= 1 && type <= 3;
    if (powerOn) {
        delayCode = production ? fixture::ProductionDelayCode(60) : 53;
        // A delay code set on the device goes before the production setting and before the fixed
        // 53, but counts for power-on only.
        if (m_PowerOnDelayCode != 0) delayCode = static_cast<uint8_t>(m_PowerOnDelayCode);
        if (disableDevSlp) {
            if (!m_pCommand->SetTesterDevSlp(kDevSlpDisable))
                return fail("T_x11", "Issue Disable DEVSLP command failed");
            qp::SleepMs(kDevSlpWaitMs);
        }
    }

    const bool switchBoard = fixture::SwitchBoardSetting() || m_SwitchBoard != 0;
    if (!m_pCommand->SetCardPower(static_cast<uint8_t>(type), delayCode, voltage, switchBoard ? 1 : 0)) {
        static constexpr const char* kMessages[] = {"Power off Failed", "Power on Failed",
                                                    "Power on Test for Micron 5V Failed",
                                                    "Power on Test for Micron 3.3V Failed"};
        // The message table is indexed by type, so a type outside 0 to 3 must take the general
        // text instead of reading past the table.
        return fail("T_x06", type >= 0 && type <= 3 ? kMessages[type] : "Power on Failed");
    }
    if (!powerOn) return true;  // power off does not wait for any card state

    uint8_t state = 0;
    const int32_t ready = WaitDeviceReady(state, kPowerOnWaitSeconds);
    if (ready == 0) {
        // The detection serves only to word the message. It may leave T_x07 in the error members,
        // so it has to run before fail sets I_x24.
        const bool present = CardDetect(2) == 1;
        return fail("I_x24", qp::Format("Power On fail , Card State Is 0x%02x(%s detected Device)", state,
                                        present ? "Have" : "Not"));
    }
    if (ready == 2) return fail("I_x87", qp::Format("Power On Timeout, Status=0x%02x", state));
    if (type == 2) AddReportLine("Power On test for Micron test(5V) OK.", 0);
    if (type == 3) AddReportLine("Power On test for Micron test(3V3) OK.", 0);
    return true;
}

// ---- resets -------------------------------------------------------------------

bool CSsdDevice::PowerResetCard(bool report) {
    const bool production = m_ProductionRun != 0;
    const uint8_t delayCode = production ? fixture::ProductionDelayCode(35) : (m_TesterType >= 4 ? 96 : 32);
    const bool switchBoard = fixture::SwitchBoardSetting() || m_SwitchBoard != 0;
    bool sent = false;
    // Up to three tries, with a one-second pause before the second and third, so neither a first
    // success nor the last failure is delayed by it.
    for (int attempt = 0; attempt < kCardResetTries && !sent; ++attempt) {
        if (attempt > 0) qp::SleepMs(kResetRetryMs);
        sent = m_pCommand->PowerResetCard(delayCode, switchBoard ? 1 : 0, 0, production);
    }
    if (!sent) {
        m_ErrorCode = "T_x02";
        m_ErrorMessage = "Issue Power Reset Card Command Failed";
        if (report) WriteErrorReport();
        return false;
    }
    // Gives the card a second after the reset before the first state is read.
    qp::SleepMs(1000);
    uint8_t state = 0;
    const int32_t ready = WaitDeviceReady(state, kResetWaitSeconds);
    if (ready == 1) return true;
    if (ready == 0) {
        m_ErrorCode = "I_x24";
        m_ErrorMessage = qp::Format("Reset status fail , Card State Is 0x%02x", state);
    } else {
        m_ErrorCode = "I_x87";
        m_ErrorMessage = qp::Format("Reset Timeout, Status=0x%02x", state);
    }
    if (report) WriteErrorReport();
    return false;
}

namespace {

// Tester reset with `code`, up to four tries a second apart.
bool ResetTester(CSsdCommand& command, uint8_t code) {
    for (int attempt = 0; attempt < kTesterResetTries; ++attempt) {
        if (attempt > 0) qp::SleepMs(kResetRetryMs);
        if (command.PowerResetTester(code)) return true;
    }
    return false;
}

}  // namespace

bool CSsdDevice::PowerResetTester(bool report, bool disableDevSlp) {
    if (!ResetTester(*m_pCommand, kTesterResetCode)) {
        m_ErrorCode = "T_x03";
        m_ErrorMessage = "Issue Power Reset Tester Command Fail";
        if (report) WriteErrorReport();
        return false;
    }
    qp::SleepMs(500);
    // DEVSLP is switched off after the tester's reset and its pause, not before; PowerReset and
    // PowerOffOnProcess also send it again after their tester resets.
    if (disableDevSlp) {
        if (!m_pCommand->SetTesterDevSlp(kDevSlpDisable)) {
            m_ErrorCode = "T_x11";
            m_ErrorMessage = "Issue Disable DEVSLP command failed";
            if (report) WriteErrorReport();
            return false;
        }
        qp::SleepMs(kDevSlpWaitMs);
    }
    return true;
}

// Runs in two stages: reset the card and wait up to 60 seconds for it, then reset the tester and
// wait up to 10 seconds for the card again. The tester is not reset while the card has yet to
// become ready.
bool CSsdDevice::PowerReset(bool report, bool /*unused*/, bool disableDevSlp) {
    auto fail = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        if (report) WriteErrorReport();
        return false;
    };
    auto disableDevSlpPin = [&] {
        if (!m_pCommand->SetTesterDevSlp(kDevSlpDisable)) return false;
        qp::SleepMs(kDevSlpWaitMs);
        return true;
    };
    // Turns the three results of WaitDeviceReady into true or a reported failure, so both stages
    // name their errors the same way.
    auto wait = [&](double seconds) {
        uint8_t state = 0;
        const int32_t ready = WaitDeviceReady(state, seconds);
        if (ready == 1) return true;
        if (ready == 0) return fail("I_x24", qp::Format("Reset status fail , Card State Is 0x%02x", state));
        return fail("I_x87", qp::Format("Reset Timeout, Status=0x%02x", state));
    };

    if (disableDevSlp) {
        // m_TesterType must already hold the tester's type when this option is used. Any type but
        // 4 is refused before a command goes out.
        if (m_TesterType != 4) return fail("P_x15", "DevSLP control only support by SATAIII tester !!!");
        if (!disableDevSlpPin()) return fail("T_x11", "Issue Disable DEVSLP command failed");
    }
    const bool production = m_ProductionRun != 0;
    const uint8_t delayCode = production ? fixture::ProductionDelayCode(35) : 101;
    const bool switchBoard = fixture::SwitchBoardSetting() || m_SwitchBoard != 0;
    bool sent = false;
    for (int attempt = 0; attempt < kCardResetTries && !sent; ++attempt) {
        if (attempt > 0) qp::SleepMs(kResetRetryMs);
        sent = m_pCommand->PowerResetCard(delayCode, switchBoard ? 1 : 0, 0, production);
    }
    if (!sent) return fail("T_x02", "Issue Power Reset Card Command Fail");
    qp::SleepMs(1500);
    if (!wait(kResetWaitSeconds)) return false;
    if (!ResetTester(*m_pCommand, kFullResetTesterCode))
        return fail("T_x03", "Issue Power Reset Tester Command Fail");
    qp::SleepMs(200);
    // The tester has been reset since DEVSLP was switched off above, so the command is sent a
    // second time before the final wait.
    if (disableDevSlp && !disableDevSlpPin()) return fail("T_x11", "Issue Disable DEVSLP command failed");
    return wait(kTesterResetWaitSeconds);
}

bool CSsdDevice::PowerOffOnProcess(bool disableDevSlp) {
    // Kept in a local because WaitDeviceReady restarts m_StepStart for its own wait. The total
    // reported at the end must cover both tester resets as well.
    const uint64_t start = qp::TickMs();
    auto fail = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    // Does nothing and succeeds when the option is off, so the sequence below can call it
    // unconditionally after both tester resets.
    auto disableDevSlpPin = [&] {
        if (!disableDevSlp) return true;
        if (!m_pCommand->SetTesterDevSlp(kDevSlpDisable))
            return fail("T_x11", "Issue Disable DEVSLP command failed");
        qp::SleepMs(kDevSlpWaitMs);
        return true;
    };

    // The tester is reset before and after the card. Unlike in PowerReset, these resets get a
    // single try, and the first failure ends the process.
    if (!m_pCommand->PowerResetTester(kFullResetTesterCode))
        return fail("T_I03", "Issue Power Reset Tester Command Fail");
    if (!disableDevSlpPin()) return false;
    const bool production = m_ProductionRun != 0;
    const uint8_t cardCode = production ? fixture::ProductionDelayCode(35) : (m_TesterType >= 4 ? 96 : 32);
    const bool switchBoard = fixture::SwitchBoardSetting() || m_SwitchBoard != 0;
    if (!m_pCommand->PowerResetCard(cardCode, switchBoard ? 1 : 0, 0, production))
        return fail("T_x02", "Issue Power Reset Card Command Failed");
    if (!m_pCommand->PowerResetTester(kFullResetTesterCode))
        return fail("T_I03", "Issue Power Reset Tester Command Fail");
    if (!disableDevSlpPin()) return false;
    uint8_t state = 0;
    const int32_t ready = WaitDeviceReady(state, kResetWaitSeconds);
    // Uses I_I24 rather than the I_x24 of the other resets; WriteFailureBlock adds the tester's
    // page to the report for exactly this code.
    if (ready == 0) return fail("I_I24", qp::Format("Reset status fail , Status=0x%02x", state));
    if (ready == 2) return fail("I_I87", qp::Format("Reset Timeout, Status=0x%02x", state));
    // A reset can drop the drive's unlock, so the key is set anew first. The identify check runs
    // only if that succeeded.
    if (!SetApKey(true, kPollMs) || !CheckIdentify(0, false)) {
        WriteErrorReport();
        return false;
    }
    // Overwrites the times WaitDeviceReady stored, so that m_StepSeconds stands for the whole
    // process and not just its last wait.
    m_StepEnd = qp::TickMs();
    m_StepSeconds = static_cast<double>(m_StepEnd - start) / 1000.0;
    AddReportLine(qp::Format("Power off-on Process OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}

// ---- supply checks --------------------------------------------------------------

bool CSsdDevice::PowerGroundShortTest() {
    // The switch-board flag: the tester's setting or the device's own.
    const bool switchBoard = fixture::SwitchBoardSetting() || m_SwitchBoard != 0;
    // The card's power is switched off before the measurement. With report false, a failed
    // switch-off writes no report, and the test goes on.
    SetPower(0, false, switchBoard ? 1 : 0, m_DevSlpControl != 0);
    if (fixture::ReadSettingInt("Options", "SkipPowerGroundShortTest", 0, ParamIniPath.Get()) == 0) {
        bool shorted = true;
        // A short must show in two readings 100 ms apart to count; one reading without it ends the
        // loop and passes the card.
        for (int reading = 0; reading < 2 && shorted; ++reading) {
            if (reading > 0) qp::SleepMs(100);
            std::memset(m_ShortTestBuffer, 0, sizeof m_ShortTestBuffer);
            if (!m_pCommand->PowerGroundShortTest(m_ShortTestBuffer, sizeof m_ShortTestBuffer)) {
                return Fail("T_A04", "Issue Power_Ground_Short Command Fail.");
            }
            shorted = m_ShortTestBuffer[7] != 0 || m_ShortTestBuffer[8] != 0;
        }
        if (shorted) {
            // Byte 7 stands for the 5 V rail and byte 8 for 3.3 V. Both come from the second
            // reading, as the buffer is cleared before each one.
            const bool rail5V = m_ShortTestBuffer[7] != 0;
            const bool rail3V3 = m_ShortTestBuffer[8] != 0;
            return Fail("M_x01", rail5V && rail3V3 ? "Detect Card have Power-Ground Short on 5V & 3.3V."
                             : rail5V          ? "Detect Card have Power-Ground Short on 5V"
                                               : "Detect Card have Power-Ground Short on 3.3V");
        }
    }
    // Runs even when the short test is skipped by its setting. Type 2 is adjusted in any case,
    // types 3 and 4 only with m_TesterVoltage at 2, and the voltage then gets a second to settle.
    if (m_TesterType == 2 || ((m_TesterType == 3 || m_TesterType == 4) && m_TesterVoltage == 2)) {
        if (!AdjustCardVoltage(3)) return false;
        qp::SleepMs(1000);
    }
    return true;
}

bool CSsdDevice::AdjustCardVoltage(uint8_t level) {
    if (m_pCommand->AdjustCardVoltage(level)) return true;
    return Fail("T_x05", "Issue Adjust Card Voltage command Fail");
}
