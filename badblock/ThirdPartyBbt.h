#pragma once
// The 3rd-party bad-block table: per CE one byte per block, 500 blocks to a
// 512-byte sector ("MVBT"/"MVBS", entries, block count, bad count, sum). On
// the drive each table sector is followed by its complement; the device
// steps move the sectors, this file builds and reads their contents.
#include <cstdint>
#include <span>
#include <vector>

#include "badblock/BbtMapWalk.h"

namespace bbt {

inline constexpr uint32_t kThirdEntriesPerSector = 500;
inline constexpr std::size_t kThirdEntryOffset = 4;
inline constexpr std::size_t kThirdBlockCountOffset = 504;
inline constexpr std::size_t kThirdBadCountOffset = 508;
inline constexpr std::size_t kThirdSumOffset = 510;
inline constexpr uint32_t kThirdCes = 16;

inline constexpr uint8_t kThirdGood = 0x40;
inline constexpr uint8_t kThirdBad = 0x80;
inline constexpr uint8_t kThirdTopBits = 0xC0;

// Table sectors per CE: blocks per CE / 500 rounded up.
inline uint32_t ThirdBbtSectors(uint32_t blocksPerCe) {
    return (blocksPerCe + kThirdEntriesPerSector - 1) / kThirdEntriesPerSector;
}

// The CE's area selector: its map position before any die folding.
uint8_t ThirdBbtSelector(uint8_t ceIndexByte, uint32_t channelCount);

// The entry of one map byte.
uint8_t ThirdBbtEntry(uint8_t mapByte);

// The map bits of a bad entry (0x80 and the causes), 0 for any other entry.
uint8_t ThirdBbtMapBits(uint8_t entry);

// One CE's table of `sectors` sectors built from the map (the walk input
// names the map, its record and which dies count). Entries whose index lies
// past the table are not written; `unplaced` counts them.
std::vector<uint8_t> BuildThirdBbtTable(const WalkInput& in, uint32_t ce, uint32_t blocksPerCe,
                                        uint32_t sectors, bool sortedMark, uint32_t& unplaced);

// Writes the mark, block count, bad count and sum of a sector whose
// entries are in place.
void SealThirdBbtSector(uint8_t* sector, uint32_t blocksPerCe, uint16_t badCount, bool sortedMark);

// ORs every bad entry of one CE's table into the map, die by die: the entry
// of index w goes to the block RowsPerUnit x (w / blocks per die) x PlaneNum
// + (w mod blocks per die) of that die, when the die has it. `map` is bounded
// by the caller. The literal form compares every position with every block,
// one entry at a time; both give the same map.
void MergeThirdBbtTable(std::span<uint8_t> map, const WalkInput& in, uint32_t ce, uint32_t blocksPerCe,
                        std::span<const uint8_t> table);
void MergeThirdBbtTableLiteral(std::span<uint8_t> map, const WalkInput& in, uint32_t ce,
                               uint32_t blocksPerCe, std::span<const uint8_t> table);

}  // namespace bbt
