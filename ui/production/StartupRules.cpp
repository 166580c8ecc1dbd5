/*
 * Turns tool settings and operator text into the values the page set, station list, window title
 * and language display work with. Most functions are pure; the ones that read the tool settings
 * file do so on each call and keep nothing. The page-set and station masks share one hex reader
 * but treat unusable text differently. Mask bits index fixed tables, so a table's order is part of
 * the settings format.
 */
#include "ui/production/StartupRules.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/production/EditLock.h"

namespace production {

// Reads leading hex digits up to the first other character and keeps the low 16 bits: "1F2G" gives
// 0x1F2, "12345" gives 0x2345, and "0x12" gives 0 because reading stops at the x. No leading digit
// gives nullopt, which callers can tell apart from a real zero.
std::optional<uint16_t> ReadHexPrefix(std::string_view text)
{
    const std::string trimmed = qp::Trim(text);
    uint32_t value = 0;
    bool any = false;
    for (char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            break;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        value = ((value << 4) | static_cast<uint32_t>(digit)) & 0xFFFFFFFFu;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return static_cast<uint16_t>(value & 0xFFFF);
}

uint16_t PageSetFromText(std::string_view text)
{
    const auto value = ReadHexPrefix(text);
    if (!value)
        return kDefaultPageSet;
    // Bit 0 is forced on, so the first caption always gets a tab: "4" becomes 5, which shows "Main
    // Function" and "Set Param(new)".
    return static_cast<uint16_t>(*value | 1);
}

uint16_t ReadPageSetMask()
{
    return PageSetFromText(qp::IniReadString("OP Setting", "SetUIPage", "", 10, kToolSettingPath));
}

// A caption's position is its bit number in the page-set mask; reordering the list would change
// what stored masks mean.
const std::vector<std::string>& PageCaptions()
{
    static const std::vector<std::string> captions = {"Main Function", "Set Param",       "Set Param(new)",
                                                      "Set BinLevel",  "RDT Result",      "LaterBad Result",
                                                      "Bad Table"};
    return captions;
}

std::vector<std::string> TabsOfPageSet(uint16_t mask)
{
    std::vector<std::string> tabs;
    for (std::size_t bit = 0; bit < PageCaptions().size(); ++bit)
        if (mask & (1u << bit))
            tabs.push_back(PageCaptions()[bit]);
    return tabs;
}

std::string BuildWindowTitle()
{
    const bool sata = qp::IniReadInt("General Info", "PortType", 0, kToolSettingPath) == 1;
    const std::string version = qp::IniReadString("General Info", "BuildVersion", "", 260, kToolSettingPath);
    return std::string("MV ") + (sata ? "5180 VRN SSD" : "SSD") + " MP Tool " + version;
}

bool ReadUsbBridgeMode()
{
    return qp::IniReadInt("General Info", "MV_U2A", 1, kToolSettingPath) != 0;
}

// Empty text enables every station, while text without a leading hex digit enables none.
uint16_t ReadStationMask()
{
    const std::string text = qp::Trim(qp::IniReadString("OP Setting", "SetStation", "", 10, kToolSettingPath));
    if (text.empty())
        return 0xFFFF;
    return ReadHexPrefix(text).value_or(0);
}

std::string StationName(int number)
{
    static const char* const names[] = {"EraseAll", "RDT",    "RDTResult", "MP",      "EraseMP", "QC",
                                        "UpdateFW", "ReRDT",  "SortMP",    "SortRDT", "ScanBB",  "RMADBG"};
    if (number < 1 || number > 12)
        return {};
    return names[number - 1];
}

// Maps a 1-based position among the enabled stations to a station number for StationName. Mask
// 0x000A has bits 1 and 3 set, so position 2 gives station 4, "MP". A position past the last
// enabled station gives 0, for which StationName returns empty text.
int StationOfPosition(uint16_t mask, int position)
{
    int count = 0;
    for (int bit = 0; bit < 12; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (++count == position)
            return bit + 1;
    }
    return 0;
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && qp::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// The search starts at the second item and wraps, so item 0 is tested last and wins only when no
// other item matches. `current` is just the result for no match; an empty list also returns it.
int PrefixSearch(const std::vector<std::string>& items, std::string_view text, int current)
{
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        const int index = (1 + k) % n;
        if (StartsWithNoCase(items[static_cast<std::size_t>(index)], text))
            return index;
    }
    return current;
}

int ExactSearchNoCase(const std::vector<std::string>& items, std::string_view text, int current)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (qp::EqualsNoCase(items[i], text))
            return static_cast<int>(i);
    return current;
}

// Splits at spaces, commas and tabs, ignoring repeated separators, and sorts largest first: "64,
// 128 32" gives 128, 64, 32. A piece that doesn't start with a number counts as 0.
std::vector<int> ParseSizeArray(std::string_view text)
{
    std::vector<int> sizes;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty())
            sizes.push_back(std::atoi(piece.c_str()));
        piece.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t')
            flush();
        else
            piece.push_back(c);
    }
    // The last piece has no separator after it to flush it.
    flush();
    std::sort(sizes.begin(), sizes.end(), std::greater<int>());
    return sizes;
}

// A backslash anywhere takes precedence over slashes, and the result always ends in a backslash:
// "C:/a/b.ini" gives "C:/a\".
std::string GetDirectoryOfPath(std::string_view path)
{
    std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos)
        cut = path.rfind('/');
    if (cut == std::string_view::npos)
        return "\\";
    return std::string(path.substr(0, cut)) + "\\";
}

std::string StripColons(std::string_view mac)
{
    std::string out;
    for (char c : mac)
        if (c != ':')
            out.push_back(c);
    return out;
}

int WatermarkFontHeight(std::string_view watermark)
{
    const std::size_t length = qp::Trim(watermark).size();
    if (length <= 2)
        return 80;
    if (length <= 4)
        return 60;
    return 40;
}

// Returns 0 for a match and 1 otherwise; the stored password's local copy is wiped before either
// return.
int IniPasswordResult(std::string_view typed)
{
    std::string password = qp::Trim(qp::IniReadString("OP Setting", "INIPassword", "", 10, kToolSettingPath));
    const bool same = SameSecret(typed, password);
    WipeSecret(password);
    return same ? 0 : 1;
}

std::string LanguageEncodingOf(std::string_view languageIniPath)
{
    std::size_t cut = languageIniPath.find_last_of("\\/");
    const std::string_view name = cut == std::string_view::npos ? languageIniPath : languageIniPath.substr(cut + 1);
    if (qp::EqualsNoCase(name, "CHS.ini"))
        return "GB18030";
    if (qp::EqualsNoCase(name, "CHT.ini"))
        return "BIG5";
    return "ISO-8859-1";
}

std::string DecodeLanguageText(std::string_view bytes, std::string_view encoding)
{
    iconv_t cd = iconv_open("UTF-8", std::string(encoding).c_str());
    // An encoding iconv doesn't know falls back to Latin-1, where every byte has a character.
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-8", "ISO-8859-1");
    std::string out;
    std::string in(bytes);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            // A full output buffer is no error: its contents are already appended and the input
            // pointer has advanced, so the loop goes on with an empty buffer.
            if (errno == E2BIG)
                continue;
            // A byte that is not valid here (or a cut sequence at the end):
            // one replacement character and go on after it.
            out += "\xEF\xBF\xBD";
            ++inPtr;
            --inLeft;
            // Puts the converter back in its initial state, so the bad byte can't affect how the
            // following bytes are read.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace production
