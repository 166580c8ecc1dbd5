// Sending a command-table row, and the builders of the controller's vendor
// commands (21h reads, 31h writes).
#include <array>
#include <cstring>

#include "platform/Clock.h"
#include "transport/CommandTable.h"
#include "transport/SsdCommand.h"

using cmdtable::Cmd;
using cmdtable::Row;
using cmdtable::SetOffset;
using cmdtable::SetSectors;

namespace {

// Unit of every length in this code: buffers are sized in 512-byte sectors, and the zero block
// sent for rows without a payload of their own is exactly one sector.
constexpr uint32_t kSector = 512;
constexpr uint32_t kFlashIdTimeoutSeconds = 6;
constexpr uint32_t kJumpToBootTimeoutSeconds = 5;
// Each DOWNLOAD MICROCODE segment, the activating one above all, may take the
// drive far longer than an ordinary command while it checks and commits.
constexpr uint32_t kMicrocodeSegmentSeconds = 120;

// Turns a row's symbolic time-out into seconds, where 0 stands for the default time-out. The two
// "OnScsi" kinds depend on the route: SixOnScsi gives 6 off ATA pass-through but 0 on it, so onAta
// has to match the route the phase is built for.
uint32_t Seconds(cmdtable::Timeout timeout, bool onAta) {
    switch (timeout) {
    case cmdtable::Timeout::Default: return 0;
    case cmdtable::Timeout::Max: return MaxTimeoutSeconds();
    case cmdtable::Timeout::MaxOnScsi: return onAta ? 0 : MaxTimeoutSeconds();
    case cmdtable::Timeout::SixOnScsi: return onAta ? 0 : kFlashIdTimeoutSeconds;
    case cmdtable::Timeout::FiveSeconds: return kJumpToBootTimeoutSeconds;
    case cmdtable::Timeout::MicrocodeSegment: return kMicrocodeSegmentSeconds;
    }
    // Reached only by a value outside the enumerators above, which is then treated like Default.
    return 0;
}

// Builds the data phase of one route from its table entry. None and OutZeros ignore buffer and
// length, so rows of those kinds can be sent with a null buffer, while In and Out pass the pointer
// on as it is. For OutZeros, zeros must point to at least 512 bytes that stay alive until the
// command has been sent.
CSsdCommand::DataPhase MakePhase(const cmdtable::Phase& phase, uint8_t* buffer, uint32_t length,
                                 uint8_t* zeros, bool onAta) {
    const uint32_t seconds = Seconds(phase.timeout, onAta);
    switch (phase.data) {
    case cmdtable::Data::None: return CSsdCommand::DataPhase::None(seconds);
    case cmdtable::Data::In: return CSsdCommand::DataPhase::In(buffer, length, seconds);
    case cmdtable::Data::Out: return CSsdCommand::DataPhase::Out(buffer, length, seconds);
    case cmdtable::Data::OutZeros: return CSsdCommand::DataPhase::Out(zeros, kSector, seconds);
    }
    return CSsdCommand::DataPhase::None(seconds);
}

}  // namespace

// Copies the row's template over the block from BeginCdb and returns it for the caller to fill in
// arguments. SendRow takes no block parameter and works on the one kept by this object, so each
// builder calls BeginRow first, patches bytes next and sends last. A second BeginRow in between
// would replace the arguments.
uint8_t* CSsdCommand::BeginRow(const cmdtable::CommandRow& row) {
    uint8_t* cdb = BeginCdb();
    std::memcpy(cdb, row.block.data(), row.block.size());
    return cdb;
}

// Tells whether a row of this class travels by ATA pass-through, which decides its time-out.
// AtaOnly says yes whatever the transport. The others need SATA port mode, a drive that uses
// pass-through and one of the three drive classes listed below; a class outside that list gets
// false even on such a drive.
bool CSsdCommand::OnAtaPassThrough(PathClass pathClass) const {
    if (pathClass == PathClass::AtaOnly) return true;
    if (CurrentTransportMode() != TransportMode::SataPort) return false;
    if (!DriveUsesAtaPassThrough(m_DriveNumber)) return false;
    return pathClass == PathClass::Drive || pathClass == PathClass::DriveUntranslated ||
           pathClass == PathClass::DriveAndTester;
}

// Commands after which the drive may come back with another identity (other
// code running, new firmware): libata then detaches the disk and adds it
// again on its port.
bool MayReattach(cmdtable::Cmd id) {
    switch (id) {
    case Cmd::JumpToBoot:
    case Cmd::ResetCard:
    case Cmd::IspProgramPram:
    case Cmd::IspProgramFlash:
    case Cmd::DownloadMicrocode: return true;
    default: return false;
    }
}

bool CSsdCommand::SendRow(const cmdtable::CommandRow& row, uint8_t* buffer, uint32_t length) {
    // Raised before the send, because the drive may already detach while the command is under way.
    // It stays raised when the send fails, and nothing in this method lowers it.
    if (MayReattach(row.id)) m_ReattachExpected = true;
    // Both phases may point into this array, so it has to live in this frame until SendByClass
    // returns.
    std::array<uint8_t, kSector> zeros{};
    const bool onAta = OnAtaPassThrough(row.pathClass);
    DataPhase phase = MakePhase(row.phase, buffer, length, zeros.data(), onAta);
    phase.dma = row.dmaOnAta;
    // Only DriveAndTester rows carry a second phase, since the same command may need another data
    // direction or time-out when a tester receives it.
    if (row.pathClass != PathClass::DriveAndTester) return SendByClass(row.pathClass, phase);
    // A tester is not reached by ATA pass-through, hence the fixed false: a SixOnScsi time-out
    // becomes 6 seconds here even when the drive's own phase got 0. The DMA flag is set on the
    // drive's phase alone.
    const DataPhase testerPhase = MakePhase(row.testerPhase, buffer, length, zeros.data(), false);
    return SendByClass(row.pathClass, phase, &testerPhase);
}

// ---- Vendor reads ----------------------------------------------------------

bool CSsdCommand::ReadSystemInfo(uint8_t* buffer, uint8_t selector) {
    const auto& row = Row(Cmd::ReadSystemInfo);
    uint8_t* cdb = BeginRow(row);
    // Selector 3 moves two sectors, so its buffer needs 1024 bytes; other selectors need 512. The
    // count in the block and the length given to SendRow both come from this value and must agree.
    const uint8_t sectors = selector == 3 ? 2 : 1;
    SetSectors(cdb, row, sectors);
    cdb[7] = selector;
    return SendRow(row, buffer, sectors * kSector);
}

bool CSsdCommand::GetFlashId(uint8_t* buffer, uint8_t flashNumber) {
    const auto& row = Row(Cmd::GetFlashId);
    BeginRow(row)[9] = flashNumber;
    return SendRow(row, buffer, kSector);
}

bool CSsdCommand::ScanAllFlashId(uint8_t* buffer) {
    return SendFixedRow(Cmd::ScanAllFlashId, buffer, kSector);
}

// The value goes out low byte first: 0x1234 puts 0x34 in byte 7 and 0x12 in byte 8. These bytes
// are assigned, so whatever the template held there is lost, unlike in SendSectorRow.
bool CSsdCommand::ReadUniqueId(uint8_t* buffer, uint8_t ce, uint16_t value) {
    const auto& row = Row(Cmd::ReadUniqueId);
    uint8_t* cdb = BeginRow(row);
    cdb[7] = uint8_t(value);
    cdb[8] = uint8_t(value >> 8);
    cdb[9] = ce;
    return SendRow(row, buffer, kSector);
}

// A row sent exactly as the table gives it.
bool CSsdCommand::SendFixedRow(cmdtable::Cmd id, uint8_t* buffer, uint32_t length) {
    // A null buffer suits only rows whose phase is None or OutZeros, because MakePhase hands it on
    // unchecked for In and Out. Changing such a row's phase in the table therefore means changing
    // its callers too.
    const auto& row = Row(id);
    BeginRow(row);
    return SendRow(row, buffer, length);
}

// A row whose arguments are the sector count and LBA low, mid and high.
bool CSsdCommand::SendSectorRow(cmdtable::Cmd id, uint8_t* buffer, uint8_t sectors, uint8_t low,
                                uint8_t mid, uint8_t high) {
    const auto& row = Row(id);
    uint8_t* cdb = BeginRow(row);
    SetSectors(cdb, row, sectors);
    // The arguments are merged by OR so that bits fixed in the row's template survive: a template
    // byte of 0xA0 with the argument 0x05 gives 0xA5. An argument can thus add bits but not clear
    // any.
    cdb[7] |= low;
    cdb[8] |= mid;
    cdb[9] |= high;
    // The buffer must hold the full count of sectors: 8 sectors make 4096 bytes, and the largest
    // count, 255, makes 130560.
    return SendRow(row, buffer, uint32_t(sectors) * kSector);
}

bool CSsdCommand::DirectReadSram(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high) {
    return SendSectorRow(Cmd::DirectReadSram, buffer, sectors, 0, mid, high);
}
bool CSsdCommand::GetSystemInfo(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::GetSystemInfo, buffer, sectors);
}
bool CSsdCommand::GetAllBadBlockCountPerCe(uint8_t* buffer) {
    return SendSectorRow(Cmd::GetAllBadBlockCountPerCe, buffer, 1);
}
bool CSsdCommand::GetAllBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::GetAllBadBlockAddressPerCe, buffer, sectors);
}
bool CSsdCommand::GetLaterBadBlockCountPerCe(uint8_t* buffer) {
    return SendSectorRow(Cmd::GetLaterBadBlockCountPerCe, buffer, 1);
}
bool CSsdCommand::GetLaterBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::GetLaterBadBlockAddressPerCe, buffer, sectors);
}
bool CSsdCommand::GetEarlyBadBlockCountPerCe(uint8_t* buffer) {
    return SendSectorRow(Cmd::GetEarlyBadBlockCountPerCe, buffer, 1);
}
bool CSsdCommand::GetEarlyBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::GetEarlyBadBlockAddressPerCe, buffer, sectors);
}
bool CSsdCommand::GetBurnerEarlyBadCountPerCe(uint8_t* buffer) {
    return SendSectorRow(Cmd::GetBurnerEarlyBadCountPerCe, buffer, 1);
}
// For selector 0 an offset of 0x0123 is sent as mid 0x23 and high 0x01; for any other selector
// both bytes are 0 whatever the caller passes.
bool CSsdCommand::ReadBbt(uint8_t* buffer, uint8_t sectors, uint8_t selector, uint16_t offset) {
    // The offset only addresses the map (selector 0).
    const uint16_t sent = selector == 0 ? offset : 0;
    return SendSectorRow(Cmd::ReadBbt, buffer, sectors, selector, uint8_t(sent), uint8_t(sent >> 8));
}
// The offset is sent as given and for every ce, without the selector test of ReadBbt. Write3rdBbt
// differs in its unit: it takes a byte offset and divides it by 512 before sending.
bool CSsdCommand::Read3rdBbt(uint8_t* buffer, uint8_t sectors, uint8_t ce, uint16_t offset) {
    return SendSectorRow(Cmd::Read3rdBbt, buffer, sectors, ce, uint8_t(offset), uint8_t(offset >> 8));
}
bool CSsdCommand::ReadDebugInfo(uint8_t* buffer, uint8_t selector, uint8_t sectors,
                                uint16_t offset) {
    return SendSectorRow(Cmd::ReadDebugInfo, buffer, sectors, selector, uint8_t(offset),
                            uint8_t(offset >> 8));
}
bool CSsdCommand::VenderCheckCrc(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::VenderCheckCrc, buffer, sectors);
}
bool CSsdCommand::IspVerifyFlash(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high) {
    return SendSectorRow(Cmd::IspVerifyFlash, buffer, sectors, 0, mid, high);
}
bool CSsdCommand::IspReadPram(uint8_t* buffer, uint8_t sectors, uint8_t high) {
    return SendSectorRow(Cmd::IspReadPram, buffer, sectors, 0, 0, high);
}
bool CSsdCommand::VenderMaxBadPerPlane(uint8_t* buffer, bool flag) {
    return SendSectorRow(Cmd::VenderMaxBadPerPlane, buffer, 1, 0, uint8_t(flag ? 1 : 0));
}
bool CSsdCommand::GetPreFormatResult(uint8_t* buffer) {
    return SendSectorRow(Cmd::GetPreFormatResult, buffer, 1);
}
// The length passed is one whole sector, so the buffer needs 512 bytes however few of them the
// caller wants.
bool CSsdCommand::Read4ByteReg(uint8_t* buffer, uint8_t selector) {
    return SendSectorRow(Cmd::Read4ByteReg, buffer, 1, 0, selector);
}
bool CSsdCommand::EraseIspCode(uint8_t* buffer) { return SendSectorRow(Cmd::EraseIspCode, buffer, 1); }
bool CSsdCommand::GetRdtBadBlockSpecialLog(uint8_t* buffer, uint8_t sectors, uint16_t offset) {
    return SendSectorRow(Cmd::GetRdtBadBlockSpecialLog, buffer, sectors, 0, uint8_t(offset),
                            uint8_t(offset >> 8));
}
// The sector count comes last here and in the two log reads below, but second in
// GetRdtBadBlockSpecialLog. The integer types convert silently, so a call with swapped arguments
// still compiles.
bool CSsdCommand::GetRdtBadBlockLog(uint8_t* buffer, uint8_t selector, uint16_t offset,
                                    uint8_t sectors) {
    return SendSectorRow(Cmd::GetRdtBadBlockLog, buffer, sectors, selector, uint8_t(offset),
                            uint8_t(offset >> 8));
}
bool CSsdCommand::GetRdtSdrLog(uint8_t* buffer, uint8_t selector, uint16_t offset,
                               uint8_t sectors) {
    return SendSectorRow(Cmd::GetRdtSdrLog, buffer, sectors, selector, uint8_t(offset),
                            uint8_t(offset >> 8));
}
bool CSsdCommand::GetRdtTemperatureTimeLog(uint8_t* buffer, uint8_t selector, uint16_t offset,
                                           uint8_t sectors) {
    return SendSectorRow(Cmd::GetRdtTemperatureTimeLog, buffer, sectors, selector, uint8_t(offset),
                            uint8_t(offset >> 8));
}

// ---- Vendor writes ---------------------------------------------------------

bool CSsdCommand::DirectWriteSram(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high) {
    return SendSectorRow(Cmd::DirectWriteSram, buffer, sectors, 0, mid, high);
}

// Tries the command up to ten times with 100 ms pauses before the first attempt, between attempts
// and after a success. Success at once costs 200 ms of pauses, success on the third attempt 400
// ms, and ten failures 1000 ms, each on top of the time spent in the sends. The row is begun once,
// and every attempt sends the same buffer.
bool CSsdCommand::SetScanBadParameter(uint8_t* buffer) {
    constexpr uint32_t kPauseMs = 100;
    constexpr int kAttempts = 10;
    const auto& row = Row(Cmd::SetScanBadParameter);
    BeginRow(row);
    qp::SleepMs(kPauseMs);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The first attempt has had its pause before the loop.
        if (attempt > 0) qp::SleepMs(kPauseMs);
        if (SendRow(row, buffer, kSector)) {
            qp::SleepMs(kPauseMs);
            return true;
        }
    }
    return false;
}

bool CSsdCommand::SetScanBadParameterEx(uint8_t* buffer) {
    return SendSectorRow(Cmd::SetScanBadParameterEx, buffer, 1);
}
// Takes a byte offset but sends a sector number, low byte first: 131072 / 512 = 256 goes out as
// mid 0 and high 1. The division drops a remainder (1000 becomes sector 1) and the cast keeps 16
// bits, so callers must pass multiples of 512 below 32 MiB.
bool CSsdCommand::WriteBbt(uint8_t* buffer, uint8_t sectors, uint8_t selector,
                           uint32_t byteOffset) {
    const uint16_t sector = uint16_t(byteOffset / kSector);
    return SendSectorRow(Cmd::WriteBbt, buffer, sectors, selector, uint8_t(sector),
                            uint8_t(sector >> 8));
}
// The offset follows the same rules as in WriteBbt: whole sectors, below 32 MiB.
bool CSsdCommand::Write3rdBbt(uint8_t* buffer, uint8_t sectors, uint8_t ce, uint32_t byteOffset) {
    const uint16_t sector = uint16_t(byteOffset / kSector);
    return SendSectorRow(Cmd::Write3rdBbt, buffer, sectors, ce, uint8_t(sector), uint8_t(sector >> 8));
}
bool CSsdCommand::Write4ByteReg(uint8_t* buffer, uint8_t selector) {
    return SendSectorRow(Cmd::Write4ByteReg, buffer, 1, 0, selector);
}
bool CSsdCommand::VendorUnlockFrozen() {
    return SendFixedRow(Cmd::VendorUnlockFrozen, nullptr, kSector);
}
bool CSsdCommand::ResetSmart() {
    return SendFixedRow(Cmd::ResetSmart, nullptr, kSector);
}
bool CSsdCommand::DetectThermalSensor(uint8_t position) {
    const auto& row = Row(Cmd::DetectThermalSensor);
    uint8_t* cdb = BeginRow(row);
    // Only the low four bits of the position count, below a fixed upper half of 0xA: position 3
    // gives 0xA3, and 18 (0x12) gives 0xA2, the same as position 2.
    cdb[10] = uint8_t(0xA0 | (position & 0x0F));
    return SendRow(row, nullptr, kSector);
}
bool CSsdCommand::VenderSendSeed(uint8_t* buffer, uint8_t sectors) {
    return SendSectorRow(Cmd::VenderSendSeed, buffer, sectors);
}
// The flag travels in the LBA high byte here, whereas IspProgramPram puts its flag in the mid
// byte.
bool CSsdCommand::VenderSendBinfile(uint8_t* buffer, uint8_t sectors, uint8_t mid, bool flag) {
    return SendSectorRow(Cmd::VenderSendBinfile, buffer, sectors, 0, mid, uint8_t(flag ? 1 : 0));
}
bool CSsdCommand::IspProgramPram(uint8_t* buffer, uint8_t sectors, bool flag) {
    return SendSectorRow(Cmd::IspProgramPram, buffer, sectors, 0, uint8_t(flag ? 1 : 0));
}
bool CSsdCommand::IspProgramFlash() {
    return SendFixedRow(Cmd::IspProgramFlash, nullptr, kSector);
}
// The parameters come as high, then mid, the reverse of SendSectorRow and of DirectWriteSram. Both
// are uint8_t, so the compiler will not notice a swap.
bool CSsdCommand::IspProgramPramICode(uint8_t* buffer, uint8_t sectors, uint8_t high,
                                      uint8_t mid) {
    return SendSectorRow(Cmd::IspProgramPramICode, buffer, sectors, 0, mid, high);
}
bool CSsdCommand::IspVerifyPramICode(uint8_t* buffer, uint8_t sectors, uint8_t high) {
    return SendSectorRow(Cmd::IspVerifyPramICode, buffer, sectors, 0, 0, high);
}
bool CSsdCommand::SetPreFormatOption(uint8_t* buffer) {
    return SendSectorRow(Cmd::SetPreFormatOption, buffer, 1);
}
// The type sets both the transfer size and the high byte: type 0 sends two sectors with high 1,
// type 1 two sectors with high 2, type 2 one sector with high 0. Any other type sends two sectors
// with high 0. The buffer must hold 1024 bytes except for type 2, which needs 512.
bool CSsdCommand::PreFormat(uint8_t* buffer, uint8_t type, bool flag) {
    const uint8_t sectors = type == 2 ? 1 : 2;
    const uint8_t high = type == 0 ? 1 : type == 1 ? 2 : 0;
    return SendSectorRow(Cmd::PreFormat, buffer, sectors, uint8_t(flag ? 1 : 0), 0, high);
}
// Selector 3 transfers four sectors, so its buffer needs 2048 bytes; the other selectors transfer
// 512.
bool CSsdCommand::WriteInfoBlock(uint8_t* buffer, uint8_t selector) {
    return SendSectorRow(Cmd::WriteInfoBlock, buffer, uint8_t(selector == 3 ? 4 : 1), selector);
}
// The direction is chosen by picking a different table row, not by changing a byte of the block;
// the buffer is one sector either way.
bool CSsdCommand::AccessInfoCode(uint8_t* buffer, bool read) {
    const auto& row = Row(read ? Cmd::AccessInfoCodeRead : Cmd::AccessInfoCodeWrite);
    BeginRow(row);
    return SendRow(row, buffer, kSector);
}
bool CSsdCommand::DoCutEfuse(uint8_t a, uint8_t b) {
    const auto& row = Row(Cmd::DoCutEfuse);
    uint8_t* cdb = BeginRow(row);
    cdb[7] = a;
    cdb[8] = b;
    return SendRow(row, nullptr, kSector);
}
// Sent inside the waits on a drive at work (an erase, a table build): a SATA
// port or bridge holds it until the drive is done, so it carries the wait's
// budget (the card-state polls' time-out) instead of the default, whose
// expiry would make the kernel reset the drive mid-work.
int32_t CSsdCommand::KeepAlive() {
    const auto& row = Row(Cmd::KeepAlive);
    BeginRow(row);
    // Without a poll budget the row goes out with the time-outs of the table, like any other
    // command.
    if (m_PollTimeoutSeconds == 0) return SendRow(row, nullptr, kSector) ? 1 : 0;
    std::array<uint8_t, kSector> zeros{};
    // From here on the steps of SendRow are repeated by hand, because the time-outs must be
    // replaced after the table has supplied them. A change to how SendRow builds its phases has to
    // be made here as well.
    DataPhase phase = MakePhase(row.phase, nullptr, kSector, zeros.data(), OnAtaPassThrough(row.pathClass));
    DataPhase testerPhase = MakePhase(row.testerPhase, nullptr, kSector, zeros.data(), false);
    phase.dma = row.dmaOnAta;
    // Both phases get the budget, since either the drive or a tester may be the one that receives
    // the command.
    phase.timeoutSeconds = testerPhase.timeoutSeconds = m_PollTimeoutSeconds;
    return SendByClass(row.pathClass, phase, &testerPhase) ? 1 : 0;
}
// The order of the parameters is not that of the block: d goes into the LBA low byte, b into mid
// and c into high. ScanSdll maps its parameters the same way.
bool CSsdCommand::CacheWriteFlash(uint8_t* buffer, uint8_t b, uint8_t c, uint8_t d,
                                  uint8_t sectors) {
    return SendSectorRow(Cmd::CacheWriteFlash, buffer, sectors, d, b, c);
}
bool CSsdCommand::ScanSdll(uint8_t* buffer, uint8_t b, uint8_t c, uint8_t d, uint8_t sectors) {
    return SendSectorRow(Cmd::ScanSdll, buffer, sectors, d, b, c);
}
bool CSsdCommand::SetScanSdllPara(uint8_t* buffer, uint8_t high) {
    const auto& row = Row(Cmd::SetScanSdllPara);
    BeginRow(row)[9] = high;
    // Two sectors are transferred, so the buffer needs 1024 bytes. SetSectors is not called, which
    // leaves the sector count in the block as the template has it; the two must match.
    return SendRow(row, buffer, 2 * kSector);
}
bool CSsdCommand::JumpToBoot() {
    return SendFixedRow(Cmd::JumpToBoot, nullptr, kSector);
}
bool CSsdCommand::ResetCard() {
    return SendFixedRow(Cmd::ResetCard, nullptr, kSector);
}
// Returns 1 or 0 instead of a bool, as KeepAlive does. The result covers only the sending of the
// command.
int32_t CSsdCommand::EraseAllBlock(uint8_t eraseType, bool flag) {
    const auto& row = Row(Cmd::EraseAllBlock);
    uint8_t* cdb = BeginRow(row);
    cdb[7] = flag ? 1 : 0;
    cdb[9] = eraseType;
    return SendRow(row, nullptr, kSector) ? 1 : 0;
}
