// The tester's current readings of the card: card current, maximum current,
// and the idle-current check against param.ini "MaxCurrent".
#include <cmath>
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"
#include "transport/TesterPage.h"

namespace {

constexpr uint16_t kNoReading = 0xFFFF;
// With the pause after each reading, a full measurement takes at least two seconds.
constexpr int kCardReadings = 10;
constexpr uint32_t kReadingPauseMs = 200;

// The shunt of the board: 100 ohm on the 3.3 V capable types, else 200.
double ShuntOhms(uint8_t testerType) {
    return testerType == 2 || testerType == 3 || testerType == 4 ? 100.0 : 200.0;
}

// Turns the converter's raw value into mA: 20000 at 100 ohm gives 763.00, and at 200 ohm half of
// that, 381.50.
double ToMilliAmps(uint16_t raw, double ohms) { return raw * 0.0763 / ohms / 20.0 * 1000.0; }

// The reading stored with the "TUCR" tag stands for `reference` mA.
double Calibrated(double current, const tester::TesterPageView& page, double ohms, double reference) {
    // The correction is a fixed shift, not a scale. If the stored reading converts to 1.5 mA and
    // the reference is 1.3, 0.2 mA is taken off the current. Without the tag the value passes
    // unchanged.
    if (!page.HasCalibration()) return current;
    return current + reference - ToMilliAmps(page.CalibrationReading(), ohms);
}

}  // namespace

bool CSsdDevice::GetCardCurrent(double& milliAmps) {
    auto fail = [&](const char* code, const char* message) {
        m_ErrorCode = code;
        m_ErrorMessage = message;
        WriteErrorReport();
        return false;
    };
    // The page is read first because it holds the tester type, which picks the shunt, and the
    // calibration reading.
    if (!m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize))
        return fail("T_I13", "Issue Read USB-Page Command Fail");
    const tester::TesterPageView page(m_TesterPage);
    const double ohms = ShuntOhms(page.TesterType());
    double current = 0.0;
    for (int reading = 0; reading < kCardReadings; ++reading) {
        uint8_t reply[16] = {};
        if (!m_pCommand->GetCardCurrent(reply, sizeof reply))
            return fail("T_I12", "Issue Get Card Current Command Fail");
        // The reading is big-endian: the bytes 0x01 0x90 give 400.
        const uint16_t raw = static_cast<uint16_t>(reply[10] << 8 | reply[11]);
        // One missing reading ends the whole measurement; milliAmps is then left as the caller
        // passed it.
        if (raw == kNoReading) return fail("T_I11", "un-correct Current value (0xFF)");
        // Each pass replaces the value, so the result is the last of the ten readings, not their
        // average.
        current = ToMilliAmps(raw, ohms);
        qp::SleepMs(kReadingPauseMs);
    }
    milliAmps = Calibrated(current, page, ohms, 1.3);
    return true;
}

bool CSsdDevice::GetMaxCurrent(double& milliAmps) {
    if (!m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize)) {
        m_ErrorCode = "T_I13";
        m_ErrorMessage = "Issue Read USB-Page Command Fail";
        WriteErrorReport();
        return false;
    }
    const tester::TesterPageView page(m_TesterPage);
    const double ohms = ShuntOhms(page.TesterType());
    uint8_t reply[16] = {};
    if (!m_pCommand->GetMaxCurrent(reply, sizeof reply)) {
        return Fail("T_x14", "Issue Get Max Current Command Fail");
    }
    // Here the reading stands in bytes 0 and 1 of the reply, not in 10 and 11 as for the card
    // current, and the calibration reference is 1.25 instead of 1.3.
    const uint16_t raw = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    if (raw == kNoReading) {
        return Fail("T_x15", "Don't Get correct Current value from A/D circuit.");
    }
    milliAmps = Calibrated(ToMilliAmps(raw, ohms), page, ohms, 1.25);
    return true;
}

bool CSsdDevice::ClearCurrentBuffer() {
    if (!m_pCommand->ClearCurrentBuffer()) {
        return Fail("T_x16", "Issue Clear Current Buffer command Fail");
    }
    qp::SleepMs(100);
    return true;
}

bool CSsdDevice::CheckNormalCurrent(int32_t logKind) {
    // The limit is in whole mA, and 400 applies when param.ini names none.
    const int32_t limit = fixture::ReadSettingInt("General Info", "MaxCurrent", 400, ParamIniPath.Get());
    double current = 0.0;
    if (!GetCardCurrent(current)) {
        ApplyStepLetter('I');
        WriteErrorReport();
        return false;
    }
    if (m_CurrentLogFlag && m_StandbyStatistics) m_StandbyCurrentText = qp::Format("%.2f", current);
    // Only kind 0 is held against the limit and reported. Other kinds go straight to
    // AppendCurrentLog, which drops those it has no file for. A current over the limit returns
    // before it reaches the log.
    if (logKind == 0) {
        // Judged as reported, to 0.01 mA: the formula's rounding must not fail
        // a reading that shows exactly the limit (763.00 against 763).
        if (std::round(current * 100.0) / 100.0 > limit) {
            m_ErrorCode = "M_I16";
            m_ErrorMessage = qp::Format(
                "Device Normal mode Current Over Spec Current, Current= %.2f mA (setting= %d mA)", current, limit);
            WriteErrorReport();
            return false;
        }
        AddReportLine(qp::Format("Check Device Normal mode Current= %.2f mA", current), 0);
    }
    AppendCurrentLog(qp::Format("%.2f\r\n", current), logKind);
    return true;
}
