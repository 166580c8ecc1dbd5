#pragma once
// The files of a run that the production page keeps: the kind folders of the
// seven report kinds with their run record, Error log, summary log,
// serial-number record, results list and PC identity file; the summary logs
// written after each loop; the yield reset; and the temporary folder of the
// per-slot block files. No display is needed for any of it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Globals.h"

namespace production {

inline constexpr const char* kPcMacAddressFile = ".\\PC_MAC_Address.txt";
inline constexpr const char* kTotalLogName = "Total_Init.log";
inline constexpr const char* kErrorLogName = "Error_Init.log";
inline constexpr const char* kSummaryLogName = "_Summary.log";
inline constexpr const char* kRecordSnName = "SATA_RecordSN.ini";
// The tool version of the run record ("%x.%02x" of 2 and 10).
inline constexpr const char* kRunRecordVersion = "2.0a";

// "%02d-%02d-%02d %02d:%02d:%02d" of the report clock's now (four-digit year).
std::string RunLogTimeNow();

// The kind words in the order the folders are set up.
const std::array<const char*, 7>& ReportKinds();

// The kind folder of a kind word: "%s\%s\%s" of param.ini [Log Path]
// "SetLogFolderPath", the work order and the kind when the log path is set,
// else ".\%s_%s\%s" of the work order, the computer name and the kind.
std::string KindFolderPath(std::string_view kind);

// The serial-number file of the run: MPToolSetting.ini when [General Info]
// "UseLocalSN" is nonzero, else GetSnSettingPath().
std::string SerialNumberFilePath();
// Creates GetSnSettingPath() with [Global_Setting] "SN_Log_Path" = "" when it
// is missing (its drive folder included); false when it cannot be written.
bool EnsureSnSettingFile();

// The start serial number of SATA_RecordSN.ini from the serial-number file:
// [Global_Setting] "Last SN" padded on the left with "0" to [General Info]
// "SerialNumLength" (default 20) characters and cut to its last that many;
// when "Last SN" is empty, [General Info] "SerialNum" (default twenty digits
// "00000000000000000001"), which is also written as [Global_Setting] "Start SN".
std::string StartSerialNumber(std::string_view snFile);
// Creates or updates SATA_RecordSN.ini in a kind folder (a new file gets the
// tester sections 1..24; an existing one only its two "Serial Number" keys).
bool WriteRecordSnFile(std::string_view kindFolder, std::string_view startSerial);

// [PC Info] "MAC_Address" of .\PC_MAC_Address.txt.
bool WritePcMacAddressFile(std::string_view macText);
std::string ReadPcMacAddress();

// The run record of a Total log: times, zero totals and the copied settings.
bool WriteRunRecord(std::string_view totalLogPath);
// The start contents of a _Summary.log.
bool WriteSummaryStart(std::string_view summaryLogPath);

// What setting up the report folders gives the page for its station.
struct RunFolderSetup {
    bool stationValid = true;     // false: "Test Station error!" was shown
    bool written = true;          // false: a folder or file could not be made
    std::string reportFolder;     // the station's kind folder
    std::string totalLogPath;
    std::string errorLogPath;
    std::string stationLabel;     // text of the mode label
    bool boardControlsShown = false;
};
// Sets up every kind folder (order of ReportKinds) and names the station's.
// Stops at the first folder or results list that cannot be written (the
// operator is told), so a run never starts without its report folders.
RunFolderSetup SetupRunFolders(int station);

// Totals of a Total log.
struct YieldCounts {
    int32_t total = 0, good = 0, bad = 0;
};
YieldCounts ReadYieldCounts(std::string_view totalLogPath);

// The end-of-loop logs: adds the loop's passes and failures of slots
// 1..slotCount to the Total log of `reportFolder` (its run record is written
// first when it is missing) and to its _Summary.log, with one [ErrorList]
// count per failure code. Results "H_F8", "H_AF", "T_01", "P_A01" and "P_x01"
// are not counted. With `countResults` false (an auto run, whose jobs counted
// every drive already) only the end times are written. Returns the totals.
YieldCounts WriteSummaryLogs(std::string_view reportFolder, const std::vector<std::string>& results,
                             int slotCount, bool countResults = true);
// The [ErrorList] key of a failure code: "0x%03X" of its number (0xFFF when
// the table does not hold it or the code is empty), or the code itself when
// its second character is not "_".
std::string SummaryErrorKey(const std::string& code);

// The yield "Reset": zero totals in the Total log, a fresh summary log.
bool ResetYieldLogs(std::string_view reportFolder, std::string_view totalLogPath);

// Removes a folder with everything in it (read-only files included; a
// symbolic link is removed, never followed). 1 when the tree was walked,
// 0 when the folder could not be removed or an entry could not be deleted.
int DeleteDirectoryTree(std::string_view folder);
// Rewrites every "*.bin" file of the folder (not its sub-folders) as
// 229,392 zero bytes. A file that cannot be opened is skipped; a symbolic
// link is never written through.
void ZeroTempBinFiles(std::string_view folder);
// The temporary folder of the block files: <program folder>\Configuration\Temp\.
std::string TempFolderPath();
// Deletes the temporary folder (or zeroes its block files when it cannot be
// deleted) and creates it again.
void PrepareTempFolder();
// Test seam: called before each entry DeleteDirectoryTree removes, with the
// real path; false makes that removal fail. Empty: none.
void SetRemoveEntryHookForTesting(std::function<bool(const std::string&)> hook);

// "%02d:%02d:%02d" of whole hours, minutes and seconds (hours may pass 99).
std::string ElapsedTimeText(uint64_t seconds);

// "@TEST_DONE" and the results of slots 1..16: " %s" of a slot's result code
// when its status is 0 or 1, else " FFFF".
std::string BuildTestDoneReply();

}  // namespace production
