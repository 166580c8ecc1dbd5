// The 3rd-party bad-block table on the drive (vendor 21h/47h reads, 31h/48h
// writes): one CE's area at a time, each table sector stored with its
// complement (badblock/ThirdPartyBbt.h).
#include <cstring>
#include <new>

#include "badblock/BbtMapWalk.h"
#include "badblock/BbtRecords.h"
#include "badblock/ThirdPartyBbt.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "transport/SsdCommand.h"

namespace {

// Carries bad blocks between the in-memory map and the drive's tables. Both directions go CE by
// CE, pass over those that are masked out or absent from the layout, and derive a selector from
// the layout index of the rest. Reading keeps each table in m_ThirdBbtImage and merges it into the
// caller's map; writing builds each table from m_BbtMap and sends it. GetSystemInfo must succeed
// first in both, and the first failed command ends the run.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint32_t kReadCommandSectors = 128;  // drive sectors per read
constexpr uint32_t kWriteCommandSectors = 8;   // four table sectors and their complements
// Holds one full read, 128 sectors of 512 bytes. m_PageBuffer2 must be at least this large, as the
// whole area is cleared before each read.
constexpr std::size_t kReadAreaBytes = 64 * 1024;

bbt::WalkInput ThirdBbtInput(const CSsdDevice& d, std::span<const uint8_t> map, const uint8_t* parameter64) {
    bbt::WalkInput in;
    in.map = map;
    in.layout = bbt::DecodeLayout(parameter64);
    in.channelCount = d.m_ChannelCount;
    in.diesPerCe = d.m_DiePerFlash;
    in.ceMap = d.m_CEMap;
    in.sparseCeNumbering = d.m_SparseCeNumbering;
    in.cePresentMask = d.m_CePresentMask;
    return in;
}

// A zero m_CEMap filters nothing. Otherwise a clear bit skips the CE: with 0x5, CE 1 is skipped
// while 0 and 2 go on to the layout test. Callers run this before they turn ceIndexMap[ce] into a
// selector.
bool CeSkipped(const CSsdDevice& d, const bbt::BbtLayout& layout, uint32_t ce) {
    if (d.m_CEMap != 0 && !(d.m_CEMap & (1u << ce))) return true;
    return layout.ceIndexMap[ce] == bbt::kAbsentCe;
}

}  // namespace

// For 100 table sectors this reads 128 drive sectors at offset 0, then 72 at offset 128, and the
// second batch lands from table sector 64 on. The table is zeroed first, so after a failure it
// holds the batches already copied and zeros beyond them.
bool CSsdDevice::Read3rdBbtRaw(uint8_t* table, uint32_t sectors, uint8_t selector) {
    std::memset(table, 0, std::size_t(sectors) * bbt::kSectorSize);
    if (!RequirePageBuffer(m_PageBuffer2, "F_x50")) return false;
    uint8_t* area = m_PageBuffer2.Data();
    const uint32_t driveSectors = 2 * sectors;
    for (uint32_t k = 0; k * kReadCommandSectors < driveSectors; ++k) {
        const uint32_t count = std::min(kReadCommandSectors, driveSectors - k * kReadCommandSectors);
        if (!SetApKey(false, kApKeyPauseMs)) {
            ApplyStepLetter('J');
            WriteErrorReport();
            return false;
        }
        std::memset(area, 0, kReadAreaBytes);
        if (!m_pCommand->Read3rdBbt(area, uint8_t(count), selector, uint16_t(k * kReadCommandSectors))) {
            m_ErrorCode = "F_x50";
            m_ErrorMessage = "Issue Read 3rd BBT Command Failed !!!";
            AddReportLine(m_ErrorMessage, 1);
            if (count == kReadCommandSectors) WriteErrorReport();
            return false;
        }
        // Even drive sectors hold the table; the odd ones its complement.
        for (uint32_t j = 0; 2 * j < count; ++j) {
            std::memcpy(table + std::size_t(k * kReadCommandSectors / 2 + j) * bbt::kSectorSize,
                        area + std::size_t(2 * j) * bbt::kSectorSize, bbt::kSectorSize);
        }
    }
    return true;
}

// With 33 table sectors there are 66 drive sectors: eight commands of 8, then one of 2 that holds
// table sector 32 and its complement. A failure part way does not undo the commands already sent.
bool CSsdDevice::Write3rdBbtRaw(const uint8_t* table, uint32_t sectors, uint8_t selector) {
    uint8_t work[kWriteCommandSectors * bbt::kSectorSize];
    const uint32_t driveSectors = 2 * sectors;
    for (uint32_t k = 0; k * kWriteCommandSectors < driveSectors; ++k) {
        const uint32_t count = std::min(kWriteCommandSectors, driveSectors - k * kWriteCommandSectors);
        std::memset(work, 0, sizeof work);
        for (uint32_t t = 4 * k; t < sectors && t < 4 * k + 4; ++t) {
            uint8_t* plain = work + std::size_t(2 * (t - 4 * k)) * bbt::kSectorSize;
            std::memcpy(plain, table + std::size_t(t) * bbt::kSectorSize, bbt::kSectorSize);
            // Subtracting from 0xFF flips every bit: 0x80 is paired with 0x7F.
            for (std::size_t i = 0; i < bbt::kSectorSize; ++i) plain[bbt::kSectorSize + i] = uint8_t(0xFF - plain[i]);
        }
        if (!SetApKey(true, kApKeyPauseMs)) {
            ApplyStepLetter('T');
            WriteErrorReport();
            return false;
        }
        // The offset here counts bytes, one full work buffer per command, whereas the read passes
        // drive sectors.
        if (!m_pCommand->Write3rdBbt(work, uint8_t(count), selector, k * uint32_t(sizeof work))) {
            m_ErrorCode = "F_T32";
            m_ErrorMessage = "Issue Write 3rd party BBT Command Failed !!!";
            WriteErrorReport();
            return false;
        }
    }
    return true;
}

// imageBytes is set only on success. If a later CE fails, the image and the map keep what the
// earlier ones delivered.
bool CSsdDevice::Read3rdBbtTable(std::span<uint8_t> map, const uint8_t* parameter64, const void* /*unused*/,
                                 uint32_t& imageBytes) {
    if (!GetSystemInfo()) {
        ApplyStepLetter('T');
        WriteErrorReport();
        return false;
    }
    const uint32_t sectors = bbt::ThirdBbtSectors(m_BlocksPerCE);
    const std::size_t ceBytes = std::size_t(sectors) * bbt::kSectorSize;
    // The old image is freed before the new one is allocated, and its size is zeroed too, so a
    // failed allocation leaves no size without a buffer.
    m_ThirdBbtImage.reset();
    m_ThirdBbtImageSize = 0;
    m_ThirdBbtImage.reset(new (std::nothrow) uint8_t[bbt::kThirdCes * ceBytes]);
    if (!m_ThirdBbtImage && ceBytes != 0) return Fail("F_x50", "Cannot allocate page memory !");
    m_ThirdBbtImageSize = bbt::kThirdCes * ceBytes;
    // Slots are placed by CE number, so a skipped CE leaves its slot at 0xFF.
    std::memset(m_ThirdBbtImage.get(), 0xFF, m_ThirdBbtImageSize);

    const bbt::WalkInput in = ThirdBbtInput(*this, map, parameter64);
    // The merge sets only bytes the record lays out.
    if (map.size() > in.layout.MapBytes()) map = map.first(in.layout.MapBytes());
    std::vector<uint8_t> table(ceBytes);
    for (uint32_t i = 0; i < bbt::kThirdCes; ++i) {
        if (CeSkipped(*this, in.layout, i)) continue;
        if (!Read3rdBbtRaw(table.data(), sectors, bbt::ThirdBbtSelector(in.layout.ceIndexMap[i], m_ChannelCount))) {
            m_ErrorMessage = "Read 3rd BBT Failed !!!";
            AddReportLine(m_ErrorMessage, 1);
            return false;
        }
        std::memcpy(m_ThirdBbtImage.get() + i * ceBytes, table.data(), ceBytes);
        bbt::MergeThirdBbtTable(map, in, i, m_BlocksPerCE, table);
    }
    imageBytes = uint32_t(m_ThirdBbtImageSize);
    return true;
}

// There is no rollback: if CE 3 fails, the tables of the CEs handled before it have already been
// sent.
bool CSsdDevice::Write3rdBbtTable(const uint8_t* parameter64) {
    if (!GetSystemInfo()) {
        ApplyStepLetter('T');
        WriteErrorReport();
        return false;
    }
    const uint32_t sectors = bbt::ThirdBbtSectors(m_BlocksPerCE);
    const bool sortedMark = qp::IniReadInt("Other", "SortBB_Mark", 0, ParamIniPath.Get()) != 0;
    std::span<const uint8_t> map;
    if (m_BbtMap) map = std::span<const uint8_t>(m_BbtMap.get(), m_BbtMapSize);
    const bbt::WalkInput in = ThirdBbtInput(*this, map, parameter64);
    for (uint32_t i = 0; i < bbt::kThirdCes; ++i) {
        if (CeSkipped(*this, in.layout, i)) continue;
        uint32_t unplaced = 0;
        const std::vector<uint8_t> table = bbt::BuildThirdBbtTable(in, i, m_BlocksPerCE, sectors, sortedMark, unplaced);
        // The map holds blocks past the table's entries: they are left out
        // rather than written beyond the table.
        if (unplaced != 0)
            AddReportLine(qp::Format("CE %u: %u bad blocks beyond the 3rd BBT entries not written", i, unplaced), 1);
        if (!Write3rdBbtRaw(table.data(), sectors, bbt::ThirdBbtSelector(in.layout.ceIndexMap[i], m_ChannelCount))) {
            m_ErrorMessage = "Write 3rd BBT Failed !!!";
            AddReportLine(m_ErrorMessage, 1);
            WriteErrorReport();
            return false;
        }
    }
    return true;
}
