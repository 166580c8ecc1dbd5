#pragma once
// The bad-block table as a text file: fourteen category sections of
// hexadecimal block lists per CE and die, then the raw MpInfo and
// BbtParameter rows, CR LF line ends. Writing and reading the text lives
// here; the device steps add the map walks and the files.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bbt {

struct TextSection {
    const char* header;
    uint8_t category;
    uint8_t cause;
};
extern const std::array<TextSection, 14> kTextSections;

inline constexpr const char* kRdtInfoHeader = "[RDT Info]";
inline constexpr const char* kParameterHeader = "[BBT Parameter]";
inline constexpr const char* kTextDone = "// Done";
inline constexpr std::size_t kEntryWidth = 83, kEntryIndent = 23;
inline constexpr std::size_t kRawWidth = 62, kRawIndent = 14;
inline constexpr std::size_t kTextLineLimit = 511;  // a longer line is read as several lines

// The wrapped form of a line holding one ';' (everything after it is the
// comment), each row ending in CR LF.
std::string FormatHexRows(std::string_view line, std::size_t width, std::size_t indent);

// "        CE_%02d/Die_%02d = <list>; // Count = %d", not wrapped.
std::string FormatEntryLine(uint32_t ce, uint32_t die, const std::vector<uint32_t>& blocks, int count);

// "        RAW = XX XX ...;" of a 64-byte record, wrapped.
std::string FormatRawRows(const uint8_t* record64);

// The text split as a reader with a 511-character line buffer sees it: at
// each LF (kept) and after 511 characters.
std::vector<std::string> SplitTextLines(std::string_view content);

// The block numbers of an entry text: between '=' and the first ';' (nothing
// when there is no ';' or fewer than three characters stand between them),
// or the whole text when it holds no '='. Words split at blanks and commas,
// each read as its leading hexadecimal digits.
std::vector<uint32_t> ParseEntryNumbers(std::string_view text);

struct TextEntry {
    uint32_t ce = 0;
    uint32_t die = 0;
    uint8_t category = 0;
    uint8_t cause = 0;
    std::string text;  // the joined rows
};

// Every complete entry of the category sections, in file order.
std::vector<TextEntry> ReadTextEntries(std::string_view content);

// The raw row behind `header`, into `out` (missing numbers 0). False, with
// `out` untouched, when the section or its row is missing.
bool ReadRawRow(std::string_view content, std::string_view header, uint8_t* out64);

}  // namespace bbt
