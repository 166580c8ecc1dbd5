/*
 * Text helpers that return new strings and leave their input alone. Case is handled for ASCII
 * letters only, whatever the locale, so bytes of multi-byte characters compare and copy unchanged.
 */
#include "platform/Text.h"

namespace qp {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string SafeFileComponent(std::string_view text) {
    if (text.empty() || text == ".") return "_";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed, bytes from 0x80 up would be negative and count
        // as control characters below.
        const auto c = static_cast<unsigned char>(text[i]);
        // A pair of dots becomes one '_' and both are consumed: "a..b" gives "a_b" and "..." gives
        // "_.". A single dot stays, so file extensions survive.
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            out += '_';
            ++i;
        } else if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace qp
