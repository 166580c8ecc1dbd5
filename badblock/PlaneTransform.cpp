/*
 * Carries the marks of a bad-block map over to another layout by way of block numbers, and parses
 * block lists. RemapPlanes walks the CEs and dies and calls RemapCe for each, which lists the
 * die's positions under both layouts and matches them by block number.
 */
#include "badblock/PlaneTransform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "badblock/BbtPositions.h"
#include "platform/Text.h"

namespace bbt {

// A plain scan in position order, so the first match wins; a direction other than 0 or 1 finds
// nothing.
std::optional<uint32_t> RemapBlock(const BbtLayout& layout, uint32_t channelCount, uint32_t ce, uint32_t die,
                                   uint32_t value, int direction, std::size_t mapBytes) {
    for (const BlockSpot& s : DiePositions(layout, channelCount, ce, die, mapBytes, true)) {
        if (direction == 1 && s.block == value) return uint32_t(s.index);
        if (direction == 0 && s.index == value) return s.block;
    }
    return std::nullopt;
}

void RemapCe(std::span<const uint8_t> oldMap, const BbtLayout& oldLayout, std::span<uint8_t> newMap,
             const BbtLayout& newLayout, uint32_t channelCount, uint32_t ce, uint32_t die) {
    // Block number -> the first new position that carries it.
    std::vector<BlockSpot> target = DiePositions(newLayout, channelCount, ce, die, newMap.size(), true);
    // The sort has to be stable: among equal block numbers the earliest position stays in front,
    // and that is the one lower_bound finds.
    std::stable_sort(target.begin(), target.end(), [](const BlockSpot& a, const BlockSpot& b) { return a.block < b.block; });
    for (const BlockSpot& s : DiePositions(oldLayout, channelCount, ce, die, oldMap.size(), true)) {
        const uint8_t byte = oldMap[s.index];
        // Zero bytes are skipped rather than copied, so whatever the new map already holds stays.
        // If two old positions carry the same block, the later non-zero byte wins.
        if (byte == 0) continue;
        auto it = std::lower_bound(target.begin(), target.end(), s.block,
                                   [](const BlockSpot& a, uint32_t block) { return a.block < block; });
        if (it != target.end() && it->block == s.block) newMap[it->index] = byte;
    }
}

void RemapPlanes(const BbtLayout& oldLayout, const BbtLayout& newLayout, std::span<const uint8_t> oldMap,
                 std::span<uint8_t> newMap, uint32_t channelCount, uint32_t diesPerCe) {
    for (uint32_t ce = 0; ce < 16; ++ce) {
        if (oldLayout.ceIndexMap[ce] == kAbsentCe) continue;
        for (uint32_t die = 0; die < diesPerCe; ++die)
            RemapCe(oldMap, oldLayout, newMap, newLayout, channelCount, ce, die);
    }
}

std::vector<uint32_t> ParseForceList(std::string_view text) {
    std::vector<uint32_t> list;
    const std::string trimmed = qp::Trim(text);
    std::size_t i = 0;
    while (i < trimmed.size()) {
        const std::size_t start = trimmed.find_first_not_of(" ,", i);
        if (start == std::string::npos) break;
        std::size_t end = trimmed.find_first_of(" ,", start);
        if (end == std::string::npos) end = trimmed.size();
        // Base 16 accepts the word with or without 0x: "0x1A, 2b" gives 26 and 43. A word with no
        // leading hex digits gives 0.
        list.push_back(uint32_t(std::strtoul(trimmed.substr(start, end - start).c_str(), nullptr, 16)));
        i = end;
    }
    return list;
}

std::string PlaneDigit(std::string_view text, std::size_t position) {
    if (text.size() <= position) return {};
    return std::string(1, text[position]);
}

}  // namespace bbt
