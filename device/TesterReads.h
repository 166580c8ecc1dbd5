#pragma once
// The two tester reads of the report writers and the card-state read, routed
// through the command object's builders once it has them.
#include <cstdint>

namespace device_detail {

template <typename Command>
bool CardDetect(Command& command, uint8_t* record, uint32_t length) {
    if constexpr (requires { command.CardDetect(record, length); }) {
        return command.CardDetect(record, length);
    } else {
        return false;
    }
}

template <typename Command>
bool ReadUsbPage(Command& command, uint8_t* page, uint32_t length) {
    if constexpr (requires { command.ReadUsbPage(page, length); }) {
        return command.ReadUsbPage(page, length);
    } else {
        return false;
    }
}

}  // namespace device_detail
