// Decoders of a flash-type code text (the codes of firmware/FlashTypeCodeTable):
// block-count class and unit counts. Characters are counted from 1; a
// character past the end reads as NUL.
#include <algorithm>
#include <string>

#include "device/SsdDevice.h"

namespace {

// Reads the first three characters of a flash-type code and turns them into a block-count class or
// a number of units, by fixed tables. DecodeFlashTypeEntry is the outer step: it takes the units
// from DecodeFlashTypeCode, which picks one of two tables by the drive's size, and spreads them
// over the CEs. Short codes need no length checks, as a missing character matches no case.
char At(const std::string& code, std::size_t position) { return position <= code.size() ? code[position - 1] : '\0'; }

}  // namespace

bool CSsdDevice::DecodeFlashTypeBlocks(const std::string& code) {
    const char first = At(code, 1), third = At(code, 3);
    if (first == 'A' || first == 'B') return true;
    if (first == '8' && third == '1') return true;
    // The divisor is the digit itself: anything else has no answer.
    if (third < '1' || third > '9') return false;
    // The quotient is rounded down to a multiple of 1024 before the comparison: 16384 blocks with
    // digit '3' give 5461, then 5120, which is true; with '4' they give 4096, which is false.
    const uint32_t perUnit = m_BlocksPerCE / uint32_t(third - '0');
    return (perUnit / 1024) * 1024 > 4096;
}

// The first character is tested before the third: "C" followed by anything gives 16, even where a
// third character '1' would give 24.
int32_t CSsdDevice::DecodeFlashTypeUnits(const std::string& code) {
    const char first = At(code, 1), third = At(code, 3);
    if (first == 'C' || first == 'D' || first == 'A' || first == 'B') return 16;
    if (first == '7' || third == '1') return 24;
    if (first == 'H') return 24;
    return 32;
}

int32_t CSsdDevice::DecodeFlashTypeUnits2(const std::string& code) {
    const char first = At(code, 1), second = At(code, 2), third = At(code, 3);
    switch (first) {
        case 'A':
            if (third == '1') return 8;
            if (third == '2') return 6;
            return 16;
        case 'B':
            if (third == '1') return 16;
            if (third == '2') return 8;
            if (third == '4') return 4;
            return 16;
        // The third character decides first; the second counts only when the third is neither '1'
        // nor '2'.
        case 'C':
            if (third == '1' || third == '2') return 8;
            if (second == '4') return 6;
            return 16;
        case 'D': return 8;
        case '7': return 12;
        default: return 16;
    }
}

// The first table needs both at least 16 CEs and at least 4 dies per CE; other drives use the
// second.
int32_t CSsdDevice::DecodeFlashTypeCode(const std::string& code) {
    return m_CENumber >= 16 && m_DiePerFlash >= 4 ? DecodeFlashTypeUnits(code) : DecodeFlashTypeUnits2(code);
}

int32_t CSsdDevice::DecodeFlashTypeEntry(const std::string& code) {
    if (m_CENumber == 0) return 0;
    // Integer division, then capped at the dies present: 16 units on 4 CEs give 4, but a drive
    // with 2 dies per CE gets 2. The test above keeps the divisor from being 0.
    return std::min<int32_t>(int32_t(m_DiePerFlash), DecodeFlashTypeCode(code) / int32_t(m_CENumber));
}
