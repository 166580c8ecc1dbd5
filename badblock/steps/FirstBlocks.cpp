// The first-blocks check of the RDT pre-test and the bad-block scan: the
// controller keeps its code in block 0 of the first CE with flash.
#include <cstdlib>
#include <cstring>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr const char* kFirstBlocksCode = "F_T34";
constexpr const char* kNoMap = "Bad blocks map is not exist!!!";
constexpr int kEntryBytes = 8;  // one scan-all entry per CE

// param.ini [Options] "CHCEMap": a hexadecimal CE mask, 0 when empty.
uint16_t ChosenCeMask() {
    const std::string text = qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, ParamIniPath.Get()));
    if (text.empty()) return 0;
    return uint16_t(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace

bool CSsdDevice::CheckFirstBlocks(const uint8_t* parameter64) {
    auto fail = [&](const char* message) {
        m_ErrorCode = kFirstBlocksCode;
        m_ErrorMessage = message;
        WriteErrorReport();
        return false;
    };
    uint8_t param[bbt::kRecordSize];
    if (parameter64) {
        std::memcpy(param, parameter64, sizeof param);
    } else {
        // No record: the burn-in record's CE map first (a failed read is
        // ignored), then the table itself.
        uint8_t mpInfo[bbt::kRecordSize] = {};
        if (ReadRdtInfo(mpInfo, nullptr) &&
            (qp::GetLe16(mpInfo + bbt::mpinfo::kRunInfoFlags) & bbt::mpinfo::kAutoCapDynamicCeEn)) {
            m_CEMap = uint16_t(qp::GetLe16(mpInfo + bbt::mpinfo::kCeBitMap));
            SetCEMap(0, 1);
        }
        if (!ReadBbt(param, nullptr)) return fail(kNoMap);
    }
    // A check without a map would pass on nothing.
    if (!m_BbtMap) return fail(kNoMap);

    if (!SetApKey(true, kApKeyPauseMs)) return false;
    std::memset(m_DataBuffer.get(), 0, 512);
    if (!m_pCommand->ScanAllFlashId(m_DataBuffer.get())) {
        m_ErrorCode = "I_x07";
        m_ErrorMessage = "Issue Scan all Flash ID command Failed!!!";
        return false;
    }
    std::memcpy(m_ScanAllIdImage, m_DataBuffer.get(), sizeof m_ScanAllIdImage);

    const uint16_t mask = ChosenCeMask();
    int chosen = -1;
    for (int ce = 0; ce < 8 && chosen < 0; ++ce)
        if (m_ScanAllIdImage[ce * kEntryBytes] != 0 && (mask == 0 || (mask >> ce & 1))) chosen = ce;
    if (chosen < 0) return true;

    m_FailLabelFlag = 0;
    m_FailLabelText.clear();
    if (GetBbtBlockByte(0, chosen, 0, param) & bbt::kEarlyBad) {
        m_FailLabelFlag = 1;
        m_FailLabelText = "CE0 Blk 0";
        return fail("CE0 Blk 0 is bad!!");
    }
    return true;
}
