// Debug information read from the drive in 64 KiB commands (vendor 21h/83h).
#include <algorithm>
#include <cstring>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

// Fills a caller's buffer with debug data, chunk by chunk through m_PageBuffer2, unlocking the
// drive before each command. The buffer must hold the full number of sectors, since it is cleared
// before any check. Zero sectors succeed without sending a command.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr const char* kDebugFailCode = "F_x50";
constexpr const char* kDebugFailed = "Issue Read Debug Infomation Command Failed !!!";

}  // namespace

// After a failure the chunks already read stay in the buffer and the rest is zero, so only the
// return value tells whether the data is complete.
bool CSsdDevice::ReadDebugInfo(uint8_t* buffer, uint32_t sectors, uint8_t kind) {
    std::memset(buffer, 0, std::size_t(sectors) * bbt::kSectorSize);
    const uint32_t full = sectors / bbt::kReadChunkSectors;
    const uint32_t rest = sectors % bbt::kReadChunkSectors;
    const uint32_t chunks = full + (rest ? 1 : 0);  // no empty last command
    // The sector offset travels in 16 bits.
    if (chunks > 0 && uint64_t(chunks - 1) * bbt::kReadChunkSectors > 0xFFFF) {
        // The test uses the start of the last chunk, not its end. If chunks were 128 sectors, 512
        // of them would pass, the last starting at 65408, and a 513th at 65536 would not.
        m_ErrorCode = kDebugFailCode;
        m_ErrorMessage = qp::Format("%s (%u sectors: offset beyond 16 bits)", kDebugFailed, sectors);
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    if (!RequirePageBuffer(m_PageBuffer2, kDebugFailCode)) {
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    uint8_t* area = m_PageBuffer2.Data();
    for (uint32_t k = 0; k < chunks; ++k) {
        const bool last = k == full;
        const uint32_t count = last ? rest : bbt::kReadChunkSectors;
        if (!SetApKey(false, kApKeyPauseMs)) {
            ApplyStepLetter('J');
            WriteErrorReport();
            return false;
        }
        std::memset(area, 0, bbt::kReadChunkBytes);
        if (!m_pCommand->ReadDebugInfo(area, kind, uint8_t(count), uint16_t(k * bbt::kReadChunkSectors))) {
            m_ErrorCode = kDebugFailCode;
            m_ErrorMessage = kDebugFailed;
            AddReportLine(m_ErrorMessage, 1);
            if (!last) WriteErrorReport();
            return false;
        }
        // Copying count sectors rather than a whole chunk keeps a short last chunk inside the
        // caller's buffer.
        std::memcpy(buffer + std::size_t(k) * bbt::kReadChunkBytes, area, std::size_t(count) * bbt::kSectorSize);
    }
    return true;
}
