/*
 * Turns one CE and die into pairs of block number and map index, and ORs bits into the map bytes
 * found that way. DiePositions does the mapping; the literal form scans its result in full, while
 * DieBlockIndex sorts it once so that each Or is a binary search. The index keeps offsets, not the
 * map, so it fits only maps of the layout it was built from.
 */
#include "badblock/BbtPositions.h"

#include <algorithm>

namespace bbt {

std::vector<BlockSpot> DiePositions(const BbtLayout& l, uint32_t channelCount, uint32_t ce, uint32_t die,
                                    std::size_t mapBytes, bool wrapColumnTerm) {
    std::vector<BlockSpot> spots;
    CePosition pos;
    if (!ResolvePosition(l, channelCount, ce, die, pos)) return spots;
    spots.reserve(std::size_t(l.rowsPerDie) * l.planeNum);
    for (uint32_t r = 0; r < l.rowsPerDie; ++r) {
        const std::size_t rowBase = (std::size_t(r) * l.diePerRow + pos.slot) * l.cePerRow * l.planeNum;
        for (uint32_t p = 0; p < l.planeNum; ++p) {
            std::size_t term = std::size_t(pos.column) * l.planeNum + p;
            // Column 100 with 4 planes gives 401 for plane 1, which wraps to 145; rowBase itself
            // is not wrapped.
            if (wrapColumnTerm) term %= 256;
            const std::size_t index = rowBase + term;
            // Skips rather than stops, because with wrapping a later plane can land on a lower
            // index again.
            if (index >= mapBytes) continue;
            spots.push_back({BlockNumber(l, pos.unit, r, p), index});
        }
    }
    return spots;
}

void OrListedBlocksLiteral(std::span<uint8_t> map, const BbtLayout& l, uint32_t channelCount, uint32_t ce,
                           uint32_t die, const std::vector<uint32_t>& blocks, uint8_t bits) {
    if (blocks.empty()) return;
    for (const BlockSpot& s : DiePositions(l, channelCount, ce, die, map.size())) {
        for (uint32_t b : blocks) {
            if (s.block == b) map[s.index] |= bits;
        }
    }
}

DieBlockIndex::DieBlockIndex(const BbtLayout& l, uint32_t channelCount, uint32_t ce, uint32_t die,
                             std::size_t mapBytes) {
    for (const BlockSpot& s : DiePositions(l, channelCount, ce, die, mapBytes)) spots_.emplace_back(s.block, s.index);
    std::sort(spots_.begin(), spots_.end());
}

void DieBlockIndex::Or(std::span<uint8_t> map, uint32_t block, uint8_t bits) const {
    // Index 0 is the smallest second value, so the search lands on the first pair of this block.
    auto it = std::lower_bound(spots_.begin(), spots_.end(), std::make_pair(block, std::size_t(0)));
    for (; it != spots_.end() && it->first == block; ++it) {
        if (it->second < map.size()) map[it->second] |= bits;
    }
}

}  // namespace bbt
