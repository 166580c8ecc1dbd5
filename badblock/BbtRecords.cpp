/*
 * Decodes the parameter record into a layout, turns a logical CE and die into map coordinates by
 * it, and plans how the map and the MpInfo record are written. DecodeLayout takes the fields as
 * they are and CheckLayout judges whether they can describe a map, so it belongs between decoding
 * and any walk. ResolvePosition guards its own divisors but does not compare positions with the
 * map size.
 */
#include "badblock/BbtRecords.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "foundation/Crc16.h"
#include "platform/Format.h"

namespace bbt {

bool HasParameterMark(const uint8_t* record) { return std::memcmp(record, "DBTP", 4) == 0; }

bool HasMpInfoMark(const uint8_t* record) { return std::memcmp(record, "MVRT", 4) == 0; }

// Reads up to byte 49 of the record and tests neither the mark nor any value; zero divisors pass
// through unchanged.
BbtLayout DecodeLayout(const uint8_t* record) {
    BbtLayout l;
    std::memcpy(l.ceIndexMap, record + param::kCeIndexMap, kCeIndexEntries);
    l.rowsPerDie = qp::GetLe32(record + param::kRowsPerDie);
    l.ceGroupSize = record[param::kCeGroupSize];
    l.dieFoldEnable = record[param::kDieFoldEnable];
    l.foldDivisor = record[param::kFoldDivisor];
    l.cePerRow = record[param::kCePerRow];
    l.diePerRow = record[param::kDiePerRow];
    l.planeNum = record[param::kPlaneNum];
    l.mapSectors = qp::GetLe16(record + param::kMapSectors);
    l.rowsPerUnit = qp::GetLe16(record + param::kRowsPerUnit);
    return l;
}

namespace {

// Columns per fold step; 0 when folding cannot be computed.
uint32_t FoldStep(const BbtLayout& l) { return l.foldDivisor == 0 ? 0 : l.cePerRow / l.foldDivisor; }

}  // namespace

bool ResolvePosition(const BbtLayout& l, uint32_t channelCount, uint32_t ce, uint32_t die,
                     CePosition& out) {
    if (ce >= kCeIndexEntries) return false;
    const uint8_t b = l.ceIndexMap[ce];
    if (b == kAbsentCe || l.ceGroupSize == 0) return false;
    uint32_t q;
    // With two channels the low three bits pick the place within a channel and the rest the
    // channel: entry 9 becomes 1 * 2 + 1 = 3.
    if (channelCount == 1) {
        q = b;
    } else if (channelCount == 2) {
        // CE numbers count eight per channel; the map interleaves the channels.
        q = uint32_t(b & 7) * 2 + (b >> 3);
    } else {
        return false;
    }
    uint32_t s = die;
    const bool fold = l.dieFoldEnable != 0;
    // The step is also 0 when FoldDivisor exceeds CePerRow, so both divisors are tested before the
    // divisions below.
    if (fold && (l.diePerRow == 0 || FoldStep(l) == 0)) return false;
    // Dies beyond the row's slots move to later columns. With 2 dies per row, CePerRow 8,
    // FoldDivisor 2 and CeGroupSize 8, entry 1 and die 3 on one channel give q = 1 + 1 * 4 = 5 and
    // s = 1; the unit is then 5 / 4 * 2 + 1 = 3.
    if (fold && die >= l.diePerRow) {
        q = (q + (die / l.diePerRow) * FoldStep(l)) % 256;
        s = die % l.diePerRow;
    }
    const uint32_t c = q % l.ceGroupSize;
    uint32_t u = s;
    if (fold) u = l.diePerRow > 1 ? (c / FoldStep(l)) * l.diePerRow + s : c / FoldStep(l);
    out = {c, s, u};
    return true;
}

std::string CheckLayout(const BbtLayout& l, uint32_t channelCount, uint64_t checksumBytes) {
    if (channelCount != 1 && channelCount != 2)
        return qp::Format("channel count %u is neither 1 nor 2", channelCount);
    if (l.ceGroupSize == 0) return "BBT parameter CeGroupSize is 0";
    if (l.diePerRow == 0) return "BBT parameter DiePerRow is 0";
    if (l.dieFoldEnable != 0 && FoldStep(l) == 0)
        return qp::Format("BBT parameter CePerRow %u / FoldDivisor %u is 0", l.cePerRow, l.foldDivisor);
    const uint64_t mapBytes = l.MapBytes();
    if (checksumBytes > mapBytes)
        return qp::Format("BBT map of %llu bytes is shorter than the checksum length %llu",
                          (unsigned long long)mapBytes, (unsigned long long)checksumBytes);
    // A zero in any of these lays out no block at all: such a record is
    // garbled, and the walks must not take it as an empty map.
    if (l.cePerRow == 0) return "BBT parameter CePerRow is 0";
    if (l.planeNum == 0) return "BBT parameter PlaneNum is 0";
    // Must come before the span below, where RowsPerDie - 1 would wrap around at 0.
    if (l.rowsPerDie == 0) return "BBT parameter RowsPerDie is 0";
    {
        const uint64_t rows = uint64_t(l.rowsPerDie) * l.RowStride();
        // A column can reach CeGroupSize - 1, even past CePerRow, so the last position may lie
        // behind the plain row area. With 2 rows, 1 die, CePerRow 4, 2 planes and CeGroupSize 6,
        // the rows take 16 bytes but the positions need 20.
        const uint32_t lastColumn = std::max<uint32_t>(l.ceGroupSize, l.cePerRow) - 1;
        const uint64_t last =
            ((uint64_t(l.rowsPerDie - 1) * l.diePerRow + (l.diePerRow - 1)) * l.cePerRow + lastColumn) *
                l.planeNum + (l.planeNum - 1) + 1;
        const uint64_t span = std::max(rows, last);
        if (span > mapBytes)
            return qp::Format("BBT map of %llu bytes is shorter than its positions (%llu bytes)",
                              (unsigned long long)mapBytes, (unsigned long long)span);
    }
    return {};
}

uint16_t MapChecksum(const uint8_t* map, std::size_t length) {
    uint16_t crc;
    CCrcCcitt::Init(crc);
    CCrcCcitt::Update(crc, map, length);
    CCrcCcitt::Final(crc);
    return crc;
}

uint32_t FlashPageBytes(bool page16k, bool page8k, bool page4k) {
    // The largest page flag set wins; with none set the page is 2048 bytes.
    if (page16k) return 16384;
    if (page8k) return 8192;
    if (page4k) return 4096;
    return 2048;
}

WritePlan PlanWrite(uint16_t mapSectors, uint32_t pageBytes) {
    WritePlan p;
    // pageBytes must be at least kSectorSize, since the chunk size divides below.
    p.chunkSectors = pageBytes / kSectorSize;
    p.fullChunks = mapSectors / p.chunkSectors;
    p.restSectors = mapSectors % p.chunkSectors;
    // 100 sectors in 16384-byte pages make 3 full chunks of 32 and a rest of 4; rounding up gives
    // 128 sectors, so MpInfo starts at byte 65536.
    const uint64_t sectors = p.restSectors == 0 ? mapSectors : uint64_t(mapSectors) + p.chunkSectors - p.restSectors;
    p.mpInfoByteOffset = sectors * kSectorSize;
    return p;
}

void PrepareMpInfo(uint8_t* record, uint8_t mode, const uint16_t* checksum) {
    if (!HasMpInfoMark(record)) {
        std::memset(record, 0, kRecordSize);
        std::memcpy(record, "MVRT", 4);
    }
    // The upper six bits of the byte survive, and a null checksum leaves the stored one as it is.
    record[mpinfo::kSortBbSource] = uint8_t((record[mpinfo::kSortBbSource] & 0xFC) | (mode & 3));
    if (checksum) qp::PutLe16(record + mpinfo::kDbtCheckSum, *checksum);
}

}  // namespace bbt
