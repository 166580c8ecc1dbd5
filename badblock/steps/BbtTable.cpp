// The bad-block table's records on the drive (vendor 21h/7Fh).
#include <cstring>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "foundation/Bytes.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kRecordReadBytes = 16384;  // cleared before a record read
constexpr uint8_t kSelectorParameter = 1;
constexpr const char* kReadBbtFailed = "Issue Read BBT Command Failed !!!";

}  // namespace

bool CSsdDevice::FindBbtParameter(uint8_t* parameter64) {
    if (!m_PageBuffer2) {  // a read failure: the code stays as it was
        m_ErrorMessage = "Cannot allocate page memory !";
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    uint8_t* area = m_PageBuffer2.Data();
    std::memset(area, 0, kRecordReadBytes);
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

void CSsdDevice::DecodeBbtSystemInfo(const uint8_t* systemInfo512) {
    m_ChannelCount = systemInfo512[2];
    m_CePresentMask = bytes::LoadLe64(systemInfo512 + 328);
    m_SparseCeNumbering = systemInfo512[362];
}
