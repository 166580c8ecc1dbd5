#pragma once
// CSsdCommand: the command object of one drive. Every command to a drive
// under test (controller vendor commands, standard ATA commands, tester-board
// commands) is built by a member into the 16-byte command block and carried
// by one of two senders: SCSI pass-through or ATA pass-through. The drive is
// opened for every try and closed after it; where the backend keeps one owner
// per disk (linux), that open is a use of the descriptor the object holds.
//
// Adding a builder: clear and fill the block through BeginCdb(), then hand it
// to SendByClass() with the builder's path class and data phase:
//
//     bool CSsdCommand::FlushCache() {
//         uint8_t* cdb = BeginCdb();
//         cdb[0] = 0x08; cdb[1] = 0xF2; cdb[2] = 0x71; cdb[4] = 0xE7; cdb[10] = 0xA0;
//         return SendByClass(PathClass::Drive, DataPhase::None());
//     }
//
// SendByClass decides from the transport mode whether the block is translated,
// which sender carries it, and in which cases nothing is sent. A builder with
// a rule of its own uses TranslateCdb and the two senders directly.
//
// One object serves one drive on one thread; it takes no lock.
#include <cstdint>
#include <memory>

#include "platform/storage/Storage.h"
#include "transport/TransportMode.h"

namespace cmdtable {
struct CommandRow;
enum class Cmd : uint8_t;
}

class CSsdCommand {
public:
    // The route of a builder's block, per transport mode.
    enum class PathClass {
        Raw,                // SCSI pass-through of the block as built, every mode
        TesterOnly,         // tester mode: as built; no tester elsewhere: nothing to do
        Drive,              // translated for bridges and SATA ports; as built to a tester
        DriveUntranslated,  // as built; ATA pass-through on a SATA port that takes it
        DriveAndTester,     // translated in every mode, with its own tester-mode data phase
        Bridge,             // translated except in tester mode
        AtaOnly,            // ATA pass-through in every mode
    };

    // Data phase of a command. The values of Direction are those of
    // AtaPassThrough's direction argument.
    enum class Direction : uint8_t { None = 0, In = 1, Out = 2 };
    struct DataPhase {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;         // 0: no data phase
        Direction direction = Direction::None;
        bool dma = false;            // on ATA pass-through (also implied by kinds 88h/89h)
        uint32_t timeoutSeconds = 0; // 0: the parameter file's default

        static DataPhase None(uint32_t timeout = 0) { return {nullptr, 0, Direction::None, false, timeout}; }
        static DataPhase In(uint8_t* buffer, uint32_t length, uint32_t timeout = 0) {
            return {buffer, length, Direction::In, false, timeout};
        }
        static DataPhase Out(uint8_t* buffer, uint32_t length, uint32_t timeout = 0) {
            return {buffer, length, Direction::Out, false, timeout};
        }
    };

    // Results of the senders besides 0 (success) and platform error numbers.
    static constexpr int32_t kCannotOpen = -256;
    static constexpr int32_t kRetriesExhausted = 1;
    static constexpr int32_t kAtaFault = -1;
    // ATA status 00h (no device answering): its status byte would read as
    // success, so it gets a result of its own.
    static constexpr int32_t kAtaNoStatus = 0x100;
    static constexpr int kTries = 10;
    static constexpr uint32_t kOpenRetryWaitMs = 5;
    static constexpr uint32_t kGenFailureWaitMs = 50;

    using DriveHandle = std::unique_ptr<qp::storage::Drive>;
    // SECURITY ERASE UNIT when IDENTIFY gave no erase time: 12 hours.
    static constexpr uint32_t kUnknownEraseTimeoutSeconds = 12 * 3600;

    explicit CSsdCommand(int32_t driveNumber);

    // Opens the drive: "\\.\PhysicalDrive<n>" in tester mode, otherwise the
    // link of port-mapping entry n-1. Up to 10 attempts, 5 ms apart; null
    // when all failed. The first open also holds the drive for the object's
    // life where the backend keeps a hold. A drive that is no longer the one
    // the path was bound to ("device changed") is not tried again; on a SATA
    // port, after a step that makes libata re-add the disk (a jump between
    // codes, a flash programme, a microcode download), the port's link binds
    // anew to the disk now on the port.
    DriveHandle OpenDrive(int32_t driveNumber);
    // Dismounts (result ignored) and closes.
    void CloseDrive(DriveHandle& handle);

    // 0 success; kCannotOpen; a platform error; the SCSI status; or
    // kRetriesExhausted after ten ERROR_GEN_FAILUREs (or a fault in the call).
    int32_t ScsiPassThrough(int32_t driveNumber, const uint8_t* cdb, uint8_t dataIn,
                            uint8_t* buffer, uint32_t length, uint32_t timeoutSeconds);
    // direction: 0 none, 1 in, 2 out. 0 success (status 50h or 40h);
    // kCannotOpen; a platform error; the status byte (kAtaNoStatus for 00h);
    // kRetriesExhausted; or kAtaFault after a fault in the call.
    int32_t AtaPassThrough(int32_t driveNumber, const uint8_t* cdb, uint8_t direction,
                           uint8_t* buffer, uint32_t length, bool is48Bit, bool dma,
                           uint32_t timeoutSeconds);

    // The block as last sent and the platform error of the last call.
    void GetLastCdb(uint8_t* cdb16, uint32_t& lastError) const;

    // Rewrites a vendor block into its SAT form in place, as this drive's path
    // needs it (see vcb::Translate). False for a kind without a SAT protocol.
    bool TranslateCdb(uint8_t* cdb16) const;

    // The one send path of every builder: routes the command block by class.
    // True only when a command was sent and its sender returned 0, or when
    // the class has nothing to send in this mode (tester-only commands
    // without a tester). `testerPhase` is the data phase of a DriveAndTester
    // builder in tester mode (default: `phase`).
    bool SendByClass(PathClass pathClass, const DataPhase& phase,
                     const DataPhase* testerPhase = nullptr);

    // Clears the command block and returns it for filling.
    uint8_t* BeginCdb();
    const uint8_t* Cdb() const { return m_Cdb; }

    int32_t DriveNumber() const { return m_DriveNumber; }
    // The path text of this object's own drive: resolved once (at
    // construction, or at the first open that finds one) and kept for the
    // object's life, so a port mapping published meanwhile never moves its
    // commands to another disk. Resolved again only when the transport mode
    // changed. Other drive numbers are looked up at each call.
    std::string BoundPath(int32_t driveNumber);
    uint32_t LastError() const { return m_LastError; }
    // Sender result of the last SendByClass (0 when nothing was sent).
    int32_t LastSendResult() const { return m_LastSendResult; }
    // Whether the last SendByClass put a command on the wire.
    bool LastCommandSent() const { return m_LastCommandSent; }
    // While a step waits on long work (an erase, a table build), a card-state
    // poll on a SATA port or bridge may hold until the drive is done: it
    // carries the step's whole budget as its time-out, so that the kernel
    // never resets a drive that is doing what it was told. 0: the default.
    void SetPollTimeoutSeconds(uint32_t seconds) { m_PollTimeoutSeconds = seconds; }
    uint32_t PollTimeoutSeconds() const { return m_PollTimeoutSeconds; }
    // The last command was sent and its call ended with no answer of the
    // drive (a time-out, a reset, the device gone, an I/O fault): it may
    // have started, or still be running.
    bool LastCommandMayHaveRun() const;
    // Returned task file of the last ATA pass-through: error, sector count,
    // LBA low, LBA mid, LBA high, device, status.
    const uint8_t* ReturnedRegisters() const { return m_ReturnedRegisters; }
    const uint8_t* ReturnedPreviousRegisters() const { return m_ReturnedPreviousRegisters; }

    // ---- The Linux drive path (transport/SsdCommand.cpp, AtaCommands.cpp) ----
    // Whether the last ATA pass-through came back with the drive's registers
    // (a bridge that ignores CK_COND sends none: the status is then made up).
    bool RegistersReturned() const { return m_RegistersReturned; }
    // SECURITY ERASE UNIT time-out: from IDENTIFY word 89 (normal) or 90
    // (enhanced) as two-minute units plus an hour, at least 30 minutes plus a
    // minute per 10 GB of capacity; 12 hours when the drive does not say.
    static uint32_t SecurityEraseTimeoutSeconds(bool identified, uint16_t eraseTimeWord,
                                                uint64_t sectors);

    // ---- Command builders ---------------------------------------------------
    // One member per command. The fixed bytes, data phase, time-out and path
    // class of each are rows of the command table (transport/CommandTable.cpp);
    // the members put their arguments into the block and send it. "sectors" is
    // an 8-bit count of 512-byte sectors; offsets go to LBA mid (low byte) and
    // LBA high (high byte).

    // Vendor reads (ATA 21h, operation in the features register).
    bool ReadSystemInfo(uint8_t* buffer, uint8_t selector);
    bool GetFlashId(uint8_t* buffer, uint8_t flashNumber);
    bool ScanAllFlashId(uint8_t* buffer);
    bool ReadUniqueId(uint8_t* buffer, uint8_t ce, uint16_t value);
    bool DirectReadSram(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high);
    bool GetSystemInfo(uint8_t* buffer, uint8_t sectors);
    bool GetAllBadBlockCountPerCe(uint8_t* buffer);
    bool GetAllBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors);
    bool GetLaterBadBlockCountPerCe(uint8_t* buffer);
    bool GetLaterBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors);
    bool GetEarlyBadBlockCountPerCe(uint8_t* buffer);
    bool GetEarlyBadBlockAddressPerCe(uint8_t* buffer, uint8_t sectors);
    bool GetBurnerEarlyBadCountPerCe(uint8_t* buffer);
    bool ReadBbt(uint8_t* buffer, uint8_t sectors, uint8_t selector, uint16_t offset);
    bool Read3rdBbt(uint8_t* buffer, uint8_t sectors, uint8_t ce, uint16_t offset);
    bool ReadDebugInfo(uint8_t* buffer, uint8_t selector, uint8_t sectors, uint16_t offset);
    bool VenderCheckCrc(uint8_t* buffer, uint8_t sectors);
    bool IspVerifyFlash(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high);
    bool IspReadPram(uint8_t* buffer, uint8_t sectors, uint8_t high);
    bool VenderMaxBadPerPlane(uint8_t* buffer, bool flag);
    bool GetPreFormatResult(uint8_t* buffer);
    bool Read4ByteReg(uint8_t* buffer, uint8_t selector);
    bool EraseIspCode(uint8_t* buffer);
    bool GetRdtBadBlockSpecialLog(uint8_t* buffer, uint8_t sectors, uint16_t offset);
    bool GetRdtBadBlockLog(uint8_t* buffer, uint8_t selector, uint16_t offset, uint8_t sectors);
    bool GetRdtSdrLog(uint8_t* buffer, uint8_t selector, uint16_t offset, uint8_t sectors);
    bool GetRdtTemperatureTimeLog(uint8_t* buffer, uint8_t selector, uint16_t offset,
                                  uint8_t sectors);

    // Vendor writes (ATA 31h).
    bool DirectWriteSram(uint8_t* buffer, uint8_t sectors, uint8_t mid, uint8_t high);
    bool SetScanBadParameter(uint8_t* buffer);
    bool SetScanBadParameterEx(uint8_t* buffer);
    bool WriteBbt(uint8_t* buffer, uint8_t sectors, uint8_t selector, uint32_t byteOffset);
    bool Write3rdBbt(uint8_t* buffer, uint8_t sectors, uint8_t ce, uint32_t byteOffset);
    bool Write4ByteReg(uint8_t* buffer, uint8_t selector);
    bool VendorUnlockFrozen();
    bool ResetSmart();
    // Asks the thermal sensor at `position` (0..15); LBA low non-zero: present.
    bool DetectThermalSensor(uint8_t position);
    bool VenderSendSeed(uint8_t* buffer, uint8_t sectors);
    bool VenderSendBinfile(uint8_t* buffer, uint8_t sectors, uint8_t mid, bool flag);
    bool IspProgramPram(uint8_t* buffer, uint8_t sectors, bool flag);
    bool IspProgramFlash();
    bool IspProgramPramICode(uint8_t* buffer, uint8_t sectors, uint8_t high, uint8_t mid);
    bool IspVerifyPramICode(uint8_t* buffer, uint8_t sectors, uint8_t high);
    bool SetPreFormatOption(uint8_t* buffer);
    bool PreFormat(uint8_t* buffer, uint8_t type, bool flag);
    bool WriteInfoBlock(uint8_t* buffer, uint8_t selector);
    bool AccessInfoCode(uint8_t* buffer, bool read);
    bool DoCutEfuse(uint8_t a, uint8_t b);
    int32_t KeepAlive();  // low byte 1 success, 0 failure
    bool CacheWriteFlash(uint8_t* buffer, uint8_t b, uint8_t c, uint8_t d, uint8_t sectors);
    bool ScanSdll(uint8_t* buffer, uint8_t b, uint8_t c, uint8_t d, uint8_t sectors);
    bool SetScanSdllPara(uint8_t* buffer, uint8_t high);
    bool JumpToBoot();
    bool ResetCard();
    int32_t EraseAllBlock(uint8_t eraseType, bool flag);  // low byte 1 success, 0 failure

    // Standard ATA commands. 28-bit transfers refuse more than 256 sectors and
    // 48-bit ones more than 65536 (the count field would wrap).
    bool ReadDma(uint8_t* buffer, uint32_t length, uint32_t lba);
    bool WriteDma(uint8_t* buffer, uint32_t length, uint32_t lba);
    bool ReadSectors(uint8_t* buffer, uint32_t length, uint32_t lba);
    bool WriteSectors(uint8_t* buffer, uint32_t length, uint32_t lba);
    bool DmaReadDdr(uint8_t* buffer, uint8_t sectors, uint32_t address);
    bool DmaWriteDdr(uint8_t* buffer, uint8_t sectors, uint32_t address);
    bool ReadSectorsExt(uint8_t* buffer, uint32_t length, uint64_t lba);
    bool WriteSectorsExt(uint8_t* buffer, uint32_t length, uint64_t lba);
    bool ReadDmaExt(uint8_t* buffer, uint32_t length, uint64_t lba);
    bool WriteDmaExt(uint8_t* buffer, uint32_t length, uint64_t lba);
    bool ReadDmaExtSectors(uint8_t* buffer, uint16_t sectors, uint64_t lba);
    bool WriteDmaExtSectors(uint8_t* buffer, uint16_t sectors, uint64_t lba);
    bool FlushCache();
    bool StandbyImmediate();
    bool SmartReadData(uint8_t* buffer);
    bool SmartReturnStatus();
    bool SecuritySetPassword(uint8_t* buffer);
    bool SecurityErasePrepare();
    bool SecurityEraseUnit(uint8_t* buffer);
    bool DownloadMicrocode(uint8_t* buffer, uint16_t sectors, uint16_t offset);
    // IDENTIFY DEVICE, 512 bytes. On a SATA port it also records in
    // PortAtaPassThrough whether the drive answers ATA pass-through.
    bool IdentifyDevice(uint8_t* buffer);
    // The vendor unlock. 0 failed, 1 keys enabled, 2 the tester reports that
    // the drive did not enable them (only with check, in tester mode).
    int32_t SetApKey(bool check);
    // READ NATIVE MAX ADDRESS and SET MAX ADDRESS (28-bit). SetMaxAddress
    // keeps the value over power cycles and refuses, unsent, a maximum
    // beyond 28 bits.
    bool ReadNativeMaxAddress();
    bool SetMaxAddress(uint32_t maxLba);

    // Tester-board commands.
    bool ReadUsbPage(uint8_t* buffer, uint32_t length);
    bool ReadTesterVersion(uint8_t* buffer);
    bool PowerGroundShortTest(uint8_t* buffer, uint32_t length);
    bool PowerResetTester(uint8_t value);
    bool PowerResetCard(uint8_t a, uint8_t b, uint8_t c, bool flag);
    bool SetCardPower(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    bool AdjustCardVoltage(uint8_t level);
    bool GetMaxCurrent(uint8_t* buffer, uint32_t length);
    bool GetCardCurrent(uint8_t* buffer, uint32_t length);
    bool ClearCurrentBuffer();
    bool SetTesterDevSlp(uint8_t value);
    bool DevSlpIoControl(uint8_t on);
    bool DevSlpSetFeature(uint8_t on);
    bool GetIcFwName(uint8_t* buffer);
    bool CardDetect(uint8_t* record, uint32_t length);

private:
    // Command-table rows (transport/CommandTable.h).
    uint8_t* BeginRow(const cmdtable::CommandRow& row);
    bool SendRow(const cmdtable::CommandRow& row, uint8_t* buffer, uint32_t length);
    bool SendFixedRow(cmdtable::Cmd id, uint8_t* buffer, uint32_t length);
    bool SendSectorRow(cmdtable::Cmd id, uint8_t* buffer, uint8_t sectors, uint8_t low = 0,
                       uint8_t mid = 0, uint8_t high = 0);
    bool Send28(cmdtable::Cmd id, uint8_t* buffer, uint32_t sectors, uint32_t lba);
    bool Send48(cmdtable::Cmd id, uint8_t* buffer, uint32_t sectors, uint64_t lba);
    bool BuildApKeySat(uint8_t* cdb);
    bool SendDevSlp(cmdtable::Cmd id, uint8_t on);
    bool OnAtaPassThrough(PathClass pathClass) const;

    struct TryOutcome {
        uint32_t osError = 0;
        int32_t result = 0;  // the sender's result when the call succeeded
    };
    template <class Issue>
    int32_t SendWithRetries(int32_t driveNumber, int32_t faultResult, Issue issue);
    int32_t SendScsi(const DataPhase& phase);
    int32_t SendAta(const DataPhase& phase, bool dma);

    // A command whose answer lives in the registers: false (registers
    // unavailable) when the last ATA pass-through carried it without them.
    bool RegisterAnswerPresent();
    void NoteIdentify(const uint8_t* buffer);

    uint8_t m_ReturnedRegisters[7] = {};
    uint8_t m_ReturnedPreviousRegisters[7] = {};
    uint8_t m_Cdb[16] = {};
    uint32_t m_LastError = 0;
    int32_t m_DriveNumber;
    std::string m_BoundPath;
    TransportMode m_BoundMode = TransportMode::Tester;
    int32_t m_LastSendResult = 0;
    bool m_LastCommandSent = false;
    uint32_t m_PollTimeoutSeconds = 0;

    // The Linux drive path: the drive held open for the object's life (one
    // owner per disk), what the last ATA pass-through returned, and what
    // IDENTIFY said about the security erase time.
    std::shared_ptr<void> m_Hold;
    bool m_LastWasAta = false;
    bool m_LastAtaCompleted = false;  // the call itself succeeded, whatever the status
    bool m_RegistersReturned = true;
    bool m_AskRegisters = false;      // SMART RETURN STATUS: a SATA port's SAT block asks for the registers
    bool m_ReattachExpected = false;  // a step that may make libata re-add the disk ran
    bool m_Identified = false;
    uint16_t m_EraseTimeNormal = 0;
    uint16_t m_EraseTimeEnhanced = 0;
    uint64_t m_IdentifySectors = 0;
};
