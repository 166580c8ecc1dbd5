// Counts out of the bad-block map per CE, die and plane (badblock/BbtMapWalk.h).
#include "badblock/BbtMapWalk.h"
#include "device/SsdDevice.h"

namespace {

// The input borrows m_BbtMap and does not copy it, so it must not outlive the map. Without a map,
// in.map keeps its default. Unlike ListingInput, this also sets diesPerCe, as the counting calls
// name no die.
bbt::WalkInput CountingInput(const CSsdDevice& d, const uint8_t* parameter64) {
    bbt::WalkInput in;
    if (d.m_BbtMap) in.map = std::span<const uint8_t>(d.m_BbtMap.get(), d.m_BbtMapSize);
    in.layout = bbt::DecodeLayout(parameter64);
    in.channelCount = d.m_ChannelCount;
    in.diesPerCe = d.m_DiePerFlash;
    in.ceMap = d.m_CEMap;
    in.sparseCeNumbering = d.m_SparseCeNumbering;
    in.cePresentMask = d.m_CePresentMask;
    return in;
}

}  // namespace

void CSsdDevice::CountBbtPerPlane(int32_t counts[64][16][4], int32_t ceCount, const uint8_t* parameter64,
                                  uint32_t mode, uint8_t selector) {
    bbt::PlaneCounts table;
    bbt::CountPerPlane(CountingInput(*this, parameter64), ceCount, bbt::ByteSelection::Counting(mode, selector),
                       table);
    // Copies the full table whatever ceCount is, so the caller's array needs all its rows and
    // loses its earlier contents.
    for (int ce = 0; ce < bbt::kCountCes; ++ce)
        for (int die = 0; die < bbt::kCountDies; ++die)
            for (int plane = 0; plane < bbt::kCountPlanes; ++plane) counts[ce][die][plane] = table[ce][die][plane];
}

// The four totals are overwritten, not added to, so results of several calls must be summed by the
// caller.
void CSsdDevice::CountBbtTotals(int32_t totals[4], int32_t ceCount, const uint8_t* parameter64) {
    const std::array<int, 4> t = bbt::CountTotals(CountingInput(*this, parameter64), ceCount);
    for (int i = 0; i < 4; ++i) totals[i] = t[i];
}

// Returns the count directly; the filter, mask and exclusion reach the walk unchanged.
int32_t CSsdDevice::CountBbtCategory(int32_t ceCount, int32_t ceFilter, const uint8_t* parameter64, uint8_t mask,
                                     uint8_t exclusion) {
    return bbt::CountCategory(CountingInput(*this, parameter64), ceCount, ceFilter, mask, exclusion);
}
