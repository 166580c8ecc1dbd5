#include "badblock/BbtMapWalk.h"

#include <algorithm>

namespace bbt {

namespace {

struct Rule {
    uint8_t mask = 0;
    uint8_t exclusion = 0;
    int exact = -1;         // only this byte value
    bool noCause = false;   // only bytes without a cause bit
    bool dropC7 = false;    // drop bytes with a read, program, erase, early or RDT bit
};

Rule SelectorRule(uint8_t selector, bool listing, uint8_t start) {
    switch (selector) {
    case 1: return {0x04, 0xC0};
    case 2: return {0x02, 0xC0};
    case 3: return {0x01, 0xC0};
    case 4: return listing ? Rule{0x08, 0xC0, 0x38} : Rule{0x08, 0xC0, -1, false, true};
    case 5: return {0x40, 0x00, -1, listing};
    case 6: return {uint8_t(listing ? 0x04 : 0x44), 0xB0};
    case 7: return {uint8_t(listing ? 0x02 : 0x42), 0xB0};
    case 8: return {uint8_t(listing ? 0x01 : 0x41), 0xB0};
    case 9: return {0x04, 0x70};
    case 10: return {0x02, 0x70};
    case 11: return {0x01, 0x70};
    case 12: return listing ? Rule{0x08, 0x70, 0x88} : Rule{0x08, 0x70};
    default: return {uint8_t(start | kLaterBad), 0x00, -1, listing && selector == 0xFF};
    }
}

ByteSelection Build(const Rule& r) {
    ByteSelection::BitTest bits;
    bits.mask = r.mask;
    bits.exclusion = uint8_t(r.exclusion | (r.noCause ? kAnyCause : 0) | (r.dropC7 ? 0xC7 : 0));
    if (r.exact >= 0) {
        bits.equalMask = 0xFF;
        bits.equalValue = uint8_t(r.exact);
    }
    return ByteSelection::FromBitTest(bits);
}

// The first map index of a CE and die and whether all its rows lie inside
// the map.
bool DieBase(const WalkInput& in, const CePosition& pos, std::size_t& base) {
    const BbtLayout& l = in.layout;
    base = MapIndex(l, 0, pos.slot, pos.column, 0);
    if (l.rowsPerDie == 0 || l.planeNum == 0) return true;
    const std::size_t last = MapIndex(l, l.rowsPerDie - 1, pos.slot, pos.column, l.planeNum - 1);
    return last < in.map.size();
}

// The (CE, die) pairs that the counting walk visits, with their first map
// index.
struct CountedDie {
    uint32_t ce;
    uint32_t die;
    std::size_t base;
};

std::vector<CountedDie> CountedDies(const WalkInput& in, int ceCount, int ceFilter) {
    std::vector<CountedDie> dies;
    const uint32_t ces = uint32_t(std::clamp(ceCount, 0, kCountCes));
    const uint32_t diesPerCe = std::min<uint32_t>(in.diesPerCe, kCountDies);
    for (uint32_t i = 0; i < ces; ++i) {
        if (ceFilter != -1 && uint32_t(ceFilter) != i) continue;
        if (in.ceMap != 0 && (i >= 16 || !(in.ceMap >> i & 1))) continue;
        if (in.sparseCeNumbering != 0 && !(in.cePresentMask >> i & 1)) continue;
        for (uint32_t d = 0; d < diesPerCe; ++d) {
            CePosition pos;
            if (!ResolvePosition(in.layout, in.channelCount, i, d, pos)) break;
            std::size_t base;
            if (DieBase(in, pos, base)) dies.push_back({i, d, base});
        }
    }
    return dies;
}

// Rows outside, dies inside: the walk runs through the map front to back.
template <class Visit>
void WalkRows(const WalkInput& in, const std::vector<CountedDie>& dies, Visit visit) {
    const BbtLayout& l = in.layout;
    const std::size_t stride = l.RowStride();
    const uint8_t* row = in.map.data();
    for (uint32_t r = 0; r < l.rowsPerDie; ++r, row += stride) {
        for (std::size_t k = 0; k < dies.size(); ++k) visit(k, row + dies[k].base);
    }
}

// Counts of the taken bytes per counted die and plane. When every counted
// die lies within one row, the rows are summed position by position first
// (one plain pass over the map) and the dies pick their positions after.
// Per-position sums of one block of at most 255 rows, in byte counters.
template <class Take>
void SumRows(const uint8_t* row, std::size_t stride, uint32_t rows, uint32_t* acc, uint8_t* acc8, Take take) {
    std::fill(acc8, acc8 + stride, uint8_t(0));
    for (uint32_t r = 0; r < rows; ++r, row += stride)
        for (std::size_t j = 0; j < stride; ++j) acc8[j] = uint8_t(acc8[j] + take(row[j]));
    for (std::size_t j = 0; j < stride; ++j) acc[j] += acc8[j];
}

std::vector<long long> SumTaken(const WalkInput& in, const std::vector<CountedDie>& dies,
                                const ByteSelection& selection, uint32_t planes) {
    std::vector<long long> sums(dies.size() * planes, 0);
    const uint8_t* take = selection.Table();
    const BbtLayout& l = in.layout;
    const std::size_t stride = l.RowStride();
    bool withinRow = stride != 0 && uint64_t(l.rowsPerDie) * stride <= in.map.size();
    for (const CountedDie& d : dies) withinRow = withinRow && d.base + l.planeNum <= stride;
    if (!withinRow) {
        WalkRows(in, dies, [&](std::size_t k, const uint8_t* p) {
            for (uint32_t plane = 0; plane < planes; ++plane) sums[k * planes + plane] += take[p[plane]];
        });
        return sums;
    }
    // Every counted die lies within one row: sum the rows position by
    // position (one plain pass over the map), then let the dies pick their
    // positions.
    std::vector<uint32_t> perPosition(stride, 0);
    std::vector<uint8_t> block(stride, 0);
    const ByteSelection::BitTest bits = selection.Bits();
    const bool bitTest = selection.HasBitTest();
    const uint8_t* row = in.map.data();
    for (uint32_t r = 0; r < l.rowsPerDie; r += 255, row += 255 * stride) {
        const uint32_t rows = std::min<uint32_t>(255, l.rowsPerDie - r);
        if (bitTest) {
            SumRows(row, stride, rows, perPosition.data(), block.data(), [bits](uint8_t b) {
                return uint8_t(((b & bits.mask) != 0) & ((b & bits.exclusion) == 0) &
                               ((b & bits.equalMask) == bits.equalValue));
            });
        } else {
            SumRows(row, stride, rows, perPosition.data(), block.data(), [take](uint8_t b) { return take[b]; });
        }
    }
    for (std::size_t k = 0; k < dies.size(); ++k)
        for (uint32_t plane = 0; plane < planes; ++plane) sums[k * planes + plane] = perPosition[dies[k].base + plane];
    return sums;
}

long long SumAll(const std::vector<long long>& sums) {
    long long n = 0;
    for (long long v : sums) n += v;
    return n;
}

}  // namespace

ByteSelection ByteSelection::FromTable(const std::array<uint8_t, 256>& take) {
    ByteSelection s;
    for (int b = 0; b < 256; ++b) s.take_[b] = take[b] ? 1 : 0;
    return s;
}

ByteSelection ByteSelection::FromBitTest(const BitTest& bits) {
    ByteSelection s;
    for (int b = 0; b < 256; ++b)
        s.take_[b] = (b & bits.mask) != 0 && (b & bits.exclusion) == 0 && (b & bits.equalMask) == bits.equalValue;
    s.bits_ = bits;
    s.hasBitTest_ = true;
    return s;
}

ByteSelection ByteSelection::Counting(uint32_t mode, uint8_t selector) {
    const uint8_t start = (mode & 1) ? 0xC0 : 0x00;
    return Build((mode & 2) ? SelectorRule(selector, false, start) : Rule{start});
}

ByteSelection ByteSelection::Listing(uint32_t mode, uint8_t selector) {
    const uint8_t start = (mode & 1) ? (selector == 0xFF ? 0xC0 : 0x80) : 0x00;
    return Build((mode & 2) ? SelectorRule(selector, true, start) : Rule{start});
}

ByteSelection ByteSelection::Masked(uint8_t mask, uint8_t exclusion) { return Build({mask, exclusion}); }

void CountPerPlane(const WalkInput& in, int ceCount, const ByteSelection& selection, PlaneCounts& out) {
    for (auto& ce : out)
        for (auto& die : ce) die.fill(0);
    const std::vector<CountedDie> dies = CountedDies(in, ceCount, -1);
    const uint32_t planes = std::min<uint32_t>(in.layout.planeNum, kCountPlanes);
    const std::vector<long long> sums = SumTaken(in, dies, selection, planes);
    for (std::size_t k = 0; k < dies.size(); ++k)
        for (uint32_t plane = 0; plane < planes; ++plane)
            out[dies[k].ce][dies[k].die][plane] += int(sums[k * planes + plane]);
}

std::array<int, 4> CountTotals(const WalkInput& in, int ceCount) {
    const std::vector<CountedDie> dies = CountedDies(in, ceCount, -1);
    const uint32_t planes = in.layout.planeNum;
    // Three passes: early, RDT, later (a cause without the early and RDT bits).
    const long long early = SumAll(SumTaken(in, dies, ByteSelection::Masked(kEarlyBad, 0), planes));
    const long long rdt = SumAll(SumTaken(in, dies, ByteSelection::Masked(kRdtBad, 0), planes));
    const long long later = SumAll(SumTaken(in, dies, ByteSelection::Masked(kAnyCause, 0xC0), planes));
    const BbtLayout& l = in.layout;
    const long long all = (long long)l.rowsPerDie * l.planeNum * l.diePerRow * l.cePerRow;
    return {int(early), int(rdt), int(later), int(all - (early + rdt + later))};
}

int CountCategory(const WalkInput& in, int ceCount, int ceFilter, uint8_t mask, uint8_t exclusion) {
    const std::vector<CountedDie> dies = CountedDies(in, ceCount, ceFilter);
    return int(SumAll(SumTaken(in, dies, ByteSelection::Masked(mask, exclusion), in.layout.planeNum)));
}

namespace {

// The listing walk over one CE and die; `visit` gets the block number and
// the byte of every position in row and plane order and returns false to stop.
template <class Visit>
bool WalkDie(const WalkInput& in, uint32_t ce, uint32_t die, Visit visit) {
    CePosition pos;
    if (!ResolvePosition(in.layout, in.channelCount, ce, die, pos)) return false;
    std::size_t base;
    if (!DieBase(in, pos, base)) return true;  // positions past the map: nothing listed
    const BbtLayout& l = in.layout;
    const std::size_t stride = l.RowStride();
    for (uint32_t r = 0; r < l.rowsPerDie; ++r) {
        const uint8_t* p = in.map.data() + base + std::size_t(r) * stride;
        for (uint32_t plane = 0; plane < l.planeNum; ++plane)
            if (!visit(BlockNumber(l, pos.unit, r, plane), p[plane])) return true;
    }
    return true;
}

}  // namespace

bool CollectBlocks(const WalkInput& in, uint32_t ce, uint32_t die, const ByteSelection& selection,
                   std::vector<uint32_t>& list) {
    CePosition pos;
    if (!ResolvePosition(in.layout, in.channelCount, ce, die, pos)) return false;
    list.clear();
    return WalkDie(in, ce, die, [&](uint32_t block, uint8_t byte) {
        if (selection.Takes(byte)) list.push_back(block);
        return true;
    });
}

bool CollectBlocksForText(const WalkInput& in, uint32_t ce, uint32_t die, uint8_t category,
                          uint8_t cause, std::vector<uint32_t>& list, int& count) {
    CePosition pos;
    if (!ResolvePosition(in.layout, in.channelCount, ce, die, pos)) return false;
    list.clear();
    WalkDie(in, ce, die, [&](uint32_t block, uint8_t byte) {
        if ((byte & category) != 0 && (cause == 0 || (byte & cause) != 0)) list.push_back(block);
        return true;
    });
    count = int(list.size());
    return true;
}

uint8_t GetBlockByte(const WalkInput& in, uint32_t blockNumber, uint32_t ce, uint32_t die) {
    uint8_t found = 0;
    WalkDie(in, ce, die, [&](uint32_t block, uint8_t byte) {
        if (block != blockNumber) return true;
        found = byte;
        return false;
    });
    return found;
}

}  // namespace bbt
