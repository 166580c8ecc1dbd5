// The bad-block table on the drive: its records and map (vendor 21h/7Fh
// reads, 31h/81h writes).
#include <cstring>
#include <new>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

// Moves the bad-block table between the drive and memory in sector chunks through m_PageBuffer2,
// unlocking with SetApKey before each command. A read first fetches the small record that
// describes the map, checks its layout, then fills m_BbtMap. A write sends the map first and the
// 64-byte burn-in record last. The layout check and the checksum length depend on the channel, CE,
// plane and block counts held by the device object, so these must be set beforehand.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kRecordReadBytes = 16384;  // cleared before a record read
constexpr uint8_t kSelectorParameter = 1;
constexpr const char* kReadBbtFailed = "Issue Read BBT Command Failed !!!";
constexpr const char* kWriteBbtFailed = "Issue Write BBT Command Failed !!!";
constexpr const char* kTableCheckCode = "F_T34";

}  // namespace

// False covers two cases: a failed read, which leaves a message or an error report, and a record
// without its mark, which is silent. In the second case parameter64 has already been overwritten.
bool CSsdDevice::FindBbtParameter(uint8_t* parameter64) {
    if (!m_PageBuffer2) {  // a read failure: the code stays as it was
        m_ErrorMessage = "Cannot allocate page memory !";
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    uint8_t* area = m_PageBuffer2.Data();
    // The page buffer is shared with the map reads and writes. Clearing it keeps old contents from
    // being taken for a record with a valid mark.
    std::memset(area, 0, kRecordReadBytes);
    // The record read passes false to SetApKey and reports letter 'J'; the map read and the writes
    // pass true and report 'T', so the letter tells which unlock failed.
    if (!SetApKey(false, kApKeyPauseMs)) {
        ApplyStepLetter('J');
        WriteErrorReport();
        return false;
    }
    if (!m_pCommand->ReadBbt(area, 1, kSelectorParameter, 0)) {
        m_ErrorMessage = kReadBbtFailed;
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    std::memcpy(parameter64, area, bbt::kRecordSize);
    // A record without its mark is the caller's to judge: no message here.
    if (!bbt::HasParameterMark(parameter64)) return false;
    AddReportLine("Find BBT parameter", 1);
    return true;
}

// ReadBbt checks a layout against m_ChannelCount, so this has to run before the table is read.
void CSsdDevice::DecodeBbtSystemInfo(const uint8_t* systemInfo512) {
    m_ChannelCount = systemInfo512[2];
    m_CePresentMask = qp::GetLe64(systemInfo512 + 328);
    m_SparseCeNumbering = systemInfo512[362];
}

// The map holds one byte per block, so this is also a block count: 1000 blocks per plane, 8 CEs
// and 4 planes give 32000. Widening the first factor makes the whole product 64-bit.
uint64_t CSsdDevice::BbtChecksumBytes() const {
    return uint64_t(m_BlocksPerPlane) * uint32_t(m_CENumber) * m_PlaneNumber;
}

// The old map is dropped before anything can fail, so after a false return m_BbtMap is null and
// its size 0. Callers must not keep pointers into it across this call. The checksum is computed
// only when asked for.
bool CSsdDevice::ReadBbt(uint8_t* parameter64, uint16_t* checksum) {
    m_BbtMap.reset();
    m_BbtMapSize = 0;
    if (!FindBbtParameter(parameter64)) return false;
    const bbt::BbtLayout layout = bbt::DecodeLayout(parameter64);
    const std::string cause = bbt::CheckLayout(layout, m_ChannelCount, BbtChecksumBytes());
    // Clears the map and its size together and sets the message, but not m_ErrorCode, which
    // callers may want to keep.
    auto readFailure = [&](const std::string& message) {
        m_BbtMap.reset();
        m_BbtMapSize = 0;
        m_ErrorMessage = message;
        AddReportLine(m_ErrorMessage, 1);
        return false;
    };
    if (!cause.empty()) {
        // A garbled record is the table check's failure, whoever asked: the
        // callers that keep the code as found would otherwise show a stale one.
        m_ErrorCode = kTableCheckCode;
        return readFailure(std::string(kReadBbtFailed) + " " + cause);
    }
    if (!m_PageBuffer2) return readFailure("Cannot allocate page memory !");
    const std::size_t bytes = layout.MapBytes();
    m_BbtMap.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_BbtMap) return readFailure(qp::Format("%s Cannot allocate %zu bytes for the BBT map", kReadBbtFailed, bytes));
    m_BbtMapSize = bytes;
    std::memset(m_BbtMap.get(), 0xFF, bytes);
    uint8_t* area = m_PageBuffer2.Data();
    const uint32_t full = layout.mapSectors / bbt::kReadChunkSectors;
    const uint32_t rest = layout.mapSectors % bbt::kReadChunkSectors;
    // A remainder adds one short chunk. If chunks were 128 sectors, a map of 300 would give full 2
    // and rest 44, and k equal to 2 is the last. Without a remainder k does not reach full, so
    // last stays false.
    for (uint32_t k = 0; k < full + (rest ? 1 : 0); ++k) {
        const bool last = k == full;
        const uint32_t count = last ? rest : bbt::kReadChunkSectors;
        if (!SetApKey(true, kApKeyPauseMs)) {
            ApplyStepLetter('T');
            WriteErrorReport();
            m_BbtMap.reset();
            m_BbtMapSize = 0;
            return false;
        }
        std::memset(area, last ? 0xFF : 0x00, bbt::kReadChunkBytes);
        // Selector 0 asks for the map, where the record read used 1. The read offset counts
        // sectors, unlike the byte offset WriteBbt sends.
        if (!m_pCommand->ReadBbt(area, uint8_t(count), 0, uint16_t(k * bbt::kReadChunkSectors)))
            return readFailure(kReadBbtFailed);
        // Only the sectors asked for are copied, because the map buffer has no room for the unused
        // tail of a short last chunk.
        std::memcpy(m_BbtMap.get() + std::size_t(k) * bbt::kReadChunkBytes, area, std::size_t(count) * bbt::kSectorSize);
    }
    if (checksum) {
        *checksum = bbt::MapChecksum(m_BbtMap.get(), std::size_t(BbtChecksumBytes()));
        AddReportLine(qp::Format("Read BBT checksum:%x", *checksum), 1);
    }
    return true;
}

// With a record the size comes from its layout. Without one, one byte per block is rounded up to
// whole flash pages: 40000 bytes with 16384-byte pages give 49152.
uint32_t CSsdDevice::GetBbtPageSize(const uint8_t* parameter64) {
    if (parameter64) return uint32_t(bbt::DecodeLayout(parameter64).MapBytes());
    const uint32_t page = bbt::FlashPageBytes(m_Page16K, m_Page8K, m_Page4K);
    const uint64_t bytes = BbtChecksumBytes();
    return uint32_t((bytes + page - 1) / page * page);
}

// All the size checks come before the first unlock, so a refusal there leaves the drive untouched;
// a later failure can leave a partly written map. Passing checksum both returns the sum and hands
// it to PrepareMpInfo for the record.
bool CSsdDevice::WriteBbt(const uint8_t* map, uint8_t* mpInfo64, const uint8_t* parameter64, uint16_t* checksum,
                          uint8_t mode) {
    const bbt::BbtLayout layout = bbt::DecodeLayout(parameter64);
    const bbt::WritePlan plan =
        bbt::PlanWrite(layout.mapSectors, bbt::FlashPageBytes(m_Page16K, m_Page8K, m_Page4K));
    auto fail = [&](std::string message) {
        m_ErrorCode = "F_T32";
        m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    if (!map || !m_PageBuffer2) return fail(std::string(kWriteBbtFailed) + (map ? " (no page memory)" : " (no map)"));
    // The record's place must be expressible as a 16-bit sector number, although the command
    // itself is given bytes.
    if (plan.mpInfoByteOffset / bbt::kSectorSize > 0xFFFF)
        return fail(qp::Format("%s (record sector %llu beyond 16 bits)", kWriteBbtFailed,
                               (unsigned long long)(plan.mpInfoByteOffset / bbt::kSectorSize)));
    // The length of the map is known only when it is the device's own m_BbtMap. For any other
    // pointer the caller must supply as many bytes as the layout states.
    if (map == m_BbtMap.get() && layout.MapBytes() > m_BbtMapSize)
        return fail(qp::Format("%s (the record's map of %zu bytes is longer than the %zu bytes read)", kWriteBbtFailed,
                               layout.MapBytes(), m_BbtMapSize));
    // MapChecksum walks BbtChecksumBytes() bytes, which would run past a shorter map.
    if (checksum && BbtChecksumBytes() > layout.MapBytes())
        return fail(qp::Format("%s (map of %zu bytes shorter than the checksum length %llu)", kWriteBbtFailed,
                               layout.MapBytes(), (unsigned long long)BbtChecksumBytes()));
    auto unlock = [&] {
        if (SetApKey(true, kApKeyPauseMs)) return true;
        ApplyStepLetter('T');
        WriteErrorReport();
        return false;
    };
    // Each chunk goes from the page buffer: the caller's map is only read.
    uint8_t* area = m_PageBuffer2.Data();
    const uint32_t chunkBytes = plan.chunkSectors * bbt::kSectorSize;
    for (uint32_t k = 0; k < plan.fullChunks + (plan.restSectors ? 1 : 0); ++k) {
        const uint32_t sectors = k < plan.fullChunks ? plan.chunkSectors : plan.restSectors;
        if (!unlock()) return false;
        std::memcpy(area, map + std::size_t(k) * chunkBytes, std::size_t(sectors) * bbt::kSectorSize);
        if (!m_pCommand->WriteBbt(area, uint8_t(sectors), 0, k * chunkBytes)) return fail(kWriteBbtFailed);
    }
    uint8_t fresh[bbt::kRecordSize] = {};
    // A caller's record is prepared in place, so it sees the changes. Without one a zeroed local
    // record is sent.
    uint8_t* record = mpInfo64 ? mpInfo64 : fresh;
    uint16_t sum = 0;
    if (checksum) {
        sum = bbt::MapChecksum(map, std::size_t(BbtChecksumBytes()));
        *checksum = sum;
        AddReportLine(qp::Format("Write BBT checksum:%x", sum), 1);
    }
    bbt::PrepareMpInfo(record, mode, checksum ? &sum : nullptr);
    // The record fills only the start of a sector, and the command writes whole sectors, so the
    // rest goes out as zeros.
    uint8_t sector[bbt::kSectorSize] = {};
    std::memcpy(sector, record, bbt::kRecordSize);
    if (!unlock()) return false;
    if (!m_pCommand->WriteBbt(sector, 1, 0, uint32_t(plan.mpInfoByteOffset))) return fail(kWriteBbtFailed);
    return true;
}
