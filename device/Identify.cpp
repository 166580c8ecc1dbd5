// IDENTIFY DEVICE: the serial number, firmware revision, capacity, SATA speed
// and DEVSLP state the later steps read.
#include <cstring>

#include "device/AtaText.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

constexpr std::size_t kIdentifySize = 512;
constexpr int kQcStation = 5;

// Joins two bytes, low byte first: word 61 comes from bytes 122 and 123, and 0x34, 0x12 gives
// 0x1234.
uint16_t Word(const uint8_t* block, std::size_t word) {
    return static_cast<uint16_t>(block[2 * word] | block[2 * word + 1] << 8);
}

std::string TrimLeft(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

// With serialOnly, stores the serial number and firmware revision and returns before capacity,
// speed and DEVSLP are touched. The full run sets those but leaves m_SerialNumber as it was; at
// station 5 it only requires the drive to report one.
bool CSsdDevice::CheckIdentify(uint32_t /*unused*/, bool serialOnly) {
    uint8_t block[kIdentifySize] = {};
    if (!m_pCommand->IdentifyDevice(block)) {
        return Fail("I_x06", "Issue Identify Command Fail.");
    }
    if (serialOnly) {
        m_SerialNumber = device::AtaSerialNumber(block);
        m_SerialNumberWork = m_SerialNumber;
        AddReportLine(qp::Format("Get SN: %s", m_SerialNumber.c_str()), 1);
        if (m_SerialNumber.empty()) {
            return Fail("S_x21", "Serial Number is empty !!!");
        }
        m_FirmwareRevision = qp::Trim(device::AtaText(block, 46, 8));
        return true;
    }

    if (m_TestStation == kQcStation && device::AtaSerialNumber(block).empty()) {
        return Fail("S_x21", "Serial Number is empty !!!");
    }
    // Words 60 and 61 hold the 28-bit sector count, which stops at 0x0FFFFFFF on larger drives;
    // that value leads on to the 48-bit count.
    uint64_t sectors = static_cast<uint64_t>(Word(block, 61)) << 16 | Word(block, 60);
    if (sectors >= 0x0FFFFFFF) {
        // The 48-bit count of words 100..103.
        sectors = static_cast<uint64_t>(Word(block, 103)) << 48 | static_cast<uint64_t>(Word(block, 102)) << 32 | static_cast<uint64_t>(Word(block, 101)) << 16 |
                  Word(block, 100);
    }
    m_LogicalSize_Sectors = sectors;
    m_DeviceSectors = sectors;
    // 2048 sectors of 512 bytes make one MB, so 500118192 sectors give 244198, the remainder
    // dropped.
    m_DeviceSizeMB = sectors >> 11;
    m_FirmwareRevision = TrimLeft(device::AtaText(block, 46, 8));

    // Bits 1 to 3 flag the supported generations, so 0x06 (first and second) gives 2; a pattern
    // not listed gives 0.
    switch (Word(block, 76) & 0xFF) {
        case 0x02: m_SataSpeed = 1; break;
        case 0x06: m_SataSpeed = 2; break;
        case 0x0E: m_SataSpeed = 3; break;
        default: m_SataSpeed = 0; break;
    }
    // Bits 1 to 3 of word 77 hold the negotiated speed: 0x04 gives 2. Zero keeps the value derived
    // from word 76.
    const int32_t current = (Word(block, 77) & 0xFF) >> 1 & 7;
    if (current != 0) m_SataSpeed = current;
    // Behind a bridge (UsbBridgeMode set) the drive's own link speed is not the host's.
    if (CurrentTransportMode() != TransportMode::Tester) m_SataSpeed = 3;
    m_DevSlpEnabled = (Word(block, 79) >> 8) & 1;
    m_DevSlpSupported = (Word(block, 78) >> 8) & 1;
    return true;
}

bool CSsdDevice::GetIdentifyData(uint8_t* buffer512, bool identify) {
    uint8_t block[kIdentifySize] = {};
    if (identify) {
        if (!m_pCommand->IdentifyDevice(block)) {
            return Fail("I_x06", "Issue Identify Command Fail.");
        }
    } else if (!m_pCommand->GetIcFwName(block)) {
        return Fail("I_B06", "GetICFWName Command Fail");
    }
    // Copied only after success, so a failed command leaves the caller's buffer, which must hold
    // 512 bytes, unchanged.
    std::memcpy(buffer512, block, kIdentifySize);
    return true;
}
