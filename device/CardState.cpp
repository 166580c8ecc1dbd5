// The state of the drive in the slot, by the tester's card-detect command or
// by the status register of the last ATA pass-through on a SATA port.
#include <cstring>

#include "device/SsdDevice.h"
#include "platform/Clock.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {
constexpr uint8_t kStateReady = 0x50;
}

bool CSsdDevice::ReadCardState(uint8_t& state, uint32_t& cylinders, bool report) {
    m_StateReadAtMs = qp::TickMs();
    std::memset(m_CardState, 0, sizeof m_CardState);
    if (!m_pCommand->CardDetect(m_CardState, kCardStateSize)) {
        if (report) {
            m_ErrorCode = "T_x07";
            m_ErrorMessage = "Issue Card Detect command Fail";
        }
        return false;
    }
    const uint32_t companion = static_cast<uint32_t>(m_CardState[11]) << 8 | m_CardState[10];
    switch (CurrentTransportMode()) {
        case TransportMode::Bridge:
            state = m_CardState[13];
            cylinders = companion;
            break;
        case TransportMode::SataPort:
            if (DriveUsesAtaPassThrough(m_DeviceIndex)) {
                state = m_pCommand->ReturnedRegisters()[6];
            } else {
                // The presence probe fills no record: an answer means ready.
                state = m_CardState[13] != 0 ? m_CardState[13] : kStateReady;
                cylinders = companion;
            }
            break;
        case TransportMode::Tester:
            // The tester's own record: 12 and 13 are the registers step A
            // prints as SN and CL (ABh CDh while the self burn-in code runs),
            // so the status comes last, in byte 15. Only a reply that really
            // came from the tester counts; without one the caller's value stands.
            if (m_pCommand->LastCommandSent()) {
                state = m_CardState[15];
                cylinders = companion;
            }
            break;
    }
    return true;
}
