// The plane transform of the bad-block table and the forced bad blocks of
// the MP settings (badblock/PlaneTransform.h).
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

#include "badblock/BbtRecords.h"
#include "badblock/PlaneTransform.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

// Rewrites the bad-block table for a changed plane count and marks forced bad blocks from the
// settings. RefreshSystemInfoAndCopyBbt must run first for a transform: it keeps the old map and
// record that TransformBbtPlanes later uses as its source. The new map is built in memory, sent
// through WriteBbt, and only then put into m_BbtMap. Forced blocks are marked directly in m_BbtMap
// and written afterwards, so that map must already be loaded.
constexpr std::size_t kMpInfoPlaneDigit = 52;

}  // namespace

// System information is fetched first because reading the table relies on the drive's geometry.
bool CSsdDevice::RefreshSystemInfoAndCopyBbt() {
    if (!GetSystemInfo()) return false;
    uint8_t param[bbt::kRecordSize] = {};
    uint16_t checksum = 0;
    if (!ReadBbt(param, &checksum)) return false;
    const std::size_t bytes = bbt::DecodeLayout(param).MapBytes();
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
    if (!copy && bytes != 0) return Fail("F_x50", "Cannot allocate page memory !");
    std::memset(copy.get(), 0, bytes);
    if (m_BbtMap) std::memcpy(copy.get(), m_BbtMap.get(), std::min(bytes, m_BbtMapSize));
    // The saved members change only after all the steps that can fail, so a failure leaves an
    // earlier copy and its record matching each other.
    std::memcpy(m_SavedBbtParam, param, sizeof param);
    m_BbtMapCopy = std::move(copy);
    m_BbtMapCopySize = bytes;
    m_BbtCopyValid = 1;
    return true;
}

// A block without a position gives kNoBbtPosition, while a negative CE or die gives 0. Callers
// should rule out negative numbers beforehand, as 0 can be read as a value.
uint32_t CSsdDevice::RemapBbtBlock(uint32_t value, const uint8_t* parameter64, int32_t ce, int32_t die,
                                   int32_t direction) {
    if (ce < 0 || die < 0) return 0;
    const bbt::BbtLayout layout = bbt::DecodeLayout(parameter64);
    return bbt::RemapBlock(layout, m_ChannelCount, uint32_t(ce), uint32_t(die), value, direction, layout.MapBytes())
        .value_or(kNoBbtPosition);
}

// False means that there is nothing to transform: a digit is missing, the old one is outside 1 to
// 4, or both are the same. No message is set in these cases.
bool CSsdDevice::GetPlaneTransform(const std::string& version, const std::string& binType, uint8_t* mpInfo64,
                                   const uint8_t* /*newParameter64*/) {
    const std::string fromText = bbt::PlaneDigit(version, 2);
    const std::string toText = bbt::PlaneDigit(binType, 3);
    if (fromText.empty() || toText.empty()) return false;
    const int from = std::atoi(fromText.c_str());
    const int to = std::atoi(toText.c_str());
    if (from < 1 || from > 4) return false;
    if (fromText == toText) return false;
    // The digit is stored as a character, so 4 goes in as 0x34. This byte lies within the four
    // version bytes, starting at 50, that the bad-block summary prints.
    mpInfo64[kMpInfoPlaneDigit] = uint8_t(toText[0]);
    m_ErrorMessage = qp::Format("Plane Transform %d to %d", from, to);
    AddReportLine(m_ErrorMessage, 1);
    return true;
}

bool CSsdDevice::RemapBbtPlanes(const uint8_t* oldParameter64, const uint8_t* newParameter64,
                                std::span<const uint8_t> oldMap, std::span<uint8_t> newMap) {
    m_ErrorMessage.clear();
    bbt::RemapPlanes(bbt::DecodeLayout(oldParameter64), bbt::DecodeLayout(newParameter64), oldMap, newMap,
                     m_ChannelCount, m_DiePerFlash);
    return true;
}

// True with *transformed false means no change was needed; false means that the write or the
// memory failed. Callers that must know whether the table changed have to pass the pointer.
bool CSsdDevice::TransformBbtPlanes(const std::string& version, const std::string& binType, uint8_t* mpInfo64,
                                    const uint8_t* parameter64, bool* transformed) {
    if (transformed) *transformed = false;
    uint8_t newParam[bbt::kRecordSize];
    std::memcpy(newParam, parameter64, sizeof newParam);
    if (!GetPlaneTransform(version, binType, mpInfo64, newParam)) return true;
    const std::size_t bytes = bbt::DecodeLayout(newParam).MapBytes();
    std::vector<uint8_t> newMap(bytes, 0);
    // Without a saved copy the old map is passed as an empty span.
    std::span<const uint8_t> kept;
    if (m_BbtCopyValid && m_BbtMapCopy) kept = std::span<const uint8_t>(m_BbtMapCopy.get(), m_BbtMapCopySize);
    // The saved record describes the old layout and newParam the new one; mixing them would place
    // blocks by the wrong plane count.
    RemapBbtPlanes(m_SavedBbtParam, newParam, kept, newMap);
    uint16_t checksum = 0;
    // A table that did not reach the drive is no transform: the caller fails.
    if (!WriteBbt(newMap.data(), mpInfo64, newParam, &checksum, 0)) return false;
    // The drive already holds the new table here. The buffer is replaced only when its size
    // differs, then filled so that memory matches the drive.
    if (!m_BbtMap || m_BbtMapSize != bytes) {
        m_BbtMap.reset(new (std::nothrow) uint8_t[bytes]);
        m_BbtMapSize = m_BbtMap ? bytes : 0;
        if (!m_BbtMap && bytes != 0) return Fail("F_T32", "Cannot allocate page memory !");
    }
    std::memcpy(m_BbtMap.get(), newMap.data(), bytes);
    if (transformed) *transformed = true;
    m_ErrorMessage = "Plane Transformed OK!";
    AddReportLine(m_ErrorMessage, 1);
    return true;
}

// False also covers an empty setting and a missing map, so it does not by itself mean an error.
bool CSsdDevice::ApplyMpForceBadBlocks(uint8_t* mpInfo64, const uint8_t* parameter64, uint8_t mark) {
    const std::vector<uint32_t> blocks =
        bbt::ParseForceList(qp::IniReadString("Options", "MP_ForceBB", "", 260, ParamFdbIniPath.Get()));
    if (blocks.empty() || !m_BbtMap) return false;
    const bbt::BbtLayout layout = bbt::DecodeLayout(parameter64);
    // Positions are limited by both the layout and the bytes held, so a mark cannot land outside
    // m_BbtMap.
    const std::size_t mapBytes = std::min(layout.MapBytes(), m_BbtMapSize);
    uint32_t marked = 0;
    for (uint32_t block : blocks) {
        for (uint32_t ce = 0; ce < 16; ++ce) {
            if (layout.ceIndexMap[ce] == bbt::kAbsentCe) continue;
            bool found = false;
            // The dies are tried in order and the first that has a position for the block takes
            // the mark, giving one mark per block and CE.
            for (uint32_t die = 0; die < m_DiePerFlash && !found; ++die) {
                if (auto index = bbt::RemapBlock(layout, m_ChannelCount, ce, die, block, 1, mapBytes)) {
                    m_BbtMap[*index] = mark;
                    ++marked;
                    found = true;
                }
            }
            // A block that fits no die of a present CE ends the run before the drive is written;
            // marks made so far stay in m_BbtMap.
            if (!found) return false;
        }
    }
    // Two blocks on 4 CEs must give 8 marks. A different total means that the CEs in the record do
    // not agree with m_CENumber, and nothing is written.
    if (marked != blocks.size() * m_CENumber) return false;
    // The null checksum means that no sum is computed or handed to PrepareMpInfo for the record.
    if (!WriteBbt(m_BbtMap.get(), mpInfo64, parameter64, nullptr, 0)) return false;
    m_ErrorMessage = "MP ForceBB!";
    AddReportLine(m_ErrorMessage, 1);
    return true;
}
