// Which code the controller runs (boot ROM, burner code in RAM, firmware from
// flash), from the firmware name it reports, and the firmware name this
// tool expects a drive to carry.
#include <cctype>
#include <cstring>

#include "device/AtaText.h"
#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "firmware/FirmwareVersion.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

constexpr std::size_t kBlockSize = 512;
// The pause of kIdentifyRetryMs falls between tries, so a dead drive costs at most nine pauses,
// 450 ms, besides the commands themselves.
constexpr int kIdentifyTries = 10;
constexpr uint32_t kIdentifyRetryMs = 50;
constexpr int kQcStation = 5;

bool SameNoCase(std::string_view a, std::string_view b) { return qp::EqualsNoCase(a, b); }

std::string_view Head(std::string_view text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

int TNumber(const std::string& build) { return ParseBuildTNumber(build).value; }

}  // namespace

// Gives the eight-character name a drive should report, cut from the firmware file name unless a
// set name replaces it. Returns "" when no name can be formed.
std::string CSsdDevice::GetFirmwareName(bool useSetName, std::string fileName) {
    const std::string param = ParamIniPath.Get();
    const std::string setName = qp::Trim(qp::IniReadString("Options", "Set Firmware Name", "", 10, param));
    // Without a file name from the caller a configured set name wins; with one, it is used only
    // when the caller asked for it.
    if (!setName.empty() && fileName.empty()) useSetName = true;
    if (useSetName) return setName;

    // The configured path goes before the caller's fileName, which serves only when this key is
    // empty.
    std::string path = qp::Trim(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, param));
    if (path.empty()) {
        if (fileName.empty()) {
            AddReportLine("File Name is not empty!", 1);
            return "";
        }
        path = fileName;
    }
    // Keeps what follows the last backslash, or the whole text when there is none; the extension
    // is cut off next, since the lengths tested below do not count it.
    std::string name = path.substr(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);

    if (name.size() == 16) {
        // Picks single positions of the 16-character form: "ABCDEFGHIJKLMNOP" gives "0IKLMNOP". A
        // non-zero T number of the build then replaces position 5, so T number 10 makes it
        // "0IKLMaOP".
        std::string result = {'0', name[8], name[10], name[11], name[12], name[13], name[14], name[15]};
        const std::string build =
            qp::Trim(qp::IniReadString("General Info", "BuildVersion", "", 260, kToolSettingPath));
        if (const int t = TNumber(build); t != 0) result[5] = qp::Format("%x", t)[0];
        return result;
    }
    // The 21-character form gets three zeros and five picked positions: "ABCDEFGHIJKLMNOPQRSTU"
    // gives "000PRSTU".
    if (name.size() == 21) return {'0', '0', '0', name[15], name[17], name[18], name[19], name[20]};
    AddReportLine("The format of file Name is not correct!", 1);
    return "";
}

// Reads the running firmware name, sorts it by its first three characters into boot, burner or
// flash code, then checks that against mode: 0 wants boot code (tested in Tester mode only), 1
// burner code, 2 flash code. Modes 3 and 4 demand no kind and take an unknown name as flash code.
bool CSsdDevice::ChkRC(int32_t mode, bool /*versionCheck*/, bool report, const std::string& fwName,
                       uint8_t* identify512) {
    auto fail = [&](const char* code, const char* message) {
        m_ErrorCode = code;
        m_ErrorMessage = message;
        if (report) WriteErrorReport();
        return false;
    };

    std::string expected = GetFirmwareName(false, fwName);
    if (fixture::ReadSettingInt("General Info", "SetCustomFwName", 1, kToolSettingPath) == 0) expected.clear();
    // An expected name of one or two characters is compared over its own length, so "0A" can match
    // a drive that reports "0A12".
    const std::size_t n = !expected.empty() && expected.size() < 3 ? expected.size() : 3;

    uint8_t block[kBlockSize] = {};
    const bool tester = CurrentTransportMode() == TransportMode::Tester;
    std::string name;
    if (!tester) {
        bool read = false;
        for (int attempt = 0; attempt < kIdentifyTries && !read; ++attempt) {
            if (attempt > 0) qp::SleepMs(kIdentifyRetryMs);
            read = m_pCommand->IdentifyDevice(block);
        }
        if (!read) return fail("I_B06", "[ChkRC]GetIdentify Command Fail");
        // Bytes 46 to 53 of the ATA identify data hold the firmware revision. In Tester mode the
        // name sits at the start of the block instead.
        name = device::AtaText(block, 46, 8, true);
    } else {
        if (!m_pCommand->GetIcFwName(block)) return fail("I_B06", "[ChkRC]GetICFWName Command Fail");
        name = device::AtaText(block, 0, 8, true);
    }
    // Leading blanks must go before the prefix tests; a name of blanks only becomes empty.
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
    m_RunningFwName = name;
    m_BootMode = m_mCodeMode = m_ROMMode = 0;

    if (!m_ProductionRun) return fail("S_B07", "[ChkRC]Controller Type NOT supported by AP.");

    m_UltraMlcFirmware = 0;
    m_RdtFirmware = 0;
    // The fixed prefixes are tested before the expected name, so test firmware always sets
    // m_RdtFirmware too, even if the expected name starts the same way.
    const std::string_view prefix = Head(name, 3);
    if (SameNoCase(prefix, "SBR")) {
        m_BootMode = 1;
        m_BootCodeVersion = name.size() > 4 ? name.substr(4) : "";
    } else if (SameNoCase(prefix, "SBB")) {
        m_mCodeMode = 1;
        m_BurnerCodeVersion = name.size() > 5 ? name.substr(5) : "";
    } else if (SameNoCase(prefix, "SBF")) {
        m_ROMMode = 1;
    } else if (SameNoCase(prefix, "SBS") || SameNoCase(prefix, "RBS") || SameNoCase(prefix, "RDT")) {
        m_ROMMode = 1;
        m_RdtFirmware = 1;
    } else if (SameNoCase(prefix, Head(expected, 3)) || SameNoCase(prefix, Head(fwName, 3))) {
        m_ROMMode = 1;
    } else if (mode == 3 || mode == 4) {
        m_ROMMode = 1;
    } else if (SameNoCase(Head(name, n), Head(expected, n)) || SameNoCase(Head(name, n), Head(fwName, n))) {
        m_ROMMode = 1;
    } else {
        return fail("P_B03", "[ChkRC]Got FW-Name not correctly !!!");
    }

    // Outside these cases the caller's buffer stays untouched, so it must not count on fresh data
    // merely because the call succeeded.
    if (identify512 && ((m_ROMMode && !m_RdtFirmware) || mode == 4)) std::memcpy(identify512, block, kBlockSize);

    switch (mode) {
        case 0:
            if (tester && !m_BootMode) return fail("I_B65", "[ChkRC]Not Running on Boot Code now");
            break;
        case 1:
            if (!m_mCodeMode) return fail("I_B66", "[ChkRC]Not Running on mCode now");
            break;
        case 2:
            if (!m_ROMMode) {
                if (m_TestStation == kQcStation)
                    return fail("P_B09", "[ChkRC]Device don't do initial.Not Running on Flash Code now");
                return fail("I_B67", "[ChkRC]Not Running on Flash Code now");
            }
            break;
        default:
            break;
    }

    // Identify is issued again because in Tester mode the block holds the answer of GetIcFwName,
    // not identify data. Bytes 54 to 93 are the model name.
    if (m_BootMode) {
        if (!m_pCommand->IdentifyDevice(block)) return fail("I_x06", "[ChkRC]Issue Identify Command Failed.");
        const std::string model = qp::Trim(device::AtaText(block, 54, 40));
        if (!SameNoCase(Head(model, 4), "MV00")) return fail("M_x03", "[ChkRC]Model Name NOT correct on Boot Code !!!");
    } else if (name.size() >= 3 && name[2] == 'U') {
        m_UltraMlcFirmware = 1;
    }
    return true;
}

bool CSsdDevice::IsRunningFlashCode() {
    // Cleared here because ChkRC can fail on its first command before it resets the flags, and an
    // old m_ROMMode would then be taken as the answer. Its return value is not needed.
    m_BootMode = m_mCodeMode = m_ROMMode = 0;
    ChkRC(3, false, true, "", nullptr);
    return m_ROMMode != 0;
}
