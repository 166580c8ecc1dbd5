// The tester's identity: type, firmware version, name and generations.
#include <cstring>

#include "device/SsdDevice.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TesterPage.h"

namespace {

// Fills the device's m_TesterPage, from which the callers take the tester type. On failure the
// error is already reported, so callers just return false.
bool ReadPage(CSsdDevice& device) {
    if (device.Command().ReadUsbPage(device.m_TesterPage, CSsdDevice::kTesterPageSize)) return true;
    device.m_ErrorCode = "T_A13";
    device.m_ErrorMessage = "issue ReadUSBPage command failed.";
    device.WriteErrorReport();
    return false;
}

}  // namespace

// Returns the version text and, on the way, reads the tester page again and sets m_TesterName.
// Storing the text in m_TesterFwVersion is left to the caller.
std::string CSsdDevice::ReadTesterFirmware() {
    uint8_t reply[tester::TesterFirmwareVersion::kReplySize] = {};
    m_pCommand->ReadTesterVersion(reply);  // a failure leaves zeros: "0.00"
    const std::string text = tester::TesterFirmwareVersion::FromReply(reply).Text();
    m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize);
    m_TesterName = qp::Trim(tester::TesterPageView(m_TesterPage).Name());
    return text;
}

bool CSsdDevice::CheckTesterFWVersion(bool skip) {
    if (!ReadPage(*this)) return false;
    m_TesterType = tester::TesterPageView(m_TesterPage).TesterType();
    // The minimum depends on the tester type, so the page must be read and the type stored first.
    const tester::TesterFirmwareVersion minimum = tester::MinimumTesterFirmware(static_cast<uint8_t>(m_TesterType));
    m_TesterFwVersion = ReadTesterFirmware();
    // Skipping drops just the comparison: type, name and version are filled by now.
    if (skip) return true;
    // As versions: "10.00" is newer than "3.09", though it sorts before it as text.
    const auto version = tester::TesterFirmwareVersion::Parse(m_TesterFwVersion);
    // Text that cannot be parsed as a version counts as too old.
    return version && *version >= minimum;
}

bool CSsdDevice::ReadTesterInfo() {
    if (!ReadPage(*this)) return false;
    m_TesterType = tester::TesterPageView(m_TesterPage).TesterType();
    m_TesterFwVersion = ReadTesterFirmware();
    // For other tester types m_UsbGeneration keeps the value it had.
    if (m_TesterType == 3 || m_TesterType == 4) {
        const auto version = tester::TesterFirmwareVersion::Parse(m_TesterFwVersion);
        if (version && version->major > 2 && version->minor > 2) m_UsbGeneration = m_TesterPage[256];
    }
    return true;
}
