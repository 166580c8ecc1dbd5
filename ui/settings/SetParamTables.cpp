/*
 * Translates the page's stored texts and codes into list indexes, bytes and numbers, and back
 * again. Most lookups are linear searches through constant arrays in which the position of an
 * entry is itself the index or code, so the order of the rows is part of the stored data's
 * meaning. Hexadecimal text takes one path: ParseHexBytes and ParseSmartIdArray choose where a
 * number starts, ReadHex gathers its digits through HexDigit, and the caller keeps the low byte.
 * Nothing here changes after it has been built.
 */
#include "ui/settings/SetParamTables.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/Format.h"
#include "platform/Text.h"

namespace settings {

namespace {

// The position is the index handed out by FlashTypeName, so a new type belongs at the end;
// inserting one earlier would renumber those after it.
constexpr std::array<const char*, 12> kFlashTypes = {"TLC_16K", "TLC_8K", "MLC_16K", "MLC_8K", "MLC_4K", "MLC_2K",
                                                     "MLC",     "SLC_16K", "SLC_8K", "SLC_4K", "SLC_2K", "SLC"};
// This is also the index of "MLC_16K", so a caller cannot tell an unknown name from that type.
constexpr int kUnknownFlashType = 2;

// `name` is the spelling given out, `compared` the one searched for; a rename has to touch both.
struct Maker {
    const char* name;
    const char* compared;
};
constexpr std::array<Maker, 12> kMakers = {{{"SamSung", "SAMSUNG"},
                                            {"Toshiba", "TOSHIBA"},
                                            {"SanDisk", "SANDISK"},
                                            {"STMicro", "STMICRO"},
                                            {"Hynix", "HYNIX"},
                                            {"Renesas", "RENESAS"},
                                            {"Infineon", "INFINEON"},
                                            {"Fujitsu", "FUJITSU"},
                                            {"Micron", "MICRON"},
                                            {"Intel", "INTEL"},
                                            {"Qimonda", "QIMONDA"},
                                            {"SpecTech", "SpecTech"}}};
// Index 8 is "Micron", so an unknown maker's name comes back from FlashMakerName as that one.
constexpr int kUnknownMaker = 8;

// Capacity of one flash in MB by code 0..33.
constexpr std::array<unsigned, 34> kCapacityByCode = {
    16384,  32768,  49152,  65536,  98304,  131072, 147456, 196608, 262144,  294912,  393216, 524288,
    589824, 786432, 1048576, 8192,  24576,  245760, 327680, 344064, 442368,  458752,  491520, 540672,
    655360, 884736, 917504, 983040, 1081344, 1179648, 11264, 22528, 45056,  174080};

// The size is written out, so it must change with the rows: a larger size than the rows fill would
// leave entries with id 0 and a null key.
constexpr std::array<std::pair<int, const char*>, 60> kCaptionKeys = {{
    {1272, "IDC_BUTTON_MPBINCode"},
    {1275, "IDC_BUTTON_BurnInBINCode"},
    {1504, "IDC_BTN_INI_SAVE"},
    {1505, "IDC_BTN_INI_SAVEAS"},
    {1507, "IDC_BTN_INI_EDIT"},
    {1508, "IDC_BTN_INI_CANCEL"},
    {1533, "IDC_CHECK_OnlyDoISP"},
    {1534, "IDC_CHECK_AutoSerial"},
    {1540, "IDC_STATIC_Station"},
    {1541, "IDC_STATIC_TotalCap"},
    {1543, "IDC_CHECK_PutThermalSensor"},
    {1545, "IDC_STATIC_DDRSize"},
    {1547, "IDC_CHECK_BurnIn"},
    {1551, "IDC_CHECK_CheckBurnInMark"},
    {1553, "IDC_CHECK_SetSSDSize"},
    {1554, "IDC_STATIC_Speed"},
    {1559, "IDC_STATIC_SN"},
    {1561, "IDC_STATIC_DeviceSize"},
    {1568, "IDC_STATIC_BurnInFW"},
    {1569, "IDC_CHECK_IndustrialSpec"},
    {1570, "IDC_CHECK_CheckSelfBurnInTable"},
    {1573, "IDC_CHECK_SMART_C4"},
    {1574, "IDC_CHECK_SMART_C7"},
    {1575, "IDC_CHECK_RESET_SMART"},
    {1576, "IDC_CHECK_SKIP_SDR"},
    {1577, "IDC_CHECK_SMART_C5"},
    {1578, "IDC_CHECK_SMART_C2"},
    {1579, "IDC_CHECK_DBT"},
    {1580, "IDC_CHECK_ENABLE_SSC"},
    {1581, "IDC_CHECK_ENABLE_DEVSLP"},
    {1582, "IDC_CHECK_SMART_01"},
    {1583, "IDC_CHECK_SMART_C3"},
    {1589, "IDC_STATIC_RDT"},
    {1601, "IDC_STATIC_RDT_Loop"},
    {1602, "IDC_CHECK_RDT_Cycle"},
    {1607, "IDC_CHECK_RDT_Cycle_SLC"},
    {1610, "IDC_STATIC_RDT_Loop_SLC"},
    {1641, "IDC_CHECK_UsePartialSize"},
    {1648, "IDC_STATIC_FWName"},
    {1762, "IDC_STATIC_ECC"},
    {1763, "IDC_STATIC_SLC_ECC"},
    {1766, "IDC_STATIC_STANDARD_SETTING"},
    {1768, "IDC_STATIC_WORKING_ORDER"},
    {1769, "IDC_STATIC_MODEL_NAME"},
    {1770, "IDC_STATIC_CONTROLLER"},
    {1771, "IDC_STATIC_UPGRADE_FW"},
    {1774, "IDC_STATIC_OTHER_SETTING"},
    {1777, "IDC_BTN_DETECT"},
    {1780, "IDC_BTN_MANUAL"},
    {1810, "IDC_STATIC_MAX_BAD"},
    {1811, "IDC_STATIC_RDT_MAX_BAD"},
    {1812, "IDC_STATIC_FLASH_INTERFACE"},
    {1813, "IDC_STATIC_MAX_CAP"},
    {1814, "IDC_STATIC_MIN_CAP"},
    {1815, "IDC_STATIC_RDT_ERASE_FAIL"},
    {1816, "IDC_STATIC_RDT_PROG_FAIL"},
    {1817, "IDC_STATIC_RDT_READ_FAIL"},
    {1818, "IDC_STATIC_FIXED_TEMP"},
    {1890, "IDC_STATIC_BOARD_TYPE"},
    {1892, "IDC_STATIC_PRETEST"},
}};

// The -1 is what ends the number in ReadHex.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits from `pos` (blanks skipped first) up to the first other
// character; no digits give 0. Only the low byte is kept by the callers.
uint32_t ReadHex(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0)
            break;
        // Overflow wraps in unsigned arithmetic and leaves the low byte correct: "1C3" gives
        // 0x1C3, of which the callers keep C3.
        value = value * 16u + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::string FlashTypeName(int index)
{
    // The sign is tested before the cast, since -1 as std::size_t would be a huge index.
    return index >= 0 && index < static_cast<int>(kFlashTypes.size()) ? kFlashTypes[static_cast<std::size_t>(index)]
                                                                      : "";
}

int FlashTypeIndex(std::string_view name)
{
    for (std::size_t i = 0; i < kFlashTypes.size(); ++i)
        if (qp::EqualsNoCase(name, kFlashTypes[i]))
            return static_cast<int>(i);
    return kUnknownFlashType;
}

std::string FlashMakerName(int index)
{
    return index >= 0 && index < static_cast<int>(kMakers.size()) ? kMakers[static_cast<std::size_t>(index)].name : "";
}

int FlashMakerIndex(std::string_view name)
{
    for (std::size_t i = 0; i < kMakers.size(); ++i)
        if (qp::EqualsNoCase(name, kMakers[i].compared))
            return static_cast<int>(i);
    return kUnknownMaker;
}

int FlashCapacityFromCode(bool mbToCode, unsigned value)
{
    // `value` is unsigned, so one upper bound is enough; code 3 gives 65536.
    if (!mbToCode)
        return value < kCapacityByCode.size() ? static_cast<int>(kCapacityByCode[value]) : 0;
    // The codes do not follow the order of size, so the search runs over the whole table: 8192 MB
    // is found at code 15.
    for (std::size_t code = 0; code < kCapacityByCode.size(); ++code)
        if (kCapacityByCode[code] == value)
            return static_cast<int>(code);
    // 0 is also the code of 16384 MB, so a caller that must notice an unknown capacity has to
    // check for it beforehand.
    return 0;
}

void ParseHexBytes(std::string_view text, uint8_t* bytes, int count)
{
    text = text.substr(0, 255);
    std::size_t pos = 0;
    // The step is fixed at three and does not depend on how many digits ReadHex took. "98 3A"
    // gives 98 from position 0 and 3A from position 3, while a place without a digit stores 0.
    // With 255 characters at most 85 bytes are written, whatever `count` says.
    for (int i = 0; i < count && pos < text.size(); ++i, pos += 3)
        bytes[i] = static_cast<uint8_t>(ReadHex(text, pos) & 0xFF);
}

std::string_view SetParamCaptionKey(int id)
{
    for (const auto& [control, key] : kCaptionKeys)
        if (control == id)
            return key;
    return "Unknown";
}

const std::vector<int>& SetParamCaptionIds()
{
    // Built on the first call and kept, so the returned reference stays valid and the ids keep the
    // order of kCaptionKeys.
    static const std::vector<int> ids = [] {
        std::vector<int> all;
        for (const auto& entry : kCaptionKeys)
            all.push_back(entry.first);
        return all;
    }();
    return ids;
}

std::vector<uint8_t> ParseSmartIdArray(std::string_view text)
{
    std::vector<uint8_t> ids;
    std::size_t pos = 0;
    const auto separator = [](char c) { return c == ' ' || c == ','; };
    while (pos < text.size()) {
        while (pos < text.size() && separator(text[pos]))
            ++pos;
        // Separators at the end of the text lead here; without the break an empty piece would be
        // added as ID 0.
        if (pos >= text.size())
            break;
        std::size_t end = pos;
        while (end < text.size() && !separator(text[end]))
            ++end;
        // A piece that does not start with a hexadecimal digit still adds an entry, with the value
        // 0.
        ids.push_back(static_cast<uint8_t>(ReadHex(text.substr(pos, end - pos), 0) & 0xFF));
        pos = end;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string FormatSmartIdArray(const std::vector<uint8_t>& ids)
{
    std::string text;
    // The last entry gets no separator, so {0x05, 0xC7} becomes "05, C7", which ParseSmartIdArray
    // reads back to the same list.
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += qp::Format(i + 1 < ids.size() ? "%02X, " : "%02X", ids[i]);
    return text;
}

}  // namespace settings
