/*
 * Turns hexadecimal text into bytes and bytes into lower-case text, so that test vectors can be
 * written and compared in readable form.
 */
#pragma once
// Hexadecimal texts to bytes and back, for test vectors.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qtest {

// Two digits make a byte: in "4B", 4 waits in high until B gives 4 * 16 + 11 = 75. Other
// characters are skipped even between the two digits of a pair. A digit left over at the end is
// dropped, and the 0 of a "0x" prefix would count as a digit and shift the pairs.
inline std::vector<unsigned char> HexBytes(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    int high = -1;
    for (char c : hex) {
        const int v = nibble(c);
        if (v < 0)
            continue;  // blanks between groups
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string HexText(const unsigned char* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string HexText(const std::vector<unsigned char>& data) { return HexText(data.data(), data.size()); }

}  // namespace qtest
