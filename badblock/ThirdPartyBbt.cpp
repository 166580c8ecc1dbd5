/*
 * Converts one CE's part of the bad-block map into a sectored table and ORs such a table back into
 * a map. Building walks dies, rows and planes, encodes each map byte as one entry and seals every
 * sector at the end. Merging decodes the entries and applies the bad ones to each die that
 * resolves. The round trip keeps less than the map holds, because several map bits share one entry
 * bit. Both directions skip a CE that does not count, and neither keeps state between calls.
 */
#include "badblock/ThirdPartyBbt.h"

#include <cstring>

#include "badblock/BbtPositions.h"
#include "platform/Bytes.h"

namespace bbt {

namespace {

// With sparse numbering a CE counts only if its presence bit is set. The ce < 64 test must come
// first, as a shift by 64 or more is undefined.
bool DieCounts(const WalkInput& in, uint32_t ce) {
    return in.sparseCeNumbering == 0 || (ce < 64 && (in.cePresentMask & (uint64_t(1) << ce)) != 0);
}

// Blocks per die; 0 when the geometry gives none.
uint32_t BlocksPerDie(const WalkInput& in, uint32_t blocksPerCe) {
    return in.diesPerCe == 0 ? 0 : blocksPerCe / in.diesPerCe;
}

template <class OrBlock>
void ForEachBadEntry(const WalkInput& in, uint32_t blocksPerCe, std::span<const uint8_t> table, OrBlock orBlock) {
    const uint32_t perDie = BlocksPerDie(in, blocksPerCe);
    if (perDie == 0) return;
    const uint32_t sectors = uint32_t(table.size() / kSectorSize);
    // Whole sectors only: a partial one at the end of the table is ignored.
    for (uint32_t w = 0; w < sectors * kThirdEntriesPerSector; ++w) {
        const uint8_t entry =
            table[std::size_t(w / kThirdEntriesPerSector) * kSectorSize + kThirdEntryOffset + w % kThirdEntriesPerSector];
        const uint8_t bits = ThirdBbtMapBits(entry);
        if (bits == 0) continue;
        // With 1000 blocks per die, rowsPerUnit 512 and 2 planes, entry 1003 is read from byte
        // 1031 (sector 2, entry 3) and becomes block 512 * 1 * 2 + 3 = 1027.
        const uint32_t block = uint32_t(in.layout.rowsPerUnit) * (w / perDie) * in.layout.planeNum + w % perDie;
        orBlock(block, bits);
    }
}

}  // namespace

// With two channels, positions 0..7 take the even selectors and 8..15 the odd ones: 3 gives 6, 10
// gives 2 * 2 + 1 = 5.
uint8_t ThirdBbtSelector(uint8_t b, uint32_t channelCount) {
    return channelCount == 2 ? uint8_t((b & 7) * 2 + (b >> 3)) : b;
}

// Causes accumulate: each one replaces the good mark with 0x80 and adds its bit, so erase plus
// program failure gives 0x83.
uint8_t ThirdBbtEntry(uint8_t m) {
    uint8_t e = kThirdGood;
    auto bad = [&](uint8_t bit) { e = uint8_t((e & ~kThirdTopBits) | kThirdBad | bit); };
    if (m & kReadFail) bad(0x04);
    if (m & kProgramFail) bad(0x02);
    if (m & kEraseFail) bad(0x01);
    // A RAID mark has no bit of its own and borrows the read bit unless read or program is already
    // set. Merging therefore brings it back as kReadFail.
    if ((m & kRaidBad) && !(e & 0x06)) bad(0x04);
    if (!(m & kAnyCause) && (m & 0xF0)) bad(0);
    return e;
}

// Both top bits must match, so a never-written 0x00 entry, 0x40 and 0xC0 all add nothing to the
// map.
uint8_t ThirdBbtMapBits(uint8_t entry) {
    if ((entry & kThirdTopBits) != kThirdBad) return 0;
    uint8_t bits = kEarlyBad;
    if (entry & 0x01) bits |= kEraseFail;
    if (entry & 0x02) bits |= kProgramFail;
    if (entry & 0x04) bits |= kReadFail;
    return bits;
}

void SealThirdBbtSector(uint8_t* sector, uint32_t blocksPerCe, uint16_t badCount, bool sortedMark) {
    std::memcpy(sector, sortedMark ? "MVBS" : "MVBT", 4);
    qp::PutLe16(sector + kThirdBlockCountOffset, uint16_t(blocksPerCe));
    qp::PutLe16(sector + 506, 0);
    qp::PutLe16(sector + kThirdBadCountOffset, badCount);
    qp::PutLe16(sector + kThirdSumOffset, 0);
    // The sum covers bytes 0..509, including the mark and counts, so it comes last. It is kept
    // modulo 65536.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < kThirdSumOffset; ++i) sum += sector[i];
    qp::PutLe16(sector + kThirdSumOffset, uint16_t(sum));
}

std::vector<uint8_t> BuildThirdBbtTable(const WalkInput& in, uint32_t ce, uint32_t blocksPerCe, uint32_t sectors,
                                        bool sortedMark, uint32_t& unplaced) {
    std::vector<uint8_t> table(std::size_t(sectors) * kSectorSize, 0);
    std::vector<uint16_t> counters(sectors, 0);
    unplaced = 0;
    const uint32_t perDie = BlocksPerDie(in, blocksPerCe);
    const uint64_t entries = uint64_t(sectors) * kThirdEntriesPerSector;
    if (DieCounts(in, ce)) {
        for (uint32_t d = 0; d < in.diesPerCe; ++d) {
            CePosition pos;
            if (!ResolvePosition(in.layout, in.channelCount, ce, d, pos)) continue;
            for (uint32_t r = 0; r < in.layout.rowsPerDie; ++r) {
                for (uint32_t p = 0; p < in.layout.planeNum; ++p) {
                    const std::size_t index = MapIndex(in.layout, r, pos.slot, pos.column, p);
                    // A position outside the map reads as 0 and gets a good entry.
                    const uint8_t m = index < in.map.size() ? in.map[index] : 0;
                    const uint64_t w = uint64_t(d) * perDie + uint64_t(r) * in.layout.planeNum + p;
                    if (w >= entries) {
                        // Only marked blocks count as unplaced; good ones past the table are
                        // dropped silently.
                        if (m != 0) ++unplaced;
                        continue;
                    }
                    if (m != 0) ++counters[w / kThirdEntriesPerSector];
                    table[(w / kThirdEntriesPerSector) * kSectorSize + kThirdEntryOffset +
                          w % kThirdEntriesPerSector] = ThirdBbtEntry(m);
                }
            }
        }
    }
    // Sectors are sealed even when the CE does not count or a die has no position; their entries
    // then stay 0.
    for (uint32_t s = 0; s < sectors; ++s)
        SealThirdBbtSector(table.data() + std::size_t(s) * kSectorSize, blocksPerCe, counters[s], sortedMark);
    return table;
}

void MergeThirdBbtTable(std::span<uint8_t> map, const WalkInput& in, uint32_t ce, uint32_t blocksPerCe,
                        std::span<const uint8_t> table) {
    if (!DieCounts(in, ce)) return;
    for (uint32_t d = 0; d < in.diesPerCe; ++d) {
        // The index is built once per die, so each bad entry is a lookup and not another walk over
        // the die's positions.
        const DieBlockIndex index(in.layout, in.channelCount, ce, d, map.size());
        if (index.Empty()) continue;
        ForEachBadEntry(in, blocksPerCe, table, [&](uint32_t block, uint8_t bits) { index.Or(map, block, bits); });
    }
}

void MergeThirdBbtTableLiteral(std::span<uint8_t> map, const WalkInput& in, uint32_t ce, uint32_t blocksPerCe,
                               std::span<const uint8_t> table) {
    if (!DieCounts(in, ce)) return;
    for (uint32_t d = 0; d < in.diesPerCe; ++d) {
        ForEachBadEntry(in, blocksPerCe, table, [&](uint32_t block, uint8_t bits) {
            OrListedBlocksLiteral(map, in.layout, in.channelCount, ce, d, {block}, bits);
        });
    }
}

}  // namespace bbt
