#pragma once
// The command set of the command object as one table: one row per command with
// the fixed bytes of its 16-byte block (bytes 12..15 are always 0), its data
// phase, time-out and path class. A builder copies its row, puts its
// arguments into the bytes the row leaves 0, and sends.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "transport/SsdCommand.h"

namespace cmdtable {

enum class Cmd : uint8_t {
    // Vendor reads (21h).
    ReadSystemInfo, GetFlashId, ScanAllFlashId, ReadUniqueId, DirectReadSram, GetSystemInfo,
    GetAllBadBlockCountPerCe, GetAllBadBlockAddressPerCe, GetLaterBadBlockCountPerCe,
    GetLaterBadBlockAddressPerCe, GetEarlyBadBlockCountPerCe, GetEarlyBadBlockAddressPerCe,
    GetBurnerEarlyBadCountPerCe, ReadBbt, Read3rdBbt, ReadDebugInfo, VenderCheckCrc,
    IspVerifyFlash, IspReadPram, VenderMaxBadPerPlane, GetPreFormatResult, Read4ByteReg,
    EraseIspCode, GetRdtBadBlockSpecialLog, GetRdtBadBlockLog, GetRdtSdrLog,
    GetRdtTemperatureTimeLog,
    // Vendor writes (31h).
    DirectWriteSram, SetScanBadParameter, SetScanBadParameterEx, WriteBbt, Write3rdBbt,
    Write4ByteReg, VendorUnlockFrozen, ResetSmart, DetectThermalSensor, VenderSendSeed, VenderSendBinfile,
    IspProgramPram, IspProgramFlash, IspProgramPramICode, IspVerifyPramICode,
    SetPreFormatOption, PreFormat, WriteInfoBlock, AccessInfoCodeRead, AccessInfoCodeWrite,
    DoCutEfuse, KeepAlive, CacheWriteFlash, ScanSdll, SetScanSdllPara, JumpToBoot, ResetCard,
    EraseAllBlock,
    // Standard ATA commands.
    ReadDma, WriteDma, ReadSectors, WriteSectors, DmaReadDdr, DmaWriteDdr, ReadSectorsExt,
    WriteSectorsExt, ReadDmaExt, WriteDmaExt, ReadDmaExtSectors, WriteDmaExtSectors, FlushCache,
    StandbyImmediate, SmartReadData, SmartReturnStatus, SecuritySetPassword,
    SecurityErasePrepare, SecurityEraseUnit, DownloadMicrocode, IdentifyDevice, ApKeyTester,
    ReadNativeMaxAddress, SetMaxAddress,
    // Tester-board commands.
    ReadUsbPage, ReadTesterVersion, PowerGroundShortTest, PowerResetTester, PowerResetCard,
    SetCardPower, AdjustCardVoltage, GetMaxCurrent, GetCardCurrent, ClearCurrentBuffer,
    SetTesterDevSlp, DevSlpIoControl, DevSlpSetFeature, GetIcFwName, CardDetect,
    kCount
};

enum class Data : uint8_t {
    None,
    In,
    Out,
    OutZeros,  // 512 zero bytes that the builder supplies itself
};

enum class Timeout : uint8_t {
    Default,     // [General Info] "ScsiTimeOut" of the parameter file
    Max,         // [General Info] "ScsiTimeOutMax"
    MaxOnScsi,   // max on SCSI pass-through, default on ATA pass-through
    SixOnScsi,   // 6 s on SCSI pass-through, default on ATA pass-through
    FiveSeconds,
    MicrocodeSegment,  // a DOWNLOAD MICROCODE segment: the last one activates the code
};

struct Phase {
    Data data = Data::None;
    Timeout timeout = Timeout::Default;
};

using PathClass = CSsdCommand::PathClass;

struct CommandRow {
    Cmd id;
    std::string_view name;
    std::array<uint8_t, 12> block;  // bytes 0..11 as far as they are fixed
    bool byte11IsCount;             // byte 11 repeats the sector count of byte 6
    Phase phase;
    PathClass pathClass;
    bool dmaOnAta = false;          // ATA_FLAGS_USE_DMA on ATA pass-through
    Phase testerPhase = {};         // drive-and-tester rows: the phase in tester mode
    bool ownRule = false;           // sent by a rule of its own, not by the path class
};

const CommandRow& Row(Cmd id);
std::span<const CommandRow> AllRows();

// Argument placement shared by the builders.
inline void SetSectors(uint8_t* cdb, const CommandRow& row, uint8_t sectors) {
    cdb[6] = sectors;
    if (row.byte11IsCount) cdb[11] = sectors;
}
// A 16-bit offset goes to LBA mid (low byte) and LBA high (high byte).
inline void SetOffset(uint8_t* cdb, uint16_t offset) {
    cdb[8] = uint8_t(offset);
    cdb[9] = uint8_t(offset >> 8);
}

}  // namespace cmdtable
