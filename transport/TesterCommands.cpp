// Commands of the SATA tester board: its page and version, power and card
// control, current readings, DEVSLP, the drive's running-code name and card
// detection.
#include <cstring>

#include "platform/Clock.h"
#include "transport/CommandTable.h"
#include "transport/SsdCommand.h"

using cmdtable::Cmd;
using cmdtable::Row;

namespace {
constexpr uint32_t kReplyLength = 16;
constexpr uint32_t kStatusDescriptorLength = 14;  // the SAT ATA status return descriptor
constexpr uint32_t kTesterResetWaitMs = 100;
}  // namespace

bool CSsdCommand::ReadUsbPage(uint8_t* buffer, uint32_t length) {
    // Cleared first, so a failed read leaves zeros rather than a stale page.
    if (buffer && length) std::memset(buffer, 0, length);
    return SendFixedRow(Cmd::ReadUsbPage, buffer, length);
}

bool CSsdCommand::ReadTesterVersion(uint8_t* buffer) {
    return SendFixedRow(Cmd::ReadTesterVersion, buffer, kReplyLength);
}

bool CSsdCommand::PowerGroundShortTest(uint8_t* buffer, uint32_t length) {
    return SendFixedRow(Cmd::PowerGroundShortTest, buffer, length);
}

bool CSsdCommand::PowerResetTester(uint8_t value) {
    const auto& row = Row(Cmd::PowerResetTester);
    BeginRow(row)[5] = value;
    if (!SendRow(row, nullptr, 0)) return false;
    qp::SleepMs(kTesterResetWaitMs);
    return true;
}

bool CSsdCommand::PowerResetCard(uint8_t a, uint8_t b, uint8_t c, bool flag) {
    const auto& row = Row(Cmd::PowerResetCard);
    uint8_t* cdb = BeginRow(row);
    cdb[3] = a;
    cdb[5] = b;
    cdb[6] = c;
    cdb[8] = flag ? 1 : 0;
    return SendRow(row, nullptr, 0);
}

bool CSsdCommand::SetCardPower(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const auto& row = Row(Cmd::SetCardPower);
    uint8_t* cdb = BeginRow(row);
    cdb[3] = a;
    cdb[4] = b;
    cdb[5] = c;
    cdb[6] = d;
    return SendRow(row, nullptr, 0);
}

bool CSsdCommand::AdjustCardVoltage(uint8_t level) {
    const auto& row = Row(Cmd::AdjustCardVoltage);
    BeginRow(row)[4] = level;
    uint8_t reply[kReplyLength] = {};
    if (!SendRow(row, reply, sizeof reply)) return false;
    return reply[10] == 0 && reply[11] == 0 && reply[12] == 0;
}

bool CSsdCommand::GetMaxCurrent(uint8_t* buffer, uint32_t length) {
    return SendFixedRow(Cmd::GetMaxCurrent, buffer, length);
}

bool CSsdCommand::GetCardCurrent(uint8_t* buffer, uint32_t length) {
    return SendFixedRow(Cmd::GetCardCurrent, buffer, length);
}

bool CSsdCommand::ClearCurrentBuffer() {
    uint8_t discarded[kReplyLength] = {};
    return SendFixedRow(Cmd::ClearCurrentBuffer, discarded, sizeof discarded);
}

bool CSsdCommand::SetTesterDevSlp(uint8_t value) {
    const auto& row = Row(Cmd::SetTesterDevSlp);
    BeginRow(row)[4] = value;
    return SendRow(row, nullptr, 0);
}

// To a tester the block as built without data; elsewhere translated, with the
// 14-byte status descriptor in.
bool CSsdCommand::SendDevSlp(cmdtable::Cmd id, uint8_t on) {
    uint8_t* cdb = BeginRow(Row(id));
    cdb[4] = on;
    m_LastCommandSent = true;
    if (CurrentTransportMode() == TransportMode::Tester) {
        m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 0, nullptr, 0, 0);
    } else {
        TranslateCdb(cdb);
        uint8_t descriptor[kStatusDescriptorLength] = {};
        m_LastSendResult =
            ScsiPassThrough(m_DriveNumber, cdb, 1, descriptor, sizeof descriptor, 0);
    }
    return m_LastSendResult == 0;
}

bool CSsdCommand::DevSlpIoControl(uint8_t on) { return SendDevSlp(Cmd::DevSlpIoControl, on); }
bool CSsdCommand::DevSlpSetFeature(uint8_t on) { return SendDevSlp(Cmd::DevSlpSetFeature, on); }

bool CSsdCommand::GetIcFwName(uint8_t* buffer) {
    return SendFixedRow(Cmd::GetIcFwName, buffer, kReplyLength);
}

bool CSsdCommand::CardDetect(uint8_t* record, uint32_t length) {
    uint8_t* cdb = BeginRow(Row(Cmd::CardDetect));
    m_LastCommandSent = true;
    switch (CurrentTransportMode()) {
    case TransportMode::Tester:
        // Ask the tester itself: a card state that was never read is no answer.
        m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 1, record, length, 0);
        break;
    case TransportMode::Bridge: {
        // The bridge returns the 14-byte status descriptor whatever the caller
        // asked for; a shorter record gets what fits.
        TranslateCdb(cdb);
        uint8_t descriptor[kStatusDescriptorLength] = {};
        const bool direct = record && length >= kStatusDescriptorLength;
        uint8_t* target = direct ? record : descriptor;
        m_LastSendResult =
            ScsiPassThrough(m_DriveNumber, cdb, 1, target, kStatusDescriptorLength, m_PollTimeoutSeconds);
        if (!direct && record && length) std::memcpy(record, descriptor, length);
        break;
    }
    case TransportMode::SataPort:
        // The AP-key command serves as the presence probe; the record stays.
        if (!BuildApKeySat(BeginCdb())) {
            m_LastCommandSent = false;
            m_LastSendResult = 0;
            return false;
        }
        if (DriveUsesAtaPassThrough(m_DriveNumber)) {
            // The status register is the card state: 00h (no drive answering
            // yet) is a good read of state 00h, which the waiting step polls
            // on; only a failed call, or a reply without registers, fails.
            m_LastSendResult =
                AtaPassThrough(m_DriveNumber, m_Cdb, 0, nullptr, 0, false, false, m_PollTimeoutSeconds);
            return m_LastAtaCompleted && RegisterAnswerPresent();
        }
        m_LastSendResult = ScsiPassThrough(m_DriveNumber, m_Cdb, 0, nullptr, 0, m_PollTimeoutSeconds);
        break;
    }
    return m_LastSendResult == 0;
}
