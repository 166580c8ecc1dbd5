#pragma once
// ATA text fields (serial number, firmware revision, model): two characters
// per 16-bit word, the high byte first, so bytes 2k and 2k+1 of the block
// read as character 2k+1 followed by character 2k.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace device {

// `bytes` bytes from `offset`, pairs swapped; a NUL character ends the text
// when `stopAtNul` is set.
inline std::string AtaText(const uint8_t* block, std::size_t offset, std::size_t bytes, bool stopAtNul = false) {
    std::string text;
    text.reserve(bytes);
    for (std::size_t at = offset; at + 1 < offset + bytes + 1; at += 2) {
        const char pair[2] = {static_cast<char>(block[at + 1]), static_cast<char>(block[at])};
        for (char c : pair) {
            if (stopAtNul && c == '\0') return text;
            text.push_back(c);
        }
    }
    return text;
}

// The drive's serial number (bytes 20..39): up to the first NUL, then
// trimmed. Every user of the serial (report, records, file names, the empty
// check) takes this one text, so a field of zeros is empty everywhere.
inline std::string AtaSerialNumber(const uint8_t* identify512) {
    return qp::Trim(AtaText(identify512, 20, 20, true));
}

}  // namespace device
