#pragma once
// One simulated SSD: the ATA device and the MV5180 controller behind it.
// Every command is one handler (AtaCommands.cpp, VendorCommands.cpp); every
// record the drive answers with is built in one place (Records.cpp).
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/AtaTypes.h"
#include "sim/BbtTable.h"
#include "sim/BurnIn.h"
#include "sim/Fault.h"
#include "sim/Profile.h"
#include "sim/SectorStore.h"

namespace sim {

class SimDrive {
public:
    SimDrive(DriveProfile profile, std::array<uint8_t, 5> apKey, uint64_t seed, std::vector<Fault> faults);

    // Runs one command. Data phase In: up to `length` bytes are written to
    // `data`; Out: the command reads what it needs from the `length` bytes.
    // Fewer bytes than the command needs leave it waiting for data (`hung`),
    // unless padDataOut (a tester board that supplies the data phase itself)
    // fills them with zeros. `moved` of the result counts the data bytes that
    // crossed. A busy or powered-off drive does not run the command; the
    // returned registers say so (D0h busy, 00h no drive).
    AtaOutput Execute(const AtaInput& in, DataPhase phase, uint8_t* data, uint32_t length,
                      bool padDataOut = false);

    // The registers a return-response probe reads: those of the last command,
    // with the status showing busy while the drive works.
    AtaOutput Registers();

    // Power and resets (tester board, topology plug/unplug).
    // Power on counts its start-up time from `since` (a platform tick; now when 0).
    void SetPower(bool on, uint64_t since = 0);
    bool Powered() const;
    void HardReset();
    // A link reset (COMRESET after a host time-out, a bridge's bus reset):
    // the controller drops the unlock and a pending ERASE PREPARE.
    void LinkReset();
    // The work a command does inside itself (AtaOutput::workMs) is over: what
    // it commits at its end (the pre-format's InfoBlock and verdict) is kept
    // now. A reset or power loss before then loses it.
    void WorkDone();
    bool Busy() const;
    // Resets of any kind so far (power-on, reset, link reset, restart), and
    // the identity IDENTIFY gives now (model, serial, capacity).
    uint32_t Resets() const;
    std::string Identity() const;
    // Platform tick at which a busy drive is ready again: now when it is not
    // busy, UINT64_MAX when it never will be (stuck, powered off).
    uint64_t ReadyAt() const;
    void SetDevSlpPin(bool asserted);

    // Read-only views for tests and the tester board.
    std::string RunningName() const;
    RunningCode Code() const;
    bool Unlocked() const;
    bool DevSlpEnabled() const;
    uint64_t CapacitySectors() const;
    std::string SerialNumber() const;
    uint32_t MicrocodeActivations() const;
    const DriveProfile& Profile() const { return profile_; }

    // Control calls for tests: bad blocks, faults added at run time.
    void AddFault(Fault fault);

private:
    struct Cmd;
    using Handler = AtaOutput (SimDrive::*)(Cmd&);
    struct HandlerEntry {
        uint8_t code;
        Handler handler;
    };

    // Dispatch.
    AtaOutput Dispatch(Cmd& c);
    AtaOutput Vendor(Cmd& c);
    bool RunsIn(uint8_t command, uint8_t op) const;   // the running code takes this vendor operation
    static const HandlerEntry* Find(std::span<const HandlerEntry> table, uint8_t code);
    bool FaultFires(FaultKind kind, const AtaInput& in);
    const Fault* FiredFault(FaultKind kind, const AtaInput& in);   // the first that fires, or null
    bool HasFault(FaultKind kind) const;
    // The drive works for `ms`; afterwards its registers read `final`.
    void StartBusy(uint32_t ms, AtaOutput final = AtaOutput{});
    bool Working();   // busy now; settles the registers of a finished operation
    void Finish();    // the busy time ended: commit the work it was for
    void PowerOnState(uint64_t since);
    AtaOutput Ok() const;
    AtaOutput Abort() const;

    // Standard ATA (AtaCommands.cpp).
    AtaOutput AtaIdentify(Cmd& c);
    AtaOutput AtaReadSectors(Cmd& c);
    AtaOutput AtaWriteSectors(Cmd& c);
    AtaOutput Transfer(Cmd& c, bool write);
    void FlipReadBytes(uint64_t lba, uint32_t sectors, std::span<uint8_t> reply);  // FlipByte faults
    AtaOutput AtaFlush(Cmd& c);
    AtaOutput AtaCheckPowerMode(Cmd& c);
    AtaOutput AtaStandbyOrApKey(Cmd& c);
    AtaOutput AtaSmart(Cmd& c);
    // Security feature set and DOWNLOAD MICROCODE (SecurityCommands.cpp).
    AtaOutput AtaSecuritySetPassword(Cmd& c);
    AtaOutput AtaSecurityUnlock(Cmd& c);
    AtaOutput AtaSecurityErasePrepare(Cmd& c);
    AtaOutput AtaSecurityEraseUnit(Cmd& c);
    AtaOutput AtaSecurityFreezeLock(Cmd& c);
    AtaOutput AtaSecurityDisablePassword(Cmd& c);
    bool PasswordMatches(std::span<const uint8_t> block);   // counts a wrong one
    AtaOutput AtaDownloadMicrocode(Cmd& c);
    AtaOutput AtaSetFeatures(Cmd& c);
    AtaOutput AtaDevSlpPin(Cmd& c);
    AtaOutput AtaDevSlpFeature(Cmd& c);
    AtaOutput AtaIcFirmwareName(Cmd& c);
    AtaOutput AtaReadNativeMax(Cmd& c);
    AtaOutput AtaSetMax(Cmd& c);

    // Vendor reads, 21h (VendorCommands.cpp).
    AtaOutput VrSystemInfoSelector(Cmd& c);
    AtaOutput VrFlashId(Cmd& c);
    AtaOutput VrScanAllFlashId(Cmd& c);
    AtaOutput VrUniqueId(Cmd& c);
    AtaOutput VrDirectReadSram(Cmd& c);
    AtaOutput VrSystemInfo(Cmd& c);
    AtaOutput VrBadBlockCount(Cmd& c);
    AtaOutput VrBadBlockAddress(Cmd& c);
    AtaOutput VrReadBbt(Cmd& c);
    AtaOutput VrRead3rdBbt(Cmd& c);
    AtaOutput VrDebugInfo(Cmd& c);
    AtaOutput VrCheckCrc(Cmd& c);
    AtaOutput VrIspVerifyFlash(Cmd& c);
    AtaOutput VrMaxBadPerPlane(Cmd& c);
    AtaOutput VrPreFormatResult(Cmd& c);
    AtaOutput VrRead4ByteReg(Cmd& c);
    AtaOutput VrEraseIspCode(Cmd& c);
    AtaOutput VrRdtLog(Cmd& c);
    AtaOutput VrInfoCode(Cmd& c);

    // Vendor writes, 31h (VendorCommands.cpp).
    AtaOutput VwDirectWriteSram(Cmd& c);
    AtaOutput VwScanBadParameter(Cmd& c);
    AtaOutput VwWriteBbt(Cmd& c);
    AtaOutput VwWrite3rdBbt(Cmd& c);
    AtaOutput VwWrite4ByteReg(Cmd& c);
    AtaOutput VwUnlockFrozen(Cmd& c);
    AtaOutput VwResetSmart(Cmd& c);
    AtaOutput VwDetectThermalSensor(Cmd& c);
    AtaOutput VwSendSeed(Cmd& c);
    AtaOutput VwSendBinfile(Cmd& c);
    AtaOutput VwProgramPram(Cmd& c);
    AtaOutput VwProgramFlash(Cmd& c);
    AtaOutput VwProgramPramICode(Cmd& c);
    AtaOutput VwVerifyPramICode(Cmd& c);
    AtaOutput VwPreFormatOption(Cmd& c);
    AtaOutput VwPreFormat(Cmd& c);
    AtaOutput VwWriteInfoBlock(Cmd& c);
    AtaOutput VwInfoCode(Cmd& c);
    AtaOutput VwCutEfuse(Cmd& c);
    AtaOutput VwKeepAlive(Cmd& c);
    AtaOutput VwCacheWriteFlash(Cmd& c);
    AtaOutput VwScanSdll(Cmd& c);
    AtaOutput VwScanSdllPara(Cmd& c);
    AtaOutput VwJumpToBoot(Cmd& c);
    AtaOutput VwEraseAll(Cmd& c);
    AtaOutput VwResetCard(Cmd& c);

    // The pre-format (PreFormat.cpp): the MP payload or the burn-in settings
    // record judged against the drive's own state; the result sector says how.
    uint8_t JudgeMpPayload(std::span<const uint8_t> payload);
    uint8_t JudgeRdtRecord(std::span<const uint8_t> record) const;
    void FailAddressResult(const BbtTable::BlockList& bad);   // fail CEs and addresses of code 12
    uint64_t GoodBlockSectors() const;   // what the good blocks of the table hold

    // The built-in burn-in (BurnIn.cpp): started when the burn-in firmware
    // comes up with a kept settings record; its status byte and logs.
    void StartBurnInIfDue();
    bool BurnInFinished() const;
    void SettleBurnIn();                          // the finished run's MpInfo into the table
    uint8_t BurnInStatus() const;                 // IDENTIFY byte 282
    std::vector<uint8_t> RdtLogOf(uint8_t op) const;   // 21h/50h..54h: built-in or fixture

    // Records (Records.cpp).
    void BuildIdentify(std::span<uint8_t> out) const;
    void BuildSystemInfo(std::span<uint8_t> out) const;
    void BuildSmartData(std::span<uint8_t> out) const;
    void BuildSmartEntryPage(std::span<uint8_t> out) const;
    void BuildSmartDebugInfo(std::span<uint8_t> out) const;
    void BuildFlashIdEntry(uint32_t ce, std::span<uint8_t> out) const;
    void BuildScanWindowResult(std::span<uint8_t> out) const;
    uint32_t ScanDuty() const;
    bool InGeometry(uint32_t channel, uint32_t bank, uint32_t die) const;
    void BuildBadBlockCounts(bool early, bool later, std::span<uint8_t> out) const;
    void BuildBadBlockAddresses(bool early, bool later, std::span<uint8_t> out) const;
    void BuildUniqueId(uint32_t ce, uint32_t value, std::span<uint8_t> out) const;
    uint32_t ReadRegister(uint32_t address) const;
    uint64_t UserSectors() const;     // the native size, or less under a host protected area
    uint64_t NativeSectors() const;
    std::string SerialText() const;
    std::string ModelText() const;
    std::string NameOf(RunningCode code) const;
    bool RunsFirmware() const { return code_ == RunningCode::Flash || code_ == RunningCode::BurnIn; }
    bool InfoBlockValid() const;

    static std::span<const HandlerEntry> AtaHandlers();
    static std::span<const HandlerEntry> VendorReads();
    static std::span<const HandlerEntry> VendorWrites();

    mutable std::mutex mutex_;
    const DriveProfile profile_;
    const std::array<uint8_t, 5> apKey_;
    const uint64_t seed_;
    std::vector<Fault> faults_;

    // Power, busy and the registers of the last command.
    bool powered_ = true;
    uint64_t busyUntil_ = 0;
    bool busyPending_ = false;
    // Work that takes effect when the busy time ends (Finish), and is lost
    // to a power loss, a reset or (security erase) a link reset before.
    std::optional<FlashImage> programming_;   // flash programming: the image being written
    bool securityErasing_ = false;            // SECURITY ERASE UNIT in progress
    bool stuckBusy_ = false;
    AtaOutput afterBusy_;
    AtaOutput last_;
    bool devSlpPin_ = false;
    bool devSlpEnabled_ = false;

    // Controller state.
    RunningCode code_;
    FlashImage flashImage_;
    bool unlocked_ = false;
    // The burner-code load since the last seed the boot ROM took
    // (VendorCommands.cpp): the seed's section table (address, length of
    // sections 0..6), and per range announced by DirectWriteSram the bytes
    // IspProgramPram delivered into it and their CRC-32. A failed CRC check
    // spoils the load for the jump. A restart or a new seed forgets it.
    struct LoadRange {
        uint32_t length = 0;
        uint32_t received = 0;
        uint32_t crc = 0;
    };
    bool pramSeeded_ = false;
    std::array<std::pair<uint32_t, uint32_t>, 7> pramTable_{};
    std::map<uint32_t, LoadRange> loadRanges_;
    bool pramCrcFailed_ = false;
    bool jumpFailed_ = false;               // JumpStatus51: 51h until the next restart
    void ForgetPramLoad();
    void NoteDelivery(const Cmd& c, uint32_t at, std::span<const uint8_t> bytes, bool firstOfRange);
    bool RangeReceivedWhole(uint32_t address, uint32_t length) const;
    bool RangeCrcAgrees(uint32_t address, uint32_t length) const;
    uint32_t RamCrc(uint32_t address, uint32_t length) const;
    bool BurnerLoadComplete() const;
    std::map<uint32_t, uint32_t> registers_;
    uint32_t registerAddress_ = 0;          // named by DirectWriteSram (LBA high 33h)
    uint32_t sramAddress_ = 0, sramLength_ = 0, sramWritten_ = 0;
    bool scanResultPending_ = false;
    // SDLL scan: parameters received since power-on, a refused block (its
    // failing CEs then show in the system information), the last scan.
    bool sdllReceived_ = false, sdllError_ = false;
    uint32_t scanDuty_ = 0, scanBank_ = 0, scanDie_ = 0;
    SectorStore ram_;                       // controller address space (PRAM, DRAM window)
    std::vector<uint8_t> seedImage_;        // seed (image head) of a flash programming session
    // The burner took a burn-in pre-format since it started: what it programs
    // into flash from then on is the burn-in firmware (the image header's
    // "RDT" mark never reaches the drive). A restart forgets it.
    bool burnInFormatted_ = false;
    std::map<uint32_t, std::vector<uint8_t>> pieces_, flashPieces_, icodePieces_;
    std::vector<uint8_t> flashHead_;
    // The body since the seed: in order from piece 0, each whole so far; a
    // shorter piece closed it.
    bool bodyInOrder_ = true, bodyClosed_ = false;
    uint32_t nextBodyPiece_ = 0;
    std::vector<uint8_t> microcode_;

    // Records the host writes and reads back.
    std::array<uint8_t, 512> infoBlock_{};
    std::array<uint8_t, 512> infoCode_{};
    std::map<uint32_t, std::vector<uint8_t>> infoSelectors_;   // WriteInfoBlock selectors other than 0
    std::vector<uint8_t> smartArray_;                        // from the MP pre-format
    // Parameters the host hands over for the bad-block scan, the CE map and the
    // SDLL scan; kept as received for the scan behaviour later work adds.
    std::array<uint8_t, 512> scanBadParameter_{};
    std::array<uint8_t, 512> ceMapBlock_{};
    std::array<uint8_t, 1024> sdllParameters_{};
    std::array<uint8_t, 512> preFormatResult_{};
    // A pre-format at work: its verdict and what it keeps, committed at the
    // end of its work (WorkDone), lost to a reset or power loss before.
    struct PendingPreFormat {
        uint8_t code = 0;
        bool keepMp = false, keepRdt = false;
        std::vector<uint8_t> payload;
    };
    std::optional<PendingPreFormat> preFormatPending_;
    void CommitPreFormat();   // mutex_ held
    // The firmware name the MP pre-format's InfoBlock enabled (byte 78 '3'):
    // the flash firmware reports it from then on. Empty: the profile's name.
    std::string preFormatFwName_;
    // The burn-in settings record of the last burn-in pre-format (empty: none).
    std::vector<uint8_t> rdtSettings_;
    // The run of the built-in burn-in (none before the burn-in firmware ran
    // with a record), its start on the platform clock, and whether its
    // record went into the table.
    std::optional<BurnInResult> burnIn_;
    uint64_t burnInStart_ = 0;
    bool burnInSettled_ = false;
    BbtTable bbtTable_;                     // sim/BbtTable.cpp
    std::map<uint32_t, SectorStore> thirdPartyBbt_;
    void FillThirdPartyBbt();  // the factory content of every present CE's area
    std::vector<std::pair<uint32_t, uint32_t>> earlyBad_, laterBad_;

    // Security feature set.
    bool securityEnabled_ = false, securityFrozen_ = false, securityLocked_ = false;
    bool erasePrepared_ = false;
    std::array<uint8_t, 32> password_{};
    uint32_t wrongPasswords_ = 0;           // since power-on; 5 expire the count
    // DOWNLOAD MICROCODE: the next offset wanted (sectors) and the image size
    // its header announces (0: not known yet).
    uint32_t microcodeNext_ = 0;
    std::size_t microcodeSize_ = 0;
    uint32_t microcodeActivations_ = 0;
    bool microcodeComplete_ = false;       // installed at the next power-on or card reset
    void InstallMicrocode();

    // Host protected area: SET MAX ADDRESS (F9h) is taken only right after
    // READ NATIVE MAX ADDRESS (F8h); a maximum not kept is lost at power-on.
    bool nativeMaxRead_ = false, setMaxArmed_ = false;
    uint64_t maxAddress_ = 0;
    bool hpaSet_ = false, hpaKept_ = false;

    // Data.
    SectorStore data_;
    uint32_t powerCycles_ = 1;
    uint32_t resets_ = 0;
};

}  // namespace sim
