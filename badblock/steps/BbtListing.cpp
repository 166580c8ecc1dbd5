// Block lists out of the bad-block map of one CE and die (badblock/BbtMapWalk.h).
#include "badblock/BbtMapWalk.h"
#include "device/SsdDevice.h"

namespace {

// The map as the walks read it: only the bytes m_BbtMap holds.
bbt::WalkInput ListingInput(const CSsdDevice& d, const uint8_t* parameter64) {
    bbt::WalkInput in;
    if (d.m_BbtMap) in.map = std::span<const uint8_t>(d.m_BbtMap.get(), d.m_BbtMapSize);
    in.layout = bbt::DecodeLayout(parameter64);
    // diesPerCe stays at its default here: the listing calls pass the one die they want as an
    // argument.
    in.channelCount = d.m_ChannelCount;
    in.ceMap = d.m_CEMap;
    in.sparseCeNumbering = d.m_SparseCeNumbering;
    in.cePresentMask = d.m_CePresentMask;
    return in;
}

}  // namespace

void CSsdDevice::CollectBbtBlocks(std::vector<uint32_t>& list, int32_t ce, int32_t die, const uint8_t* parameter64,
                                  uint32_t mode, uint8_t selector) {
    // Tested before the casts, since -1 would turn into CE or die 4294967295. The list is then
    // left as it was.
    if (ce < 0 || die < 0) return;
    bbt::CollectBlocks(ListingInput(*this, parameter64), uint32_t(ce), uint32_t(die),
                       bbt::ByteSelection::Listing(mode, selector), list);
}

void CSsdDevice::CollectBbtBlocksForText(std::vector<uint32_t>& list, int32_t& count, int32_t ce, int32_t die,
                                         const uint8_t* parameter64, uint8_t category, uint8_t cause) {
    if (ce < 0 || die < 0) return;
    // The result goes through n so that count changes only when the walk reports success.
    // Otherwise the caller's old value stays, so it must be set before the call.
    int n = 0;
    if (bbt::CollectBlocksForText(ListingInput(*this, parameter64), uint32_t(ce), uint32_t(die), category, cause,
                                  list, n))
        count = n;
}

// A negative CE or die gives 0, which is also what an unmarked block's map byte holds; the caller
// cannot tell the two apart.
uint8_t CSsdDevice::GetBbtBlockByte(uint32_t block, int32_t ce, int32_t die, const uint8_t* parameter64) {
    if (ce < 0 || die < 0) return 0;
    return bbt::GetBlockByte(ListingInput(*this, parameter64), block, uint32_t(ce), uint32_t(die));
}
