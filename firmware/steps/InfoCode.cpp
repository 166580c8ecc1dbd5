// The firmware-update flow's two small steps on the burner code: the drive's
// info code block (512 bytes, InfoBlock layout) refreshed in four fields, and
// the erase of the firmware held in flash before the new one is programmed.
// Their codes keep the 'x'; a failed unlock leaves SetApKey's code and writes
// no failure block.
#include <cstring>
#include <string>

#include "device/FixtureSettings.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "firmware/InfoBlock.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kBlockBytes = 512;
constexpr char kMakerMark[] = "Morvek";       // bytes 0..5
constexpr std::size_t kFwVersionEnableAt = 78;
constexpr uint8_t kFwVersionEnabled = 0x33;  // '3'
constexpr std::size_t kFwVersionAt = 79;
constexpr std::size_t kFwVersionBytes = 8;

// The name in ATA order from `at`: characters in pairs, the second of each
// pair first; a last single character goes second, after a space. The field
// holds 8 characters; a longer name is cut so that byte 87 and on stay.
void PutAtaName(uint8_t* block, std::size_t at, std::string name) {
    if (name.size() > kFwVersionBytes) name.resize(kFwVersionBytes);
    for (std::size_t i = 0; i < name.size(); i += 2) {
        const char first = name[i];
        const char second = i + 1 < name.size() ? name[i + 1] : ' ';
        if (i + 1 < name.size()) {
            block[at + i] = static_cast<uint8_t>(second);
            block[at + i + 1] = static_cast<uint8_t>(first);
        } else {
            block[at + i] = static_cast<uint8_t>(' ');
            block[at + i + 1] = static_cast<uint8_t>(first);
        }
    }
}

}  // namespace

bool CSsdDevice::UpdateInfoCode() {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    uint8_t* io = m_DataBuffer.get();
    std::memset(io, 0, kBlockBytes);
    if (!Command().AccessInfoCode(io, true)) {
        Fail("M_x04", "Update Info Code - Read fail!!!");
        WriteErrorReport();
        return false;
    }
    uint8_t* block = m_InfoBlockImage.get();
    std::memcpy(block, io, kBlockBytes);
    std::memcpy(block, kMakerMark, sizeof(kMakerMark) - 1);

    std::string name;
    if (fixture::ReadSettingInt("General Info", "SetCustomFwName", 1, kToolSettingPath) != 0)
        name = GetFirmwareName(false, "");
    if (!name.empty()) {
        block[kFwVersionEnableAt] = kFwVersionEnabled;
        std::memset(block + kFwVersionAt, ' ', kFwVersionBytes);
        PutAtaName(block, kFwVersionAt, name);
    }
    infoblock::PutPackedDate(block + infoblock::kCurrentDate, device::ReportTimeNow());

    std::memset(io, 0, kBlockBytes);
    std::memcpy(io, block, kBlockBytes);
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!Command().AccessInfoCode(io, false)) {
        Fail("M_x04", "Update Info Code - Write fail!!!");
        WriteErrorReport();
        return false;
    }
    return true;
}

bool CSsdDevice::EraseIspCode() {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    uint8_t* io = m_DataBuffer.get();
    std::memset(io, 0, kBlockBytes);
    if (!Command().EraseIspCode(io)) {
        Fail("M_x04", "Erase ISP Code fail!!!");
        WriteErrorReport();
        return false;
    }
    return true;
}
