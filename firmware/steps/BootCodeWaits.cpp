// The jump to boot code without a ready wait, and the card reset with one:
// two operations the device object offers beside JumpToBoot
// (device/ControllerRegisters.cpp). Codes keep their 'x' for the caller; no
// failure block is written here.
#include "device/SsdDevice.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr int kApKeyCalls = 3;
constexpr uint32_t kApKeyRetryMs = 500;
constexpr uint32_t kAfterJumpMs = 1000;
constexpr uint32_t kAfterResetMs = 2000;
constexpr double kReadySeconds = 20.0;

}  // namespace

bool CSsdDevice::JumpToBootNoWait() {
    bool unlocked = false;
    for (int call = 0; call < kApKeyCalls && !unlocked; ++call) {
        unlocked = SetApKey(false, kApKeyPauseMs);
        if (!unlocked && call + 1 < kApKeyCalls) qp::SleepMs(kApKeyRetryMs);
    }
    if (!unlocked) return false;
    if (!m_pCommand->JumpToBoot()) {
        m_ErrorCode = "I_x05";
        m_ErrorMessage = "Failed! Jump to Boot Fail !!";
        return false;
    }
    qp::SleepMs(kAfterJumpMs);
    return true;
}

bool CSsdDevice::ResetCardAndWait() {
    if (!SetApKey(false, kApKeyPauseMs)) return false;
    if (!m_pCommand->ResetCard()) {
        m_ErrorCode = "I_x04";
        m_ErrorMessage = "Issue Reset Card Command Failed";
        return false;
    }
    qp::SleepMs(kAfterResetMs);
    uint8_t state = 0;
    switch (WaitDeviceReady(state, kReadySeconds)) {
        case 1: return true;
        case 2:
            m_ErrorCode = "I_x87";
            m_ErrorMessage = qp::Format("After ISP Jump, polling Device status(%02x) TimeOut(20sec) !!", state);
            return false;
        default:
            m_ErrorCode = "I_x24";
            m_ErrorMessage = qp::Format("After ISP Jump, Device status(%02x) failed !!", state);
            return false;
    }
}
