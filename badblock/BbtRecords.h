#pragma once
// The drive's bad-block table: the map (one byte per flash block), the 64-byte
// parameter record that lays the map out ("DBTP") and the 64-byte burn-in
// result record ("MVRT"). Field offsets are named here once; the records stay
// plain byte buffers read and written through platform/Bytes.h.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bbt {

inline constexpr std::size_t kRecordSize = 64;
inline constexpr std::size_t kSectorSize = 512;
inline constexpr uint32_t kReadChunkSectors = 128;  // 64 KiB per map read
inline constexpr std::size_t kReadChunkBytes = kReadChunkSectors * kSectorSize;
inline constexpr uint8_t kAbsentCe = '?';
inline constexpr std::size_t kCeIndexEntries = 32;

// Map byte bits.
inline constexpr uint8_t kEarlyBad = 0x80;
inline constexpr uint8_t kRdtBad = 0x40;
inline constexpr uint8_t kLaterBad = 0x30;  // either bit
inline constexpr uint8_t kReadFail = 0x01;
inline constexpr uint8_t kProgramFail = 0x02;
inline constexpr uint8_t kEraseFail = 0x04;
inline constexpr uint8_t kRaidBad = 0x08;
inline constexpr uint8_t kAnyCause = 0x0F;

// BbtParameter offsets.
namespace param {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kCeIndexMap = 4;
inline constexpr std::size_t kRowsPerDie = 36;
inline constexpr std::size_t kCeGroupSize = 40;
inline constexpr std::size_t kDieFoldEnable = 41;
inline constexpr std::size_t kFoldDivisor = 42;
inline constexpr std::size_t kCePerRow = 43;
inline constexpr std::size_t kDiePerRow = 44;
inline constexpr std::size_t kPlaneNum = 45;
inline constexpr std::size_t kMapSectors = 46;
inline constexpr std::size_t kRowsPerUnit = 48;
}  // namespace param

// MpInfo offsets.
namespace mpinfo {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRunInfoFlags = 12;         // u16
inline constexpr std::size_t kRunInfoWord = 15;          // u32
inline constexpr std::size_t kCeBitMap = 19;             // u16
inline constexpr std::size_t kDbtCheckSum = 21;          // u16
inline constexpr std::size_t kSortBbSource = 27;         // bits 0-1
inline constexpr uint16_t kAutoCapDynamicCeEn = 0x0002;  // in the flags
inline constexpr uint32_t kRdtBuildDbt = 1u << 20;       // in the word
// Fields the burn-in log reader reports (RDT information record).
inline constexpr std::size_t kResultCode = 4;            // byte
inline constexpr std::size_t kBadBlkNumber = 9;          // 24 bits
inline constexpr std::size_t kRunInfoTests = 23;         // byte of test switches
inline constexpr std::size_t kLoopTestRules = 14;        // even-loop rule low nibble, odd-loop rule high
inline constexpr std::size_t kTestUnitNum = 42;          // u16
inline constexpr std::size_t kMinTemperature = 47;
inline constexpr std::size_t kMaxTemperature = 48;
inline constexpr std::size_t kTemperature = 49;
inline constexpr std::size_t kFwVersion = 50;            // 4 characters
inline constexpr std::size_t kSlcRdtLoop = 56;
inline constexpr std::size_t kTlcRdtLoop = 57;
inline constexpr std::size_t kSlcEccThreshold = 58;
inline constexpr std::size_t kTlcEccThreshold = 59;
inline constexpr std::size_t kRdtTotalTime = 60;         // u32, seconds
inline constexpr uint16_t kTwoPassProgramType = 0x0004;  // in the flags
inline constexpr uint32_t kRdtReTest = 1u << 30;         // in the word
inline constexpr uint32_t kFlhCacheTest = 1u << 31;
inline constexpr uint8_t kSkipEraseTest = 0x04;          // in the test switches
inline constexpr uint8_t kSkipProgramTest = 0x08;
inline constexpr uint8_t kSkipReadTest = 0x10;
inline constexpr uint8_t kReadRetryTest = 0x40;
inline constexpr uint8_t kReverseTest = 0x80;
}  // namespace mpinfo

bool HasParameterMark(const uint8_t* record);  // "DBTP"
bool HasMpInfoMark(const uint8_t* record);     // "MVRT"

// The parameter record's fields, decoded.
struct BbtLayout {
    uint8_t ceIndexMap[kCeIndexEntries] = {};
    uint32_t rowsPerDie = 0;
    uint8_t ceGroupSize = 0;
    uint8_t dieFoldEnable = 0;
    uint8_t foldDivisor = 0;
    uint8_t cePerRow = 0;
    uint8_t diePerRow = 0;
    uint8_t planeNum = 0;
    uint16_t mapSectors = 0;
    uint16_t rowsPerUnit = 0;

    std::size_t MapBytes() const { return std::size_t(mapSectors) * kSectorSize; }
    // Bytes of one row of the map: every die slot, column and plane.
    uint32_t RowStride() const { return uint32_t(diePerRow) * cePerRow * planeNum; }
};

BbtLayout DecodeLayout(const uint8_t* record);

// Column, die slot and numbering unit of one logical CE and die.
struct CePosition {
    uint32_t column = 0;
    uint32_t slot = 0;
    uint32_t unit = 0;
};

// The position rule. False when the CE has no positions ('?', an index
// beyond the record's 32 entries), the channel count is neither 1 nor 2, or
// a divisor the rule needs is 0.
bool ResolvePosition(const BbtLayout& layout, uint32_t channelCount, uint32_t ce, uint32_t die,
                     CePosition& out);

inline std::size_t MapIndex(const BbtLayout& l, uint32_t row, uint32_t slot, uint32_t column,
                            uint32_t plane) {
    return ((std::size_t(row) * l.diePerRow + slot) * l.cePerRow + column) * l.planeNum + plane;
}

inline uint32_t BlockNumber(const BbtLayout& l, uint32_t unit, uint32_t row, uint32_t plane) {
    return (uint32_t(l.rowsPerUnit) * unit + row) * l.planeNum + plane;
}

// Why a record cannot describe its map, or an empty text when it can: a
// divisor of 0, a channel count other than 1 or 2, positions beyond the map,
// a checksum length beyond the map.
std::string CheckLayout(const BbtLayout& layout, uint32_t channelCount, uint64_t checksumBytes);

// CRC-16/GENIBUS of the first `length` bytes of the map.
uint16_t MapChecksum(const uint8_t* map, std::size_t length);

// The flash page size the table is written in.
uint32_t FlashPageBytes(bool page16k, bool page8k, bool page4k);

// The map written in page-sized chunks, then the MpInfo sector behind the
// map rounded up to whole pages.
struct WritePlan {
    uint32_t chunkSectors = 0;
    uint32_t fullChunks = 0;
    uint32_t restSectors = 0;
    uint64_t mpInfoByteOffset = 0;
};
WritePlan PlanWrite(uint16_t mapSectors, uint32_t pageBytes);

// The MpInfo record as the table writer sends it: a record without "MVRT"
// becomes zeros and "MVRT"; the mode goes into bits 0-1 of byte 27; the
// checksum, when given, into bytes 21..22.
void PrepareMpInfo(uint8_t* record, uint8_t mode, const uint16_t* checksum);

}  // namespace bbt
