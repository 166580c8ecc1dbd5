// The pairing of one controller firmware revision with a set of special flash
// parts, and the deployment marker in Key.cfg that reserves the revision for
// them.
#include <cstring>
#include <fstream>
#include <string>

#include "device/AtaText.h"
#include "device/FlashId.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

constexpr const char* kKeyCfgFile = ".\\Configuration\\System\\Key.cfg";
// The marker word (characters 0, 2, 4, 6, 8 of Key.cfg) and the two letters
// at 1 and 3 are deployment settings of the tool.
constexpr const char* kMarkerWordDefault = "SBRMK";
constexpr const char* kMarkerLettersDefault = "QL";
constexpr const char* kSpecialFirmware = "SBRM07.0";
constexpr const char* kSpecialFlashIds[] = {"2c c3 08 32 e6 00 00", "89 c3 08 32 e6 00 00", "2c d3 1c 32 c6 00 00",
                                            "89 d3 1c 32 c6 00 00"};

// Changes only the ASCII letters A to Z, whatever the locale, so that a configured ID typed in
// capitals still equals the lower-case entries of kSpecialFlashIds.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

// Returns 0 when the file cannot be opened, 2 when all seven marked characters agree with the
// settings, and 1 for everything else, a short file included.
int32_t CSsdDevice::ReadKeyCfgMarker() {
    std::ifstream in(qp::MapPath(kKeyCfgFile), std::ios::binary);
    if (!in) return 0;
    char bytes[10] = {};  // a shorter file leaves zeros
    in.read(bytes, sizeof bytes);
    const std::string word = {bytes[0], bytes[2], bytes[4], bytes[6], bytes[8]};
    const std::string marker =
        qp::IniReadString("General Info", "KeyCfgMarker", kMarkerWordDefault, 6, kToolSettingPath);
    const std::string letters =
        qp::IniReadString("General Info", "KeyCfgLetters", kMarkerLettersDefault, 3, kToolSettingPath);
    // The length test comes first because the next line indexes both letters; a setting of the
    // wrong length counts as a mismatch.
    if (marker.size() != 5 || letters.size() != 2) return 1;
    return word == marker && bytes[1] == letters[0] && bytes[3] == letters[1] ? 2 : 1;
}

// Looks for the configured flash ID on up to 64 indexes, then reads the firmware revision and
// decides whether the two may go together. A failed command ends the check with false, as a
// refused pairing does.
bool CSsdDevice::CheckControllerVersion() {
    const std::string product =
        Lower(qp::Trim(qp::IniReadString("Flash Info", "Flh_ID", "", 40, ParamFdbIniPath.Get())));
    const std::string mask = device::GetFlashIdMask();
    uint8_t block[512] = {};
    for (int n = 0; n < 64; ++n) {
        if (!SetApKey(true, 300)) return false;
        std::memset(block, 0, sizeof block);
        if (!m_pCommand->GetFlashId(block, static_cast<uint8_t>(n))) {
            return Fail("I_x09", "Issue GetFlashID Command Failed.");
        }
        // An implausible answer is passed over without touching m_FlashIdNormalized, which
        // therefore describes the last plausible ID.
        if (!device::IsPlausibleFlashId(block)) continue;
        m_FlashIdNormalized = device::NormalizeFlashId(block, true) ? 1 : 0;
        if (device::FlashIdMatches(device::FlashIdText(block), product, mask)) break;
    }
    for (int i = 0; i < 7; ++i) m_FlashId[i] = block[i];

    // Two tests make the flash special: the first byte read from the device, or the configured ID
    // matching a list entry exactly.
    bool specialFlash = block[0] == 0xB5 || block[0] == 0xEC;
    for (const char* id : kSpecialFlashIds) specialFlash = specialFlash || product == id;

    m_SpecialFirmware = 0;
    uint8_t identify[512] = {};
    const bool bridge = CurrentTransportMode() != TransportMode::Tester;
    if (!GetIdentifyData(identify, bridge)) return false;
    // The revision as it stands, not trimmed: a leading blank makes another text.
    const std::string revision =
        bridge ? device::AtaText(identify, 46, 8) : device::AtaText(identify, 0, 8);
    if (qp::EqualsNoCase(revision, kSpecialFirmware)) m_SpecialFirmware = 1;

    const bool marker = ReadKeyCfgMarker() == 2;
    // With the marker, special firmware and special flash must occur together or not at all.
    // Without it, only special flash under other firmware is refused.
    if (marker) return m_SpecialFirmware == (specialFlash ? 1 : 0);
    return m_SpecialFirmware || !specialFlash;
}
