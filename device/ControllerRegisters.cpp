// The controller's 32-bit registers and its boot code: a register is read or
// written through a 512-byte block (address in bytes 0..3, value in 4..7,
// least significant byte first); the jump restarts the controller, and the
// forced-boot register makes that restart land in the boot code.
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "platform/Bytes.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint8_t kRegisterRequest = 0x33;    // DirectWriteSram LBA high: the block names a register
constexpr uint32_t kForcedBootRegister = 0x04000044;
constexpr uint32_t kForcedBoot = 2;
constexpr uint8_t kForcedBootSize = 1;
constexpr int kJumpTries = 10;
constexpr uint32_t kFirstJumpRetryMs = 5000;
constexpr uint32_t kLaterJumpRetryMs = 1000;
// The timeout message in JumpToBoot spells out 20 sec as plain text, so the two must change
// together.
constexpr double kJumpReadySeconds = 20.0;
constexpr int32_t kDefaultBootCodeDelayMs = 1500;

}  // namespace

// Clears all 512 bytes first, so nothing left in a reused buffer goes out with the request; the
// block must be at least that long. Address 0x04000044 with value 2 gives 44 00 00 04 02 00 00 00,
// then zeros.
void CSsdDevice::FillRegisterBlock(uint8_t* block, uint32_t address, uint32_t value) {
    std::memset(block, 0, kBlock);
    qp::PutLe32(block, address);
    qp::PutLe32(block + 4, value);
}

// Decodes whatever m_RegisterBuffer holds now, so call it right after a successful Read4ByteReg;
// after Write4ByteReg it gives back the value written. Bytes 78 56 34 12 yield 0x12345678. Each
// byte is widened before its shift, which keeps a top byte of 0x80 or more out of the sign bit of
// an int.
uint32_t CSsdDevice::RegisterValue() const {
    const uint8_t* v = m_RegisterBuffer.get() + 4;
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

bool CSsdDevice::Write4ByteReg(uint32_t address, uint32_t value, uint8_t size) {
    FillRegisterBlock(m_RegisterBuffer.get(), address, value);
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!m_pCommand->Write4ByteReg(m_RegisterBuffer.get(), size)) {
        // The x stands for the letter of the running step: under step A, ApplyStepLetter turns
        // this into I_A33. The report is left to the caller.
        m_ErrorCode = "I_x33";
        m_ErrorMessage = "Issue Write4ByteReg command Failed !!";
        return false;
    }
    return true;
}

// Works in two commands: the first sends a block naming the register, the second fetches the
// answer into m_RegisterBuffer, where RegisterValue picks it up. The request overwrites the first
// 512 bytes of m_DataBuffer.
bool CSsdDevice::Read4ByteReg(uint32_t address, uint8_t size) {
    uint8_t* request = m_DataBuffer.get();
    FillRegisterBlock(request, address, 0);
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!m_pCommand->DirectWriteSram(request, 1, 0, kRegisterRequest)) {
        m_ErrorCode = "I_x20";
        m_ErrorMessage = "Issue DirectWriteSRAM command Failed !!";
        return false;
    }
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    // Without this, bytes of an earlier read or write could pass for the new answer.
    std::memset(m_RegisterBuffer.get(), 0, kBlock);
    if (!m_pCommand->Read4ByteReg(m_RegisterBuffer.get(), size)) {
        m_ErrorCode = "I_x34";
        m_ErrorMessage = "Read4ByteReg command Failed !!";
        return false;
    }
    return true;
}

bool CSsdDevice::JumpToBoot(uint32_t pauseMs) {
    if (!SetApKey(false, kApKeyPauseMs)) return false;
    bool jumped = false;
    for (int attempt = 0; attempt < kJumpTries && !jumped; ++attempt) {
        jumped = m_pCommand->JumpToBoot();
        // The pause also follows the last try, so ten refusals spend 5 + 9 x 1 = 14 seconds
        // sleeping before the failure is returned.
        if (!jumped) qp::SleepMs(attempt == 0 ? kFirstJumpRetryMs : kLaterJumpRetryMs);
    }
    if (!jumped) {
        m_ErrorCode = "I_x05";
        m_ErrorMessage = "Failed! Jump to Boot Fail !!";
        return false;
    }
    // The pause gives the restarted controller time before the first status poll, and is not
    // counted in the 20 seconds.
    qp::SleepMs(pauseMs);
    uint8_t state = 0;
    switch (WaitDeviceReady(state, kJumpReadySeconds)) {
        case 1: return true;
        case 2:
            m_ErrorCode = "I_x87";
            m_ErrorMessage = qp::Format("After ISP Jump, polling Device status(%02x) TimeOut(20 sec) !!", state);
            return false;
        default:
            m_ErrorCode = "I_x24";
            m_ErrorMessage = qp::Format("After ISP Jump, Device status(%02x) failed !!", state);
            return false;
    }
}

bool CSsdDevice::ForceToBootCode() {
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    uint8_t* block = m_DataBuffer.get();
    // The request stays set only across the jump; a failed jump leaves it set
    // and the step failed.
    auto writeForcedBoot = [&](uint32_t value) {
        // Built in m_DataBuffer, so the register block in m_RegisterBuffer is not overwritten
        // here.
        FillRegisterBlock(block, kForcedBootRegister, value);
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        if (m_pCommand->Write4ByteReg(block, kForcedBootSize)) return true;
        m_ErrorCode = "I_x33";
        m_ErrorMessage = "Failed! Write4ByteReg command Failed-1 !!";
        WriteErrorReport();
        return false;
    };
    if (!writeForcedBoot(kForcedBoot)) return false;
    const int32_t delay =
        fixture::ReadSettingInt("Options", "LoadBootCodeDelayTime", kDefaultBootCodeDelayMs, ParamIniPath.Get());
    // A negative setting counts as no delay; cast unchecked, -1 would become 4294967295 ms, about
    // 49 days.
    if (!JumpToBoot(static_cast<uint32_t>(delay < 0 ? 0 : delay))) {
        WriteErrorReport();
        return false;
    }
    // Comes only after the drive has reported ready, since the restart itself needs the request
    // still set.
    if (!writeForcedBoot(0)) return false;
    m_StepEnd = qp::TickMs();
    m_StepSeconds = static_cast<double>(m_StepEnd - start) / 1000.0;
    AddReportLine(qp::Format("Force To Boot Code OK.- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
