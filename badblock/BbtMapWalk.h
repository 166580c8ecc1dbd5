#pragma once
// Counts and block lists out of the bad-block map. A walk reads the map only
// and never fails: CEs without positions are skipped, and a die whose
// positions would reach past the map is skipped too.
//
// A category selection (mode, selector) is turned once into a 256-entry
// table of the map byte values it takes, so every walk is one plain pass.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "badblock/BbtRecords.h"

namespace bbt {

class ByteSelection {
public:
    // The counting and the listing columns of the selection table. Only bits
    // 0 and 1 of the mode count.
    static ByteSelection Counting(uint32_t mode, uint8_t selector);
    static ByteSelection Listing(uint32_t mode, uint8_t selector);
    // Byte AND mask non-zero and not (exclusion non-zero and byte AND
    // exclusion non-zero).
    static ByteSelection Masked(uint8_t mask, uint8_t exclusion);
    // 1 for every byte value taken.
    static ByteSelection FromTable(const std::array<uint8_t, 256>& take);

    bool Takes(uint8_t byte) const { return take_[byte] != 0; }
    const uint8_t* Table() const { return take_.data(); }

    // The same choice as bit tests, when it has that form: byte AND mask
    // non-zero, byte AND exclusion zero, byte AND equalMask equal to
    // equalValue. Walks use it for counting without table look-ups.
    struct BitTest {
        uint8_t mask = 0, exclusion = 0, equalMask = 0, equalValue = 0;
    };
    bool HasBitTest() const { return hasBitTest_; }
    const BitTest& Bits() const { return bits_; }
    static ByteSelection FromBitTest(const BitTest& bits);

private:
    std::array<uint8_t, 256> take_{};
    BitTest bits_{};
    bool hasBitTest_ = false;
};

// What a walk reads: the map and its record, and the device values that
// decide which CEs and dies count.
struct WalkInput {
    std::span<const uint8_t> map;
    BbtLayout layout;
    uint32_t channelCount = 1;
    uint32_t diesPerCe = 1;
    uint16_t ceMap = 0;                // 0: all CEs
    uint32_t sparseCeNumbering = 0;
    uint64_t cePresentMask = 0;
};

inline constexpr int kCountCes = 64;
inline constexpr int kCountDies = 16;
inline constexpr int kCountPlanes = 4;
using PlaneCounts = std::array<std::array<std::array<int, kCountPlanes>, kCountDies>, kCountCes>;

// Clears the table, then counts the chosen bytes of CEs 0..ceCount-1 into
// [CE][die][plane] (CEs, dies and planes beyond the table are not counted).
void CountPerPlane(const WalkInput& in, int ceCount, const ByteSelection& selection, PlaneCounts& out);

// [0] early, [1] RDT, [2] later (a cause bit without the early and RDT
// bits), [3] good = every position of the map's rows less the three.
std::array<int, 4> CountTotals(const WalkInput& in, int ceCount);

// The chosen bytes of every CE (ceFilter -1) or of the one CE ceFilter.
int CountCategory(const WalkInput& in, int ceCount, int ceFilter, uint8_t mask, uint8_t exclusion);

// The block numbers of one CE and die whose bytes the selection takes, row
// by row and plane by plane. A CE without positions leaves the list as it
// was and returns false.
bool CollectBlocks(const WalkInput& in, uint32_t ce, uint32_t die, const ByteSelection& selection,
                   std::vector<uint32_t>& list);

// The blocks whose byte has a category bit and, when cause is non-zero, a
// cause bit; count is their number. A CE without positions touches neither.
bool CollectBlocksForText(const WalkInput& in, uint32_t ce, uint32_t die, uint8_t category,
                          uint8_t cause, std::vector<uint32_t>& list, int& count);

// The map byte of one block of one CE and die; 0 when the CE is absent or
// the die has no position with that block number.
uint8_t GetBlockByte(const WalkInput& in, uint32_t blockNumber, uint32_t ce, uint32_t die);

}  // namespace bbt
