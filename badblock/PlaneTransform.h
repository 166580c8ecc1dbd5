#pragma once
// Moving a bad-block map from one parameter record's layout to another's,
// block number by block number, and the forced bad-block list.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "badblock/BbtRecords.h"

namespace bbt {

// The first position of (ce, die) in row/plane order whose block number is
// `value` (direction 1: its map index) or whose map index is `value`
// (direction 0: its block number). Positions at or past `mapBytes` do not
// count. Nothing when no position matches: map index 0 is an answer too.
std::optional<uint32_t> RemapBlock(const BbtLayout& layout, uint32_t channelCount, uint32_t ce, uint32_t die,
                                   uint32_t value, int direction, std::size_t mapBytes);

// Copies every non-zero byte of (ce, die) under the old layout to the
// position of the same block number under the new one; blocks the new
// layout does not have are dropped.
void RemapCe(std::span<const uint8_t> oldMap, const BbtLayout& oldLayout, std::span<uint8_t> newMap,
             const BbtLayout& newLayout, uint32_t channelCount, uint32_t ce, uint32_t die);

// Every die of CEs 0..15 that the old record has.
void RemapPlanes(const BbtLayout& oldLayout, const BbtLayout& newLayout, std::span<const uint8_t> oldMap,
                 std::span<uint8_t> newMap, uint32_t channelCount, uint32_t diesPerCe);

// The per-CE block numbers of a forced bad-block list: words split at
// blanks and commas, each hexadecimal with an optional 0x.
std::vector<uint32_t> ParseForceList(std::string_view text);

// The one-character plane digit at `position` (0-based) of a text, read as a
// decimal number (0 when it is not a digit); empty when the text is shorter.
std::string PlaneDigit(std::string_view text, std::size_t position);

}  // namespace bbt
