#pragma once
// Grading a drive into capacity bins from the bad-block counts of a
// block-information record, and the short bin label of the drive size. The
// device members read the settings and hand the values in here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "badblock/BlockInfoRecord.h"

namespace bbt {

inline constexpr int kBinCount = 9;
inline constexpr uint8_t kGradeNg = 254;        // examined, no bin met
inline constexpr uint8_t kGradeUnseen = 255;    // not examined

struct BinGradeInput {
    uint16_t ceMap = 0;
    uint32_t sparseCeNumbering = 0;
    uint64_t cePresentMask = 0;
    uint32_t blocksPerCe = 0;
    uint32_t diesPerCe = 0;
    uint32_t planeCount = 0;
    uint32_t offset = 0;  // MaxBBOffset
    // 4-plane/2-plane bins (percent pairs per bin), else capacity bins.
    bool planeBins = false;
    std::array<uint32_t, kBinCount> fourPlanePercent{};
    std::array<uint32_t, kBinCount> twoPlanePercent{};
    // Capacity bins: the maximum bad percent of each bin's capacity; 0 skips
    // the bin (no capacity set, or no percent for it).
    std::array<uint32_t, kBinCount> capacityPercent{};
    std::array<std::string, 16> ceLabels;  // the board's flash label per CE
};

struct BinGradeResult {
    std::string text;                  // "CE:Bin number*CE0:Bin 1[U1]*..."
    std::vector<std::string> lines;    // the detail lines, in order
    std::array<uint8_t, 64> grade{};   // main (or 4-plane) grade per CE
    std::array<uint8_t, 64> grade2{};  // 2-plane grade per CE
};

// CEs 0..15 that take part: the CE map, else the present mask (sparse) or
// the number of present CEs (dense).
std::array<bool, 16> SelectGradedCes(uint16_t ceMap, uint32_t sparseCeNumbering, uint64_t cePresentMask);

BinGradeResult GradeBins(const BlockInfoRecord& record, const BinGradeInput& in);

// "B<k>" and the third and fourth characters of `text` for the first bin
// whose capacity (GB, 0 = unset) the drive size reaches; empty when none.
std::string BinLabel(const std::array<uint32_t, kBinCount>& capacityGb, const std::string& text,
                     uint32_t sizeMB);

}  // namespace bbt
