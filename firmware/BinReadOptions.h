#pragma once
// How one reader of a firmware file runs the shared reading steps
// (CSsdDevice::LoadBinImage, firmware/steps/BinFileSteps.cpp). The six
// readers differ only in these options; each has a preset below, so a step
// that loads firmware only picks its preset.
#include <string>

#include "firmware/BinFile.h"

// Which file: param.ini [Device Info] ISP_MPBINCode, ISP_RDTBINCode, or the
// caller's path.
enum class BinFileChoice { Mp, Rdt, GivenPath };

// Blanks cut from the configured path.
enum class BinPathTrim { None, Right, Both };

// The open-failure message: the short form, or the form with the last error
// number and both paths.
enum class BinOpenMessage { Short, WithErrorAndPaths };

// Where the bin type comes from (a single-image file needs none).
enum class BinTypeSource {
    Setting,        // ReadBinTypeSetting (with the second-bin rule)
    MpSettingOnly,  // paramFDB.ini [Flash Info] Flh_MPBinType alone
    Caller,         // `binType`
    ByFlashId,      // flash data base or the container's flash records, by `flashIdText`
};

// How a failure reaches the operator: the slot report's failure block, or a
// message box with the error message.
enum class BinFailureReport { ErrorReport, MessageBox };

struct BinReadOptions {
    char stepLetter = 'C';  // 'C' burner-code loads, 'F' flash programming, verify, microcode
    BinFileChoice file = BinFileChoice::Mp;
    std::string givenPath;  // BinFileChoice::GivenPath
    BinPathTrim trim = BinPathTrim::Both;
    bool reportPath = true;           // the path as an indented report line
    int openAttempts = 2;             // rounds of (path, alternative path)
    bool useAlternativePath = true;   // WorkDirPrefix + the file name
    std::string retryLine;            // indented line after each failed round (empty: none)
    BinOpenMessage openMessage = BinOpenMessage::WithErrorAndPaths;
    BinFailureReport failureReport = BinFailureReport::ErrorReport;
    // The checksum-digit failure: its message, and whether a message box with
    // "MP Bin Code Fail" comes before the failure report.
    std::string checksumMessage = "MP Bin Code Fail";
    bool checksumBoxFirst = true;

    BinTypeSource binTypeSource = BinTypeSource::Setting;
    bool rdtBinType = false;          // the RDT keys of the bin-type setting
    std::string binType;              // Caller: the bin type; Setting: an override when not empty
    bool reportNewBinType = false;    // "New Bin Type = %s" on the container path
    // ByFlashId: the drive's flash-ID text; empty when the flash-ID check
    // failed (the bin type then stays empty).
    std::string flashIdText;
    bool lastMatch = false;           // the last matching container entry (microcode download)

    int sumSelector = BinSumPram;
    bool rdtRequired = false;

    // CSsdDevice::IspProgramPram: RDT BIN when rdt, else MP BIN.
    static BinReadOptions IspProgramPram(bool rdt);
    // CSsdDevice::IspProgramPramWithBinType: MP BIN with the caller's bin type.
    static BinReadOptions IspProgramPramWithBinType(std::string binType);
    // CSsdDevice::IspProgramPramFromFile: the given path, failures in message
    // boxes. `flashIdText` is used when `byFlashId` (empty after a failed
    // flash-ID check).
    static BinReadOptions IspProgramPramFromFile(std::string path, bool byFlashId, std::string flashIdText);
    // CSsdDevice::IspProgramFlash: a non-empty override replaces the setting.
    static BinReadOptions IspProgramFlash(bool rdt, std::string binTypeOverride);
    // CSsdDevice::VerifyFlashFirmware.
    static BinReadOptions VerifyFlashFirmware();
    // CSsdDevice::DownLoadMicroCode: the last matching entry.
    static BinReadOptions DownLoadMicroCode();
};
