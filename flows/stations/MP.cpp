// The mass-production stations MP, EraseMP and SortMP: the drive is taken in
// whatever code it runs (boot ROM, burner code, normal or burn-in firmware),
// brought to the burner code, checked, erased and scanned; then its InfoBlock
// is built, it is pre-formatted, gets its normal firmware, restarts on it and
// passes the final tests, the capacity and bin checks.
//
// The working values of one run live in MpRun; each member is one step or
// shared sub-step and returns false once the run has ended as a failure
// (the slot then shows it and the result string holds the code).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/MpRules.h"
#include "flows/stations/StationSettings.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

using stations::FdbInt;
using stations::FdbText;
using stations::ParamInt;
using stations::ParamText;
using stations::ToolInt;
using stations::ToolText;

namespace {

// Size of the raw records handed to the device calls as bare pointers. Those calls get no length,
// so mpInfo_, the table parameter in SortBbt and the record in BuildSummary all have to be this
// size.
constexpr std::size_t kRecord64 = 64;
// Compared with m_PreFormatResultCode after a failed pre-format. Only this value makes
// FirstScanAndFirmware scan again before it fails the run.
constexpr uint8_t kPreFormatTooFewGoodBlocks = 12;

// Reads the leading number and ignores what follows, so "50 %" gives 50. Empty text or text
// without a leading number gives 0 rather than an error, and the tests then get 0 as their amount.
float ScanFloat(const std::string& text) {
    float value = 0.0f;
    if (std::sscanf(text.c_str(), "%f", &value) != 1) return 0.0f;
    return value;
}

// Loaded at each call rather than kept in the run. In bridge mode the steps below leave out their
// power resets.
bool BridgeMode() { return UsbBridgeMode.load() != 0; }

// The device's failure, kept over a step whose own result does not count.
class KeepDeviceError {
public:
    // The copy is taken here, so the object must be declared before the step whose failure is to
    // be ignored. It needs its own block when a fail ending follows, because the old code and
    // message return only when the scope closes. Other device fields changed by the step stay
    // changed.
    explicit KeepDeviceError(CSsdDevice& device)
        : device_(device), code_(device.m_ErrorCode), message_(device.m_ErrorMessage) {}
    ~KeepDeviceError() {
        device_.m_ErrorCode = code_;
        device_.m_ErrorMessage = message_;
    }
    // A copy would write the saved texts back a second time, at a moment the owning block did not
    // choose.
    KeepDeviceError(const KeepDeviceError&) = delete;
    KeepDeviceError& operator=(const KeepDeviceError&) = delete;

private:
    CSsdDevice& device_;
    std::string code_;
    std::string message_;
};

// State of one run, built on the stack by RunMP. It holds references only, so the job and the
// device must outlive it. The station is read once at construction and stays fixed. Most members
// carry over between rounds of the endless test, so a flag set in one round is still set in the
// next unless a step assigns it again.
class MpRun {
public:
    MpRun(CSlotTestJob& job, CSsdDevice& device)
        : job_(job), d_(device), station_(job.Station()) {}

    bool Run();

private:
    // Tells ScanWindowStep how the drive was started, which decides how it is brought back to boot
    // code after the scan.
    enum class ReturnToBurner { AfterBootRom, AfterFlashCode };
    // Two flags because "not applicable" and "matched" both let the run go on, yet LightPlaneStep
    // follows only a check that really ran. When passed is false the failure has already been
    // reported, so the caller just returns false.
    struct VersionCheck {
        bool ran = false;
        bool passed = true;  // false: the run has ended
    };

    bool IsStation(Station s) const { return station_ == static_cast<int32_t>(s); }
    // Keeps the position as well as showing it, because the long device steps take progress_
    // together with a span: 45 with a span of 10 for the first scan, for example.
    void Progress(int32_t position) {
        progress_ = position;
        job_.SetProgress(position);
    }
    void Line(const std::string& text) { d_.AddReportLine(text, 1); }
    void SuccessLine(const std::string& text) { d_.AddReportLine(text, 0); }
    // From the first scan on, a fail tail's extra text is the summary.
    std::string Extra() const { return scanned_ ? summary_ : std::string(); }

    // ---- endings
    bool Labelled(const std::string& extra) { return job_.FrameFail(true, true, extra); }
    bool Labelled() { return Labelled(Extra()); }
    // The two flags of FrameFail are the report and the label. This ending reports without a
    // label, while StatusOnly uses neither.
    bool Plain() { return job_.FrameFail(true, false); }
    bool StatusOnly() { return job_.FrameFail(false, false); }
    // For failures this flow finds itself. The code and message must be on the device before
    // WriteErrorReport and the ending run, since neither is given them as an argument. The extra
    // text is used only by the labelled ending.
    bool Own(const std::string& code, const std::string& message, bool label, const std::string& extra) {
        d_.m_ErrorCode = code;
        d_.m_ErrorMessage = message;
        d_.WriteErrorReport();
        return label ? Labelled(extra) : Plain();
    }
    bool OwnLabelled(const std::string& code, const std::string& message) { return Own(code, message, true, Extra()); }
    bool OwnPlain(const std::string& code, const std::string& message) { return Own(code, message, false, {}); }
    // A failed power reset names its step 'I'.
    bool PowerResetFailed() {
        d_.ApplyStepLetter('I');
        return Labelled();
    }
    bool PassTail(int32_t kind, const std::string& text, const std::string& passText, bool dismount);

    // ---- the first half: up to the drive erased on its burner code
    bool SerialNumber();
    bool TakeSerialNumber();  // under the serial-number lock
    bool IdentityChecks();
    bool PrepareDrive();  // from the running-code check on; the endless test comes back here
    bool ReportRunningCode();
    bool BurnerBranch();
    bool BootBranch();
    bool FlashCodeCheck();
    bool AfterBootBranch();
    bool FlashBranch();
    bool ReadBurnInResult();

    // ---- shared sub-steps
    bool SortBbt();
    bool RunInfo();
    VersionCheck CheckRdtVersion(bool afterPassingLog);
    bool RefuseEraseMpWithResults();
    void ShowRunInfoCeMap();
    void ReplaceCeMapFromRecord();
    void SendCeMap();
    void ReadUniqueIds();
    bool Erase(int32_t span);
    bool ScanWindowStep(ReturnToBurner how);
    bool CheckEFuse();
    void LightPlaneStep();
    bool FullPlaneStep();

    // ---- the second half: scans, firmware, tests and verdict
    bool FirstScanAndFirmware();
    bool FinalTests();
    void BuildSummary();
    bool Scan(bool first, int32_t span);
    bool ScanEnding(bool passed, bool first);
    bool DataTest();
    bool CutEFuse();
    bool SizeAndCapacity();
    bool IdentityTexts();
    bool BinCheck();
    std::string ComposePassText();
    bool ClosingErase();

    CSlotTestJob& job_;
    CSsdDevice& d_;
    const int32_t station_;
    int32_t progress_ = 0;

    // working values of the run
    uint64_t startTick_ = 0;
    // Cleared once a serial number was taken from Identify data. TakeSerialNumber then leaves out
    // its BuildInfoBlock call.
    bool generateSerial_ = true;
    bool keepDeviceInfo_ = false;
    // CE map from the settings, cut to 16 bits; 0 means none was given.
    uint16_t uiCeMap_ = 0;
    uint16_t runInfoCeMap_ = 0;
    // Set when the record's map is taken over and not cleared during the run. It can be true while
    // runInfoCeMap_ is 0, because ReplaceCeMapFromRecord accepts a zero map, so SendCeMap tests
    // both.
    bool ceMapFromRunInfo_ = false;
    // Two values are special here: 1 makes Erase return without doing anything, and 9 turns the
    // pre-format flag off in the burner and flash branches.
    uint32_t eraseType_ = 0;
    bool preFormat_ = true;
    bool bootBranch_ = false;
    bool rdtFirmware_ = false;
    // Set together with rdtFirmware_ when the drive is found in burn-in firmware, and cleared
    // again for EraseMP. It decides whether the burn-in log is read and judged.
    bool outputRdtResult_ = false;
    // True after a passing burn-in log, or when Skip_Check_SelfBurnIn_Log is 1 and no log is due.
    // It selects good-card mark 3 instead of 1.
    bool rdtPass_ = false;
    bool thirdPartyFound_ = false;
    bool polling_ = false;
    // The run-info record as last read. RunInfo and FlashCodeCheck zero it when the read fails, so
    // that later steps such as BuildInfoBlock do not work on half-read bytes.
    uint8_t mpInfo_[kRecord64] = {};
    bbt::BlockInfoRecord record_;
    std::string summary_;
    bool scanned_ = false;
    // Stays 0 when SkipMPScan is set. BuildSummary then has no layout to build for, and the pass
    // text receives 0 as the slot count of its scan-window part.
    int32_t scanSlotCount_ = 0;
    bool shortRun_ = false;
    uint64_t sizeMb_ = 0;
    std::string model_;
    std::string serial_;
    std::string firmwareDate_;
    std::string binLabel_;
    // Set only inside ComposePassText, so it means something only after that call. A short run
    // leaves it false.
    bool autoCapacityLowered_ = false;
};

// ---------------------------------------------------------------- the run

bool MpRun::Run() {
    polling_ = ParamInt("Options", "use_polling", 0) == 1;
    record_.Clear();
    std::memset(mpInfo_, 0, sizeof mpInfo_);
    startTick_ = qp::TickMs();
    job_.FrameOpen();
    progress_ = 5;

    if (!SerialNumber()) return false;
    d_.WriteReportSettings();
    if (!IdentityChecks()) return false;

    // The endless test ([RD Debug] TestInFinity) repeats from the running-code
    // check with the values as they are, until a step fails.
    for (;;) {
        if (!PrepareDrive()) return false;
        if (!FirstScanAndFirmware()) return false;
        // A short run ends after the firmware is written. Size, model and serial texts are
        // gathered in FinalTests, so such a run uses the fixed short pass text instead of the
        // composed one.
        if (!shortRun_ && !FinalTests()) return false;
        if (ParamInt("RD Debug", "TestInFinity", 0) == 0) break;
    }
    // Measured from the start of the run, so in the endless test it covers all rounds. A
    // difference of 12345 ms prints as 12.345.
    SuccessLine(qp::Format("MP PreTest Process Total take(sec): %.3f sec.",
                           static_cast<double>(qp::TickMs() - startTick_) / 1000.0));

    // Has to come before the pass text: it fills firmwareDate_, which ComposePassText copies, and
    // binLabel_, which PassTail shows.
    if (!BinCheck()) return false;
    const std::string passText = mp::WithScanWindowText(
        shortRun_ ? std::string(mp::kShortPassText) : ComposePassText(), scanSlotCount_, d_.m_ScanWindowText);

    if (IsStation(Station::EraseMP) && ParamInt("Options", "DoEraseAfterEraseMP", 0) == 1) return ClosingErase();
    // Evaluated after ComposePassText on purpose, as that call may set autoCapacityLowered_.
    // Asking for the kind first would miss a lowered capacity.
    const int32_t kind = mp::PassKind(IsStation(Station::SortMP), thirdPartyFound_, autoCapacityLowered_);
    return PassTail(kind, passText, binLabel_, true);
}

// The pass: a held volume is dismounted, "END" closes the report, and only a
// run whose report and records all reached the disk is shown passed.
bool MpRun::PassTail(int32_t kind, const std::string& text, const std::string& passText, bool dismount) {
    if (dismount) job_.DismountHeldVolume();
    Progress(100);
    d_.AddReportLine("END", 0);
    // Asked after the "END" line, so a failure to write that last line also turns the pass into a
    // failure.
    if (d_.WriteFailedInRun()) return Plain();
    job_.SetSlotStatus(kind, text, "", passText);
    // Leaves the full bar visible for a moment before it drops back to 0.
    qp::SleepMs(100);
    Progress(0);
    job_.SetResultText("0_00");
    return true;
}

// ---------------------------------------------------------------- first half

bool MpRun::SerialNumber() {
    bool taken = true;
    {
        // The section ends after the lock: what the steps leave to write
        // waits until the lock is left.
        CSsdDevice::SerialLockSection section(d_);
        std::lock_guard lock(job_.Locks().serialNumbers);
        taken = TakeSerialNumber();
    }
    // The fail ending runs outside the block, so the lock shared through the job is not held while
    // the slot is being updated.
    return taken ? true : StatusOnly();
}

// The caller must hold the serial-number lock. With KeepSN on, a failed ChkRC ends the run, but
// Identify data judged empty only falls through to a new number. Otherwise BuildInfoBlock is
// called with its first argument true; FirstScanAndFirmware later calls it with false for the
// block of this run.
bool MpRun::TakeSerialNumber() {
    if (ToolInt("General Info", "KeepSN", 0) != 0) {
        uint8_t identify[512] = {};
        if (!d_.ChkRC(3, false, true, "", identify)) return false;
        if (mp::HasIdentifyData(identify)) {
            Line("Keep SN is Enable");
            d_.m_SerialNumber = mp::IdentifySerialNumber(identify);
            // Both fields get the number, so the working copy does not keep one from an earlier
            // run.
            d_.m_SerialNumberWork = d_.m_SerialNumber;
            Line(qp::Format("Serial Number write to infoblock: %s", d_.m_SerialNumber.c_str()));
            generateSerial_ = false;
        }
    }
    return !generateSerial_ || d_.BuildInfoBlock(true, false, nullptr, false);
}

bool MpRun::IdentityChecks() {
    // With SkipCheckINIBinClass set, a mismatch becomes a report line and the run goes on. The
    // code is assigned on both paths, so m_ErrorCode keeps S_x30 until another step replaces it.
    if (!d_.CheckBinType(false)) {
        d_.m_ErrorCode = "S_x30";
        if (ParamInt("Options", "SkipCheckINIBinClass", 0) != 0) {
            Line("INI class & Bintype Fail !!");
        } else {
            return OwnLabelled("S_x30", "INI class & Bintype Fail !!");
        }
    }
    keepDeviceInfo_ = ParamInt("Special", "Keep_Device_Info", 0) == 1;
    const std::string ceMapText = qp::Trim(ParamText("Options", "CHCEMap", 10));
    if (!ceMapText.empty()) {
        // Read as hex and cut to 16 bits: "FF" gives 255 and "1000F" gives 000F. Text that is not
        // hex gives 0, which SendCeMap treats as no map.
        uiCeMap_ = static_cast<uint16_t>(std::strtoul(ceMapText.c_str(), nullptr, 16));
        Line(qp::Format("UI CHCE Map : %X", uiCeMap_));
    }

    Progress(5);
    if (!BridgeMode() && !d_.CheckIOState(1)) {
        // These two codes end the run as an empty slot instead of as a failed drive.
        if (d_.m_ErrorCode == "P_A01" || d_.m_ErrorCode == "P_x01") return job_.FrameEmptySlot(d_.m_ErrorCode, true, true);
        return Labelled();
    }
    Progress(5);
    if (!d_.CheckICVersion()) return job_.FrameIcVersionFail(true, true);

    // Channel population from the flash IDs; an unreadable scan skips it.
    uint8_t ids[512] = {};
    if (d_.ScanAllFlashID(ids)) {
        const mp::ChannelCount count = mp::CountChannelCes(ids);
        // Stored even when ChkCHCE is off, because BinCheck later uses the count to choose the
        // expected bin type and to judge single-CE bins.
        d_.m_CENumber = count.Total();
        if (ToolInt("General Info", "ChkCHCE", 1) == 1 && count.UnsupportedLayout())
            return OwnPlain("S_x19", "Not Support one CH!");
    }
    return true;
}

// Takes the drive from any running code to an erased drive on burner code. The mode flags are
// tested again before each branch, so one branch may leave the drive in a state that a later one
// picks up. In this flow m_ROMMode means firmware running from flash, m_mCodeMode burner code and
// m_BootMode boot code.
bool MpRun::PrepareDrive() {
    if (!d_.ChkRC(3, false, true, "", nullptr)) return Labelled();
    // Reinit_FlhID sends the drive back to boot code first. The result of the jump is ignored on
    // purpose, since ChkRC refreshes what the branches go by.
    if (FdbInt("Options", "Reinit_FlhID", 0) != 0 && !d_.m_BootMode) {
        d_.ForceToBootCode();  // the check below tells where the drive is
        if (!d_.ChkRC(3, false, true, "", nullptr)) return Labelled();
    }
    if (!ReportRunningCode()) return false;
    if (keepDeviceInfo_ && !d_.m_ROMMode)
        return OwnLabelled("S_T20", "Keep_Device_Info must running on Normal Code.");
    if (outputRdtResult_) {
        const bool saveLogs = ParamInt("Options", "save_RDT_log", 0) == 1;
        // This early read passes no record buffers. The result that counts is read again in
        // ReadBurnInResult, with mpInfo_ and record_ to fill.
        if (!d_.ReadRdtLog(saveLogs, false, 0, false, true, nullptr, nullptr, false)) return Labelled();
    }

    // The branches follow the code the previous steps left running.
    const bool startedInFlash = d_.m_ROMMode != 0;
    if (d_.m_mCodeMode && !BurnerBranch()) return false;
    if (d_.m_BootMode && !BootBranch()) return false;
    if (d_.m_ROMMode && !d_.m_RdtFirmware && !FlashCodeCheck()) return false;
    if (!d_.VerifyParamIni(1, false, mpInfo_)) return Labelled();
    if (d_.m_ROMMode && !d_.m_RdtFirmware) ShowRunInfoCeMap();
    Progress(10);
    // The boot path is split in two so that VerifyParamIni comes after the burner code is loaded
    // but before anything is erased.
    if (bootBranch_ && !AfterBootBranch()) return false;
    if (d_.m_ROMMode && !FlashBranch()) return false;
    if (!startedInFlash) SendCeMap();
    return true;
}

bool MpRun::ReportRunningCode() {
    if (d_.m_ROMMode) {
        job_.FrameLockVolume();
        rdtFirmware_ = outputRdtResult_ = d_.m_RdtFirmware != 0;
        Line(rdtFirmware_ ? "ROM mode - RDTFW, Should output RDT result" : "ROM mode");
        if (IsStation(Station::EraseMP)) {
            // Burn-in firmware means there are results to lose, so EraseMP refuses the drive
            // unless EraseMPChkBBT is explicitly 0; a missing setting counts as 1.
            if (rdtFirmware_ && ParamInt("Options", "EraseMPChkBBT", 1) != 0)
                return OwnPlain("P_x18", "BBT exists, not recommended to Erase MP !");
            // EraseMP neither reads nor counts a burn-in result.
            rdtFirmware_ = outputRdtResult_ = false;
        }
    } else if (d_.m_BootMode) {
        Line("Boot mode");
        if (!d_.CheckControllerVersion()) return OwnPlain("I_V02", "Controller version is not correct!!");
    }
    return true;
}

// For a drive already running burner code. The order matters: SortBbt reads the tables that the
// erase would remove, and RunInfo must fill the record's CE map before SendCeMap chooses between
// the two maps.
bool MpRun::BurnerBranch() {
    if (!SortBbt()) return false;
    eraseType_ = GetEraseType();
    if (eraseType_ == 9) preFormat_ = false;
    if (!RunInfo()) return false;
    SendCeMap();
    return Erase(10);
}

// Loads the burner code and checks the drive, but does not erase; bootBranch_ makes PrepareDrive
// continue with AfterBootBranch. Pre-format is turned off here whatever the erase type turns out
// to be.
bool MpRun::BootBranch() {
    if (!d_.IspProgramPram(false, "")) return Labelled();
    if (!RunInfo()) return false;
    if (!ScanWindowStep(ReturnToBurner::AfterBootRom)) return false;
    if (!CheckEFuse()) return false;
    bootBranch_ = true;
    preFormat_ = false;
    return true;
}

// For normal firmware only. A missing run-info record is not a failure, it just means there is
// nothing to compare. A readable one is checked for its version and makes EraseMP refuse the
// drive.
bool MpRun::FlashCodeCheck() {
    if (!d_.ReadRdtInfo(mpInfo_, nullptr)) {
        std::memset(mpInfo_, 0, sizeof mpInfo_);
        return true;
    }
    const VersionCheck version = CheckRdtVersion(false);
    if (!version.passed) return false;
    if (version.ran) LightPlaneStep();
    return RefuseEraseMpWithResults();
}

// The DDR test can be skipped by setting on this path, while FlashBranch always runs it. The erase
// also gets a span of 2 here instead of 10.
bool MpRun::AfterBootBranch() {
    if (ParamInt("Options", "Skip_SDR_WriteRead_Test", 0) == 0 && !d_.TestDDR(progress_, 10)) return Labelled();
    if (!SortBbt()) return false;
    eraseType_ = GetEraseType();
    SendCeMap();
    return Erase(2);
}

// Everything needed from the running firmware is read first, because ForceToBootCode ends it. Then
// the controller version is checked and the burner code loaded, and the erase comes last, after
// the checks and the table work.
bool MpRun::FlashBranch() {
    if (!d_.m_RdtFirmware && !d_.ReadSecondSystemInfo()) return Labelled();
    if (outputRdtResult_) {
        if (!ReadBurnInResult()) return false;
    } else if (ParamInt("Options", "Skip_Check_SelfBurnIn_Log", 0) == 1) {
        rdtPass_ = true;
    }
    if (!d_.ForceToBootCode()) return Labelled();
    if (!d_.ChkRC(0, false, true, "", nullptr)) return Labelled();
    if (!d_.CheckControllerVersion()) return OwnPlain("I_V02", "Controller version is not correct!!");
    if (!d_.IspProgramPram(false, "")) return Labelled();
    // The record is read again through the burner code, and the CE map is taken from this second
    // reading.
    if (rdtFirmware_ || outputRdtResult_) {
        d_.ReadRdtInfo(mpInfo_, nullptr);
        ReplaceCeMapFromRecord();
    }
    SendCeMap();
    if (!ScanWindowStep(ReturnToBurner::AfterFlashCode)) return false;
    if (!CheckEFuse()) return false;
    if (!d_.TestDDR(progress_, 10)) return Labelled();
    if (!SortBbt()) return false;
    eraseType_ = GetEraseType();
    if (eraseType_ == 9) preFormat_ = false;
    // Sent a second time because ScanWindowStep may have restarted the drive and loaded fresh
    // burner code since the first call.
    SendCeMap();
    return Erase(10);
}

// MP and SortMP on a drive in its burn-in firmware: the result is read,
// judged and kept in the slot's block file.
bool MpRun::ReadBurnInResult() {
    const bool saveLogs = ParamInt("Options", "save_RDT_log", 0) == 1;
    const bool onlyDram = ParamInt("Options", "only_do_DRAM", 0) == 1;
    const bool passed = d_.ReadRdtLog(saveLogs, false, 5, onlyDram, false, mpInfo_, &record_, true);
    // Written before the verdict, so a failed drive leaves its block record too.
    job_.WriteBlockInfoToFile(record_.Data());
    if (!passed) {
        // An earlier label is kept and extended: "A" becomes "A*RDT Fail". Without one the text is
        // replaced and the flag raised.
        if (d_.m_FailLabelFlag != 0) {
            d_.m_FailLabelText += "*RDT Fail";
        } else {
            d_.m_FailLabelText = "RDT Fail";
            d_.m_FailLabelFlag = 1;
        }
        return Labelled();
    }
    rdtPass_ = true;
    ReplaceCeMapFromRecord();
    // Passing true tells the rule that a burn-in log has just passed, which is one of the inputs
    // deciding whether the version is compared.
    if (!CheckRdtVersion(true).passed) return false;
    return FullPlaneStep();
}

// ---------------------------------------------------------------- shared sub-steps

// SortMP: the drive's bad-block table is rebuilt from its 3rd-party table.
bool MpRun::SortBbt() {
    if (!IsStation(Station::SortMP)) return true;
    // Frees the map on every way out, including the early failures, so the device does not hold a
    // large buffer for the rest of the run.
    struct ReleaseMap {
        CSsdDevice& d;
        ~ReleaseMap() {
            d.m_BbtMap.reset();
            d.m_BbtMapSize = 0;
        }
    } release{d_};
    const int32_t skip = ParamInt("Options", "SkipSortBBT", 0);
    uint8_t parameter[kRecord64] = {};
    if (!d_.ReadBbt(parameter, nullptr)) {
        job_.SetSlotStatus(0, d_.m_ErrorCode, d_.m_ErrorMessage, "");
        return Labelled();
    }
    // The map size is a count of 512-byte units at offset 46: a value of 4 gives 2048 bytes. The
    // used size is the 32-bit count at 36 times the bytes at 43, 44 and 45. It is widened to 64
    // bits before multiplying so that large values do not wrap.
    const std::size_t mapBytes = std::size_t(qp::GetLe16(parameter + 46)) * 512;
    const uint64_t usedBytes = uint64_t(qp::GetLe32(parameter + 36)) * parameter[43] * parameter[44] * parameter[45];
    if (!d_.m_BbtMap || d_.m_BbtMapSize < mapBytes) {
        // The non-throwing form returns null when memory is short, which becomes an ordinary run
        // failure instead of an exception.
        d_.m_BbtMap.reset(new (std::nothrow) uint8_t[std::max<std::size_t>(mapBytes, 1)]);
        d_.m_BbtMapSize = d_.m_BbtMap ? mapBytes : 0;
        if (!d_.m_BbtMap) {
            d_.Fail("F_x50", "Cannot allocate page memory !");
            job_.SetSlotStatus(0, d_.m_ErrorCode, d_.m_ErrorMessage, "");
            return Labelled();
        }
    }
    uint8_t* map = d_.m_BbtMap.get();
    // Entries beyond the used part stay 0xFF. With a 2048-byte map and 1500 used bytes, 0 to 1499
    // become 0 and 1500 to 2047 stay 0xFF.
    std::memset(map, 0xFF, mapBytes);
    // A record that claims more blocks than its map holds clears the map only.
    std::memset(map, 0, static_cast<std::size_t>(std::min<uint64_t>(usedBytes, mapBytes)));

    uint32_t imageBytes = 0;
    thirdPartyFound_ = d_.Read3rdBbtTable(std::span<uint8_t>(map, mapBytes), parameter, nullptr, imageBytes);
    // SkipSortBBT comes after the search, not before it: the table is not rewritten and a missing
    // one is accepted, but thirdPartyFound_ is still known for the pass kind.
    if (skip != 0) return true;
    if (thirdPartyFound_) {
        uint8_t zeroRecord[kRecord64] = {};
        uint16_t checksum = 0xFFFF;
        if (!d_.WriteBbt(map, zeroRecord, parameter, &checksum, 1)) {
            job_.SetSlotStatus(0, d_.m_ErrorCode, d_.m_ErrorMessage, "");
            return Labelled();
        }
        // The image is released only after WriteBbt has succeeded.
        d_.m_ThirdBbtImage.reset();
        d_.m_ThirdBbtImageSize = 0;
        return true;
    }
    d_.m_ErrorCode = "F_x50";  // the message stays the one the table read left
    Line("Check Thrid Party BBT fail!");
    d_.WriteErrorReport();
    job_.SetSlotStatus(0, d_.m_ErrorCode, d_.m_ErrorMessage, "");
    return Labelled();
}

// An unreadable record counts as "no burn-in data": the buffer and the device's CE map are cleared
// and the run goes on. With a record, the device takes its map even when that is 0, but only a
// non-zero map is marked as coming from the record.
bool MpRun::RunInfo() {
    if (!d_.ReadRdtInfo(mpInfo_, nullptr)) {
        std::memset(mpInfo_, 0, sizeof mpInfo_);
        d_.m_CEMap = 0;
        return true;
    }
    if (!CheckRdtVersion(false).passed) return false;
    if (!RefuseEraseMpWithResults()) return false;
    runInfoCeMap_ = mp::RunInfoCeMap(mpInfo_);
    d_.m_CEMap = runInfoCeMap_;
    if (runInfoCeMap_ != 0) {
        ceMapFromRunInfo_ = true;
        Line(qp::Format("Run Info CHCE Map : %X", runInfoCeMap_));
    }
    return true;
}

// The setting is trimmed only to decide whether the check applies; the comparison and the message
// use the text as read. On a mismatch OwnPlain has already ended the run, so its return value is
// not needed.
MpRun::VersionCheck MpRun::CheckRdtVersion(bool afterPassingLog) {
    const std::string asRead = FdbText("Options", "ChkRDTver", 10);
    const bool applies = mp::RdtVersionCheckApplies(qp::Trim(asRead), IsStation(Station::SortMP),
                                                    mpInfo_[mp::kMpInfoRdtMode], afterPassingLog);
    if (!applies) return {false, true};
    if (mp::RdtVersionMatches(asRead, mpInfo_)) return {true, true};
    OwnPlain("P_x17", qp::Format("RDT version(%s) is not equel to ini(%s)!", mp::RdtVersionText(mpInfo_).c_str(),
                                 asRead.c_str()));
    return {true, false};
}

// Does not look at the record itself. Call it only after ReadRdtInfo has succeeded, since that
// success is what shows there are results.
bool MpRun::RefuseEraseMpWithResults() {
    if (IsStation(Station::EraseMP) && ParamInt("Options", "EraseMPChkBBT", 1) != 0)
        return OwnPlain("P_x18", "BBT exists, not recommended to Erase MP !");
    return true;
}

// A drive in its normal firmware: the record's CE map becomes the device's
// when it is set.
void MpRun::ShowRunInfoCeMap() {
    runInfoCeMap_ = mp::RunInfoCeMap(mpInfo_);
    if (runInfoCeMap_ != 0) {
        d_.m_CEMap = runInfoCeMap_;
        ceMapFromRunInfo_ = true;
    }
    Line(qp::Format("Run info CE map=%x", runInfoCeMap_));
}

// After the burn-in record was read again: a device that holds a CE map
// takes the record's.
void MpRun::ReplaceCeMapFromRecord() {
    // A device map of 0 is left alone. Otherwise the record's map replaces it even when that one
    // is 0, unlike in RunInfo and ShowRunInfoCeMap, which mark only a non-zero map.
    if (d_.m_CEMap == 0) return;
    runInfoCeMap_ = mp::RunInfoCeMap(mpInfo_);
    d_.m_CEMap = runInfoCeMap_;
    ceMapFromRunInfo_ = true;
    Line(qp::Format("Run Info CHCE Map : %X", runInfoCeMap_));
}

// Sends nothing when dynamic CE is off and the settings give no map. Otherwise the record's map
// wins. With 0F in the settings and 03 in the record, m_CEMap becomes 03 and SetCEMap(0, 1) is
// called; without a record map it is SetCEMap(0F, 0). A refused map is only reported and the run
// continues.
void MpRun::SendCeMap() {
    if (FdbInt("Options", "AutoCapacity_DynamicCE_En", 0) == 0 && uiCeMap_ == 0) return;
    bool sent = false;
    if (runInfoCeMap_ != 0 && ceMapFromRunInfo_) {
        d_.m_CEMap = runInfoCeMap_;
        sent = d_.SetCEMap(0, 1);
    } else {
        sent = d_.SetCEMap(uiCeMap_, ceMapFromRunInfo_ ? 1 : 0);
    }
    if (!sent) SuccessLine("Set CE bitmap fail.");
}

// Does nothing unless one of the two interface flags is set. A failed read is only a report line,
// so it does not stop the erase that follows.
void MpRun::ReadUniqueIds() {
    if ((d_.m_InterfaceFlagA || d_.m_InterfaceFlagB) && !d_.SetUpPresentCEs()) Line("Read UID fail");
}

// Type 1 leaves at once, without reading the unique IDs. This shortcut belongs to this method
// alone: ScanEnding and ClosingErase call EraseAllBlock directly, and a type of 1 does reach the
// device there.
bool MpRun::Erase(int32_t span) {
    if (eraseType_ == 1) return true;
    ReadUniqueIds();
    if (!d_.EraseAllBlock(static_cast<uint8_t>(eraseType_), 1, progress_, span, polling_ ? 1 : 0)) return Labelled();
    return true;
}

// When the test applies and passes, the drive ends on newly loaded burner code, so a CE map sent
// earlier may have to be sent again. When it does not apply, the running code is left untouched.
bool MpRun::ScanWindowStep(ReturnToBurner how) {
    if (!mp::ScanWindowApplies(d_.m_BurnerCodeVersion, ParamInt("Options", "Skip_Scan_Window_Test", 0),
                               ParamInt("Options", "Do_Scan_Window_Test", 0)))
        return true;
    // On the boot path nothing has sent the map yet, while FlashBranch did so just before calling.
    if (how == ReturnToBurner::AfterBootRom && uiCeMap_ != 0) SendCeMap();
    if (!d_.ScanWindow()) return Labelled();
    if (how == ReturnToBurner::AfterBootRom) {
        if (BridgeMode()) {
            if (!d_.ForceToBootCode()) return Labelled();
        } else if (!d_.PowerReset(true, false, job_.DevSlpControl())) {
            return PowerResetFailed();
        }
    } else {
        // This path always forces boot code, even after a power reset, whereas the boot path
        // relies on the reset alone and forces boot code only in bridge mode.
        if (!BridgeMode() && !d_.PowerReset(true, false, job_.DevSlpControl())) return PowerResetFailed();
        if (!d_.ForceToBootCode()) return Labelled();
    }
    if (!d_.ChkRC(0, false, true, "", nullptr)) return Labelled();
    if (!d_.IspProgramPram(false, "")) return Labelled();
    return true;
}

bool MpRun::CheckEFuse() {
    if (ParamInt("Options", "Skip_Check_eFuse", 0) != 0) return true;
    if (!d_.CheckEFuse(0, false, false, false)) return Labelled();
    return true;
}

// The plane count is stored as a character: '4' gives 4. Any other byte, such as one from a zeroed
// record, gives 0.
int PlaneDigit(const uint8_t* mpInfo64) {
    const char digit = static_cast<char>(mpInfo64[mp::kMpInfoPlaneDigit]);
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

// After a matching version on a drive in its normal firmware: keep the table
// for the plane count the burn-in used.
void MpRun::LightPlaneStep() {
    if (ParamInt("Options", "ChangePlaneEnable", 0) == 0) return;
    if (!d_.IsMpBinPlaneDifferent(PlaneDigit(mpInfo_))) return;
    // The copy is made before the refresh so the device already holds the burn-in record when its
    // tables are copied. The refresh may fail without ending the run, and the guard keeps such a
    // failure out of the error fields.
    std::memcpy(d_.m_SavedMpInfo, mpInfo_, sizeof mpInfo_);
    KeepDeviceError keep(d_);
    d_.RefreshSystemInfoAndCopyBbt();
}

// After a passing burn-in result: the burner code of the plane count the
// burn-in used is loaded, and the table kept for it.
bool MpRun::FullPlaneStep() {
    if (ParamInt("Options", "ChangePlaneEnable", 0) == 0) return true;
    const int planes = PlaneDigit(mpInfo_);
    if (!d_.IsMpBinPlaneDifferent(planes)) return true;
    std::string binType;
    d_.FindBinTypeForPlanes(planes, binType);
    DebugTrace("%s", binType.c_str());
    // Loading another burner code needs the drive back in boot code first. The plain
    // IspProgramPram call would not select the bin type found above.
    if (!d_.ForceToBootCode()) return Labelled();
    if (!d_.ChkRC(0, false, true, "", nullptr)) return Labelled();
    if (!d_.IspProgramPramWithBinType(binType)) return Labelled();
    std::memcpy(d_.m_SavedMpInfo, mpInfo_, sizeof mpInfo_);
    KeepDeviceError keep(d_);
    d_.RefreshSystemInfoAndCopyBbt();
    return true;
}

// ---------------------------------------------------------------- second half

void MpRun::BuildSummary() {
    // Only layouts of 8 and 16 slots have a summary, with 12 and 4 as the first argument. For
    // other counts, or when the record cannot be read, summary_ keeps its previous text.
    if (scanSlotCount_ != 8 && scanSlotCount_ != 16) return;
    uint8_t record[kRecord64] = {};
    KeepDeviceError keep(d_);
    if (d_.ReadRdtInfo(record, nullptr))
        summary_ = d_.BuildBadBlockSummary(scanSlotCount_ == 8 ? 12 : 4, false, nullptr, record);
}

// The summary is built before scanning so that a failing scan can show it, and the record is
// cleared so that results of an earlier scan do not end up in the block file.
bool MpRun::Scan(bool first, int32_t span) {
    BuildSummary();
    record_.Clear();
    const bool passed = d_.ScanBadBlock(first, 0, progress_, span, false, &record_, false);
    return ScanEnding(passed, first);
}

// Every scan's record goes to the block file, passed or failed.
bool MpRun::ScanEnding(bool passed, bool first) {
    job_.WriteBlockInfoToFile(record_.Data());
    if (passed) return true;
    const mp::ScanFailEnding ending =
        mp::ChooseScanFailEnding(d_.m_ErrorCode, first, scanSlotCount_, ParamInt("Options", "ShowBinLevel", 0),
                                 ParamInt("Options", "SetBin1Cap", 0), ParamInt("Options", "ChkLBBIncreasing", 0));
    // The erase belongs to the failure handling, so its own result is dropped. The block closes
    // before Labelled runs, which means the scan's code and message are the ones shown.
    if (ending.eraseFirst) {
        KeepDeviceError keep(d_);
        d_.EraseAllBlock(1, 1, progress_, 10, polling_ ? 1 : 0);
    }
    return Labelled(ending.emptyExtra ? std::string() : summary_);
}

bool MpRun::FirstScanAndFirmware() {
    Progress(45);
    const bool scans = ParamInt("Options", "SkipMPScan", 0) == 0;
    if (scans) {
        scanSlotCount_ = ToolInt("General Info", "SlotNumber", 8);
        // Set before the scan, so that a failure of this very scan already carries the summary.
        scanned_ = true;
        if (!Scan(true, 10)) return false;
    }
    bool built = true;
    {
        CSsdDevice::SerialLockSection section(d_);
        std::lock_guard lock(job_.Locks().serialNumbers);
        built = d_.BuildInfoBlock(false, keepDeviceInfo_, mpInfo_, true);
    }
    if (!built) return Labelled();
    if (!d_.PreFormat(1, progress_, 10, preFormat_ ? 1 : 0, polling_ ? 1 : 0, 0)) {
        // The result of this repeated scan is ignored. It is left out when scans are switched off
        // by SkipMPScan.
        if (d_.m_PreFormatResultCode == kPreFormatTooFewGoodBlocks && scans) {
            // The first scan again, for the record of what the drive holds now;
            // the run fails with the pre-format's code.
            KeepDeviceError keep(d_);
            record_.Clear();
            d_.ScanBadBlock(true, 0, progress_, 10, false, &record_, false);
            job_.WriteBlockInfoToFile(record_.Data());
        }
        return Labelled();
    }
    shortRun_ = ToolInt("General Info", "Short", 0) == 1;
    // The short-run flag is passed to the firmware step too, so it has to be read before this
    // call.
    if (!d_.IspProgramFlash(false, shortRun_, "")) return Labelled();
    return true;
}

// Everything here runs on the drive's normal firmware, so the restart and the polling come first.
// The endless test restarts by a jump instead of a power cycle; in bridge mode outside that test
// there is no restart at all and polling begins directly.
bool MpRun::FinalTests() {
    if (ParamInt("RD Debug", "TestInFinity", 0) != 0) {
        if (!d_.JumpToBoot(5000)) {
            d_.WriteErrorReport();
            return Labelled();
        }
        qp::SleepMs(1000);
    } else if (!BridgeMode() && !d_.PowerReset(true, false, job_.DevSlpControl())) {
        return PowerResetFailed();
    }
    if (!d_.PollDeviceStatus(20)) return Labelled();
    if (!d_.CheckCapacityAndInfoBlock(false)) return Labelled();

    Progress(85);
    if (ParamInt("Options", "Put_Thermal_Sensor", 0) == 1 && !d_.CheckThermalSensor()) return Labelled();
    if (ParamInt("Options", "DEVSLP_Enable", 0) == 1 && !d_.CheckDEVSLP()) return Labelled();
    if (!DataTest()) return false;

    Progress(90);
    // The second scan, with first set to false, comes after the data test, so its record shows the
    // blocks after that load.
    if (ParamInt("Options", "SkipMPScan", 0) == 0 && !Scan(false, 5)) return false;
    if (!CutEFuse()) return false;
    if (!d_.SetGoodCardMark(rdtPass_ ? 3 : 1)) return Labelled();
    // SMART is checked before the optional reset, which would otherwise hide what the tests left
    // there.
    if (!d_.CheckSmartStatus()) return Labelled();
    if (ParamInt("Options", "AfterMpDoResetSMART", 0) != 0 && !d_.ResetSmart()) return Labelled();
    if (!SizeAndCapacity()) return false;
    return IdentityTexts();
}

// Runs at most one test. With the section disabled it is copy-compare, unless that is skipped.
// With it enabled, SetPercent wins over SetCapacity, and if neither is 1 no test runs and the step
// passes.
bool MpRun::DataTest() {
    const std::string section = "Write_Read BurnIn";
    bool passed = true;
    bool capacityForm = false;
    if (ParamInt(section.c_str(), "Enable", 0) == 0) {
        if (ParamInt("Options", "SkipCopyCompare", 0) == 0) passed = d_.CopyCompareTest(progress_, 5);
    } else {
        const int32_t loops = ParamInt(section.c_str(), "Loop", 1);
        if (ParamInt(section.c_str(), "SetPercent", 0) == 1) {
            const float percent = ScanFloat(ParamText(section.c_str(), "Percent", 10));
            passed = d_.WriteReadBurnIn(progress_, 5, percent, false, loops);
        } else if (ParamInt(section.c_str(), "SetCapacity", 0) == 1) {
            const float gigabytes = ScanFloat(ParamText(section.c_str(), "Capacity", 10));
            capacityForm = true;
            passed = d_.WriteReadBurnIn(progress_, 5, gigabytes, true, loops);
        }
    }
    if (passed) return true;
    if (d_.m_WRStatistics && d_.m_CurrentLogFlag) {
        // Only a failed test reads the current. The capacity form in bridge mode leaves the
        // reading out, but the log flag is cleared either way.
        if (!(capacityForm && BridgeMode())) {
            KeepDeviceError keep(d_);  // the test's failure is the run's
            double milliAmps = 0.0;
            if (d_.GetMaxCurrent(milliAmps)) d_.m_WRCurrentText = qp::Format("%.2f", milliAmps);
        }
        d_.m_CurrentLogFlag = 0;
    }
    return Labelled();
}

bool MpRun::CutEFuse() {
    if (ParamInt("Options", "Cut_eFuse", 0) != 1) return true;
    const bool uart = ParamInt("Options", "Cut_UART", 0) != 0;
    const bool jtag = ParamInt("Options", "Cut_JTAG", 0) != 0;
    // The same two choices go to the cut and to the check that follows, so the verification looks
    // for exactly what was requested. Between them the drive is restarted (except in bridge mode),
    // given 300 ms and polled.
    if (!d_.CutEFuse(uart, jtag)) return Labelled();
    if (!BridgeMode() && !d_.PowerReset(true, false, job_.DevSlpControl())) return PowerResetFailed();
    qp::SleepMs(300);
    if (!d_.PollDeviceStatus(5)) return Labelled();
    if (!d_.CheckEFuse(1, false, uart, jtag)) return Labelled();
    return true;
}

bool MpRun::SizeAndCapacity() {
    // The geometry of the slot's mapped disk, used when Identify gives no size.
    // The link the device's commands use (bridge and SATA-port modes), or the
    // mapping entry of its index on a tester.
    uint8_t geometry[40] = {};
    const int32_t index = d_.GetSlotDeviceIndex();
    std::string link = CurrentTransportMode() == TransportMode::Tester ? MappedDriveLink(index)
                                                                        : d_.Command().BoundPath(index);
    if (link == "NULL") link.clear();
    const bool haveGeometry = !link.empty() && GetDriveGeometryEx(link, geometry);
    // With 512-byte sectors, 2048 of them make one MB: 2097152 sectors give 1024. The fallback
    // takes the disk size in bytes at offset 24 of the geometry. If neither source gives a size it
    // stays 0, which the limits below then judge.
    sizeMb_ = d_.m_LogicalSize_Sectors / 2048;
    if (sizeMb_ == 0 && haveGeometry) sizeMb_ = qp::GetLe64(geometry + 24) / 1024 / 1024;

    const std::optional<float> factor = mp::SizePercentFactor(ToolText("General Info", "SSDSizePercent", 20));
    const int32_t maxCapacity = ParamInt("Options", "MaxCapacity", 0);
    const int32_t minCapacity = ParamInt("Options", "MinCapacity", 0);
    if (mp::CapacityRangeApplies(maxCapacity, minCapacity)) {
        const uint64_t maxMb = mp::ApplySizeFactor(mp::CapacityLimitMb(static_cast<uint32_t>(maxCapacity)), factor);
        const uint64_t minMb = mp::ApplySizeFactor(mp::CapacityLimitMb(static_cast<uint32_t>(minCapacity)), factor);
        // Both limits are inclusive, and both are scaled by the percent factor before the
        // comparison.
        if (sizeMb_ > maxMb || sizeMb_ < minMb)
            return OwnLabelled("M_T54", qp::Format("Capacity is not match!!(size:%llu, max:%llu, min%llu)",
                                                   static_cast<unsigned long long>(sizeMb_),
                                                   static_cast<unsigned long long>(maxMb),
                                                   static_cast<unsigned long long>(minMb)));
    }
    // The exact comparison makes sense only for a fixed capacity, so either auto-capacity setting
    // turns it off. It is also skipped when FixedCapacityMb yields no value.
    if (FdbInt("Options", "AutoCapacity_Enable", 0) == 0 && ParamInt("Options", "EnableAutoCapToDeft", 0) == 0) {
        const std::optional<uint64_t> fixedMb = mp::FixedCapacityMb(
            qp::Trim(ParamText("Options", "SetSSDSize", 20)), qp::Trim(ToolText("General Info", "Capacity", 40)), factor);
        if (fixedMb && *fixedMb != sizeMb_)
            return OwnLabelled("M_T54", qp::Format("Capacity is not match!!(size:%llu, Cap:%llu)",
                                                   static_cast<unsigned long long>(sizeMb_),
                                                   static_cast<unsigned long long>(*fixedMb)));
    }
    return true;
}

// Collects the texts for the pass message while the drive still answers, then puts it in standby
// as the last step of the final tests.
bool MpRun::IdentityTexts() {
    uint8_t identify[512] = {};
    if (!d_.GetIdentifyData(identify, BridgeMode())) return Labelled();
    const int32_t slots = ToolInt("General Info", "SlotNumber", 8);
    model_ = mp::ModelText(identify, slots);
    serial_ = mp::SerialText(identify);
    if (!d_.StandByImmediate()) return Labelled();
    return true;
}

// The firmware's bin code against the bin type of the settings; skipped when
// the system information cannot be read.
bool MpRun::BinCheck() {
    const bool skipHeader = ParamInt("Options", "SkipCheckFWBinHeader", 0) != 0;
    binLabel_.clear();
    {
        KeepDeviceError keep(d_);
        // Leaving here is a pass, with an empty bin label. The guard also covers this return, so
        // the failed read does not stay in the error fields.
        if (!d_.GetSystemInfo()) return true;
    }
    const std::string binCode = mp::FirmwareBinCode(d_.m_SystemInfoBuffer);
    firmwareDate_ = mp::FirmwareDateText(d_.m_SystemInfoBuffer);
    const std::string binType =
        mp::ExpectedBinType(FdbText("Flash Info", "Flh_MPBinType", 255), FdbText("Flash Info", "Flash2ndMPBinType", 255),
                            FdbInt("Flash Info", "Flash2ndBinCELimit", 0), d_.m_CENumber);
    const mp::BinCheckResult code = mp::CheckBinCode(binCode, binType);
    if (code.Failed()) {
        // SkipCheckFWBinHeader softens only this comparison to a report line. The single-CE check
        // below still fails the run.
        if (!skipHeader) return OwnPlain(code.code, code.message);
        Line(code.message);
    }
    const mp::BinCheckResult ces = mp::CheckSingleCeBinType(binType, d_.m_CENumber, d_.m_B0KBFlag != 0);
    if (ces.Failed()) return OwnPlain(ces.code, ces.message);
    binLabel_ = d_.GetBinLabel(binType, static_cast<uint32_t>(sizeMb_));
    return true;
}

std::string MpRun::ComposePassText() {
    const bool autoCapacity =
        FdbInt("Options", "AutoCapacity_Enable", 0) != 0 || ParamInt("Options", "EnableAutoCapToDeft", 0) != 0;
    const uint32_t scanCapacity = d_.GetSelectedCapacity();
    const std::string setSize = qp::Trim(ParamText("Options", "SetSSDSize", 20));
    // A non-zero SetSSDSize overrides the device's choice: "480" gives 480. A negative number is
    // raised to 0 before the unsigned cast, and text that is not a number also gives 0. Empty text
    // or "0" asks the device instead.
    const uint32_t selected = (!setSize.empty() && setSize != "0")
                                  ? static_cast<uint32_t>(std::max(0.0, std::atof(setSize.c_str())))
                                  : d_.SelectCapacity();
    const mp::ShownCapacity shown = mp::ChooseShownCapacity(autoCapacity, scanCapacity, selected);
    // Side effect that Run depends on: the pass kind is chosen afterwards from this flag. It is
    // set only under EnableAutoCapToDeft, although the text shows the lowering in either case.
    if (shown.lowered && ParamInt("Options", "EnableAutoCapToDeft", 0) != 0) autoCapacityLowered_ = true;
    mp::PassTextParts parts;
    parts.sizeMb = sizeMb_;
    parts.slotCount = ToolInt("General Info", "SlotNumber", 8);
    parts.shownCapacity = shown.shown;
    parts.lowered = shown.lowered;
    parts.model = model_;
    parts.serial = serial_;
    parts.summary = summary_;
    parts.firmwareDate = firmwareDate_;
    return mp::PassText(parts);
}

// EraseMP with DoEraseAfterEraseMP 1: the drive is erased once more on its
// burner code and stays there.
bool MpRun::ClosingErase() {
    // Failures from here on use the plain ending, so a drive that had already passed its tests
    // still fails the run, but without a label.
    if (!d_.ChkRC(3, false, true, "", nullptr)) return Plain();
    if (!d_.m_BootMode && !d_.ForceToBootCode()) return Plain();
    if (!d_.IspProgramPram(false, "")) return Plain();
    eraseType_ = GetEraseType();
    // Goes to the device directly rather than through Erase, so the type 1 shortcut and the
    // unique-ID read do not apply.
    if (!d_.EraseAllBlock(static_cast<uint8_t>(eraseType_), 1, progress_, 70, polling_ ? 1 : 0)) return Plain();
    // The erase leaves the burner code running: that is what is checked (the
    // boot-code form would fail every erased drive on a tester).
    if (!d_.ChkRC(1, false, true, "", nullptr)) return Plain();
    SuccessLine("Do Erase All After EraseMP Done!");
    return PassTail(1, "Erase Pass", "", false);
}

}  // namespace

// Shared entry of the three stations, which differ only by what Station() returns. The device is
// checked for null first, because MpRun keeps a reference to it. A new MpRun for each call means
// no working value carries over from an earlier run.
bool CSlotTestJob::RunMP() {
    CSsdDevice* device = Device();
    if (device == nullptr) return EndWithoutProcedure("Test Station error!");
    MpRun run(*this, *device);
    return run.Run();
}
