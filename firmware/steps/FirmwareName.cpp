// Firmware names and version bytes: the InfoBlock's version bytes from the
// tool's settings, and the check of the code a drive runs and its model text
// for the flash-ID dialog.
#include <cstring>

#include "device/AtaText.h"
#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "firmware/FirmwareVersion.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr int kModelRounds = 2;
constexpr int32_t kAnyFirmwareMode = 4;

std::string_view Head(std::string_view text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// A text shorter than n never matches, so an empty name on either side fails here instead of
// matching everything.
bool SamePrefix(std::string_view a, std::string_view b, std::size_t n) {
    return a.size() >= n && b.size() >= n && qp::EqualsNoCase(a.substr(0, n), b.substr(0, n));
}

}  // namespace

// Writes exactly five bytes at apVersion5, so the caller must own that much room; BuildInfoBlock
// passes a place inside its image.
void CSsdDevice::ParseProjectVersion(uint8_t* apVersion5) {
    const std::string project = qp::IniReadString("General Info", "MPVerProjectName", "", 260, kToolSettingPath);
    const std::string build = qp::IniReadString("General Info", "BuildVersion", "", 260, kToolSettingPath);
    const std::string binPath = qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, ParamIniPath.Get());
    const std::array<uint8_t, 5> bytes = PackProjectVersion(project, build, binPath);
    std::memcpy(apVersion5, bytes.data(), bytes.size());
}

bool CSsdDevice::CheckFirmwareName(int32_t mode, bool /*versionCheck*/, int32_t /*unused*/,
                                   const std::string& fwName, uint8_t* buffer512) {
    auto fail = [&](const char* message) {
        m_ErrorMessage = message;
        return false;
    };

    std::string expected = GetFirmwareName(false, fwName);
    // A missing key reads as 1 and keeps the expected name. Once cleared by a 0, it can no longer
    // match in SamePrefix, and only fwName or the mode can accept an unlisted name.
    if (fixture::ReadSettingInt("General Info", "SetCustomFwName", 1, kToolSettingPath) == 0) expected.clear();

    // The running name: IDENTIFY's firmware revision on a bridge, the tester's
    // name query in tester mode (the query reaches the tester as built).
    uint8_t block[kBlock] = {};
    std::string name;
    if (CurrentTransportMode() != TransportMode::Tester) {
        if (!m_pCommand->IdentifyDevice(block)) return fail("GetIdentify Command Fail");
        // Bytes 46..53 are IDENTIFY words 23..26, the firmware revision field.
        name = device::AtaText(block, 46, 8);
    } else {
        if (!m_pCommand->GetIcFwName(block)) return fail("GetICFWName Command Fail");
        name = device::AtaText(block, 0, 8);
    }
    // A name of blanks only becomes empty and then passes only in mode 4.
    const std::size_t first = name.find_first_not_of(' ');
    m_RunningFwName = first == std::string::npos ? std::string() : name.substr(first);
    const std::string& running = m_RunningFwName;

    m_BootMode = m_mCodeMode = m_ROMMode = 0;
    if (!m_SupportedController) return fail("Controller Type NOT supported by AP.");

    m_UltraMlcFirmware = 0;
    m_RdtFirmware = 0;
    const std::string_view prefix = Head(running, 3);
    if (qp::EqualsNoCase(prefix, "SBR")) {
        m_BootMode = 1;
        // The version starts at the fifth character: "SBR-12" gives "12", and a name of four
        // characters or fewer gives an empty version.
        m_BootCodeVersion = running.size() > 4 ? running.substr(4) : "";
    } else if (qp::EqualsNoCase(prefix, "SBB")) {
        m_mCodeMode = 1;
        // One character later than for the boot code: "SBB-x12" gives "12".
        m_BurnerCodeVersion = running.size() > 5 ? running.substr(5) : "";
    } else if (qp::EqualsNoCase(prefix, "SBF")) {
        m_ROMMode = 1;
    } else if (qp::EqualsNoCase(prefix, "SBS") || qp::EqualsNoCase(prefix, "RBS") || qp::EqualsNoCase(prefix, "RDT")) {
        m_ROMMode = 1;
        m_RdtFirmware = 1;
    } else if (SamePrefix(running, expected, 3) || SamePrefix(running, fwName, 3) || mode == kAnyFirmwareMode) {
        m_ROMMode = 1;
    } else {
        return fail("Got FW-Name not correctly !!! ");
    }
    // The copy must come before the model check below, which reads IDENTIFY into the same block.
    // Callers that don't need the sector pass null.
    if (buffer512 && m_ROMMode && !m_RdtFirmware) std::memcpy(buffer512, block, kBlock);

    // The first round may find a foreign model and force the drive into boot code; the second
    // reads the model again. Since m_BootMode is then 1, a second mismatch fails instead of
    // forcing another jump.
    for (int round = 0; round < kModelRounds; ++round) {
        if (!m_pCommand->IdentifyDevice(block)) return fail("Issue Identify Command Failed.");
        // Byte 54 is IDENTIFY word 27, where the model number starts; only its first four
        // characters decide.
        const std::string model = qp::Trim(device::AtaText(block, 54, 36));
        if (SamePrefix(model, "MV00", 4)) return true;
        if (m_BootMode) return fail("Model Name NOT correct on Boot Code !!! ");
        if (!ForceToBootCode()) return fail("Force to Boot Failed.");
        m_BootMode = 1;
        m_ROMMode = m_mCodeMode = m_RdtFirmware = 0;
    }
    return fail("Model Name NOT correct on Boot Code !!! ");
}
