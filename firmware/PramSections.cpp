/*
 * Locates the burner sections inside a firmware image and generates a repeatable byte pattern from
 * a seed.
 */
#include "firmware/PramSections.h"

#include <algorithm>

#include "platform/Bytes.h"

int ReadPramSections(const uint8_t* image, std::size_t imageLength, uint32_t pramCodeSize,
                     PramSectionTable& table) {
    table = {};
    // The data may reach neither past the PRAM code nor past the image.
    const uint64_t end = std::min<uint64_t>(uint64_t(kPramHeadOffset) + pramCodeSize, imageLength);
    if (end < kPramDataOffset) return 0;
    uint64_t offset = kPramDataOffset;
    for (std::size_t i = 0; i < kPramSectionCount; ++i) {
        PramSection& s = table[i];
        s.address = qp::GetLe32(image + kPramHeadOffset + 8 * i);
        s.length = qp::GetLe32(image + kPramHeadOffset + 8 * i + 4);
        s.dataOffset = static_cast<std::size_t>(offset);
        // The sum is 64-bit, so a huge length cannot wrap past the bound. The failing section's
        // entry is already filled in.
        if (offset + s.length > end) return static_cast<int>(i);
        offset += s.length;
    }
    return -1;
}

void FillSdramPattern(uint8_t* out, std::size_t count, uint32_t seed) {
    uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned wraparound is the generator's modulus. Seed 0 gives state 2531011, whose first
        // byte is 38.
        state = state * 214013u + 2531011u;
        out[i] = static_cast<uint8_t>((state >> 16) & 0x7FFF);
    }
}
