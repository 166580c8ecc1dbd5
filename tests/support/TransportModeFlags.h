#pragma once
// Sets the program-wide transport-mode flags for a test. Header-only: it
// writes foundation globals, so only tests that link quillon_foundation (or a
// folder above it) include it.
#include <cstdint>
#include <string_view>

#include "foundation/Globals.h"
#include "transport/TransportMode.h"

namespace qtest {

// Tester, bridge or SATA-port mode; in SATA-port mode `ataPassThrough` sets
// the PortAtaPassThrough entry of `driveNumber` (every other entry cleared).
inline void SetTransportMode(TransportMode mode, int32_t driveNumber = 0,
                             bool ataPassThrough = false) {
    UsbBridgeMode.store(mode == TransportMode::Tester ? 0 : 1);
    SataPortMode.store(mode == TransportMode::SataPort ? 1 : 0);
    PortAtaPassThrough.Clear();
    if (mode == TransportMode::SataPort && ataPassThrough && driveNumber >= 0)
        PortAtaPassThrough.Set(static_cast<std::size_t>(driveNumber), 1);
}

inline void SetParamIniPath(std::string_view path) { ParamIniPath.Set(path); }

}  // namespace qtest
