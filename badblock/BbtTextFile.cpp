/*
 * Turns bad-block lists and 64-byte records into wrapped text rows and reads them back. For
 * writing, a full line is built first and FormatHexRows then breaks it by character count. For
 * reading, SplitTextLines cuts the content into lines, ReadTextEntries and ReadRawRow join the
 * rows that belong together, and ParseEntryNumbers takes the block numbers out of a joined entry.
 * The two directions share a rule: rows are joined with a blank, so a break has to fall between
 * two numbers.
 */
#include "badblock/BbtTextFile.h"

#include <cctype>
#include <cstdlib>

#include "platform/Format.h"
#include "platform/Text.h"

namespace bbt {

const std::array<TextSection, 14> kTextSections = {{
    {"[Early Bad]", 0x80, 0x00},
    {"[Early Bad | Read Fail]", 0x80, 0x01},
    {"[Early Bad | Program Fail]", 0x80, 0x02},
    {"[Early Bad | Erase Fail]", 0x80, 0x04},
    {"[Early Bad | Raid Bad]", 0x80, 0x08},
    {"[Later Bad]", 0x30, 0x00},
    {"[Later Bad | Read Fail]", 0x30, 0x01},
    {"[Later Bad | Program Fail]", 0x30, 0x02},
    {"[Later Bad | Erase Fail]", 0x30, 0x04},
    {"[Later Bad | Raid Bad]", 0x30, 0x08},
    {"[RDT Bad]", 0x40, 0x00},
    {"[RDT Bad | Read Fail]", 0x40, 0x01},
    {"[RDT Bad | Program Fail]", 0x40, 0x02},
    {"[RDT Bad | Erase Fail]", 0x40, 0x04},
}};

namespace {

constexpr const char* kCrLf = "\r\n";

// Stops at the first character that is no hex digit: "1a0," gives 0x1a0, and a word without a
// leading hex digit gives 0. Beyond eight digits the upper ones drop out of the 32 bits.
uint32_t LeadingHex(std::string_view word) {
    uint32_t value = 0;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        value = value * 16 + uint32_t(digit);
    }
    return value;
}

uint32_t LeadingDecimal(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint32_t(c - '0');
    }
    return value;
}

// The words are views into `list`, so its storage must outlive the result. A run of separators
// counts as one and yields no empty word.
std::vector<std::string_view> SplitWords(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < list.size()) {
        const std::size_t start = list.find_first_not_of(separators, i);
        if (start == std::string_view::npos) break;
        std::size_t end = list.find_first_of(separators, start);
        if (end == std::string_view::npos) end = list.size();
        words.push_back(list.substr(start, end - start));
        i = end;
    }
    return words;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

// The first row takes `width` characters, each later one `width - indent` behind the blanks. For
// entries that is 83, then 60, or ten items like "0012, " of six characters, so breaks fall behind
// a blank while block numbers have four digits and CE and die two.
std::string FormatHexRows(std::string_view line, std::size_t width, std::size_t indent) {
    const std::size_t semi = line.find(';');
    const std::size_t headLength = semi == std::string_view::npos ? line.size() : semi + 1;
    const std::string_view head = line.substr(0, headLength);
    const std::string_view tail = line.substr(headLength);
    std::string out;
    // An indent at or above the width would make perRow 0 or wrap it, so such a line goes out
    // unwrapped.
    if (width >= head.size() || indent >= width) {
        out.append(head).append(tail).append(kCrLf);
        return out;
    }
    const std::size_t perRow = width - indent;
    const std::string blanks(indent, ' ');
    out.append(head.substr(0, width)).append(kCrLf);
    for (std::size_t at = width; at < head.size(); at += perRow) {
        out.append(blanks).append(head.substr(at, perRow)).append(kCrLf);
    }
    out.append(blanks).append(tail).append(kCrLf);
    return out;
}

std::string FormatEntryLine(uint32_t ce, uint32_t die, const std::vector<uint32_t>& blocks, int count) {
    std::string list;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i) list += ", ";
        list += qp::Format("%04x", blocks[i]);
    }
    return qp::Format("        CE_%02u/Die_%02u = %s; // Count = %d", ce, die, list.c_str(), count);
}

std::string FormatRawRows(const uint8_t* record64) {
    std::string line = "        RAW =";
    for (int i = 0; i < 64; ++i) line += qp::Format(" %02X", record64[i]);
    line += ";";
    return FormatHexRows(line, kRawWidth, kRawIndent);
}

// The limit includes the LF: 600 characters ending in LF come out as pieces of 511 and 89. Each
// piece holds at least one character, so the loop ends.
std::vector<std::string> SplitTextLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < content.size()) {
        std::size_t end = content.find('\n', i);
        end = end == std::string_view::npos ? content.size() : end + 1;
        if (end - i > kTextLineLimit) end = i + kTextLineLimit;
        lines.emplace_back(content.substr(i, end - i));
        i = end;
    }
    return lines;
}

std::vector<uint32_t> ParseEntryNumbers(std::string_view text) {
    std::string list;
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
        const std::size_t semi = text.find(';');
        // The order test has to come before the subtraction, which would wrap for a ';' ahead of
        // the '='.
        if (semi == std::string_view::npos || semi <= eq || semi - eq - 1 < 3) return {};
        list = qp::Trim(text.substr(eq + 1, semi - eq - 1));
    } else {
        list = std::string(text);
    }
    std::vector<uint32_t> numbers;
    for (std::string_view word : SplitWords(list, " ,")) numbers.push_back(LeadingHex(word));
    return numbers;
}

std::vector<TextEntry> ReadTextEntries(std::string_view content) {
    std::vector<TextEntry> entries;
    const TextSection* section = nullptr;
    bool open = false;
    std::string entry;
    for (const std::string& line : SplitTextLines(content)) {
        // A line starting with a bracket closes the current section, whether its header is known
        // or not, and drops an entry still waiting for its ';'.
        if (!line.empty() && line[0] == '[') {
            section = nullptr;
            open = false;
        }
        if (!section) {
            const std::string trimmed = qp::Trim(line);
            for (const TextSection& s : kTextSections) {
                if (StartsWith(trimmed, s.header)) {
                    section = &s;
                    break;
                }
            }
            continue;
        }
        if (line.find("CE_") != std::string::npos) {
            open = true;
            entry.clear();
        }
        if (!open) continue;
        // The blank keeps the last number of one row apart from the first of the next. The entry
        // is complete at its ';', so a wrapped "// Count" row behind it is skipped.
        entry += qp::Trim(line);
        entry += ' ';
        if (line.find(';') == std::string::npos) continue;
        open = false;
        TextEntry e;
        const std::size_t ce = entry.find("CE_");
        if (ce != std::string::npos) e.ce = LeadingDecimal(std::string_view(entry).substr(ce + 3));
        const std::size_t die = entry.find("Die_");
        if (die != std::string::npos) e.die = LeadingDecimal(std::string_view(entry).substr(die + 4));
        e.category = section->category;
        e.cause = section->cause;
        e.text = entry;
        entries.push_back(std::move(e));
    }
    return entries;
}

bool ReadRawRow(std::string_view content, std::string_view header, uint8_t* out64) {
    bool inSection = false, open = false, done = false;
    std::string row;
    for (const std::string& raw : SplitTextLines(content)) {
        const std::string line = qp::Trim(raw);
        if (!inSection) {
            inSection = StartsWith(line, header);
            continue;
        }
        if (!open && line.find("RAW = ") != std::string::npos) open = true;
        if (!open) continue;
        row += line;
        row += ' ';
        if (line.find(';') != std::string::npos) {
            done = true;
            break;
        }
    }
    if (!open) return false;
    (void)done;  // a row cut off by the end of the file is read as far as it goes
    std::string cleaned;
    for (std::size_t i = 0; i < row.size();) {
        // The marker has to go before the split, since "RAW" and "=" would each be read as a 0 and
        // shift the bytes by two.
        if (row.compare(i, 6, "RAW = ") == 0) {
            i += 6;
        } else if (row[i] == ';') {
            ++i;
        } else {
            cleaned += row[i++];
        }
    }
    // Filled locally and copied at the end, so `out64` changes only on success. A row of 60
    // numbers leaves the last four bytes 0, and words behind the 64th are ignored.
    uint8_t bytes[64] = {};
    std::size_t n = 0;
    for (std::string_view word : SplitWords(cleaned, " ")) {
        if (n == 64) break;
        bytes[n++] = uint8_t(LeadingHex(word));
    }
    std::copy(bytes, bytes + 64, out64);
    return true;
}

}  // namespace bbt
