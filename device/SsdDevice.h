#pragma once
// CSsdDevice: one drive under test in one slot. Every device step is a
// member that sends its commands through the owned CSsdCommand, reads the
// settings files on demand, and returns true, or false with m_ErrorCode and
// m_ErrorMessage left behind (they keep the last failure until the next one).
//
// Two ways to build one:
//   - the station constructor, for a slot's station run (and the result
//     pages' workers): it names the report and run-log files of the run
//     folder, reads its settings and writes to the slot's view;
//   - the interface constructor, for the pages, dialogs and identify threads:
//     no settings, no paths, no view; its report writes go nowhere.
//
// An object is used only by the thread that created it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/PageBuffer.h"
#include "device/SlotView.h"
#include "device/TextFileWriter.h"
#include "platform/Clock.h"
#include "platform/storage/Storage.h"

class CSsdCommand;
class BinBytes;
struct BinReadOptions;
namespace bbt {
class BlockInfoRecord;
}
namespace rdt {
struct ReadRun;
struct EccLists;
}

class CSsdDevice {
public:
    static constexpr std::size_t kPageBuffer1Size = 2 * 1024 * 1024;
    static constexpr std::size_t kPageBuffer2Size = 2 * 1024 * 1024;
    static constexpr std::size_t kPageBuffer3Size = 256 * 1024;
    static constexpr std::size_t kDataBufferSize = 2048;
    static constexpr std::size_t kFlashIdCount = 128;
    static constexpr std::size_t kInfoBlockSize = 512;
    static constexpr std::size_t kTesterPageSize = 528;
    static constexpr std::size_t kCardStateSize = 16;
    // The PC identity of the report names and of step A's information line.
    static constexpr const char* kPcInfoFile = ".\\PC_MAC_Address.txt";

    // Station constructor. `slotView` may be null; it must outlive the object.
    CSsdDevice(int32_t deviceIndex, int32_t runMode, int32_t slotNo, std::string runFolder,
               SlotView* slotView);
    // Interface constructor. `creatorMode` 11 is a production run.
    CSsdDevice(int32_t deviceIndex, int32_t creatorMode, std::string mpBinPath, uint8_t switchBoard);
    ~CSsdDevice();
    CSsdDevice(const CSsdDevice&) = delete;
    CSsdDevice& operator=(const CSsdDevice&) = delete;

    // Acts as another station: keeps the index and renames the run logs.
    void SetTestStation(int32_t station);
    int32_t GetSlotDeviceIndex() const { return m_DeviceIndex; }

    // ---- the per-drive report and the run logs
    // "START" starts the report (and forgets the serial number), "END" ends it
    // (and records a pass in SATA_RecordSN.ini when the serial number is
    // known); any other text is a step line, indented when `indent` is set.
    void AddReportLine(std::string text, uint8_t indent);
    // The same on the temporary report, or on `file` when it is not empty.
    void AddTempReportLine(std::string text, uint8_t indent, std::string file);
    // The failure block of the current error code and message, then the
    // Error log entry, the Fail_Log copy and the SATA_RecordSN.ini entry.
    void WriteErrorReport();
    // Report lines reach the file at once (a viewer follows them) and go to
    // the disk together: at the end of each step (its result line, indent
    // 0), with a failure block, when a procedure returns, and before "END"
    // lets a drive pass. This flushes what was written since; false when
    // the flush failed, which is a failed write of the run.
    bool FlushReport();

    // While a slot holds the run's serial-number lock the steps it runs make
    // no durable write beyond the counter's own transaction: report
    // flushes, failure blocks and the run's records of the counter wait and
    // are written when the section ends. Declared before the lock, so that
    // the lock is left first:
    //   CSsdDevice::SerialLockSection section(device);
    //   std::lock_guard lock(serialNumbers);
    class SerialLockSection {
    public:
        explicit SerialLockSection(CSsdDevice& device);
        ~SerialLockSection();
        SerialLockSection(const SerialLockSection&) = delete;
        SerialLockSection& operator=(const SerialLockSection&) = delete;

    private:
        CSsdDevice& m_Device;
    };
    // kind 0 idle current, 1 write/read current, 3 burn-in; others write nothing.
    void AppendCurrentLog(std::string text, int32_t kind);
    // The settings that decided the run, appended to the report.
    void WriteReportSettings();
    // The SMART attribute table; returns the one-line summary.
    std::string WriteSmartReport(const uint8_t* smartBlock512);
    // The InfoBlock, field by field.
    void WriteInfoBlockReport(const uint8_t* infoBlock512);
    // Files the report into the log tree with its bad-block rows folded.
    bool MergeBadBlockListFile(std::string sourcePath, std::string targetPath);  // false: not written

    // The state byte of the drive in the slot (50h ready, D0h busy, 00h/FFh
    // none) and its cylinder registers. False when the card-detect command
    // fails; with `report` set that leaves "T_x07".
    bool ReadCardState(uint8_t& state, uint32_t& cylinders, bool report);
    // Seconds from `startMs` to the last state read. Wait loops judge their
    // deadline by it: a thread held up after reading a busy state must not
    // time out a drive that became ready before the deadline.
    double SecondsToStateRead(uint64_t startMs) const {
        return m_StateReadAtMs > startMs ? static_cast<double>(m_StateReadAtMs - startMs) / 1000.0 : 0.0;
    }
    uint64_t m_StateReadAtMs = 0;

    // A shared routine leaves its code with an 'x' for the step ("I_x24");
    // the step that saw it fail puts its own letter in for every 'x'.
    void ApplyStepLetter(char letter);

    // "0x417" for "I_A24"; "0xFFF" for a code the table does not know.
    std::string GetErrorCodeNumber(std::string code) const;

    // The report's path: D_Reports folder, PC identity, slot.
    std::string ReportPath() const;
    std::string FailLogPath() const;

    // The one-line failure exit of a step: leaves the code and the message
    // and returns false ("return Fail("T_x07", text);").
    bool Fail(std::string code, std::string message) {
        m_ErrorCode = std::move(code);
        m_ErrorMessage = std::move(message);
        return false;
    }
    // Fail, with the failure block written to the report at once.
    bool FailReported(std::string code, std::string message) {
        Fail(std::move(code), std::move(message));
        WriteErrorReport();
        return false;
    }

    // A step that needs a page buffer calls this first: false, with the
    // step's code and "Cannot allocate page memory !", when it is missing.
    bool RequirePageBuffer(const PageBuffer& buffer, const char* failCode);

    // ---- the slot view (no-ops without one)
    void ShowSlotText(const std::string& text);
    void ShowSlotColors(uint32_t textColor, uint32_t backgroundColor);
    void ShowSlotFontSize(int32_t height, int32_t width);
    void ShowElapsedText(const std::string& text);
    void ShowProgressRange(int32_t low, int32_t high);
    void ShowProgressPosition(int32_t position);

    CSsdCommand& Command() { return *m_pCommand; }

    // ---- members set at construction (see the constructors)
    uint8_t m_DevSlpControl = 0;
    uint8_t m_FwWrapperFirst = 0x22;  // first and last byte of a wrapped firmware file
    uint8_t m_FwWrapperLast = 0x58;
    PageBuffer m_PageBuffer1;
    PageBuffer m_PageBuffer2;
    PageBuffer m_PageBuffer3;
    std::string m_ErrorCode;
    std::string m_ErrorMessage;
    uint8_t m_ProductionRun = 0;
    uint8_t m_RdtFirmware = 0;
    int32_t m_TesterType = 0;
    int32_t m_TesterVoltage = 0;
    uint8_t m_SwitchBoard = 0;
    std::string m_FwVersion;
    std::string m_FwVersion2;
    std::string m_SnSettingFile;
    std::string m_ReportFolder;
    std::string m_ReportDir;        // ends with a backslash
    std::string m_CurrentLogDir;    // never set: current logs land in the working folder
    std::string m_ErrorLogFile;
    std::string m_TotalLogFile;
    std::string m_RecordSnFile;
    std::string m_BinInfoDir;
    std::string m_BinFilePath;
    std::string m_SerialNumber;
    std::string m_PcName;
    int32_t m_CENumber = 0;
    uint32_t m_SystemInfoWord = 0;
    std::string m_CodeModeText;
    uint8_t m_FailLabelFlag = 0;
    std::string m_FailLabelText;
    uint8_t m_VoltageSelect = 0;
    int32_t m_CreatorMode = 0;
    uint32_t m_GoodMarkCopy = 0;
    uint8_t m_FlashIdChecked = 0;
    uint8_t m_FlashIdMatched = 0;
    std::string m_StandbyCurrentText;
    std::string m_WRCurrentText;
    uint8_t m_StandbyStatistics = 0;
    uint8_t m_WRStatistics = 0;
    uint8_t m_CurrentLogFlag = 0;
    uint32_t m_PowerOnDelayCode = 0;
    std::unique_ptr<uint8_t[]> m_SecondInfo;      // 512 bytes: the InfoBlock read back
    std::unique_ptr<uint8_t[]> m_InfoBlockImage;  // 512 bytes: the InfoBlock built and written
    int32_t m_TestStation = 0;
    uint16_t m_CEMap = 0;
    std::unique_ptr<uint8_t[]> m_BbtMap;
    std::unique_ptr<uint8_t[]> m_BbtMapCopy;
    uint32_t m_PreFormatWord1 = 0;
    uint32_t m_PreFormatWord2 = 0;
    std::string m_ScanWindowText;
    uint8_t m_PreFormatFlag = 0;
    uint8_t m_BadBlockFlag = 0;
    std::unique_ptr<uint8_t[]> m_RegisterBuffer;  // 1024 bytes (station) or 512 (interface)
    std::size_t m_RegisterBufferSize = 0;
    std::unique_ptr<uint8_t[]> m_DataBuffer;      // kDataBufferSize
    std::unique_ptr<std::string[]> m_FlashIdList; // kFlashIdCount texts
    int32_t m_DeviceIndex = 0;
    int32_t m_RunMode = 0;
    int32_t m_SlotNo = 0;
    int32_t m_MaxCurrent = 0;
    CTextFileWriter m_TextWriter;
    SlotView* m_pSlotView = nullptr;
    std::unique_ptr<CSsdCommand> m_pCommand;
    uint32_t m_PhysicalSize = 0;

    // ---- members of the report writers and the card-state read
    uint8_t m_CardState[kCardStateSize] = {};      // card-detect reply
    uint8_t m_TesterPage[kTesterPageSize] = {};    // tester page buffer
    std::string m_TesterFwVersion;                 // tester firmware text ("3.09")
    uint8_t m_LastCdb[16] = {};                    // last command block, copied at a failure
    uint32_t m_LastError = 0;                      // last platform error, copied with it
    std::string m_LastReportPath;
    // Report files with lines not yet flushed to the disk.
    std::vector<std::string> m_UnflushedReports;
    // What waits for the end of the serial-number lock (SerialLockSection).
    int m_SerialLockDepth = 0;
    bool m_FlushWaiting = false;
    int m_FailureBlocksWaiting = 0;
    std::string m_SerialRecordWaiting;  // the next number; empty: none
    uint64_t m_SerialRecordOrder = 0;

    // ---- writes of the run that failed (device/SsdDeviceReport.cpp)
    // The first report, log, copy or record write since "START" that failed:
    // the file and the error text. A run with one does not pass: "END" then
    // writes no pass record but ends the run as failed ("A_x08", a message
    // naming the file, shown in the slot and written as a failure). Station
    // procedures check WriteFailedInRun() after "END" before they call a
    // drive passed.
    std::string m_WriteFailurePath;
    std::string m_WriteFailureText;
    bool WriteFailedInRun() const;

    // ---- the slot's own run files (device/SsdDeviceReport.cpp)
    // Writes of the job that are records of this drive (block file, report
    // copies, results line, totals, summary row) count as the run's writes:
    // a failed one is remembered as a failed report write is. Returns
    // `written`.
    bool CheckRunFileWrite(bool written, const std::string& path);
    // Ends a run that lost a write as failed ("A_x08", a message naming the
    // file, shown in the slot and written as a failure), once per run: "END"
    // calls it, and the job calls it for a write that failed after "END".
    void EndWithWriteFailure();
    bool m_WriteFailureEnded = false;

    // ---- step timing (start and end tick of the current step, in ms)
    uint64_t m_StepStart = 0;
    uint64_t m_StepEnd = 0;
    double m_StepSeconds = 0.0;

    // ---- the fixture: AP key, tester power and resets, card detection
    //      (device/TesterPower.cpp)
    // Codes with an 'x' are completed by the calling step (ApplyStepLetter).
    // `report` set: a failure also writes the failure block.
    // The vendor unlock, up to 3 tries `retryPauseMs` apart ("I_x01"); with
    // `check`, a key the drive did not enable fails with "I_x02".
    bool SetApKey(bool check, uint32_t retryPauseMs);
    // Polls the card state into `state` (starting from 00h) until ready:
    // 1 ready, 2 more than `timeoutSeconds` passed, 0 failure. 51h counts as
    // ready on the bridge and SATA-port paths; in tester mode it costs one AP
    // key, and 00h/FFh one card reset; only one such recovery per call.
    // Inside a commit (the wait after flash programming) `mayPowerCycle` is
    // false: a drive that reads 00h/FFh is committing and is waited for,
    // never power-cycled; if it does not come back in time the wait ends 2.
    int32_t WaitDeviceReady(uint8_t& state, double timeoutSeconds, bool mayPowerCycle = true);
    // Asks the tester up to `polls` times: 1 card present, 4 no card
    // inserted, 5 detect polling timed out, 0 failure ("T_x07").
    int32_t CardDetect(int32_t polls);
    // type 0 off (returns once the tester took it), 1 on, 2 on for the 5 V
    // test, 3 on for the 3.3 V test; power-on waits up to 10 s for ready.
    bool SetPower(int32_t type, bool report, uint8_t voltage, bool disableDevSlp);
    bool PowerResetCard(bool report);
    bool PowerResetTester(bool report, bool disableDevSlp);
    // Card reset, tester reset and their waits; `unused` has no effect.
    bool PowerReset(bool report, bool unused, bool disableDevSlp);
    bool PowerGroundShortTest();
    bool AdjustCardVoltage(uint8_t level);
    bool PollDeviceStatus(double seconds);
    // Tester reset, card reset, tester reset, wait, AP key and Identify.
    bool PowerOffOnProcess(bool disableDevSlp);

    // ---- the tester's current readings (device/TesterCurrent.cpp)
    bool GetCardCurrent(double& milliAmps);
    bool GetMaxCurrent(double& milliAmps);
    bool ClearCurrentBuffer();
    // The idle current against param.ini "MaxCurrent"; logged by kind
    // (AppendCurrentLog); kind 0 also judges and reports it.
    bool CheckNormalCurrent(int32_t logKind);

    // ---- the tester's identity (device/TesterInfo.cpp)
    // "%d.%02x" of the version reply ("0.00" when it fails); also stores the name.
    std::string ReadTesterFirmware();
    // Type, firmware and name; true when `skip` or the firmware reaches the
    // type's minimum (compared as versions, not as texts).
    bool CheckTesterFWVersion(bool skip);
    bool ReadTesterInfo();

    uint8_t m_NewTester = 0;         // firmware major and minor both 3 or more
    uint8_t m_UsbGeneration = 0;     // tester page byte 256
    uint8_t m_SataGeneration = 0;    // 257
    uint8_t m_SataPowerOn = 0;       // 258: 0 = the tester did not switch SATA power on
    std::string m_TesterName;
    uint8_t m_ShortTestBuffer[16] = {};

    // ---- step A: the fixture and the card before a station touches the
    //      drive (device/CheckIoState.cpp)
    // mode 1, or 4 for QC (also stores the drive's serial number for the slot).
    bool CheckIOState(int32_t mode);
    uint32_t m_ScanModeWord = 0;

    // ---- which code the controller runs (device/RunningCode.cpp)
    // mode 0 boot code, 1 burner code, 2 flash firmware expected; 3 classify
    // only; 4 classify and always copy the Identify data into `identify512`.
    bool ChkRC(int32_t mode, bool versionCheck, bool report, const std::string& fwName,
               uint8_t* identify512);
    // m_ROMMode after a classifying check, whatever its result.
    bool IsRunningFlashCode();
    // The 8-character firmware name expected from the MP BIN file name and the
    // build's T number, or the set name; empty (and a report line) when the
    // file name has another form.
    std::string GetFirmwareName(bool useSetName, std::string fileName);

    uint8_t m_BootMode = 0;          // boot ROM code
    uint8_t m_mCodeMode = 0;         // burner code in controller RAM
    uint8_t m_ROMMode = 0;           // firmware from flash (normal or burn-in)
    uint8_t m_UltraMlcFirmware = 0;  // third character of the name is 'U'
    std::string m_RunningFwName;
    std::string m_BootCodeVersion;
    std::string m_BurnerCodeVersion;
    // (the burn-in firmware flag is m_RdtFirmware)

    // ---- IDENTIFY DEVICE (device/Identify.cpp)
    // `unused` is not read; `serialOnly` takes the serial number and firmware
    // revision only, otherwise capacity, revision, SATA speed and DEVSLP.
    bool CheckIdentify(uint32_t unused, bool serialOnly);
    // 512 bytes of IDENTIFY DEVICE (`identify` set) or the firmware-name
    // page; the caller's buffer is written only on success.
    bool GetIdentifyData(uint8_t* buffer512, bool identify);
    uint32_t GetPhysicalSize() const { return m_AutoCapacitySize; }

    std::string m_SerialNumberWork;
    std::string m_FirmwareRevision;
    // 64-bit so that drives of 2 TiB and more keep their size.
    uint64_t m_LogicalSize_Sectors = 0;
    uint64_t m_DeviceSectors = 0;
    uint64_t m_DeviceSizeMB = 0;
    int32_t m_SataSpeed = 0;         // 1 1.5 Gb/s, 2 3 Gb/s, 3 6 Gb/s
    uint8_t m_DevSlpEnabled = 0;
    uint8_t m_DevSlpSupported = 0;
    // (the capacity the bad-block scan chose is m_AutoCapacitySize)

    // ---- the controller's system-information sector (device/SystemInfo.cpp)
    // Reads and decodes it; false on a command failure or a firmware error
    // the sector reports for a CE of m_CEMap ("I_x08"), keeping the previous
    // geometry.
    bool GetSystemInfo();

    static constexpr std::size_t kSystemInfoBufferSize = 1024;
    uint8_t m_SystemInfoBuffer[kSystemInfoBufferSize] = {};
    uint32_t m_FlashKind = 0;          // byte 2
    uint32_t m_DDRSize = 0;            // MB, 1 << byte 3
    uint32_t m_DiePerFlash = 0;        // byte 6
    uint32_t m_SysInfo16 = 0;          // bytes 16..19
    uint32_t m_BlocksPerCE = 0;        // 28..31
    uint32_t m_TotalBlocks = 0;        // m_BlocksPerCE x m_CENumber
    uint32_t m_PageSectors = 0;        // 40..43
    uint32_t m_DashVersion = 0;        // 201..202, two decimal digits
    uint32_t m_SysInfo204 = 0;         // 204..205
    uint32_t m_BlocksPerPlane = 0;     // 208..211
    uint32_t m_SizeFactor = 0;         // 212..215
    uint32_t m_SecondSize = 0;         // MB, from 216..219
    uint32_t m_ErrorInfo = 0;          // 252..255: CEs of a firmware error
    uint32_t m_ErrorID = 0;            // 256..257
    uint8_t m_SysInfo310Clear = 0;     // byte 310 bit 0 clear
    uint32_t m_SysInfo312 = 0;         // DDR test length in sectors
    uint32_t m_ForeignBbtParam1 = 0;   // 328..331
    uint32_t m_ForeignBbtParam2 = 0;   // 332..335
    uint32_t m_DieSizeCode = 0;        // 361
    uint32_t m_ForeignBbt = 0;         // 362
    uint32_t m_RDT_Loops = 0;          // 365
    uint32_t m_RDTFastPageLoops = 0;   // 366
    uint32_t m_RdtTotalLoops = 0;
    uint32_t m_StlLogSize = 0;         // 464..465
    uint32_t m_PlaneNumber = 1;
    uint32_t m_EccLogPlaneNumber = 1;  // the same plane count, for the PreFormat ECC-log interval
    uint8_t m_Page2K = 0, m_Page4K = 0, m_Page8K = 0, m_Page16K = 0;
    uint8_t m_TwoPlane = 0, m_FourPlane = 0;
    uint8_t m_CellSLC = 0, m_CellMLC = 0, m_CellTLC = 0;
    uint8_t m_InterfaceFlagA = 0, m_InterfaceFlagB = 0, m_InterfaceFlagB2 = 0;
    uint8_t m_B0KBFlag = 0, m_FlashNotSupported = 0, m_DpsTableFlag = 0;
    uint8_t m_SLC = 0, m_SLC_2K = 0, m_SLC_4K = 0, m_SLC_8K = 0, m_SLC_16K = 0;
    uint8_t m_MLC = 0, m_MLC_2K = 0, m_MLC_4K = 0, m_MLC_8K = 0, m_MLC_16K = 0;
    uint8_t m_TLC_8K = 0, m_TLC_16K = 0;

    // ---- flash IDs (device/FlashIdCheck.cpp; the ID rules in device/FlashId.h)
    // The drive's flash ID: the first plausible one, or with `matchIni` the
    // first that matches paramFDB.ini "Flh_ID" under the flash-ID mask.
    bool CompareFlashIDWithIni(bool matchIni, bool unused);
    // Identify, flash ID, system information, the ID of every flash number
    // and the Scan-all reply judged CE by CE; optionally the InfoBlock back.
    bool CheckFlashID(bool readSecondInfo, bool listOnly, bool matchIni, bool useDeviceCeCount);
    bool ScanAllFlashID(uint8_t* buffer512);
    // Scan all, then the unique ID of every CE that answers with a flash ID.
    bool SetUpPresentCEs();
    void PrintScanAllFlashIdTable();
    bool CheckFlashNumberWithIni();
    // Field `index` of `text` split at `separator`, blanks trimmed; "" when
    // the separator does not occur or the index is past the last field.
    std::string GetTextField(const std::string& text, char separator, int32_t index) const;
    // The unique-ID sector of one CE (flash with interface flag A or B only;
    // true at once otherwise). `length` is not used.
    bool ReadUniqueId(int32_t ce, uint16_t address, uint32_t length);

    int32_t m_FlashId[7] = {};
    std::string m_FlashIdText;
    int32_t m_FlashMakerCode = 0;
    int32_t m_FlashDeviceCode = 0;
    uint8_t m_FlashIdNormalized = 0;
    uint8_t m_ScanAllIdImage[512] = {};

    // ---- capacity, flash clock and interface from the settings
    //      (device/DriveSelection.cpp); no commands, nothing cached
    // The user capacity in GB (0 when none fits).
    uint32_t SelectCapacity();
    // The largest bad-block percentage `capacityGb` allows for the CE count.
    uint8_t GetMaxBadPercentForSize(uint32_t capacityGb);
    // The flash clock level for MP (rdt 0) or the burn-in firmware.
    int32_t SelectFlashClock(uint8_t rdt);
    int32_t SelectFlashInterface(uint8_t rdt);

    // ---- controller firmware and special flash (device/ControllerVersion.cpp)
    // False when the drive pairs the special firmware and flash wrongly (or a
    // command failed, with its code).
    bool CheckControllerVersion();
    // Key.cfg: 0 missing, 1 without the marker, 2 with it.
    int32_t ReadKeyCfgMarker();
    uint8_t m_SpecialFirmware = 0;

    // ---- firmware BIN files (firmware/steps/BinFileSteps.cpp)
    // The reading steps of every firmware reader, run as its options say
    // (firmware/BinReadOptions.h): open, read, unwrap, unscramble, check the
    // checksum digits, choose the bin type, select the image and check its
    // header. A failure leaves the code with the reader's letter in place and
    // is reported as the options say (failure block or message box).
    // LoadBinImage selects into m_PageBuffer1; LoadBinImageInto into the
    // caller's buffer. Nothing is cached: every call reads file and settings.
    bool LoadBinImage(const BinReadOptions& options, uint32_t& imageLength);
    bool LoadBinImageInto(const BinReadOptions& options, uint8_t* destination, std::size_t destinationSize,
                          uint32_t& imageLength);
    // Open, read, unwrap, unscramble and the checksum digits: the plain file.
    bool ReadBinFile(const BinReadOptions& options, BinBytes& plain);
    std::string m_BinFileRead;  // the BIN file ReadBinFile last opened (for messages)
    // "S_x06" and the header message on failure; sets m_PramCodeSize and
    // m_NormalCodeSize once the header got as far as the size test.
    bool BINHeaderCheck(const uint8_t* image, std::size_t length, int selector, bool rdtRequired);
    uint16_t ByteSum16(const uint8_t* bytes, std::size_t count) const;
    // A complete read framed by the two marks with byte 1 equal to byte L-2;
    // byte 1 goes to m_BinWrapperCode whenever the marks match.
    bool IsBinWrapped(const uint8_t* raw, std::size_t fileSize, std::size_t bytesRead);
    void InitBinWrapperMarks();
    // Flh_MPBinType of the FlashInfo.ini entry with that flash ID (ignoring case).
    std::string LookupBinTypeInFlashDb(std::string flashIdText);
    uint8_t m_BinWrapperCode = 0;   // wrapper code of the last wrapped file
    uint32_t m_PramCodeSize = 0;    // P and N of the last checked image header
    uint32_t m_NormalCodeSize = 0;

    // ---- bin types of the settings file (firmware/steps/BinTypeSteps.cpp)
    // paramFDB.ini's bin type against FlashTypeCodeTable for the settings file
    // named by MPToolSetting.ini [General Info] IniFilePath; a mismatch writes
    // "INIBintype=%s, TableBintype=%s" and sets no code.
    bool CheckBinType(bool rdt);
    int GetIniFileClass(std::string settingsFileName);
    // The configured MP bin type's plane digit differs from `planes` (1..4).
    bool IsMpBinPlaneDifferent(int planes);
    // The MP code of the settings file's flash type for `planes`; `code` is
    // written only on success.
    bool FindBinTypeForPlanes(int planes, std::string& code);
    // ---- serial numbers (device/SerialNumber.cpp; rules in device/SerialNumber.h)
    // The drive's number from the serial-number settings file (SATA_Setting.ini
    // on the program's drive, or MPToolSetting.ini with "UseLocalSN" = 1): the
    // stored number, the slot's bar code or the mask/date/counter rule. Read,
    // advance (run modes 1, 10, 11) and write-back are one durable settings
    // transaction; only then is the number put into m_InfoBlockImage and
    // m_SerialNumber. False with "M_T60" (end number handed out, or a number
    // longer than 20), "S_x21" (empty number) or "A_x08" (settings not written).
    bool GetSerialNumber(bool unused = false);
    // A PC-based number under the settings file's lock (40 tries 250 ms apart,
    // then "M_x33"); the InfoBlock image is not touched.
    bool GetSerialNumberLocked();

    // ---- copy-compare, burn-in and standby (device/CopyCompare.cpp;
    //      patterns in device/DataPattern.h)
    // Write, read back, compare and clear areas of the user space on the two
    // page buffers. `progress` is the slot's progress position, advanced by
    // shares of `range` as the test goes. False with the failing chunk's LBA
    // in the message ("F_K17".."F_K19", "F_K11".."F_K13"), "S_K01"/"S_K04"
    // (pattern file), "S_K24" ([Write_Read BurnIn] SC the buffers or the
    // 28-bit commands cannot carry), "I_x32" (flush), or the code of a failed
    // Identify, AP key or voltage step with 'K'; the failure block is written.
    bool CopyCompareTest(int32_t& progress, int32_t range);
    bool CopyCompareTestPIO(int32_t& progress, int32_t range);
    // The last `value` GB (byCapacity) or percent of the drive, `loops` times
    // with the loop's pattern.
    bool WriteReadBurnIn(int32_t& progress, int32_t range, float value, bool byCapacity, int32_t loops);
    bool StandByImmediate();  // "I_x88"
    // `byteCount` in whole sectors, in commands of at most 128 sectors; no
    // code or report.
    bool WriteSectorsChunked(uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48);
    bool ReadSectorsChunked(uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48);

    uint8_t m_Usb3Transfer = 0;  // the USB3 probe write worked: 1 MB transfers

    // ---- volume operations (device/VolumeOps.cpp)
    // The slot's disk is the link of port-mapping entry m_DeviceIndex - 1 in
    // every mode; its volume is the letter D..Z (never a CD-ROM) whose device
    // number is that disk's. None sets a code or writes the report.
    // `mask`: bit 0 = A, as the platform's logical-drive list gives it.
    bool FindDriveLetter(uint32_t mask, int32_t diskNumber, char& letter);
    // Opens the slot's volume into m_VolumeHandle and locks it (a handle
    // still held is closed first); a refused lock leaves no handle.
    bool LockVolume();
    // Dismounts and unlocks the held volume and closes it; false without one.
    bool DismountVolume();
    // Opens the slot's volume into m_VolumeHandle (closing a held one) and
    // deletes the disk's partition layout through it.
    bool DeleteDriveLayout();

    // The slot's volume between a lock (or layout deletion) and the dismount;
    // null when none is held. Closed with the device.
    std::unique_ptr<qp::storage::Drive> m_VolumeHandle;

    // ---- burner-code loading (firmware/steps/BurnerCode.cpp)
    // The selected image's PRAM code into the controller's RAM: the seed,
    // sections 0..5 in 64 KiB pieces, a CRC check per section, the jump, the
    // info code (section 6) programmed and verified through the running
    // burner code, then the system information. Callee codes get the letter
    // 'C'; every failure writes the failure block. `flashIdText` has no effect.
    bool IspProgramPram(bool rdt, const std::string& flashIdText);
    bool IspProgramPramWithBinType(const std::string& binType);
    // The settings pages' load from the caller's path: failures up to the
    // section table in message boxes, those after it as codes or messages
    // only; a fixed 5000 ms jump pause; no timing line.
    bool IspProgramPramFromFile(const std::string& path, bool byFlashId);
    // Loads the burner code (MP BIN) only when the drive runs its boot code.
    bool CheckCodeAndIspPram();

    // ---- flash firmware: programming and verify (firmware/steps/FlashProgram.cpp),
    //      microcode download (firmware/steps/Microcode.cpp), info-code update
    //      and ISP-code erase (firmware/steps/InfoCode.cpp)
    // The normal code of the MP (or, with `rdt`, the RDT) image into flash
    // through the running burner code: the head as seed, the body in 64 KiB
    // pieces, program, read back and compare, jump, then (unless `shortCheck`)
    // the running flash code. A non-empty `binTypeOverride` picks the
    // container entry. Codes get the letter 'F'; failures write the failure block.
    bool IspProgramFlash(bool rdt, bool shortCheck, std::string binTypeOverride);
    // The read-back half alone against the MP image; the drive keeps running.
    bool VerifyFlashFirmware();
    // The whole MP image by DOWNLOAD MICROCODE (the last container entry of
    // the bin type), then in tester mode a power cycle whose result is ignored.
    bool DownLoadMicroCode();
    // Reads the info code block into m_InfoBlockImage, sets the mark, the
    // firmware name and the date, and writes it back. Codes keep their 'x';
    // a failed AP key writes no failure block.
    bool UpdateInfoCode();
    bool EraseIspCode();

    // ---- jump and card reset without the station's waits
    //      (firmware/steps/BootCodeWaits.cpp); codes keep their 'x'
    bool JumpToBootNoWait();
    bool ResetCardAndWait();

    // ---- DRAM test on boot code (firmware/steps/MemoryTest.cpp)
    // Writes one random 64 KiB pattern over param.ini DDRSize MiB from
    // 60000000h (the size also goes to m_DDRSize), reads every piece back
    // and compares. `progressPosition` is
    // the slot bar's position; it moves by span / 2 after each phase while
    // that stays below position + span.
    bool TestSdramOnBootCode(int32_t& progressPosition, int32_t progressSpan);
    // The pattern's seed; unset: the calendar time in seconds (tests set it).
    std::optional<uint32_t> m_SdramPatternSeed;

    // ---- firmware name and version checks (firmware/steps/FirmwareName.cpp)
    // The five version bytes of the InfoBlock from the tool's settings.
    void ParseProjectVersion(uint8_t* apVersion5);
    // Which code runs, from the running firmware name, and a model text that
    // begins "MV00" (flash code with another model is forced to boot code
    // once). False with m_ErrorMessage only; no code, no failure block.
    bool CheckFirmwareName(int32_t mode, bool versionCheck, int32_t unused, const std::string& fwName,
                           uint8_t* buffer512);

    // ---- controller registers and the jump to boot code
    //      (device/ControllerRegisters.cpp)
    // Codes keep their 'x' for the calling step; only ForceToBootCode writes
    // the failure block itself. `size` goes to LBA mid as the register width
    // (the checks pass 4; byte registers 1).
    bool Write4ByteReg(uint32_t address, uint32_t value, uint8_t size);
    // Leaves the controller's reply in m_RegisterBuffer: the value in bytes
    // 4..7 (RegisterValue()).
    bool Read4ByteReg(uint32_t address, uint8_t size);
    uint32_t RegisterValue() const;
    // AP key without check, up to 10 jumps, `pauseMs`, then up to 20 s for ready.
    bool JumpToBoot(uint32_t pauseMs);
    // Sets the forced-boot register, jumps, clears the register.
    bool ForceToBootCode();

    // ---- the controller's identity: IC version, eFuse words and the cut of
    //      the debug ports; small file, slot-text and HPA members
    //      (device/EFuseCheck.cpp)
    // Register failures get the letter 'S' and the failure block.
    // False without a code when the controller is not the MV5180.
    bool CheckICVersion();
    // mode 1: the port states against the two flags; any other mode: the
    // full form (IDs and checks), which `brief` ends after the controller ID.
    bool CheckEFuse(int32_t mode, bool brief, bool uartMustBeDisabled, bool jtagMustBeDisabled);
    // At most three retries for both ports together, each after a card reset.
    bool CutEFuse(bool cutUart, bool cutJtag);
    // "A_x08" without a report when the file cannot be written whole.
    bool SaveBufferToFile(const std::string& path, const uint8_t* buffer, std::size_t length);
    bool AppendTextFile(const std::string& path, const std::string& text);
    // The slot number ("%d") or the slot number, "*" and `text`, in font 20 x 10.
    void ShowSlotText(const std::string& text, bool numberOnly);
    // READ NATIVE MAX ADDRESS, SET MAX ADDRESS and the new size checked
    // through Identify; "I_x97" for a maximum beyond 28 bits.
    bool EnableHpa(uint32_t maxLba);

    // ---- card information for the settings pages
    //      (firmware/steps/CardInformation.cpp)
    // Powers the drive when asked (tester mode only), opens the vendor
    // commands, brings the controller to burner code (from m_BinFilePath;
    // a drive on its flash firmware is forced to boot code first unless
    // m_KeepFirmware) and checks the flash IDs. Operator-facing failures
    // show a message box; always false without the production flag.
    bool GetCardInformation(bool powerUp, bool disableDevSlp, const std::string& fwName, bool burnerByFlashId);

    // Set by the settings pages from their option before the card-information
    // read: a drive running its flash firmware is not forced back to boot code.
    uint8_t m_KeepFirmware = 0;

    uint8_t m_SupportedController = 1;   // the IC check found a supported model
    uint8_t m_KR3370Controller = 0;
    uint32_t m_TrimGoodDie = 0;
    uint32_t m_DieY = 0;
    uint32_t m_DieX = 0;
    uint32_t m_WaferId = 0;
    uint32_t m_LotId4 = 0;
    uint32_t m_LotId3 = 0;
    uint32_t m_LotId2 = 0;
    uint32_t m_LotId1 = 0;

    // ---- the CE map and step E, the erase of all blocks (device/EraseAll.cpp)
    // Replaces the CE map with `operatorMap`, or with `compare` narrows it,
    // counts its CEs and sends it with the dynamic-CE switch (not for 0).
    // False only when the unlock or the command fails; no code of its own.
    bool SetCEMap(uint16_t operatorMap, uint8_t compare);
    // Erases (or rebuilds the bad-block table, type bit 4) within a budget
    // from the size and flash kind; `progressPosition` is the slot bar's
    // position, advanced by 5 at most `progressSpan` in all. `polling` lets
    // the controller answer at once and the host poll. Failures write the
    // failure block.
    bool EraseAllBlock(uint8_t eraseType, uint8_t skipJump, int32_t& progressPosition, int32_t progressSpan,
                       uint8_t polling);

    // ---- capacity, HPA and the InfoBlock read back; raw info pages
    //      (device/CapacityInfoBlock.cpp)
    // Full mode: physical size, user capacity (or the HPA limit at QC), then
    // the InfoBlock; `compareOnly` compares m_InfoBlockImage with m_SecondInfo
    // as held. Failures write the failure block.
    bool CheckCapacityAndInfoBlock(bool compareOnly);
    // One info page read or written; `length` is the caller's buffer size (a
    // page that moves more is refused before anything is sent).
    bool AccessInfoBlockRaw(uint8_t* buffer, bool write, uint8_t selector, std::size_t length = kInfoBlockSize);
    // The InfoBlock back into m_SecondInfo, then SMART READ DATA into `smart512`.
    bool ReadSmartData(uint8_t* smart512);
    // Info page 1 (the SMART entry page).
    bool ReadSmartEntry(uint8_t* entry512);
    bool DumpBufferToFile(const uint8_t* buffer, std::size_t length, const std::string& path);
    // Physical size in MB rounded as the product sizes go: a power of two up
    // to 1024 for 820 MB and less, else a multiple of 1024.
    static uint32_t RoundPhysicalSize(uint32_t sizeMb);

    // ---- step D: the drive against param.ini and paramFDB.ini
    //      (device/VerifyParamIni.cpp)
    // mode 1, or 4 for QC; `rdtInfo64` (MP only) receives the 64-byte burn-in
    // record, from the second info block or else from the bad-block table.
    bool VerifyParamIni(int32_t mode, bool readSecondInfo, uint8_t* rdtInfo64);
    // The burn-in record (MpInfo) from the bad-block table: true when it
    // carries "MVRT"; `storedChecksum` (may be null) gets its map checksum.
    bool ReadRdtInfo(uint8_t* rdtInfo64, uint16_t* storedChecksum);
    // AP key and the InfoBlock into m_SecondInfo ("I_D45").
    bool ReadSecondInfoBlock();
    std::string m_SecondInfoVersion;  // bytes 492..499 of the second info block

    // ---- health and feature steps (device/DriveHealth.cpp)
    bool SetGoodCardMark(int32_t type);
    // Tests byte 511 of m_SecondInfo; writes no report ("P_x02", "S_x18", "S_x23").
    bool CheckGoodCardMarks(bool requirePreTest, bool requireQC, bool requireBurnIn, bool requirePcBurnIn);
    bool ReadSecondSystemInfo();
    bool CheckThermalSensor();
    bool CheckSmartStatus();
    bool CheckDEVSLP();
    bool SecurityErase();
    bool ResetSmart();
    // Fills `progressRange` of the slot bar from `progressPosition`.
    bool TestDDR(int32_t& progressPosition, int32_t progressRange);
    bool DetectThermalSensor();
    uint8_t m_SecondInfoWork[kInfoBlockSize] = {};  // the read of ReadSecondSystemInfo
    uint32_t m_SecurityEraseLimitSeconds = 0;
    int32_t m_ThermalSensorPosition = -1;

    // ---- the Scan Window of the flash interface (device/ScanWindow.cpp)
    // Scans the SDLL windows per bank and die over the REB duty range
    // [Options] Start_REB_Duty..End_REB_Duty, keeps the best duty and centre
    // offsets per channel and checks each present die against
    // Scan_Window_Criteria. Settings or a geometry outside the tables fail
    // "S_xMC" before anything is sent.
    bool ScanWindow();
    // op 0 writes `value`, op 1 reads into the register block of its own
    // (AccessRegisterValue()); other ops do nothing. Command failures "I_x33"
    // with the failure block.
    bool AccessRegister(int32_t op, uint32_t address, uint32_t value, uint8_t length);
    uint32_t AccessRegisterValue() const;
    // System-information bytes 244, 245, 328 and 329 ("I_x08", no report).
    bool GetSystemInfoShort();

    static constexpr int kScanDuties = 16;
    static constexpr uint32_t kScanChannels = 2;
    static constexpr uint32_t kScanBanks = 8;
    static constexpr uint32_t kScanEntries = 128;
    // Per duty value and (channel x banks + bank) x dies + die: read min, read
    // max, write min, write max (255 before a run measured them).
    std::array<std::array<std::array<uint32_t, 4>, kScanEntries>, kScanDuties> m_ScanTable{};
    std::array<std::array<uint32_t, 4>, kScanDuties> m_ReadCentre{};
    std::array<std::array<uint32_t, 4>, kScanDuties> m_WriteCentre{};
    uint32_t m_BestRebDuty[2] = {};        // channel 0, last channel
    // Centre minus current setting, 16-bit sign-magnitude: channel 0, last channel.
    uint32_t m_ReadSdllOffset[2] = {};
    uint32_t m_ProgramSdllOffset[2] = {};
    uint8_t m_FlashInterfaceScan = 0;      // system information 244
    uint8_t m_FlashClockScan = 0;          // 245
    uint8_t m_CeMapping[2] = {};           // 328, 329: populated CE positions per channel
    uint8_t m_AccessRegisterBlock[512] = {};

    // ---- the bad-block table: records, map listings, debug information and
    //      the bin label (badblock/steps/BbtTable.cpp, BbtListing.cpp,
    //      BbtCounting.cpp, FirstBlocks.cpp, DebugInfo.cpp, BinLevel.cpp). The records are the caller's 64-byte
    //      buffers (badblock/BbtRecords.h). Codes with an 'x' are completed by
    //      the calling step.
    // Reads the "DBTP" parameter record into `parameter64` (also when its
    // mark is wrong); true only with the mark.
    bool FindBbtParameter(uint8_t* parameter64);
    // The record and a new m_BbtMap read in 64 KiB chunks; with `checksum`
    // also the map checksum. A record that cannot describe the map, or any
    // failure, leaves m_BbtMap null.
    bool ReadBbt(uint8_t* parameter64, uint16_t* checksum);
    // The map (the record's MapSectors long) in flash-page chunks, then the
    // MpInfo sector behind it rounded up to whole pages. A null or unmarked
    // record goes as zeros and "MVRT" (an unmarked one is cleared in the
    // caller's buffer); the mode goes into byte 27; with `checksum` the map
    // checksum goes into bytes 21..22 and out.
    bool WriteBbt(const uint8_t* map, uint8_t* mpInfo64, const uint8_t* parameter64, uint16_t* checksum,
                  uint8_t mode);
    // The map length in bytes: the record's, or the checksum length rounded
    // up to whole flash pages.
    uint32_t GetBbtPageSize(const uint8_t* parameter64);
    // Bytes the map checksum covers: blocks per plane x CEs x planes.
    uint64_t BbtChecksumBytes() const;
    // Counts of the counting selection (mode, selector) per CE, die and plane
    // of CEs 0..ceCount-1; the table is cleared first.
    void CountBbtPerPlane(int32_t counts[64][16][4], int32_t ceCount, const uint8_t* parameter64, uint32_t mode,
                          uint8_t selector);
    // [0] early, [1] RDT, [2] later with a cause, [3] good.
    void CountBbtTotals(int32_t totals[4], int32_t ceCount, const uint8_t* parameter64);
    // Bytes with a mask bit and no exclusion bit, of every CE (filter -1) or one.
    int32_t CountBbtCategory(int32_t ceCount, int32_t ceFilter, const uint8_t* parameter64, uint8_t mask,
                             uint8_t exclusion);
    // The block numbers of one CE and die that the listing selection takes
    // (mode, selector), row by row and plane by plane. A CE without
    // positions leaves `list` as it was.
    void CollectBbtBlocks(std::vector<uint32_t>& list, int32_t ce, int32_t die, const uint8_t* parameter64,
                          uint32_t mode, uint8_t selector);
    // The blocks with a category bit and, when `cause` is set, a cause bit.
    void CollectBbtBlocksForText(std::vector<uint32_t>& list, int32_t& count, int32_t ce, int32_t die,
                                 const uint8_t* parameter64, uint8_t category, uint8_t cause);
    // The map byte of one block; 0 for an absent CE or a block not in the die.
    uint8_t GetBbtBlockByte(uint32_t block, int32_t ce, int32_t die, const uint8_t* parameter64);
    // The first-blocks check: block 0 of die 0 of the first CE (0..7) with
    // flash that param.ini "CHCEMap" allows must not be early bad ("F_T34").
    // Uses the map in m_BbtMap read with `parameter64`; with no record it
    // reads the table itself (after the burn-in record's CE map, when that
    // record asks for a dynamic CE map). Leaves the scan-all reply in
    // m_ScanAllIdImage.
    bool CheckFirstBlocks(const uint8_t* parameter64);
    // `sectors` x 512 bytes of debug information of `kind` (0 SMART, 1 InfoBlock).
    bool ReadDebugInfo(uint8_t* buffer, uint32_t sectors, uint8_t kind);
    // Grades CEs 0..15 into bins from the record's bad-block counts (capacity
    // bins, or 4-plane and 2-plane bins at the RDT result station), writes a
    // detail line per CE and returns the grades as "CE:Bin number*...".
    std::string GradeRdtBinLevel(const bbt::BlockInfoRecord& record);
    // "B<k>" and the third and fourth characters of `text` for the first
    // param.ini bin capacity the size reaches; empty without ShowBinLevel.
    std::string GetBinLabel(const std::string& text, uint32_t sizeMB);
    // The table's fields of the system-information sector (byte 2, 328..335,
    // 362); GetSystemInfo hands its sector here.
    void DecodeBbtSystemInfo(const uint8_t* systemInfo512);

    // ---- bad-block table forms: the text file, the 3rd-party table, the
    //      summary, the plane transform and forced bad blocks
    //      (badblock/steps/BbtTextFile.cpp, ThirdPartyBbt.cpp, BbtSummary.cpp,
    //      PlaneTransform.cpp; the drive-free parts in badblock/BbtTextFile.h,
    //      BbtPositions.h, ThirdPartyBbt.h, PlaneTransform.h)
    // Writes m_BbtMap and the records as the text file (created anew); "A_x08"
    // and a message box when it cannot be written.
    bool SaveBbtTextFile(const std::string& path, int32_t ceCount, const uint8_t* parameter64,
                         const uint8_t* mpInfo64);
    static std::string FormatHexRows(const std::string& line, int32_t width, int32_t indent);
    // ORs the listed blocks of every category section into `map` (laid out by
    // `parameter64`); never fails, a missing file reads nothing.
    bool LoadBbtTextFile(const std::string& path, std::span<uint8_t> map, const uint8_t* parameter64);
    // ORs category and cause into the map bytes of the blocks an entry lists.
    void ParseBbtTextEntry(std::span<uint8_t> map, const std::string& text, int32_t ce, int32_t die,
                           const uint8_t* parameter64, uint8_t category, uint8_t cause);
    // The raw rows of "[RDT Info]" / "[BBT Parameter]"; always true, the
    // output untouched when the file, section or row is missing.
    bool LoadRdtInfoRaw(const std::string& path, uint8_t* out64);
    bool LoadBbtParameterRaw(const std::string& path, uint8_t* out64);

    // One CE's 3rd-party table of `sectors` sectors: read keeps the table
    // sectors of the drive's sector/complement pairs, write sends the pairs.
    bool Read3rdBbtRaw(uint8_t* table, uint32_t sectors, uint8_t selector);
    bool Write3rdBbtRaw(const uint8_t* table, uint32_t sectors, uint8_t selector);
    // Reads CEs 0..15 into m_ThirdBbtImage and ORs their bad entries into
    // `map` (laid out by `parameter64`); `imageBytes` gets the image size.
    bool Read3rdBbtTable(std::span<uint8_t> map, const uint8_t* parameter64, const void* unused,
                         uint32_t& imageBytes);
    // Builds the table of CEs 0..15 from m_BbtMap and writes it.
    bool Write3rdBbtTable(const uint8_t* parameter64);
    std::unique_ptr<uint8_t[]> m_ThirdBbtImage;  // 16 CEs x sectors x 512, skipped CEs 0xFF
    std::size_t m_ThirdBbtImageSize = 0;

    // Keeps the drive's table (record and map) for a later plane transform.
    bool RefreshSystemInfoAndCopyBbt();
    // The map index (direction 1, value a block number) or block number
    // (direction 0, value a map index) of the first matching position of
    // (ce, die); kNoBbtPosition when none, so map index 0 stays an answer.
    static constexpr uint32_t kNoBbtPosition = 0xFFFFFFFFu;
    uint32_t RemapBbtBlock(uint32_t value, const uint8_t* parameter64, int32_t ce, int32_t die, int32_t direction);
    // RDT plane digit (version character 3) against the bin type's
    // (character 4); true, with MpInfo byte 52 and a report line, when they differ.
    bool GetPlaneTransform(const std::string& version, const std::string& binType, uint8_t* mpInfo64,
                           const uint8_t* newParameter64);
    bool RemapBbtPlanes(const uint8_t* oldParameter64, const uint8_t* newParameter64,
                        std::span<const uint8_t> oldMap, std::span<uint8_t> newMap);
    // Lays the kept map out for the drive's record `parameter64`, writes it
    // and puts it in m_BbtMap. True also when there is nothing to transform
    // (`transformed`, when given, tells which); false when the table write
    // failed (WriteBbt's code and failure block).
    bool TransformBbtPlanes(const std::string& version, const std::string& binType, uint8_t* mpInfo64,
                            const uint8_t* parameter64, bool* transformed = nullptr);
    // Marks paramFDB.ini MP_ForceBB's blocks in every CE and writes the
    // table; false when a block has no position, the count is short or the
    // write failed.
    bool ApplyMpForceBadBlocks(uint8_t* mpInfo64, const uint8_t* parameter64, uint8_t mark);
    uint8_t m_SavedBbtParam[64] = {};
    uint8_t m_BbtCopyValid = 0;
    uint8_t m_SavedMpInfo[64] = {};
    std::size_t m_BbtMapCopySize = 0;  // bytes held by m_BbtMapCopy

    // The one-line bad-block summary ("...*" fields) from the burn-in result
    // record or (fromRecord false) the drive's table; empty without an
    // MpInfo, a record for the record source, or a readable table.
    std::string BuildBadBlockSummary(uint8_t flags, bool fromRecord, const bbt::BlockInfoRecord* record,
                                     const uint8_t* mpInfo64);

    // Flash-type code decoders (badblock/steps/FlashTypeDecoders.cpp); no
    // station uses them. Blocks: false for a character 3 outside 1..9.
    bool DecodeFlashTypeBlocks(const std::string& code);
    int32_t DecodeFlashTypeUnits(const std::string& code);
    int32_t DecodeFlashTypeUnits2(const std::string& code);
    int32_t DecodeFlashTypeCode(const std::string& code);
    int32_t DecodeFlashTypeEntry(const std::string& code);

    uint32_t m_ChannelCount = 1;         // flash channels, 1 or 2
    uint64_t m_CePresentMask = 0;        // the CEs that exist, by CE number
    uint32_t m_SparseCeNumbering = 0;    // CE indexes are bit positions of the mask
    std::size_t m_BbtMapSize = 0;        // bytes held by m_BbtMap

    // ---- the burn-in (RDT) log reader (badblock/steps/RdtLog.cpp; the log
    //      walks in badblock/RdtLog.h)
    // One operation in sections that share the call's working values
    // (rdt::ReadRun) and stop at the first failure: status and sizes, the
    // temperature/time log with the RDT information record, the serial-number
    // option and flash ID, the bad-block limits, the special-test logs, then
    // the sections of the group below (bad-block log, judgement, SDR log). With
    // `checkBeforeMp` only the check form runs. Codes of called routines get
    // 'T'. `unusedFlag` is not read.
    bool ReadRdtLog(bool saveCsvFiles, bool unusedFlag, int32_t progressShare, bool onlyDramTest,
                    bool checkBeforeMp, uint8_t* rdtInfoOut, bbt::BlockInfoRecord* rdtTableOut,
                    bool ignoreBadBlockFail);
    bool RdtCheckBeforeMp();
    bool RdtReadStatusAndSizes(rdt::ReadRun& run);
    bool RdtReadTemperatureLog(rdt::ReadRun& run);
    bool RdtCheckSerialAndFlashId(rdt::ReadRun& run);
    bool RdtComputeLimits(rdt::ReadRun& run);
    bool RdtReadSpecialLogs(rdt::ReadRun& run);
    // A log of `sectors` read in 128-sector pieces, each after the AP key
    // (the last piece's key without its check when `lastKeyUnchecked`).
    bool RdtReadLog(std::vector<uint8_t>& log, uint32_t sectors, uint8_t operation, bool lastKeyUnchecked,
                    const char* failMessage);
    bool RdtFail(const char* code, std::string message);
    bool RdtFailWithRoutineCode();

    // ---- the burn-in log reader's last sections (badblock/steps/RdtLogResults.cpp;
    //      the walks in badblock/RdtBadBlockLog.h): the bad-block log with its
    //      CSV files, the judgement of its counts ("F_T31" does not stop the
    //      read), the SDR log and the end of the read with its verdict.
    bool RdtReadBadBlockLog(rdt::ReadRun& run);
    void RdtJudgeBadBlocks(rdt::ReadRun& run);
    bool RdtReadSdrLogAndFinish(rdt::ReadRun& run);
    // The ECC histogram of `lists` ("RDT_ECC_Range") into the report; sorts
    // the overall list, which must not be empty.
    void BuildEccHistogram(bool slc, rdt::EccLists& lists);
    // Report lines appended to the report in one write (the form of
    // AddReportLine with an indent).
    void RdtAppendReportLines(const std::string& lines);
    void RdtMoveProgress(rdt::ReadRun& run, int32_t steps);

    int32_t m_RdtResultCode = 0;        // Result_Code of the last read's RDT information
    std::string m_RdtFwVersion;         // Identify firmware revision of the burn-in firmware
    std::string m_SelfBnSerial;         // serial number taken from the burn-in Identify
    uint32_t m_SpecialLogSectors = 0;   // special-test log size of the last read
    uint32_t m_RdtTotalSeconds = 0;     // burn-in time of the last complete read

    // ---- the InfoBlock build, step G (firmware/steps/InfoBlockBuilder.cpp),
    //      and the bad-CE mask of the slot file (badblock/steps/BadCeMask.cpp).
    //      No drive command: the image travels with PreFormat.
    // Fills m_InfoBlockImage (layout in firmware/InfoBlock.h) from the template,
    // the settings and the device's findings. `serialNumberOnly` (ignored at
    // QC) stops after the serial number; `keepDeviceInfo` keeps serial number
    // and model of m_SecondInfo; `rdtInfo64` (may be null) is the starting
    // MpInfo when `useRdtInfo` is set. Failures write the failure block.
    bool BuildInfoBlock(bool serialNumberOnly, bool keepDeviceInfo, const uint8_t* rdtInfo64, bool useRdtInfo);
    // The CEs with a plane over half a plane's blocks in the last burn-in
    // ("RDT") record of the slot's block-information file; false, and
    // `badCeMask` untouched, when there is no such CE, record or file.
    bool GetBadCeMaskFromRdtTable(uint16_t* badCeMask);
    // The build's clocks: the build date and the program file's creation
    // time. Unset: the local time, and the birth time of the program file.
    std::function<qp::CalendarTime()> m_BuildTimeSource;
    std::function<std::optional<qp::CalendarTime>()> m_ProgramFileTimeSource;
    // Set once GetSystemInfoShort read the scanned interface and clock: before
    // that the build leaves their bytes as they are.
    uint8_t m_ScanResultsRead = 0;

    // ---- PreFormat, step H: the MP payload (InfoBlock image and SMART
    //      attributes) or the burn-in settings record, the command, its result
    //      sector and the DPS table (firmware/steps/PreFormat.cpp,
    //      firmware/steps/PreFormatSettings.cpp; drive-free rules in
    //      firmware/PreFormat.h)
    // `mode` 1 MP (payload in m_DataBuffer), 0 burn-in (`retest` and `ceMap`
    // go into the record). The progress arguments are not read: the step
    // leaves the slot's bar where it is. `usePolling` only sets the command
    // block's flag; the step never polls. The verdict is the result sector.
    bool PreFormat(uint8_t mode, int32_t progressPosition, int32_t progressShare, uint8_t retest,
                   uint8_t usePolling, uint16_t ceMap);
    // The 1,024-byte MP payload into m_DataBuffer ("S_xMA", "S_xMB").
    bool BuildPreFormatPayload();
    // The 512-byte burn-in settings record into `record512` ("S_x32",
    // "S_x29", "M_F55"). Refusals write the failure block.
    bool BuildRdtSettingsRecord(uint8_t* record512, uint8_t retest, uint16_t ceMap);

    uint8_t m_ResultSector[512] = {};   // the last PreFormat result sector read
    uint8_t m_PreFormatResultCode = 0;  // result code of the last failed MP-mode PreFormat
    // Set by the burn-in station procedure before PreFormat: the drive's run
    // information asked for the even-loop rule 4, and (ReRDT) the previous
    // run's record was read and its two-pass program bit.
    uint8_t m_EvenLoopRule4 = 0;
    uint32_t m_PrevRunInfoValid = 0;
    uint32_t m_PrevTwoPassProgram = 0;

    // ---- the bad-block scan, step J (badblock/steps/ScanBadBlock.cpp)
    // What the check pass counts; the production pass counts early bad
    // blocks whatever the mode.
    enum ScanMode : int32_t { kScanEarlyAndLater = 0, kScanNothing = 1, kScanLaterOnly = 2, kScanEarlyOnly = 3 };
    // Counts the drive's bad-block table per CE, die, plane (and, in the
    // check pass, cause), writes the counts and lists into the report,
    // judges them against the per-plane and later-bad limits and, in the
    // production pass, may choose the capacity (m_AutoCapacitySize). Sends no
    // scan command. `progressPosition` is the slot bar's position, advanced by
    // at most `progressShare`; `listBlocks` prints the block lists (and skips
    // the table checksum check); `record` (may be null) receives the counts
    // and the limit; `driveInfo` with `listBlocks` prints the drive's
    // information first. m_BbtMap is released on every exit. Failures write
    // the failure block.
    bool ScanBadBlock(bool productionScan, int32_t mode, int32_t& progressPosition, int32_t progressShare,
                      bool listBlocks, bbt::BlockInfoRecord* record, bool driveInfo);
    // The capacity in GB the last successful auto capacity chose; 0 = none.
    uint32_t GetSelectedCapacity() const { return m_AutoCapacitySize; }
    uint32_t m_AutoCapacitySize = 0;

    // ---- the later-bad limit request of one slot (read and cleared by
    //      badblock/steps/ScanBadBlock.cpp, raised by the ScanBB station)
    // Beside the program-wide LaterBadResultActive, which another slot's scan
    // may clear first: the scan applies the page's later-bad limit when
    // either is raised, and lowers both.
    uint8_t m_LaterBadLimitMode = 0;
    // Failure blocks this object has written (WriteErrorReport): lets a step
    // tell whether a routine it called has already reported its failure.
    uint32_t m_FailureBlocks = 0;

private:
    struct ScanRun;
    bool ScanRunPass(ScanRun& run);
    void ScanComputeLimits(ScanRun& run);
    uint32_t ScanPlaneLimit(uint32_t percent, uint32_t offset) const;
    bool ScanPrepareProductionTable(ScanRun& run);
    void ScanProductionCounts(ScanRun& run);
    bool ScanDriveInformation();
    bool ScanCheckPreparation(ScanRun& run);
    bool ScanSettingsDump(const ScanRun& run);
    void ScanCheckCounts(ScanRun& run);
    void ScanCheckLists(ScanRun& run, int32_t ce, int32_t physical, int32_t die);
    void ScanApplyLaterResultLimit(ScanRun& run);
    void ScanAutoCapacity(ScanRun& run);
    bool ScanResult(ScanRun& run);
    bool ScanFail(const std::string& code, const std::string& message);
    int32_t ScanPhysicalCe(int32_t ce) const;
    void ScanAdvanceProgress(ScanRun& run);

private:
    bool OpenSlotVolume();
    struct CopyCompareContext {
        bool disable48 = false;
        bool bgaNand = false;          // no clear writes in the PIO test and the burn-in
        uint32_t configuredSectors = 0;  // [Write_Read BurnIn] SC
        uint32_t chunkSectors = 128;
        uint8_t testVoltage = 53;
        int32_t testerType = 0;
        bool UsesTwentyEightBit() const { return testerType < 4 || disable48; }
    };
    enum class DataPath { Dma28, DmaExtBytes, DmaExtSectors, Pio28, PioExt };
    bool FailDataTest(const char* code, std::string message);
    bool FailDataTestStep();
    bool ReadDataTestSettings(CopyCompareContext& test);
    bool ChooseChunkSectors(CopyCompareContext& test);
    bool CheckChunkSetting(const CopyCompareContext& test);
    bool NeedsTestVoltage() const;
    bool SetTestVoltage(const CopyCompareContext& test);
    bool RestoreVoltage();
    void ProbeUsb3(uint64_t lba, bool zeroFirst, const CopyCompareContext& test);
    bool SendDataChunk(DataPath path, bool write, uint8_t* buffer, uint32_t sectors, uint64_t lba);
    static DataPath UdmaPath(const CopyCompareContext& test, uint64_t lba, bool mayGoAbove);
    static DataPath PioPath(const CopyCompareContext& test, uint64_t lba);
    int ReadCompareClear(DataPath path, uint32_t sectors, uint64_t lba, bool clear);
    void AdvanceProgress(int32_t& progress, int32_t step);
    uint64_t FillRandomPattern(std::size_t bytes);
    bool LoadPatternFile(const std::string& name);
    bool FlushAfterDataTest();
    bool BurnInChunk(const CopyCompareContext& test, bool write, uint32_t sectors, uint64_t lba);
    bool TransferSectorsChunked(bool write, uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48);

    std::string SerialSettingsFile() const;
    void WriteLastSerialRecords(const std::string& next, uint64_t drawOrder);
    void EndSerialLockSection();
    bool AppendReportText(const std::string& path, const std::string& text);
    void WriteFailureBlock();
    void AllocateBuffers(std::size_t registerBufferSize);
    void SetLogNames();
    void WriteReportStart(const std::string& path);
    void AppendStepLine(const std::string& path, const std::string& text, uint8_t indent);
    void WriteSharedFailureRecords(const std::string& codeNumber, const qp::CalendarTime& now);
    bool CheckWrite(bool written, const std::string& path);  // remembers the first failure
    void EndRun(const std::string& reportPath);
    static void FillRegisterBlock(uint8_t* block512, uint32_t address, uint32_t value);
    bool ReadFusePorts(bool writeLines, bool& uartDisabled, bool& jtagDisabled);
};
