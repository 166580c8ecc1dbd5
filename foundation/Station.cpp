/*
 * Turns the tool's INI settings into what a run works with (station index, erase type, CE texts
 * and CE mask) and adds small text helpers and two disk queries. Nothing is kept between calls:
 * the settings functions ask the INI reader anew each time. GetEraseType falls back on
 * GetTestStation when the parameter file chooses no type. The disk queries open the device through
 * the installed storage backend for one request.
 */
#include "foundation/Station.h"

#include <array>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/storage/Storage.h"

namespace {

constexpr const char* kFlashMapFolder = ".\\Configuration\\Flash Map Cfg\\";

struct StationName {
    const char* text;
    int index;
};

// Several texts share an index: RDTResult, CSB and 0MB give 2, QC and FQC give 5. The comparison
// is exact, case included, so "rdt" finds no entry.
constexpr std::array<StationName, 15> kStationTexts{{
    {"EraseAll", 0}, {"RDT", 1},     {"RDTResult", 2}, {"CSB", 2},     {"0MB", 2},
    {"MP", 3},       {"EraseMP", 4}, {"QC", 5},        {"FQC", 5},     {"UpdateFW", 6},
    {"ReRDT", 7},    {"SortMP", 8},  {"SortRDT", 9},   {"ScanBB", 10}, {"RMADBG", 11},
}};

// The position is the station index, so the order must match the indexes in kStationTexts; the
// folder number is one higher, as in index 3, "04_MP".
constexpr std::array<const char*, 12> kStationFolders{
    "01_EraseAll", "02_RDT",     "03_RDTResult", "04_MP",     "05_EraseMP", "06_QC",
    "07_UpdateFW", "08_ReRDT",   "09_SortMP",    "10_SortRDT", "11_ScanBB", "12_RMADBG",
};

std::string ToolSetting(const char* key, std::size_t bufferSize) {
    return qp::Trim(qp::IniReadString("General Info", key, "", bufferSize, kToolSettingPath));
}

// The separator is part of the search text, so "CE1," is not found inside "CE10,". A ";" marks the
// last CE and ends the search: "CE0,CE1,CE4;" sets bits 0, 1 and 4, which is 0x13.
uint16_t GroupMask(std::string_view group) {
    uint16_t mask = 0;
    for (int j = 0; j < 16; ++j) {
        if (group.find(qp::Format("CE%d,", j)) != std::string_view::npos) {
            mask = static_cast<uint16_t>(mask | (1u << j));
        } else if (group.find(qp::Format("CE%d;", j)) != std::string_view::npos) {
            mask = static_cast<uint16_t>(mask | (1u << j));
            break;
        }
    }
    return mask;
}

}  // namespace

int GetTestStation() {
    const std::string station = ToolSetting("TestStation", 10);
    for (const auto& entry : kStationTexts) {
        if (station == entry.text) return entry.index;
    }
    return 1;
}

std::string GetStationFolderName(int index) {
    if (index < 0 || index >= static_cast<int>(kStationFolders.size())) return "04_MP";
    return kStationFolders[static_cast<std::size_t>(index)];
}

uint32_t GetEraseType() {
    uint32_t type = 0;
    switch (qp::IniReadInt("Options", "Pretest", 0, ParamIniPath.Get())) {
        case 1: type = 5; break;
        case 2:
        case 4: type = 9; break;
        case 3: type = 1; break;
        default:
            // Pretest values other than 1 to 4 leave the choice to the station; indexes 2, 5, 6,
            // 10 and 11 end with type 0.
            switch (GetTestStation()) {
                case 0:
                case 1:
                case 4: type = 9; break;
                case 3:
                case 7: type = 1; break;
                case 8:
                case 9: type = 5; break;
                default: type = 0; break;
            }
    }
    // Read last, so that a debug value other than 0 overrides both choices above.
    const int32_t forced = qp::IniReadInt("DEBUG", "EraseType", 0, ".\\Configuration\\System\\Debug.ini");
    if (forced != 0) type = static_cast<uint32_t>(forced);
    return type;
}

std::string GetFlashMapCE(int n) {
    const std::string board = ToolSetting("BoardType", 260);
    if (board.empty() || board == "None") return {};
    // BoardType names the file without its extension, whereas GetFlashCEMask uses FlashTypeFile as
    // it stands.
    const std::string file = kFlashMapFolder + board + ".ini";
    const std::string flashNo = ToolSetting("FlashNo", 260);
    if (flashNo.empty()) return {};
    return qp::Trim(qp::IniReadString(flashNo, qp::Format("CE%d", n), "", 260, file));
}

void AddFlashMapName(std::string& list, const std::string& name) {
    if (list.empty()) {
        list = "[" + name;
        return;
    }
    // This also has to come before the search, because an empty text is found at every position.
    if (name.empty()) return;  // a CE without a board name adds none
    // A name counts as listed only where it stands between separators (a
    // board name may itself hold a comma, "0,1").
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        // With "[U10" and the name "U1" the match at 1 starts an entry, but "0" follows it, so the
        // list becomes "[U10,U1".
        const bool startsEntry = at == 0 || list[at - 1] == '[' || list[at - 1] == ',';
        const std::size_t end = at + name.size();
        const bool endsEntry = end == list.size() || list[end] == ',';
        if (startsEntry && endsEntry) return;
    }
    list += "," + name;
}

uint16_t GetFlashCEMask() {
    const std::string typeFile = ToolSetting("FlashTypeFile", 260);
    const std::string ceType = ToolSetting("FlashCEType", 260);
    if (typeFile.empty() || ceType.empty()) return 0;
    const std::string file = kFlashMapFolder + typeFile;
    uint16_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string group = qp::Trim(qp::IniReadString(ceType, qp::Format("F%d", i), "", 260, file));
        // The groups are ORed together, so a CE named in two of them still gives one bit.
        if (!group.empty()) mask = static_cast<uint16_t>(mask | GroupMask(group));
    }
    return mask;
}

std::string FormatResultCode(std::string_view code, bool pass) {
    if (pass && code.empty()) return "PASS";
    std::string out;
    out.reserve(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '0' && i + 1 < code.size() && code[i + 1] == 'x') {
            out += '0';
            // Skips the "x", so "0xE1" gives "0E1". Only a lower-case x counts.
            ++i;
        } else {
            out += code[i];
        }
    }
    return out;
}

bool GetStorageDeviceNumber(std::string_view devicePath, int32_t& number) {
    // Set before anything can fail, so each early return leaves -1.
    number = -1;
    const auto backend = qp::storage::InstalledBackend();
    uint32_t osError = qp::kErrorSuccess;
    const auto drive = backend->Open(devicePath, osError);
    if (!drive) return false;
    qp::storage::DeviceNumber result;
    if (drive->GetDeviceNumber(result) != qp::kErrorSuccess) return false;
    number = static_cast<int32_t>(result.deviceNumber);
    return true;
}

bool GetDriveGeometryEx(std::string_view devicePath, uint8_t (&geometry)[40]) {
    const auto backend = qp::storage::InstalledBackend();
    uint32_t osError = qp::kErrorSuccess;
    const auto drive = backend->Open(devicePath, osError);
    if (!drive) return false;
    return drive->GetGeometryEx(geometry) == qp::kErrorSuccess;
}
