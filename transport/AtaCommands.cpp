// Standard ATA commands, IDENTIFY DEVICE with its choice of path on SATA
// ports, and the AP key.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "transport/ApKey.h"
#include "transport/CommandTable.h"
#include "transport/SsdCommand.h"
#include "transport/TesterPage.h"

using cmdtable::Cmd;
using cmdtable::Row;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMax28BitSectors = 256;    // count 0 means 256
constexpr uint32_t kMax48BitSectors = 65536;  // count 0 means 65536
constexpr uint8_t kAtaStandbyOrApKey = 0xE0;
constexpr uint32_t kApKeyReplyLength = 16;

}  // namespace

std::optional<ApKeySignature> ParseApKeySignature(std::string_view text) {
    const std::string digits = qp::Trim(text);
    if (digits.size() != 10) return std::nullopt;
    ApKeySignature signature{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        signature[i / 2] = uint8_t(signature[i / 2] << 4 | tester::HexDigitValue(c));
    }
    return signature;
}

std::optional<ApKeySignature> ReadApKeySignature(std::string& error) {
    const std::string text = qp::IniReadString("General Info", "APKeySignature",
                                               kApKeySignatureDefault, 64, kApKeySettingFile);
    auto signature = ParseApKeySignature(text);
    if (!signature)
        error = qp::Format("[General Info] APKeySignature \"%s\" is not 10 hexadecimal digits !!",
                           text.c_str());
    return signature;
}

// ---- 28-bit and 48-bit transfers -------------------------------------------

namespace {

// 28-bit form-71h transfer: count, LBA 7..0, 15..8, 23..16, device E0h | LBA 27..24.
void Place28(uint8_t* cdb, const cmdtable::CommandRow& row, uint8_t count, uint32_t lba) {
    cmdtable::SetSectors(cdb, row, count);
    cdb[7] = uint8_t(lba);
    cdb[8] = uint8_t(lba >> 8);
    cdb[9] = uint8_t(lba >> 16);
    cdb[10] = uint8_t(cdb[10] | (lba >> 24));
}

// 48-bit form-48h transfer: count 7..0, 15..8, LBA bytes 0..5.
void Place48(uint8_t* cdb, uint16_t count, uint64_t lba) {
    cdb[4] = uint8_t(count);
    cdb[5] = uint8_t(count >> 8);
    for (int i = 0; i < 6; ++i) cdb[6 + i] = uint8_t(lba >> (8 * i));
}

}  // namespace

bool CSsdCommand::ReadDma(uint8_t* buffer, uint32_t length, uint32_t lba) {
    return Send28(Cmd::ReadDma, buffer, length / kSector, lba);
}
bool CSsdCommand::WriteDma(uint8_t* buffer, uint32_t length, uint32_t lba) {
    return Send28(Cmd::WriteDma, buffer, length / kSector, lba);
}
bool CSsdCommand::ReadSectors(uint8_t* buffer, uint32_t length, uint32_t lba) {
    return Send28(Cmd::ReadSectors, buffer, length / kSector, lba);
}
bool CSsdCommand::WriteSectors(uint8_t* buffer, uint32_t length, uint32_t lba) {
    return Send28(Cmd::WriteSectors, buffer, length / kSector, lba);
}
bool CSsdCommand::DmaReadDdr(uint8_t* buffer, uint8_t sectors, uint32_t address) {
    return Send28(Cmd::DmaReadDdr, buffer, sectors, address);
}
bool CSsdCommand::DmaWriteDdr(uint8_t* buffer, uint8_t sectors, uint32_t address) {
    return Send28(Cmd::DmaWriteDdr, buffer, sectors, address);
}
bool CSsdCommand::ReadSectorsExt(uint8_t* buffer, uint32_t length, uint64_t lba) {
    return Send48(Cmd::ReadSectorsExt, buffer, length / kSector, lba);
}
bool CSsdCommand::WriteSectorsExt(uint8_t* buffer, uint32_t length, uint64_t lba) {
    return Send48(Cmd::WriteSectorsExt, buffer, length / kSector, lba);
}
bool CSsdCommand::ReadDmaExt(uint8_t* buffer, uint32_t length, uint64_t lba) {
    return Send48(Cmd::ReadDmaExt, buffer, length / kSector, lba);
}
bool CSsdCommand::WriteDmaExt(uint8_t* buffer, uint32_t length, uint64_t lba) {
    return Send48(Cmd::WriteDmaExt, buffer, length / kSector, lba);
}
bool CSsdCommand::ReadDmaExtSectors(uint8_t* buffer, uint16_t sectors, uint64_t lba) {
    return Send48(Cmd::ReadDmaExtSectors, buffer, sectors, lba);
}
bool CSsdCommand::WriteDmaExtSectors(uint8_t* buffer, uint16_t sectors, uint64_t lba) {
    return Send48(Cmd::WriteDmaExtSectors, buffer, sectors, lba);
}

bool CSsdCommand::Send28(cmdtable::Cmd id, uint8_t* buffer, uint32_t sectors, uint32_t lba) {
    // More sectors than the count byte holds would move a different amount of
    // data than the drive is told: refuse before anything is sent.
    if (sectors > kMax28BitSectors) return false;
    const auto& row = Row(id);
    Place28(BeginRow(row), row, uint8_t(sectors), lba);
    return SendRow(row, buffer, sectors * kSector);
}

bool CSsdCommand::Send48(cmdtable::Cmd id, uint8_t* buffer, uint32_t sectors, uint64_t lba) {
    if (sectors > kMax48BitSectors) return false;
    const auto& row = Row(id);
    Place48(BeginRow(row), uint16_t(sectors), lba);
    return SendRow(row, buffer, sectors * kSector);
}

// ---- Host protected area ---------------------------------------------------

namespace {
constexpr uint32_t kMax28BitLba = 0x0FFFFFFF;
constexpr uint8_t kMaxAddressKept = 0x01;  // count bit 0: the maximum survives a power cycle
}  // namespace

bool CSsdCommand::ReadNativeMaxAddress() {
    return SendFixedRow(Cmd::ReadNativeMaxAddress, nullptr, 0);
}
bool CSsdCommand::SetMaxAddress(uint32_t maxLba) {
    if (maxLba > kMax28BitLba) return false;
    const auto& row = Row(Cmd::SetMaxAddress);
    uint8_t* cdb = BeginRow(row);
    cdb[6] = kMaxAddressKept;
    cdb[7] = uint8_t(maxLba);
    cdb[8] = uint8_t(maxLba >> 8);
    cdb[9] = uint8_t(maxLba >> 16);
    cdb[10] = uint8_t(cdb[10] | (maxLba >> 24));
    return SendRow(row, nullptr, 0);
}

// ---- Non-data, SMART, security, microcode ----------------------------------

bool CSsdCommand::FlushCache() {
    return SendFixedRow(Cmd::FlushCache, nullptr, 0);
}
bool CSsdCommand::StandbyImmediate() {
    return SendFixedRow(Cmd::StandbyImmediate, nullptr, 0);
}
bool CSsdCommand::SmartReadData(uint8_t* buffer) {
    return SendFixedRow(Cmd::SmartReadData, buffer, kSector);
}
bool CSsdCommand::SmartReturnStatus() {
    // The answer is in LBA mid and high: without registers there is none.
    m_AskRegisters = true;
    const bool sent = SendFixedRow(Cmd::SmartReturnStatus, nullptr, 0);
    m_AskRegisters = false;
    return sent && RegisterAnswerPresent();
}
bool CSsdCommand::SecuritySetPassword(uint8_t* buffer) {
    return SendFixedRow(Cmd::SecuritySetPassword, buffer, kSector);
}
bool CSsdCommand::SecurityErasePrepare() {
    return SendFixedRow(Cmd::SecurityErasePrepare, nullptr, 0);
}
uint32_t CSsdCommand::SecurityEraseTimeoutSeconds(bool identified, uint16_t eraseTimeWord,
                                                  uint64_t sectors) {
    // Bit 15 set: the time in bits 14..0; else in bits 7..0; both in units of
    // two minutes, 0 when the drive does not say.
    const uint32_t units = (eraseTimeWord & 0x8000) ? (eraseTimeWord & 0x7FFF) : (eraseTimeWord & 0xFF);
    if (!identified || units == 0) return kUnknownEraseTimeoutSeconds;
    constexpr uint64_t kSectorsPer10Gb = 10'000'000'000ull / kSector;
    const uint64_t stated = uint64_t{units} * 2 + 60;
    const uint64_t floor = 30 + sectors / kSectorsPer10Gb;
    return static_cast<uint32_t>(std::max(stated, floor) * 60);
}

void CSsdCommand::NoteIdentify(const uint8_t* buffer) {
    const auto word = [&](int n) { return uint16_t(buffer[2 * n] | buffer[2 * n + 1] << 8); };
    m_EraseTimeNormal = word(89);
    m_EraseTimeEnhanced = word(90);
    const bool lba48 = (word(83) & 0x0400) != 0;
    m_IdentifySectors = lba48 ? uint64_t{word(100)} | uint64_t{word(101)} << 16 |
                                    uint64_t{word(102)} << 32 | uint64_t{word(103)} << 48
                              : uint64_t{word(60)} | uint64_t{word(61)} << 16;
    m_Identified = true;
}

bool CSsdCommand::SecurityEraseUnit(uint8_t* buffer) {
    // The erase completes only when it has finished: a time-out that ends it
    // half way aborts and resets, and leaves the drive locked. Word 0 bit 1
    // of the password block asks for the enhanced erase.
    const bool enhanced = buffer && (buffer[0] & 0x02) != 0;
    const uint32_t seconds = SecurityEraseTimeoutSeconds(
        m_Identified, enhanced ? m_EraseTimeEnhanced : m_EraseTimeNormal, m_IdentifySectors);
    const auto& row = Row(Cmd::SecurityEraseUnit);
    BeginRow(row);
    return SendByClass(row.pathClass, DataPhase::Out(buffer, kSector, seconds));
}
bool CSsdCommand::DownloadMicrocode(uint8_t* buffer, uint16_t sectors, uint16_t offset) {
    const auto& row = Row(Cmd::DownloadMicrocode);
    uint8_t* cdb = BeginRow(row);
    cdb[6] = uint8_t(sectors);
    cdb[7] = uint8_t(sectors >> 8);
    cmdtable::SetOffset(cdb, offset);
    cdb[11] = uint8_t(sectors);
    return SendRow(row, buffer, uint32_t(sectors) * kSector);
}

// ---- IDENTIFY DEVICE -------------------------------------------------------

bool CSsdCommand::IdentifyDevice(uint8_t* buffer) {
    const auto& row = Row(Cmd::IdentifyDevice);
    uint8_t* cdb = BeginRow(row);
    const TransportMode mode = CurrentTransportMode();
    m_LastCommandSent = true;
    if (mode == TransportMode::Tester) {
        // The tester board understands the vendor block itself; asking it is
        // the only way to know the drive answered.
        m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 1, buffer, kSector, 0);
        if (m_LastSendResult != 0) return false;
    } else {
        TranslateCdb(cdb);
        if (mode == TransportMode::Bridge) {
            m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 1, buffer, kSector, 0);
            if (m_LastSendResult != 0) return false;
        } else if ((m_LastSendResult = AtaPassThrough(m_DriveNumber, cdb, 1, buffer, kSector,
                                                      false, false, 0)) == 0) {
            PortAtaPassThrough.Set(std::size_t(m_DriveNumber), 1);
        } else {
            m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 1, buffer, kSector, 0);
            if (m_LastSendResult != 0) return false;
            PortAtaPassThrough.Set(std::size_t(m_DriveNumber), 0);
        }
    }
    if (buffer) NoteIdentify(buffer);
    qp::DebugOutput(qp::Format("port-%d - %d", m_DriveNumber,
                               PortAtaPassThrough.Get(std::size_t(m_DriveNumber))));
    return true;
}

// ---- AP key ----------------------------------------------------------------

bool CSsdCommand::BuildApKeySat(uint8_t* cdb) {
    std::string error;
    const auto signature = ReadApKeySignature(error);
    if (!signature) {
        qp::DebugOutput(error);
        return false;
    }
    // libata rewrites bit 4 (the device select) of the device register: a
    // signature that needs it set would reach the controller changed.
    if ((*signature)[4] & 0x10) {
        qp::DebugOutput(qp::Format("[General Info] APKeySignature: device byte %02X has bit 4 set, "
                                   "which the SATA layer rewrites; not sent !!",
                                   (*signature)[4]));
        return false;
    }
    // ATA PASS-THROUGH(12), non-data: features 0, the signature in count,
    // LBA low, mid, high and device, command E0h.
    cdb[0] = 0xA1;
    cdb[1] = 0x06;
    cdb[2] = 0x00;
    std::memcpy(cdb + 4, signature->data(), signature->size());
    cdb[9] = kAtaStandbyOrApKey;
    return true;
}

int32_t CSsdCommand::SetApKey(bool check) {
    uint8_t* cdb = BeginCdb();
    m_LastSendResult = 0;
    m_LastCommandSent = false;
    const TransportMode mode = CurrentTransportMode();
    if (mode != TransportMode::Tester) {
        if (!BuildApKeySat(cdb)) return 0;
        m_LastCommandSent = true;
        const bool ata = mode == TransportMode::SataPort && DriveUsesAtaPassThrough(m_DriveNumber);
        m_LastSendResult = ata ? AtaPassThrough(m_DriveNumber, cdb, 0, nullptr, 0, false, false, 0)
                               : ScsiPassThrough(m_DriveNumber, cdb, 0, nullptr, 0, 0);
        return m_LastSendResult == 0 && RegisterAnswerPresent() ? 1 : 0;
    }

    std::string error;
    const auto signature = ReadApKeySignature(error);
    if (!signature) {
        qp::DebugOutput(error);
        return 0;
    }
    const auto& row = Row(Cmd::ApKeyTester);
    cdb = BeginRow(row);
    std::memcpy(cdb + 6, signature->data(), signature->size());
    cdb[11] = check ? 1 : 0;
    m_LastCommandSent = true;
    if (!check) {
        m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 0, nullptr, 0, 0);
        return m_LastSendResult == 0 ? 1 : 0;
    }
    // The tester answers with the drive's registers: error, count, LBA low,
    // mid, high, device, status. Count 1 and LBA low 1 with status 50h: enabled.
    uint8_t reply[kApKeyReplyLength] = {};
    m_LastSendResult = ScsiPassThrough(m_DriveNumber, cdb, 1, reply, sizeof reply, 0);
    if (m_LastSendResult != 0) return 0;
    return reply[1] == 1 && reply[2] == 1 && reply[6] == 0x50 ? 1 : 2;
}
