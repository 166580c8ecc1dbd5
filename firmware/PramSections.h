#pragma once
// The burner code inside a firmware image, as the controller's boot ROM takes
// it: the PRAM code begins with a 16 KiB head (sent as the seed) whose first
// 56 bytes are seven {address, length} entries, little-endian; the sections'
// data follows the head, packed in table order (a zero-length section takes no
// room). Section 6 is the info code, programmed through the burner code.
// Each section travels in pieces of 128 sectors and a shorter remainder.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kPramSectionCount = 7;
inline constexpr std::size_t kPramICodeSection = 6;
inline constexpr std::size_t kPramHeadOffset = 512;        // the PRAM code follows the image header
inline constexpr std::size_t kPramHeadBytes = 0x4000;      // the seed
inline constexpr std::size_t kPramDataOffset = kPramHeadOffset + kPramHeadBytes;
inline constexpr uint32_t kPramPieceBytes = 0x10000;       // 128 sectors
inline constexpr uint32_t kPramPieceSectors = 128;

struct PramSection {
    uint32_t address = 0;
    uint32_t length = 0;
    std::size_t dataOffset = 0;  // image offset of the section's data

    // Full 64 KiB pieces and the sectors left over.
    uint32_t FullPieces() const { return (length / 512) / kPramPieceSectors; }
    uint32_t RemainderSectors() const { return (length / 512) % kPramPieceSectors; }
};

using PramSectionTable = std::array<PramSection, kPramSectionCount>;

// Reads the table of an image of `imageLength` bytes whose PRAM code is
// `pramCodeSize` bytes. Returns -1 when the head and the data of every
// section lie inside both the PRAM code and the image; otherwise the index of
// the first section that does not (0 when the head itself does not fit), and
// the table holds what was read up to it.
int ReadPramSections(const uint8_t* image, std::size_t imageLength, uint32_t pramCodeSize,
                     PramSectionTable& table);

// The pattern of the DRAM test: every byte the low 8 bits of the next draw of
// a linear congruential generator (state x 214013 + 2531011, draws of 15
// bits from bit 16), started from `seed`.
void FillSdramPattern(uint8_t* out, std::size_t count, uint32_t seed);
