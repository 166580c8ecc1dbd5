/*
 * Names the PC for reports by the MAC address in the PC-info file, or by computer name when that
 * entry is blank.
 */
#include "device/PcIdentity.h"

#include "device/SsdDevice.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

std::string ReportPcName() {
    std::string mac = qp::Trim(qp::IniReadString("PC Info", "MAC_Address", "", 20, CSsdDevice::kPcInfoFile));
    if (!mac.empty()) return mac;
    return qp::ComputerName();
}
