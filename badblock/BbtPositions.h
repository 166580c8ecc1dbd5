#pragma once
// The positions of one CE and die in the bad-block map, with their per-CE
// block numbers, and a lookup from block number to positions. The text-file
// loader, the 3rd-party table merge and the plane transform all find map
// bytes by block number through these.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "badblock/BbtRecords.h"

namespace bbt {

struct BlockSpot {
    uint32_t block = 0;      // per-CE block number
    std::size_t index = 0;   // map index
};

// Row by row, plane by plane. Positions at or past `mapBytes` are left out.
// With `wrapColumnTerm` the term (column x PlaneNum + plane) of the index is
// taken modulo 256, as the plane transform computes it. Empty when the CE
// has no positions.
std::vector<BlockSpot> DiePositions(const BbtLayout& layout, uint32_t channelCount, uint32_t ce,
                                    uint32_t die, std::size_t mapBytes, bool wrapColumnTerm = false);

// ORs `bits` into the bytes of every position of (ce, die) whose block
// number is in `blocks`: every position against every number.
void OrListedBlocksLiteral(std::span<uint8_t> map, const BbtLayout& layout, uint32_t channelCount,
                           uint32_t ce, uint32_t die, const std::vector<uint32_t>& blocks, uint8_t bits);

// Block number -> positions of one CE and die, built once and asked many
// times; ORing through it gives the same map as the literal form.
class DieBlockIndex {
public:
    DieBlockIndex(const BbtLayout& layout, uint32_t channelCount, uint32_t ce, uint32_t die,
                  std::size_t mapBytes);
    void Or(std::span<uint8_t> map, uint32_t block, uint8_t bits) const;
    bool Empty() const { return spots_.empty(); }

private:
    std::vector<std::pair<uint32_t, std::size_t>> spots_;  // sorted by block
};

}  // namespace bbt
