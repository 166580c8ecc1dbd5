// Every table builder against golden rows: the block as built and its SAT
// form are written here by hand from the command tables, and each builder is
// sent in tester mode, bridge mode and SATA-port mode with either
// PortAtaPassThrough value. Checked: the bytes that reach the drive, the data
// direction and length, the time-out, the ATA registers and flags, and that
// classes route as they should (nothing sent where a class has nothing to do).
#include <functional>

#include "tests/transport/CommandFixture.h"

namespace cmdtest {
namespace {

// A class fixes which path a row's command takes in each mode; RouteFor turns it into a route.
// Raw, TesterOnly, DriveUntranslated and AtaOnly rows carry no SAT form, because none of those
// classes is ever routed as SAT. Giving such a row another class means writing its SAT block too.
enum class Cls { Raw, TesterOnly, Drive, DriveUntranslated, DriveAndTester, Bridge, AtaOnly };
// Out and Zeros are both writes but are checked differently: Out must send the caller's own
// buffer, while Zeros belongs to builders that take no buffer and must supply the 512 bytes
// themselves.
enum class Dir { None, In, Out, Zeros };  // Zeros: 512 zero bytes out

constexpr uint32_t D = kDefaultSeconds;
constexpr uint32_t M = kMaxSeconds;

// One table row, filled by position, so the order of the fields is the order of the values in
// kCases. The last three have defaults and may be left off; a new field placed before them would
// shift the values of each row that spells them out.
struct Case {
    const char* name;
    // Calls one builder with fixed arguments and reduces its answer to success or failure. The
    // pointer is the fixture's buffer; rows whose builder takes no buffer ignore it.
    std::function<bool(CSsdCommand&, uint8_t*)> run;
    // Hex text of the block. In the 71h rows byte 4 is the ATA command and bytes 5 to 10 are
    // features, count, LBA low, mid, high and device. In the 48h rows byte 3 is the command, bytes
    // 4 and 5 the count and bytes 6 to 11 the LBA, low byte first.
    const char* built;  // the vendor block
    // A1h is the 12-byte and 85h the 16-byte ATA pass-through. Byte 1 holds the protocol shifted
    // left by one: PIO in is 4, giving 08h, and with the 48-bit flag in bit 0 it is 09h, as in
    // ReadSectorsExt. Byte 2 is 0Eh for reads and 06h for writes that count in sectors.
    const char* sat;    // its SAT form (translated classes)
    // Picks the expected route and, for DriveAndTester, whether the two tester fields below
    // replace dir and scsiSeconds in tester mode.
    Cls cls;
    Dir dir;
    // Bytes, not sectors. DownloadMicrocode is given 0x0102 sectors, so 258 * 512 = 132096 bytes;
    // the block splits the same count into 02h in the count register and 01h in LBA low.
    uint32_t length;
    // SCSI and ATA time-outs are separate because some builders wait differently on each path:
    // GetFlashId allows 6 seconds by SCSI but the default by ATA, and ReadDebugInfo the maximum by
    // SCSI but the default by ATA.
    uint32_t scsiSeconds;
    // Read by CheckAta alone, so in Bridge rows, which never take the ATA route, this value and
    // ataDma have no effect.
    uint32_t ataSeconds;
    // Whether the ATA request must carry the DMA flag. It is stated per row and cannot be derived
    // from the command: ReadDmaExt and ReadDmaExtSectors both send 25h, yet only the second
    // expects the flag.
    bool ataDma = false;
    // Drive-and-tester builders: the data phase and time-out in tester mode.
    Dir testerDir = Dir::None;
    // JumpToBoot shows why this is separate: 5 seconds with 512 zero bytes towards a drive, but
    // the default time-out and no data towards the tester.
    uint32_t testerSeconds = D;
};

using C = CSsdCommand;
// Pastes the call after "c.", so a row's argument b is the lambda's own parameter. Commas inside
// the builder's parentheses do not split the macro argument. The cast to void keeps builders
// without a buffer from raising an unused-parameter warning.
#define RUN(call) [](C& c, uint8_t* b) { (void)b; return bool(c.call); }
// For builders that return an int. The comparison with 1 is stricter than RUN's conversion to
// bool, which would also accept 2 or -1 as success.
#define RUN_INT(call) [](C& c, uint8_t* b) { (void)b; return c.call == 1; }

// In a 71h row the two blocks hold the same registers in a different order: built bytes 5 to 10
// become SAT bytes 3 to 8, and the command in built byte 4 moves to SAT byte 9. ReadSystemInfo_3
// has 21 then 28 02 03 00 00 A0, and its SAT form ends 28 02 03 00 00 A0 21. The last built byte
// is stated per row: it is 80h in GetRdtBadBlockSpecialLog, where the count is 4. Changing a
// command means changing both strings by hand, since neither is computed from the other.
const Case kCases[] = {
    // Vendor reads.
    {"ReadSystemInfo_3", RUN(ReadSystemInfo(b, 3)), "08 F2 71 01 21 28 02 03 00 00 A0 02", "A1 08 0E 28 02 03 00 00 A0 21", Cls::Drive, Dir::In, 1024, D, D},
    {"ReadSystemInfo_1", RUN(ReadSystemInfo(b, 1)), "08 F2 71 01 21 28 01 01 00 00 A0 01", "A1 08 0E 28 01 01 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetFlashId", RUN(GetFlashId(b, 5)), "08 F2 71 01 21 14 01 00 00 05 A0 01", "A1 08 0E 14 01 00 00 05 A0 21", Cls::Drive, Dir::In, 512, 6, D},
    {"ScanAllFlashId", RUN(ScanAllFlashId(b)), "08 F2 71 01 21 15 01 00 00 00 A0 01", "A1 08 0E 15 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, 6, D},
    {"ReadUniqueId", RUN(ReadUniqueId(b, 3, 0x1234)), "08 F2 71 01 21 16 01 34 12 03 A0 01", "A1 08 0E 16 01 34 12 03 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"DirectReadSram", RUN(DirectReadSram(b, 2, 0x00, 0x33)), "08 F2 71 01 21 12 02 00 00 33 A0 02", "A1 08 0E 12 02 00 00 33 A0 21", Cls::Drive, Dir::In, 1024, D, D},
    {"GetSystemInfo", RUN(GetSystemInfo(b, 1)), "08 F2 71 01 21 13 01 00 00 00 A0 01", "A1 08 0E 13 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetAllBadBlockCountPerCe", RUN(GetAllBadBlockCountPerCe(b)), "08 F2 71 01 21 76 01 00 00 00 A0 01", "A1 08 0E 76 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetAllBadBlockAddressPerCe", RUN(GetAllBadBlockAddressPerCe(b, 4)), "08 F2 71 01 21 77 04 00 00 00 A0 04", "A1 08 0E 77 04 00 00 00 A0 21", Cls::Drive, Dir::In, 2048, D, D},
    {"GetLaterBadBlockCountPerCe", RUN(GetLaterBadBlockCountPerCe(b)), "08 F2 71 01 21 78 01 00 00 00 A0 01", "A1 08 0E 78 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetLaterBadBlockAddressPerCe", RUN(GetLaterBadBlockAddressPerCe(b, 3)), "08 F2 71 01 21 79 03 00 00 00 A0 03", "A1 08 0E 79 03 00 00 00 A0 21", Cls::Drive, Dir::In, 1536, D, D},
    {"GetEarlyBadBlockCountPerCe", RUN(GetEarlyBadBlockCountPerCe(b)), "08 F2 71 01 21 7A 01 00 00 00 A0 01", "A1 08 0E 7A 01 00 00 00 A0 21", Cls::Bridge, Dir::In, 512, D, D},
    {"GetEarlyBadBlockAddressPerCe", RUN(GetEarlyBadBlockAddressPerCe(b, 2)), "08 F2 71 01 21 7B 02 00 00 00 A0 02", "A1 08 0E 7B 02 00 00 00 A0 21", Cls::Bridge, Dir::In, 1024, D, D},
    {"GetBurnerEarlyBadCountPerCe", RUN(GetBurnerEarlyBadCountPerCe(b)), "08 F2 71 01 21 7C 01 00 00 00 A0 01", "A1 08 0E 7C 01 00 00 00 A0 21", Cls::Bridge, Dir::In, 512, D, D},
    {"ReadBbt_Map", RUN(ReadBbt(b, 2, 0, 0x0304)), "08 F2 71 01 21 7F 02 00 04 03 A0 02", "A1 08 0E 7F 02 00 04 03 A0 21", Cls::Drive, Dir::In, 1024, M, M, true},
    {"ReadBbt_SelectorDropsOffset", RUN(ReadBbt(b, 1, 2, 0x0304)), "08 F2 71 01 21 7F 01 02 00 00 A0 01", "A1 08 0E 7F 01 02 00 00 A0 21", Cls::Drive, Dir::In, 512, M, M, true},
    {"Read3rdBbt", RUN(Read3rdBbt(b, 3, 1, 0x0102)), "08 F2 71 01 21 47 03 01 02 01 A0 03", "A1 08 0E 47 03 01 02 01 A0 21", Cls::Drive, Dir::In, 1536, M, M},
    {"ReadDebugInfo", RUN(ReadDebugInfo(b, 1, 2, 0x0010)), "08 F2 71 01 21 83 02 01 10 00 A0 02", "A1 08 0E 83 02 01 10 00 A0 21", Cls::Drive, Dir::In, 1024, M, D},
    {"VenderCheckCrc", RUN(VenderCheckCrc(b, 1)), "08 F2 71 01 21 30 01 00 00 00 A0 01", "A1 08 0E 30 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"IspVerifyFlash", RUN(IspVerifyFlash(b, 2, 5, 1)), "08 F2 71 01 21 31 02 00 05 01 A0 02", "A1 08 0E 31 02 00 05 01 A0 21", Cls::Drive, Dir::In, 1024, D, D},
    {"IspReadPram", RUN(IspReadPram(b, 1, 7)), "08 F2 71 01 21 12 01 00 00 07 A0 01", "A1 08 0E 12 01 00 00 07 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"VenderMaxBadPerPlane", RUN(VenderMaxBadPerPlane(b, true)), "08 F2 71 01 21 A8 01 00 01 00 A0 01", "A1 08 0E A8 01 00 01 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetPreFormatResult", RUN(GetPreFormatResult(b)), "08 F2 71 01 21 07 01 00 01 00 A0 01", "A1 08 0E 07 01 00 01 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"Read4ByteReg", RUN(Read4ByteReg(b, 4)), "08 F2 71 01 21 61 01 00 04 00 A0 01", "A1 08 0E 61 01 00 04 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"EraseIspCode", RUN(EraseIspCode(b)), "08 F2 71 01 21 46 01 00 00 00 A0 01", "A1 08 0E 46 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"GetRdtBadBlockSpecialLog", RUN(GetRdtBadBlockSpecialLog(b, 4, 0x0201)), "08 F2 71 01 21 54 04 00 01 02 A0 80", "A1 08 0E 54 04 00 01 02 A0 21", Cls::Drive, Dir::In, 2048, D, D},
    {"GetRdtBadBlockLog", RUN(GetRdtBadBlockLog(b, 2, 0x0100, 3)), "08 F2 71 01 21 50 03 02 00 01 A0 03", "A1 08 0E 50 03 02 00 01 A0 21", Cls::Drive, Dir::In, 1536, D, D},
    {"GetRdtSdrLog", RUN(GetRdtSdrLog(b, 1, 5, 2)), "08 F2 71 01 21 52 02 01 05 00 A0 02", "A1 08 0E 52 02 01 05 00 A0 21", Cls::Drive, Dir::In, 1024, D, D},
    {"GetRdtTemperatureTimeLog", RUN(GetRdtTemperatureTimeLog(b, 0, 0x0300, 1)), "08 F2 71 01 21 51 01 00 00 03 A0 01", "A1 08 0E 51 01 00 00 03 A0 21", Cls::Drive, Dir::In, 512, D, D},

    // Vendor writes.
    {"DirectWriteSram", RUN(DirectWriteSram(b, 1, 0, 0x33)), "08 F2 71 03 31 24 01 00 00 33 A0 01", "A1 0A 06 24 01 00 00 33 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"SetScanBadParameter", RUN(SetScanBadParameter(b)), "08 F2 71 09 31 70 01 00 10 00 A0 01", "A1 0A 06 70 01 00 10 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"SetScanBadParameterEx", RUN(SetScanBadParameterEx(b)), "08 F2 71 03 31 70 01 00 00 00 A0 01", "A1 0A 06 70 01 00 00 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"WriteBbt_Offset65536", RUN(WriteBbt(b, 2, 1, 65536)), "08 F2 71 03 31 81 02 01 80 00 A0 02", "A1 0A 06 81 02 01 80 00 A0 31", Cls::Drive, Dir::Out, 1024, M, M, true},
    {"Write3rdBbt", RUN(Write3rdBbt(b, 1, 2, 1024)), "08 F2 71 03 31 48 01 02 02 00 A0 01", "A1 0A 06 48 01 02 02 00 A0 31", Cls::Drive, Dir::Out, 512, M, D},
    {"Write4ByteReg", RUN(Write4ByteReg(b, 1)), "08 F2 71 03 31 60 01 00 01 00 A0 01", "A1 0A 06 60 01 00 01 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"VendorUnlockFrozen", RUN(VendorUnlockFrozen()), "08 F2 71 03 31 05 01 00 00 00 A0 01", "A1 0A 06 05 01 00 00 00 A0 31", Cls::Bridge, Dir::Zeros, 512, D, D},
    {"ResetSmart", RUN(ResetSmart()), "08 F2 71 09 31 02 01 00 20 00 A0 01", "A1 0A 06 02 01 00 20 00 A0 31", Cls::Drive, Dir::Zeros, 512, D, D},
    {"DetectThermalSensor", RUN(DetectThermalSensor(2)), "08 F2 71 09 31 52 01 00 20 00 A2 01", "A1 0A 06 52 01 00 20 00 A2 31", Cls::Drive, Dir::Zeros, 512, D, D},
    {"VenderSendSeed", RUN(VenderSendSeed(b, 32)), "08 F2 71 03 31 80 20 00 00 00 A0 20", "A1 0A 06 80 20 00 00 00 A0 31", Cls::Drive, Dir::Out, 16384, D, D},
    {"VenderSendBinfile", RUN(VenderSendBinfile(b, 2, 7, true)), "08 F2 71 03 31 82 02 00 07 01 A0 02", "A1 0A 06 82 02 00 07 01 A0 31", Cls::Drive, Dir::Out, 1024, D, D},
    {"IspProgramPram", RUN(IspProgramPram(b, 3, true)), "08 F2 71 03 31 40 03 00 01 00 A0 03", "A1 0A 06 40 03 00 01 00 A0 31", Cls::Drive, Dir::Out, 1536, D, D},
    {"IspProgramFlash", RUN(IspProgramFlash()), "08 F2 71 09 31 41 01 00 20 00 A0 01", "A1 0A 06 41 01 00 20 00 A0 31", Cls::Drive, Dir::Zeros, 512, D, D},
    {"IspProgramPramICode", RUN(IspProgramPramICode(b, 2, 1, 5)), "08 F2 71 03 31 BD 02 00 05 01 A0 02", "A1 0A 06 BD 02 00 05 01 A0 31", Cls::Drive, Dir::Out, 1024, D, D},
    {"IspVerifyPramICode", RUN(IspVerifyPramICode(b, 1, 4)), "08 F2 71 03 31 BE 01 00 00 04 A0 01", "A1 0A 06 BE 01 00 00 04 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"SetPreFormatOption", RUN(SetPreFormatOption(b)), "08 F2 71 03 31 06 01 00 01 00 A0 01", "A1 0A 06 06 01 00 01 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"PreFormat_Type0", RUN(PreFormat(b, 0, true)), "08 F2 71 09 31 08 02 01 10 01 A0 02", "A1 0A 06 08 02 01 10 01 A0 31", Cls::Drive, Dir::Out, 1024, M, M},
    {"PreFormat_Type1", RUN(PreFormat(b, 1, false)), "08 F2 71 09 31 08 02 00 10 02 A0 02", "A1 0A 06 08 02 00 10 02 A0 31", Cls::Drive, Dir::Out, 1024, M, M},
    {"PreFormat_Type2", RUN(PreFormat(b, 2, false)), "08 F2 71 09 31 08 01 00 10 00 A0 01", "A1 0A 06 08 01 00 10 00 A0 31", Cls::Drive, Dir::Out, 512, M, M},
    {"WriteInfoBlock_3", RUN(WriteInfoBlock(b, 3)), "08 F2 71 03 31 25 04 03 00 00 A0 04", "A1 0A 06 25 04 03 00 00 A0 31", Cls::Drive, Dir::Out, 2048, D, D},
    {"WriteInfoBlock_0", RUN(WriteInfoBlock(b, 0)), "08 F2 71 03 31 25 01 00 00 00 A0 01", "A1 0A 06 25 01 00 00 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"AccessInfoCode_Read", RUN(AccessInfoCode(b, true)), "08 F2 71 01 21 29 01 00 00 00 A0 01", "A1 08 0E 29 01 00 00 00 A0 21", Cls::Drive, Dir::In, 512, D, D},
    {"AccessInfoCode_Write", RUN(AccessInfoCode(b, false)), "08 F2 71 03 31 29 01 01 00 00 A0 01", "A1 0A 06 29 01 01 00 00 A0 31", Cls::Drive, Dir::Out, 512, D, D},
    {"DoCutEfuse", RUN(DoCutEfuse(1, 1)), "08 F2 71 03 31 27 01 01 01 00 A0 01", "A1 0A 06 27 01 01 01 00 A0 31", Cls::Drive, Dir::Zeros, 512, D, D},
    {"KeepAlive", RUN_INT(KeepAlive()), "08 F2 71 03 31 CC 01 00 00 00 A0 01", "A1 0A 06 CC 01 00 00 00 A0 31", Cls::DriveAndTester, Dir::Zeros, 512, D, D, false, Dir::Zeros, D},
    {"CacheWriteFlash", RUN(CacheWriteFlash(b, 1, 2, 3, 4)), "08 F2 71 03 31 21 04 03 01 02 A0 04", "A1 0A 06 21 04 03 01 02 A0 31", Cls::Drive, Dir::Out, 2048, D, D},
    {"ScanSdll", RUN(ScanSdll(b, 0xFF, 1, 0, 8)), "08 F2 71 03 31 AB 08 00 FF 01 A0 08", "A1 0A 06 AB 08 00 FF 01 A0 31", Cls::Drive, Dir::Out, 4096, D, D},
    {"SetScanSdllPara", RUN(SetScanSdllPara(b, 3)), "08 F2 71 03 31 AA 02 00 00 03 A0 01", "A1 0A 06 AA 02 00 00 03 A0 31", Cls::Drive, Dir::Out, 1024, D, D},
    {"JumpToBoot", RUN(JumpToBoot()), "08 F2 71 09 31 0F 01 00 20 00 A0 01", "A1 0A 06 0F 01 00 20 00 A0 31", Cls::DriveAndTester, Dir::Zeros, 512, 5, 5, false, Dir::None, D},
    {"ResetCard", RUN(ResetCard()), "08 F2 71 09 31 01 01 00 20 00 A0 01", "A1 0A 06 01 01 00 20 00 A0 31", Cls::Drive, Dir::Zeros, 512, D, D},
    {"EraseAllBlock", RUN_INT(EraseAllBlock(3, true)), "08 F2 71 09 31 26 01 01 20 03 A0 01", "A1 0A 06 26 01 01 20 03 A0 31", Cls::DriveAndTester, Dir::Zeros, 512, M, M, false, Dir::None, M},

    // Standard ATA commands.
    {"ReadDma", RUN(ReadDma(b, 65536, 0x01234567)), "08 F2 71 88 C8 00 80 67 45 23 E1 80", "A1 14 0E 00 80 67 45 23 E1 C8", Cls::Drive, Dir::In, 65536, D, D, true},
    {"WriteDma", RUN(WriteDma(b, 1024, 0x10)), "08 F2 71 89 CA 00 02 10 00 00 E0 02", "A1 16 06 00 02 10 00 00 E0 CA", Cls::Drive, Dir::Out, 1024, D, D, true},
    {"ReadSectors", RUN(ReadSectors(b, 512, 0x0ABCDEF0)), "08 F2 71 01 20 00 01 F0 DE BC EA 01", "A1 08 0E 00 01 F0 DE BC EA 20", Cls::Drive, Dir::In, 512, D, D},
    {"WriteSectors", RUN(WriteSectors(b, 1536, 5)), "08 F2 71 03 30 00 03 05 00 00 E0 03", "A1 0A 06 00 03 05 00 00 E0 30", Cls::Drive, Dir::Out, 1536, D, D},
    {"DmaReadDdr", RUN(DmaReadDdr(b, 8, 0x00100000)), "08 F2 71 88 C8 00 08 00 00 10 E0 08", "A1 14 0E 00 08 00 00 10 E0 C8", Cls::Drive, Dir::In, 4096, D, D, true},
    {"DmaWriteDdr", RUN(DmaWriteDdr(b, 2, 0x200)), "08 F2 71 89 CA 00 02 00 02 00 E0 02", "A1 16 06 00 02 00 02 00 E0 CA", Cls::Drive, Dir::Out, 1024, D, D, true},
    {"ReadSectorsExt", RUN(ReadSectorsExt(b, 4096, 0x00123456789AULL)), "08 F2 48 24 08 00 9A 78 56 34 12 00", "85 09 0E 00 00 00 08 34 9A 12 78 00 56 40 24 00", Cls::Drive, Dir::In, 4096, D, D},
    {"WriteSectorsExt", RUN(WriteSectorsExt(b, 1024, 0x10)), "08 F2 48 34 02 00 10 00 00 00 00 00", nullptr, Cls::AtaOnly, Dir::Out, 1024, D, D},
    {"ReadDmaExt", RUN(ReadDmaExt(b, 512, 1)), "08 F2 48 25 01 00 01 00 00 00 00 00", "85 15 0E 00 00 00 01 00 01 00 00 00 00 40 25 00", Cls::Drive, Dir::In, 512, D, D},
    {"WriteDmaExt", RUN(WriteDmaExt(b, 1024, 0x0A000000ULL)), "08 F2 48 35 02 00 00 00 00 0A 00 00", "85 17 06 00 00 00 02 0A 00 00 00 00 00 40 35 00", Cls::Drive, Dir::Out, 1024, D, D},
    {"ReadDmaExtSectors", RUN(ReadDmaExtSectors(b, 0x0100, 0x20)), "08 F2 48 25 00 01 20 00 00 00 00 00", "85 15 0E 00 00 01 00 00 20 00 00 00 00 40 25 00", Cls::Drive, Dir::In, 131072, D, D, true},
    {"WriteDmaExtSectors", RUN(WriteDmaExtSectors(b, 1024, 0)), "08 F2 48 35 00 04 00 00 00 00 00 00", "85 17 06 00 00 04 00 00 00 00 00 00 00 40 35 00", Cls::Drive, Dir::Out, 524288, D, D, true},
    {"FlushCache", RUN(FlushCache()), "08 F2 71 00 E7 00 00 00 00 00 A0 00", "A1 06 00 00 00 00 00 00 A0 E7", Cls::Drive, Dir::None, 0, D, D},
    {"StandbyImmediate", RUN(StandbyImmediate()), "08 F2 71 00 E0 00 00 00 00 00 A0 00", "A1 06 00 00 00 00 00 00 A0 E0", Cls::Drive, Dir::None, 0, D, D},
    {"SmartReadData", RUN(SmartReadData(b)), "08 F2 71 01 B0 D0 01 00 4F C2 A0 01", "A1 08 0E D0 01 00 4F C2 A0 B0", Cls::Drive, Dir::In, 512, D, D},
    {"SmartReturnStatus", RUN(SmartReturnStatus()), "08 F2 71 00 B0 DA 00 00 4F C2 A0 00", "A1 06 00 DA 00 00 4F C2 A0 B0", Cls::Drive, Dir::None, 0, D, D},
    {"SecuritySetPassword", RUN(SecuritySetPassword(b)), "08 F2 71 03 F1 00 01 00 00 00 A0 00", "A1 0A 06 00 01 00 00 00 A0 F1", Cls::Bridge, Dir::Out, 512, D, D},
    {"SecurityErasePrepare", RUN(SecurityErasePrepare()), "08 F2 71 00 F3 00 00 00 00 00 A0 00", "A1 06 00 00 00 00 00 00 A0 F3", Cls::Bridge, Dir::None, 0, D, D},
    // Without IDENTIFY the erase time is unknown: 12 hours, never the default.
    {"SecurityEraseUnit", RUN(SecurityEraseUnit(b)), "08 F2 71 09 F4 00 01 00 10 00 A0 00", "A1 0A 06 00 01 00 10 00 A0 F4", Cls::Bridge, Dir::Out, 512, CSsdCommand::kUnknownEraseTimeoutSeconds, CSsdCommand::kUnknownEraseTimeoutSeconds},
    {"DownloadMicrocode", RUN(DownloadMicrocode(b, 0x0102, 0x0304)), "08 F2 71 03 92 03 02 01 04 03 A0 02", "A1 0A 06 03 02 01 04 03 A0 92", Cls::Bridge, Dir::Out, 132096, 120, 120},
    {"ReadNativeMaxAddress", RUN(ReadNativeMaxAddress()), "08 F2 71 00 F8 00 00 00 00 00 E0 00", "A1 06 00 00 00 00 00 00 E0 F8", Cls::Drive, Dir::None, 0, D, D},
    {"SetMaxAddress", RUN(SetMaxAddress(0x01234567)), "08 F2 71 00 F9 00 01 67 45 23 E1 00", "A1 06 00 00 01 67 45 23 E1 F9", Cls::Drive, Dir::None, 0, D, D},

    // Tester-board commands.
    {"ReadUsbPage", RUN(ReadUsbPage(b, 528)), "08 F2 A0", nullptr, Cls::Raw, Dir::In, 528, D, D},
    {"ReadTesterVersion", RUN(ReadTesterVersion(b)), "08 F2 50 30 FF 00 00 00 00 00 00 01", nullptr, Cls::Raw, Dir::In, 16, D, D},
    {"PowerGroundShortTest", RUN(PowerGroundShortTest(b, 16)), "08 F2 99 00 00 00 00 00 00 00 00 01", nullptr, Cls::Raw, Dir::In, 16, D, D},
    {"PowerResetTester", RUN(PowerResetTester(48)), "08 F2 90 80 00 30", nullptr, Cls::Raw, Dir::None, 0, D, D},
    {"PowerResetCard", RUN(PowerResetCard(0x20, 1, 2, true)), "08 F2 85 20 00 01 02 00 01", nullptr, Cls::TesterOnly, Dir::None, 0, D, D},
    {"SetCardPower", RUN(SetCardPower(1, 0x35, 1, 0)), "08 F2 84 01 35 01 00 00 01", nullptr, Cls::Raw, Dir::None, 0, D, D},
    {"AdjustCardVoltage", RUN(AdjustCardVoltage(3)), "08 F2 50 18 03 00 00 00 00 00 00 01", nullptr, Cls::Raw, Dir::In, 16, D, D},
    {"GetMaxCurrent", RUN(GetMaxCurrent(b, 16)), "08 F2 50 24 00 00 00 00 00 00 00 01", nullptr, Cls::Raw, Dir::In, 16, D, D},
    {"GetCardCurrent", RUN(GetCardCurrent(b, 16)), "08 F2 50 20 00 00 00 00 00 00 00 01", nullptr, Cls::Raw, Dir::In, 16, D, D},
    {"ClearCurrentBuffer", RUN(ClearCurrentBuffer()), "08 F2 50 24 01 00 00 00 00 00 00 01", nullptr, Cls::TesterOnly, Dir::In, 16, D, D},
    {"SetTesterDevSlp", RUN(SetTesterDevSlp(2)), "08 F2 50 05 02", "A1 1E 2E 90 09 00 00 00 00 EF", Cls::Drive, Dir::None, 0, D, D},
    {"GetIcFwName", RUN(GetIcFwName(b)), "08 F2 50 60 01", nullptr, Cls::DriveUntranslated, Dir::In, 16, D, D, true},
};

#undef RUN
#undef RUN_INT

// What the recorder must have seen after one call: no request, one SCSI request with either block,
// or one ATA request. Nothing still means the builder returns true.
enum class Route { Nothing, ScsiBuilt, ScsiSat, Ata };

// The path classes, per mode. In tester mode a drive command goes to the
// tester as built rather than being reported done without being sent.
Route RouteFor(Cls cls, Mode mode) {
    // There is no default label, so a compiler that checks enum switches can point out a class
    // added without a route.
    switch (cls) {
    // The block goes out unchanged in the bridge and SATA modes too, where CheckScsi expects it on
    // the mapped path instead of the tester path.
    case Cls::Raw: return Route::ScsiBuilt;
    case Cls::TesterOnly: return mode == Mode::Tester ? Route::ScsiBuilt : Route::Nothing;
    case Cls::Drive:
        // Bridge mode and a SATA port without ATA pass-through share the SAT route; a port with it
        // gets the registers directly.
        return mode == Mode::Tester ? Route::ScsiBuilt : mode == Mode::SataAta ? Route::Ata : Route::ScsiSat;
    case Cls::DriveUntranslated: return mode == Mode::SataAta ? Route::Ata : Route::ScsiBuilt;
    // Unlike Drive, this class sends the SAT form in tester mode as well, and there CheckScsi
    // takes the data phase and time-out from the tester fields.
    case Cls::DriveAndTester: return mode == Mode::SataAta ? Route::Ata : Route::ScsiSat;
    // Stays on SCSI even when the SATA port takes ATA pass-through, so SecuritySetPassword sends
    // the same SAT block in all modes but the tester's.
    case Cls::Bridge: return mode == Mode::Tester ? Route::ScsiBuilt : Route::ScsiSat;
    // Independent of the mode. This is the one class that reaches CheckAta in tester or bridge
    // mode, which is why that function also chooses between two paths.
    case Cls::AtaOnly: return Route::Ata;
    }
    // Reached only by a value outside the enum; it also gives the function a return on the path
    // after the switch.
    return Route::Nothing;
}

// Arguments follow the register order of SAT bytes 3 to 9: features, count, LBA low, mid, high,
// device, command. All seven are plain bytes, so swapping two of them compiles without complaint.
qp::storage::TaskFile Regs(uint8_t f, uint8_t n, uint8_t l, uint8_t m, uint8_t h, uint8_t d, uint8_t c) {
    // The eighth field is set to zero and SameRegs leaves it out of the comparison.
    return {f, n, l, m, h, d, c, 0};
}

// Compares the seven registers by name rather than the raw memory. A failure says only that some
// register differs, not which one.
bool SameRegs(const qp::storage::TaskFile& a, const qp::storage::TaskFile& b) {
    return a.features == b.features && a.count == b.count && a.lbaLow == b.lbaLow &&
           a.lbaMid == b.lbaMid && a.lbaHigh == b.lbaHigh && a.device == b.device &&
           a.command == b.command;
}

// Each row of kCases becomes a separate test in both TEST_P bodies below, so one failing row does
// not stop the others.
class CommandTableTest : public CommandTest, public ::testing::WithParamInterface<Case> {
protected:
    // One mebibyte, enough for the longest transfer in the table, WriteDmaExtSectors with 1024 *
    // 512 = 524288 bytes. The parentheses matter: in braces the two values would be taken as
    // elements instead of a size and a fill byte.
    CommandTableTest() : buffer(1 << 20, 0xAB) {}
    std::vector<uint8_t> buffer;
};

// The caller passes the built or the SAT block as expected, depending on the route; the mode
// settles the path and whether the tester fields apply.
void CheckScsi(const Case& c, const qtest::ScsiCall& call, const Block& expected, Mode mode,
               const uint8_t* buffer) {
    EXPECT_EQ(call.path, mode == Mode::Tester ? kTesterPath : kMappedPath);
    EXPECT_EQ(ToBlock(call.request.cdb), expected);
    // Both conditions are needed: the tester fields of rows in other classes hold defaults that
    // say nothing about the row. Without the class test, ReadSystemInfo_3 would be expected to
    // send no data in tester mode.
    const bool tester = mode == Mode::Tester && c.cls == Cls::DriveAndTester;
    const Dir dir = tester ? c.testerDir : c.dir;
    // The length is taken from the direction because a row has just one length field. JumpToBoot
    // states 512, but its tester direction is None, so the tester request must have length 0.
    const uint32_t length = dir == Dir::None ? 0 : c.length;
    EXPECT_EQ(call.request.length, length);
    EXPECT_EQ(call.request.timeoutSeconds, tester ? c.testerSeconds : c.scsiSeconds);
    using qp::storage::DataDirection;
    switch (dir) {
    case Dir::None: EXPECT_EQ(call.request.direction, DataDirection::None); break;
    case Dir::In:
        // The buffer address is not compared for reads, since AdjustCardVoltage and
        // ClearCurrentBuffer take no buffer and still read 16 bytes into memory of their own.
        EXPECT_EQ(call.request.direction, DataDirection::In);
        break;
    case Dir::Out:
        EXPECT_EQ(call.request.direction, DataDirection::Out);
        // Compares addresses, not contents: the request must point at the caller's memory itself.
        // A builder that sent a copy would fail here even with equal bytes.
        EXPECT_EQ(call.request.buffer, buffer);
        break;
    case Dir::Zeros:
        EXPECT_EQ(call.request.direction, DataDirection::Out);
        // The recorded bytes are compared rather than the request's pointer, because the builder
        // has returned by now and its own buffer may be gone. The comparison covers the size as
        // well as the zeros.
        EXPECT_EQ(call.dataOut, std::vector<uint8_t>(512, 0));
        break;
    }
}

// Expected registers come from the SAT block for 28-bit commands, where they already stand in
// register order, and from the built block for 48-bit ones.
void CheckAta(const Case& c, const qtest::AtaCall& call, const Block& built, const Block& sat,
              Mode mode) {
    using namespace qp::storage;
    EXPECT_EQ(call.path, mode == Mode::Tester ? kTesterPath : kMappedPath);
    // Any third byte other than 71h takes the 48-bit branch: 48h, but also 50h in SetTesterDevSlp
    // and GetIcFwName. That branch never reads sat, so GetIcFwName and WriteSectorsExt can come
    // here with an empty one.
    const bool is48 = built[2] != 0x71;
    if (is48) {
        // The current registers take the low count byte and the three low LBA bytes. For
        // ReadSectorsExt at 0x00123456789A that is count 08h and LBA 9Ah, 78h, 56h.
        EXPECT_TRUE(SameRegs(call.request.current, Regs(0, built[4], built[6], built[7], built[8], 0x40, built[3])));
        // The previous registers take the high halves: count 00h and LBA 34h, 12h, 00h in the same
        // example. WriteDmaExtSectors with 1024 sectors, 0400h, shows the count split: 00h in
        // current and 04h here. Device and command are expected in both sets.
        EXPECT_TRUE(SameRegs(call.request.previous, Regs(0, built[5], built[9], built[10], built[11], 0x40, built[3])));
    } else {
        // The device register also carries the top four LBA bits. ReadDma at 0x01234567 puts 67h,
        // 45h and 23h in the LBA registers and the remaining 1 in E1h.
        EXPECT_TRUE(SameRegs(call.request.current, Regs(sat[3], sat[4], sat[5], sat[6], sat[7], sat[8], sat[9])));
    }
    // The flags are built up in full and compared for equality below, so a stray flag fails just
    // as an absent one does.
    uint16_t flags = kAtaFlagsDrdyRequired | (is48 ? kAtaFlags48BitCommand : 0);
    if (c.dir == Dir::In) flags |= kAtaFlagsDataIn;
    // Zeros counts as data out here; the flags do not tell whose memory the bytes come from.
    if (c.dir == Dir::Out || c.dir == Dir::Zeros) flags |= kAtaFlagsDataOut;
    if (c.ataDma && c.dir != Dir::None) flags |= kAtaFlagsUseDma;
    EXPECT_EQ(call.request.flags, flags);
    EXPECT_EQ(call.request.length, c.dir == Dir::None ? 0u : c.length);
    EXPECT_EQ(call.request.timeoutSeconds, c.ataSeconds);
    if (c.dir == Dir::Zeros) {
        EXPECT_EQ(call.dataOut, std::vector<uint8_t>(512, 0));
    }
}

// The SATA-port case that the table test steps over. SMART RETURN STATUS gives its verdict in the
// LBA mid and high registers, so a GOOD status alone cannot be reported as success.
TEST_F(CommandTest, SmartReturnStatusAsksForTheRegisters) {
    SetMode(Mode::SataSat);
    backend->Clear();
    CSsdCommand cmd(kDrive);
    // The recorder answers GOOD without sense: no registers, no answer.
    EXPECT_FALSE(cmd.SmartReturnStatus());
    const auto scsi = backend->ScsiCalls();
    ASSERT_EQ(scsi.size(), 1u);
    // Differs from the table's SAT row in byte 2 alone: 20h, the CK_COND bit, where the row has
    // 00h.
    EXPECT_EQ(ToBlock(scsi[0].request.cdb), Hex("A1 06 20 DA 00 00 4F C2 A0 B0"));
}

// Runs one row through all four modes and checks the return value, the number of requests on each
// path, the request itself and what GetLastCdb reports.
TEST_P(CommandTableTest, SendsItsRowInEveryMode) {
    const Case& c = GetParam();
    const Block built = Hex(c.built);
    // Rows without a SAT form get an empty block, so it can be passed to CheckAta without touching
    // a null pointer.
    const Block sat = c.sat ? Hex(c.sat) : Block{};
    for (Mode mode : {Mode::Tester, Mode::Bridge, Mode::SataSat, Mode::SataAta}) {
        SCOPED_TRACE(ModeName(mode));
        // A SATA port's SAT block of SMART RETURN STATUS asks for the
        // registers (CK_COND) and needs them back: SmartReturnStatusAsksForTheRegisters.
        if (mode == Mode::SataSat && std::string(c.name) == "SmartReturnStatus") continue;
        SetMode(mode);
        // Drops the requests of the previous mode; otherwise the counts below would add up over
        // the loop.
        backend->Clear();
        // A new object for each mode, so the block and error read back from it cannot be left over
        // from an earlier pass.
        CSsdCommand cmd(kDrive);
        // Holds for Route::Nothing too: a TesterOnly builder outside tester mode reports success
        // without sending.
        EXPECT_TRUE(c.run(cmd, buffer.data()));

        const Route route = RouteFor(c.cls, mode);
        const auto scsi = backend->ScsiCalls();
        const auto ata = backend->AtaCalls();
        // These two are ASSERTs because the code below indexes element 0. Checking both lists also
        // catches a command sent twice or down both paths.
        ASSERT_EQ(scsi.size(), route == Route::ScsiBuilt || route == Route::ScsiSat ? 1u : 0u);
        ASSERT_EQ(ata.size(), route == Route::Ata ? 1u : 0u);
        if (route == Route::ScsiBuilt) CheckScsi(c, scsi[0], built, mode, buffer.data());
        if (route == Route::ScsiSat) {
            // Catches a row given a SAT-routed class but no SAT string, which would otherwise be
            // compared with an empty block.
            ASSERT_NE(c.sat, nullptr);
            CheckScsi(c, scsi[0], sat, mode, buffer.data());
        }
        if (route == Route::Ata) CheckAta(c, ata[0], built, sat, mode);

        // The block as it went out is what a failure report prints.
        uint8_t last[16];
        // Starts at a value other than 0, so a GetLastCdb that left it untouched would fail the
        // check below.
        uint32_t lastError = 99;
        cmd.GetLastCdb(last, lastError);
        // The ATA route has no comparison here; for it only the error value is checked.
        if (route == Route::ScsiSat) {
            EXPECT_EQ(ToBlock(last), sat);
        } else if (route == Route::ScsiBuilt) {
            EXPECT_EQ(ToBlock(last), built);
        }
        if (route != Route::Nothing) {
            EXPECT_EQ(lastError, 0u);
        }
    }
}

// Handlers answer each request with a failure, in contrast to the test above, and the builder must
// pass that on to its caller.
TEST_P(CommandTableTest, ReportsAFailingDriveAsFailure) {
    const Case& c = GetParam();
    // SCSI status 2 is CHECK CONDITION. In the ATA status 51h on the next line, bit 0 is the error
    // bit; 50h would mean ready without error.
    backend->SetScsiHandler([](const qp::storage::ScsiRequest&) { return qtest::ScsiReply::Status(2); });
    backend->SetAtaHandler([](const qp::storage::AtaRequest&) { return qtest::AtaReply::Status(0x51); });
    // SataSat is not in the list; RouteFor gives it the same route as Bridge for each class.
    for (Mode mode : {Mode::Tester, Mode::Bridge, Mode::SataAta}) {
        SCOPED_TRACE(ModeName(mode));
        SetMode(mode);
        CSsdCommand cmd(kDrive);
        const bool sends = RouteFor(c.cls, mode) != Route::Nothing;
        // A builder that sends nothing never meets the failing drive, so PowerResetCard outside
        // tester mode must still return true here.
        EXPECT_EQ(c.run(cmd, buffer.data()), !sends);
    }
}

// The row name becomes the test name. GoogleTest requires these to be unique and made of letters,
// digits and underscores, hence ReadSystemInfo_3 and ReadSystemInfo_1 for two rows of one builder.
INSTANTIATE_TEST_SUITE_P(Builders, CommandTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace cmdtest
