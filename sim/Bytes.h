#pragma once
// Byte-order and text-field helpers for the records the simulated hardware
// answers with. Records are built byte by byte here, never by overlaying
// structs, so the layouts stay exactly as documented beside each record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim::bytes {

inline void PutLe16(std::span<uint8_t> out, std::size_t at, uint32_t value) {
    if (at + 2 > out.size()) return;
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

inline void PutLe32(std::span<uint8_t> out, std::size_t at, uint32_t value) {
    if (at + 4 > out.size()) return;
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

inline uint32_t GetLe16(std::span<const uint8_t> in, std::size_t at) {
    if (at + 2 > in.size()) return 0;
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8;
}

inline uint32_t GetBe32(std::span<const uint8_t> in, std::size_t at) {
    return uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | in[at + 3];
}

inline uint32_t GetLe32(std::span<const uint8_t> in, std::size_t at) {
    if (at + 4 > in.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + i]) << (8 * i);
    return v;
}

// Plain text, NUL-padded to width.
inline void PutText(std::span<uint8_t> out, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width && at + i < out.size(); ++i)
        out[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

// ATA text: two characters per 16-bit word, the first character in the high
// byte, so byte 2k+1 holds character 2k. Padded with blanks as drives pad.
inline void PutAtaText(std::span<uint8_t> out, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width && at + i < out.size(); ++i) {
        std::size_t ch = i ^ 1u;
        out[at + i] = ch < text.size() ? uint8_t(text[ch]) : uint8_t(' ');
    }
}

// Reads an ATA text field back (pairs swapped), cut at the first NUL, blanks
// at the end removed.
inline std::string GetAtaText(std::span<const uint8_t> in, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && at + i < in.size(); ++i) {
        char c = char(in[at + (i ^ 1u)]);
        if (c == 0) break;
        s.push_back(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline bool StartsWith(std::span<const uint8_t> in, std::string_view text) {
    return in.size() >= text.size() && std::equal(text.begin(), text.end(), in.begin(),
                                                  [](char a, uint8_t b) { return uint8_t(a) == b; });
}

}  // namespace sim::bytes
