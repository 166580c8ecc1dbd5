/*
 * Turns the program-wide mode flags and the port mapping into the path that opens a drive, and
 * reads the command time-outs. Nothing is cached here, so each call sees the current flags and
 * settings.
 */
#include "transport/TransportMode.h"

#include <cstring>

#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "transport/TallisLib.h"

TransportMode CurrentTransportMode() {
    // Tester mode wins: SataPortMode counts only once UsbBridgeMode is not 0.
    if (UsbBridgeMode.load() == 0) return TransportMode::Tester;
    return SataPortMode.load() == 1 ? TransportMode::SataPort : TransportMode::Bridge;
}

bool DriveUsesAtaPassThrough(int32_t driveNumber) {
    // Negative numbers are stopped before the cast, which would turn them into huge indexes.
    return driveNumber >= 0 && PortAtaPassThrough.Get(static_cast<std::size_t>(driveNumber)) == 1;
}

std::string DrivePathText(int32_t driveNumber) {
    if (CurrentTransportMode() == TransportMode::Tester)
        return qp::Format("\\\\.\\PhysicalDrive%d", driveNumber);
    return MappedDriveLink(driveNumber);
}

std::string MappedDriveLink(int32_t driveNumber) {
    // Drive 1 is entry 0, so drive 0 has no link.
    if (driveNumber < 1 || driveNumber > static_cast<int32_t>(ROOT_MAPPING_MAX)) return {};
    std::string text = ProgramMappingLink(driveNumber - 1);
    if (text == "NULL") return {};
    return text;
}

uint32_t DefaultTimeoutSeconds() {
    const int32_t seconds = qp::IniReadInt("General Info", "ScsiTimeOut", 30, ParamIniPath.Get());
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 30;
}

uint32_t MaxTimeoutSeconds() {
    const int32_t seconds =
        qp::IniReadInt("General Info", "ScsiTimeOutMax", 360, ParamIniPath.Get());
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 360;
}
