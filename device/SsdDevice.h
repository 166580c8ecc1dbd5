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
#include <cstdint>
#include <memory>
#include <string>

#include "device/PageBuffer.h"
#include "device/SlotView.h"
#include "device/TextFileWriter.h"
#include "platform/Clock.h"

class CSsdCommand;
class BinBytes;
struct BinReadOptions;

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
    // kind 0 idle current, 1 write/read current, 3 burn-in; others write nothing.
    void AppendCurrentLog(std::string text, int32_t kind);
    // The settings that decided the run, appended to the report.
    void WriteReportSettings();
    // The SMART attribute table; returns the one-line summary.
    std::string WriteSmartReport(const uint8_t* smartBlock512);
    // The InfoBlock, field by field.
    void WriteInfoBlockReport(const uint8_t* infoBlock512);
    // Files the report into the log tree with its bad-block rows folded.
    void MergeBadBlockListFile(std::string sourcePath, std::string targetPath);

    // The state byte of the drive in the slot (50h ready, D0h busy, 00h/FFh
    // none) and its cylinder registers. False when the card-detect command
    // fails; with `report` set that leaves "T_x07".
    bool ReadCardState(uint8_t& state, uint32_t& cylinders, bool report);

    // A shared routine leaves its code with an 'x' for the step ("I_x24");
    // the step that saw it fail puts its own letter in for every 'x'.
    void ApplyStepLetter(char letter);

    // "0x417" for "I_A24"; "0xFFF" for a code the table does not know.
    std::string GetErrorCodeNumber(std::string code) const;

    // The report's path: D_Reports folder, PC identity, slot.
    std::string ReportPath() const;
    std::string FailLogPath() const;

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

    // ---- step timing (start and end tick of the current step, in ms)
    uint64_t m_StepStart = 0;
    uint64_t m_StepEnd = 0;
    double m_StepSeconds = 0.0;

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

private:
    void AllocateBuffers(std::size_t registerBufferSize);
    void SetLogNames();
    void WriteReportStart(const std::string& path);
    void AppendStepLine(const std::string& path, const std::string& text, uint8_t indent);
    void WriteSharedFailureRecords(const std::string& codeNumber, const qp::CalendarTime& now);
};
