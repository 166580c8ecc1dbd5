/*
 * Holds the constant data from which command blocks are built, and proves its own order while
 * compiling. A sender such as Send28 looks up its row by Cmd, has it laid into the command
 * object's block, writes its arguments over bytes the row left 0, and sends with the path class
 * that the row names. Lookup is plain indexing by the enum value, so the rows must stand in
 * exactly the order of Cmd, and a compile-time check enforces this. The table is constant and sits
 * in an unnamed namespace, so other code reaches it through the two accessors at the end and
 * cannot change it.
 */
#include "transport/CommandTable.h"

namespace cmdtable {
namespace {

using C = Cmd;
using P = PathClass;
// For transfers whose length the caller chooses. SetSectors then writes the count into byte 6 and
// again into byte 11: a ReadDma of 4096 bytes is 8 sectors, so both bytes become 8. Inside this
// namespace the bare name means this flag; the number of commands has to be written Cmd::kCount.
constexpr bool kCount = true;   // byte 11 = the sector count
// SetSectors leaves byte 11 alone, so the value in the row stands even where it differs from byte
// 6: SetScanSdllPara carries 2 in byte 6 and 1 in byte 11. A builder may still write the byte
// itself. In the 48-bit rows it is the top LBA byte, filled by Place48, and SetApKey puts its
// check flag there; marking such a row kCount would let a sector count land on that argument.
constexpr bool kFixed = false;  // byte 11 as in the row

// Shorthand for the usual read. Rows that need another time limit spell the phase out, as ReadBbt
// does with Timeout::Max. On the way to the drive the buffer of a data-in command is cleared
// before each try, so its old content does not survive a reply that never came.
constexpr Phase kIn{Data::In, Timeout::Default};
// The caller's buffer goes to the drive. In the SecurityEraseUnit row the time-out given here has
// no effect: that method takes only the block and the path class from its row and builds its own
// data phase, with a time limit worked out from the IDENTIFY data. A change to the erase time
// belongs in SecurityEraseTimeoutSeconds.
constexpr Phase kOut{Data::Out, Timeout::Default};
// For commands that need a data-out phase although the caller has nothing to send. The 512 zero
// bytes are one sector, which is why the rows using this phase carry the count 1 in both byte 6
// and byte 11; a different count there would announce more or less data than is sent.
constexpr Phase kZeros{Data::OutZeros, Timeout::Default};
// No data phase: the length is 0, and ScsiPassThrough then drops the buffer and sets the direction
// to none. JumpToBoot names it as its tester phase, so the same command sends a zero sector to a
// drive but no data through a tester board.
constexpr Phase kNone{Data::None, Timeout::Default};

// Rows in the order of Cmd. Argument bytes are 0 here.
constexpr CommandRow kRows[] = {
    // Vendor reads: 08 F2 71 01 21 op count low mid high A0 count.
    {C::ReadSystemInfo, "ReadSystemInfo", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x28, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetFlashId, "GetFlashId", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x14, 1, 0, 0, 0, 0xA0, 1}, kFixed, {Data::In, Timeout::SixOnScsi}, P::Drive},
    {C::ScanAllFlashId, "ScanAllFlashId", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x15, 1, 0, 0, 0, 0xA0, 1}, kFixed, {Data::In, Timeout::SixOnScsi}, P::Drive},
    {C::ReadUniqueId, "ReadUniqueId", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x16, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::DirectReadSram, "DirectReadSram", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x12, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetSystemInfo, "GetSystemInfo", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x13, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetAllBadBlockCountPerCe, "GetAllBadBlockCountPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x76, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::GetAllBadBlockAddressPerCe, "GetAllBadBlockAddressPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x77, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetLaterBadBlockCountPerCe, "GetLaterBadBlockCountPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x78, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::GetLaterBadBlockAddressPerCe, "GetLaterBadBlockAddressPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x79, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetEarlyBadBlockCountPerCe, "GetEarlyBadBlockCountPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x7A, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Bridge},
    {C::GetEarlyBadBlockAddressPerCe, "GetEarlyBadBlockAddressPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x7B, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Bridge},
    {C::GetBurnerEarlyBadCountPerCe, "GetBurnerEarlyBadCountPerCe", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x7C, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Bridge},
    {C::ReadBbt, "ReadBbt", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x7F, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::In, Timeout::Max}, P::Drive, true},
    {C::Read3rdBbt, "Read3rdBbt", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x47, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::In, Timeout::Max}, P::Drive},
    {C::ReadDebugInfo, "ReadDebugInfo", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x83, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::In, Timeout::MaxOnScsi}, P::Drive},
    {C::VenderCheckCrc, "VenderCheckCrc", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x30, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::IspVerifyFlash, "IspVerifyFlash", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x31, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::IspReadPram, "IspReadPram", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x12, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::VenderMaxBadPerPlane, "VenderMaxBadPerPlane", {0x08, 0xF2, 0x71, 0x01, 0x21, 0xA8, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::GetPreFormatResult, "GetPreFormatResult", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x07, 1, 0, 1, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::Read4ByteReg, "Read4ByteReg", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x61, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::EraseIspCode, "EraseIspCode", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x46, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::GetRdtBadBlockSpecialLog, "GetRdtBadBlockSpecialLog", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x54, 0, 0, 0, 0, 0xA0, 0x80}, kFixed, kIn, P::Drive},
    {C::GetRdtBadBlockLog, "GetRdtBadBlockLog", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x50, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetRdtSdrLog, "GetRdtSdrLog", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x52, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},
    {C::GetRdtTemperatureTimeLog, "GetRdtTemperatureTimeLog", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x51, 0, 0, 0, 0, 0xA0, 0}, kCount, kIn, P::Drive},

    // Vendor writes: 08 F2 71 kind 31 op count low mid high A0 count.
    {C::DirectWriteSram, "DirectWriteSram", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x24, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::SetScanBadParameter, "SetScanBadParameter", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x70, 1, 0, 0x10, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::SetScanBadParameterEx, "SetScanBadParameterEx", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x70, 1, 0, 0, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::WriteBbt, "WriteBbt", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x81, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::Out, Timeout::Max}, P::Drive, true},
    {C::Write3rdBbt, "Write3rdBbt", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x48, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::Out, Timeout::MaxOnScsi}, P::Drive},
    {C::Write4ByteReg, "Write4ByteReg", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x60, 1, 0, 0, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::VendorUnlockFrozen, "VendorUnlockFrozen", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x05, 1, 0, 0, 0, 0xA0, 1}, kFixed, kZeros, P::Bridge},
    {C::ResetSmart, "ResetSmart", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x02, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, kZeros, P::Drive},
    // The sensor position goes to the device register's low four bits.
    {C::DetectThermalSensor, "DetectThermalSensor", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x52, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, kZeros, P::Drive},
    {C::VenderSendSeed, "VenderSendSeed", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x80, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::VenderSendBinfile, "VenderSendBinfile", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x82, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::IspProgramPram, "IspProgramPram", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x40, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::IspProgramFlash, "IspProgramFlash", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x41, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, kZeros, P::Drive},
    {C::IspProgramPramICode, "IspProgramPramICode", {0x08, 0xF2, 0x71, 0x03, 0x31, 0xBD, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::IspVerifyPramICode, "IspVerifyPramICode", {0x08, 0xF2, 0x71, 0x03, 0x31, 0xBE, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::SetPreFormatOption, "SetPreFormatOption", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x06, 1, 0, 1, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::PreFormat, "PreFormat", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x08, 0, 0, 0x10, 0, 0xA0, 0}, kCount, {Data::Out, Timeout::Max}, P::Drive},
    {C::WriteInfoBlock, "WriteInfoBlock", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x25, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::AccessInfoCodeRead, "AccessInfoCode(read)", {0x08, 0xF2, 0x71, 0x01, 0x21, 0x29, 1, 0, 0, 0, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::AccessInfoCodeWrite, "AccessInfoCode(write)", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x29, 1, 1, 0, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::DoCutEfuse, "DoCutEfuse", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x27, 1, 0, 0, 0, 0xA0, 1}, kFixed, kZeros, P::Drive},
    {C::KeepAlive, "KeepAlive", {0x08, 0xF2, 0x71, 0x03, 0x31, 0xCC, 1, 0, 0, 0, 0xA0, 1}, kFixed, kZeros, P::DriveAndTester, false, kZeros},
    {C::CacheWriteFlash, "CacheWriteFlash", {0x08, 0xF2, 0x71, 0x03, 0x31, 0x21, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::ScanSdll, "ScanSdll", {0x08, 0xF2, 0x71, 0x03, 0x31, 0xAB, 0, 0, 0, 0, 0xA0, 0}, kCount, kOut, P::Drive},
    {C::SetScanSdllPara, "SetScanSdllPara", {0x08, 0xF2, 0x71, 0x03, 0x31, 0xAA, 2, 0, 0, 0, 0xA0, 1}, kFixed, kOut, P::Drive},
    {C::JumpToBoot, "JumpToBoot", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x0F, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, {Data::OutZeros, Timeout::FiveSeconds}, P::DriveAndTester, false, kNone},
    {C::ResetCard, "ResetCard", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x01, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, kZeros, P::Drive},
    // In tester mode no data (the data-in flag with length 0 is no data phase).
    {C::EraseAllBlock, "EraseAllBlock", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x26, 1, 0, 0x20, 0, 0xA0, 1}, kFixed, {Data::OutZeros, Timeout::Max}, P::DriveAndTester, false, {Data::None, Timeout::Max}},

    // Standard ATA: 28-bit transfers in form 71h (byte 10 = E0h | LBA 27..24),
    // 48-bit transfers in form 48h (count 4..5, LBA 6..11).
    {C::ReadDma, "ReadDma", {0x08, 0xF2, 0x71, 0x88, 0xC8, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kIn, P::Drive},
    {C::WriteDma, "WriteDma", {0x08, 0xF2, 0x71, 0x89, 0xCA, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kOut, P::Drive, true},
    {C::ReadSectors, "ReadSectors", {0x08, 0xF2, 0x71, 0x01, 0x20, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kIn, P::Drive},
    {C::WriteSectors, "WriteSectors", {0x08, 0xF2, 0x71, 0x03, 0x30, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kOut, P::Drive},
    {C::DmaReadDdr, "DmaReadDdr", {0x08, 0xF2, 0x71, 0x88, 0xC8, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kIn, P::Drive},
    {C::DmaWriteDdr, "DmaWriteDdr", {0x08, 0xF2, 0x71, 0x89, 0xCA, 0, 0, 0, 0, 0, 0xE0, 0}, kCount, kOut, P::Drive},
    {C::ReadSectorsExt, "ReadSectorsExt", {0x08, 0xF2, 0x48, 0x24}, kFixed, kIn, P::Drive},
    {C::WriteSectorsExt, "WriteSectorsExt", {0x08, 0xF2, 0x48, 0x34}, kFixed, kOut, P::AtaOnly},
    {C::ReadDmaExt, "ReadDmaExt", {0x08, 0xF2, 0x48, 0x25}, kFixed, kIn, P::Drive},
    {C::WriteDmaExt, "WriteDmaExt", {0x08, 0xF2, 0x48, 0x35}, kFixed, kOut, P::Drive},
    {C::ReadDmaExtSectors, "ReadDmaExtSectors", {0x08, 0xF2, 0x48, 0x25}, kFixed, kIn, P::Drive, true},
    {C::WriteDmaExtSectors, "WriteDmaExtSectors", {0x08, 0xF2, 0x48, 0x35}, kFixed, kOut, P::Drive, true},
    {C::FlushCache, "FlushCache", {0x08, 0xF2, 0x71, 0x00, 0xE7, 0, 0, 0, 0, 0, 0xA0, 0}, kFixed, kNone, P::Drive},
    {C::StandbyImmediate, "StandbyImmediate", {0x08, 0xF2, 0x71, 0x00, 0xE0, 0, 0, 0, 0, 0, 0xA0, 0}, kFixed, kNone, P::Drive},
    {C::SmartReadData, "SmartReadData", {0x08, 0xF2, 0x71, 0x01, 0xB0, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 1}, kFixed, kIn, P::Drive},
    {C::SmartReturnStatus, "SmartReturnStatus", {0x08, 0xF2, 0x71, 0x00, 0xB0, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0}, kFixed, kNone, P::Drive},
    {C::SecuritySetPassword, "SecuritySetPassword", {0x08, 0xF2, 0x71, 0x03, 0xF1, 0, 1, 0, 0, 0, 0xA0, 0}, kFixed, kOut, P::Bridge},
    {C::SecurityErasePrepare, "SecurityErasePrepare", {0x08, 0xF2, 0x71, 0x00, 0xF3, 0, 0, 0, 0, 0, 0xA0, 0}, kFixed, kNone, P::Bridge},
    {C::SecurityEraseUnit, "SecurityEraseUnit", {0x08, 0xF2, 0x71, 0x09, 0xF4, 0, 1, 0, 0x10, 0, 0xA0, 0}, kFixed, kOut, P::Bridge},
    {C::DownloadMicrocode, "DownloadMicrocode", {0x08, 0xF2, 0x71, 0x03, 0x92, 0x03, 0, 0, 0, 0, 0xA0, 0}, kCount, {Data::Out, Timeout::MicrocodeSegment}, P::Bridge},
    {C::IdentifyDevice, "IdentifyDevice", {0x08, 0xF2, 0x71, 0x01, 0xEC, 0, 1, 0, 0, 0, 0, 1}, kFixed, kIn, P::Drive, false, {}, true},
    {C::ApKeyTester, "SetApKey", {0x08, 0xF2, 0x71, 0x00, 0xE0}, kFixed, kNone, P::Raw, false, {}, true},
    // Host protected area, 28-bit: the maximum goes to LBA 7..0, 15..8, 23..16
    // and the device byte's low nibble (E0h | LBA 27..24).
    {C::ReadNativeMaxAddress, "ReadNativeMaxAddress", {0x08, 0xF2, 0x71, 0x00, 0xF8, 0, 0, 0, 0, 0, 0xE0, 0}, kFixed, kNone, P::Drive},
    {C::SetMaxAddress, "SetMaxAddress", {0x08, 0xF2, 0x71, 0x00, 0xF9, 0, 0, 0, 0, 0, 0xE0, 0}, kFixed, kNone, P::Drive},

    // Tester-board commands.
    {C::ReadUsbPage, "ReadUsbPage", {0x08, 0xF2, 0xA0}, kFixed, kIn, P::Raw},
    {C::ReadTesterVersion, "ReadTesterVersion", {0x08, 0xF2, 0x50, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw},
    {C::PowerGroundShortTest, "PowerGroundShortTest", {0x08, 0xF2, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw},
    {C::PowerResetTester, "PowerResetTester", {0x08, 0xF2, 0x90, 0x80}, kFixed, kNone, P::Raw},
    {C::PowerResetCard, "PowerResetCard", {0x08, 0xF2, 0x85}, kFixed, kNone, P::TesterOnly},
    {C::SetCardPower, "SetCardPower", {0x08, 0xF2, 0x84, 0, 0, 0, 0, 0, 1}, kFixed, kNone, P::Raw},
    {C::AdjustCardVoltage, "AdjustCardVoltage", {0x08, 0xF2, 0x50, 0x18, 0, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw},
    {C::GetMaxCurrent, "GetMaxCurrent", {0x08, 0xF2, 0x50, 0x24, 0x00, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw},
    {C::GetCardCurrent, "GetCardCurrent", {0x08, 0xF2, 0x50, 0x20, 0, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw},
    {C::ClearCurrentBuffer, "ClearCurrentBuffer", {0x08, 0xF2, 0x50, 0x24, 0x01, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::TesterOnly},
    {C::SetTesterDevSlp, "SetTesterDevSlp", {0x08, 0xF2, 0x50, 0x05}, kFixed, kNone, P::Drive},
    {C::DevSlpIoControl, "DevSlpIoControl", {0x08, 0xF2, 0x50, 0x05}, kFixed, kIn, P::Raw, false, {}, true},
    {C::DevSlpSetFeature, "DevSlpSetFeature", {0x08, 0xF2, 0x50, 0x06}, kFixed, kIn, P::Raw, false, {}, true},
    {C::GetIcFwName, "GetIcFwName", {0x08, 0xF2, 0x50, 0x60, 0x01}, kFixed, kIn, P::DriveUntranslated, true},
    {C::CardDetect, "CardDetect", {0x08, 0xF2, 0x50, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 1}, kFixed, kIn, P::Raw, false, {}, true},
};

// Compares each row's id with its position, so that Row can index instead of searching. Being
// constexpr, it runs in the compiler and costs nothing at run time. To add a command, put the
// enumerator before Cmd::kCount and its row at the same place in the table. If the first two rows
// were swapped, kRows[0].id would be GetFlashId, value 1, at index 0, and the result would be
// false.
constexpr bool RowsInOrder() {
    // Cmd::kCount comes last in an enum that counts up from 0, so its value is the number of
    // commands. The loop alone would miss a row lacking at the very end: without CardDetect the
    // remaining ids would still all match their index, and Row(Cmd::CardDetect) would read past
    // the table.
    if (std::size(kRows) != std::size_t(Cmd::kCount)) return false;
    // With the sizes already equal, a match at every index also rules out duplicates: a row
    // entered twice in place of another puts a wrong id at that other row's index.
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (std::size_t(kRows[i].id) != i) return false;
    // Reached only when every command has exactly one row, at the index equal to its enum value.
    return true;
}
// Stops the build when the table and the enum drift apart. Otherwise the error would show only on
// a device: one surplus row ahead of ReadDma would make Row(Cmd::ReadDma) return the row of
// EraseAllBlock, its neighbour. Only the ids are compared, so a wrong byte, phase or path class
// inside a row still compiles and has to be checked by hand.
static_assert(RowsInOrder(), "command rows must follow the order of Cmd");

}  // namespace

// There is no range check: the id must be a real command, since Cmd::kCount would index one past
// the last row. The reference points into static storage and stays valid for the whole run, so
// callers can hold it while they build and send. The row is shared and const; arguments go into
// the command object's own block, never into the table.
const CommandRow& Row(Cmd id) { return kRows[std::size_t(id)]; }
// A read-only view for walking the whole table without copying it. Element i is the row of Cmd(i),
// and the view stays valid for the whole run. The name in a row is not always the enumerator's
// spelling: ApKeyTester carries "SetApKey", and AccessInfoCodeRead carries "AccessInfoCode(read)",
// so a search by name must use the row's text.
std::span<const CommandRow> AllRows() { return kRows; }

}  // namespace cmdtable
