// The run's files: kind folders, run record, summary logs, the yield reset
// and the temporary folder.
#include "ui/production/RunFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "device/OperatorServices.h"
#include "flows/SlotTestJob.h"
#include "foundation/ErrorCode.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Folders.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace production {

namespace fs = std::filesystem;

namespace {

// Names a section in the param, tool setting and serial number files and in the run record, so
// changing it changes what is read as well as what is written.
constexpr const char* kGeneral = "General Info";

// Joins with one backslash and does not look for one already there, so `folder` must come without
// a trailing backslash.
std::string Join(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    path += '\\';
    path += name;
    return path;
}

// Trimming makes a value of blanks come back empty, which callers such as KindFolderPath and
// StartSerialNumber treat as not set.
std::string ReadTrimmed(std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t buffer, std::string_view file)
{
    return qp::Trim(qp::IniReadString(section, key, fallback, buffer, file));
}

// Guards the hook returned by RemoveHook. Like the hook it is a function-local static, so it is
// constructed on first use, whichever thread gets there first.
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

// Returns the hook by reference for both reading and replacing; the caller must hold HookLock for
// as long as it uses the reference.
std::function<bool(const std::string&)>& RemoveHook()
{
    static std::function<bool(const std::string&)> hook;
    return hook;
}

// With no hook set every removal is allowed. The hook is called with HookLock held, so it must not
// call SetRemoveEntryHookForTesting or come back here: the mutex is not recursive.
bool RemoveAllowed(const std::string& realPath)
{
    std::lock_guard lock(HookLock());
    return !RemoveHook() || RemoveHook()(realPath);
}

// Clears the "read-only" state of a file: gives its owner write access.
void MakeWritable(const fs::path& file)
{
    std::error_code error;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, error);
}

// Only the last extension counts, in any case: "DATA.BIN" matches, "data.bin.txt" does not.
bool IsBinFile(const fs::path& file)
{
    return qp::EqualsNoCase(file.extension().string(), ".bin");
}

// Deletes depth first and returns 1, or 0 at the first entry that cannot be removed; what was
// deleted before that stays deleted. Takes a real path, already mapped, because it calls the
// system directly.
int DeleteTreeReal(const fs::path& folder)
{
    std::error_code error;
    if (!RemoveAllowed(folder.string()))
        return 0;
    // An empty folder goes at once. Only "not empty" leads on to the walk below; any other error,
    // such as a folder that does not exist, gives 0.
    if (::rmdir(folder.c_str()) == 0)
        return 1;
    if (errno != ENOTEMPTY && errno != EEXIST)
        return 0;
    fs::directory_iterator it(folder, error);
    if (error)
        return 0;
    for (const fs::directory_entry& entry : it) {
        // symlink_status looks at the link itself, so a link to a folder is not taken for a
        // folder: it is unlinked below and the folder it points to keeps its contents.
        const fs::file_status status = entry.symlink_status(error);
        if (!error && fs::is_directory(status)) {
            if (DeleteTreeReal(entry.path()) == 0)
                return 0;
            continue;
        }
        MakeWritable(entry.path());
        if (!RemoveAllowed(entry.path().string()) || ::unlink(entry.path().c_str()) != 0)
            return 0;
    }
    if (RemoveAllowed(folder.string()))
        ::rmdir(folder.c_str());
    return 1;
}

}  // namespace

// "%02d" is a minimum width: a four-digit year prints whole, while month 4 becomes "04".
std::string RunLogTimeNow()
{
    const qp::CalendarTime t = device::ReportTimeNow();
    return qp::Format("%02d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// SetupRunFolders goes through the kinds in this order and stops at the first failure, so the
// order decides which folders are already there after one.
const std::array<const char*, 7>& ReportKinds()
{
    static const std::array<const char*, 7> kinds{"RDTtest", "MP", "EA", "RDTlog", "QC", "RMADBG", "ScanBB"};
    return kinds;
}

// Reads the settings anew on each call, so a changed log path or work order moves the folder at
// once. With log path "D:\Logs", work order "W1" and kind "MP" it gives "D:\Logs\W1\MP"; without a
// log path, on computer "PC7", it gives ".\W1_PC7\MP".
std::string KindFolderPath(std::string_view kind)
{
    const std::string param = ParamIniPath.Get();
    const std::string logPath = ReadTrimmed("Log Path", "SetLogFolderPath", "", 250, param);
    const std::string workOrder = ReadTrimmed(kGeneral, "WorkingNo", "", 250, param);
    const std::string kindText(kind);
    if (!logPath.empty())
        return qp::Format("%s\\%s\\%s", logPath.c_str(), workOrder.c_str(), kindText.c_str());
    std::string computer = qp::ComputerName();
    // Cut before the trim below, so a blank left at the end by the cut is removed as well.
    if (computer.size() > 15)
        computer.resize(15);
    return qp::Format(".\\%s_%s\\%s", workOrder.c_str(), qp::Trim(computer).c_str(), kindText.c_str());
}

std::string SerialNumberFilePath() { return GetSerialNumberFilePath(); }

// An existing file is left untouched. A failure to create the parent folder is not reported by
// itself; the result is that of the write that follows.
bool EnsureSnSettingFile()
{
    const std::string path = GetSnSettingPath();
    if (qp::FileExists(path))
        return true;
    std::error_code error;
    // The ini helpers take the program's path, but std::filesystem needs the mapped one, hence
    // MapPath only here.
    fs::create_directories(fs::path(qp::MapPath(path)).parent_path(), error);
    return qp::IniWriteString("Global_Setting", "SN_Log_Path", "", path);
}

// Without a "Last SN" the run starts from "SerialNum", which is also stored as "Start SN".
// Otherwise the last number is returned, fitted to "SerialNumLength" and not incremented.
std::string StartSerialNumber(std::string_view snFile)
{
    const std::string last = ReadTrimmed("Global_Setting", "Last SN", "", 250, snFile);
    if (last.empty()) {
        const std::string start = ReadTrimmed(kGeneral, "SerialNum", "00000000000000000001", 255, snFile);
        qp::IniWriteString("Global_Setting", "Start SN", start, snFile);
        return start;
    }
    const int32_t length = qp::IniReadInt(kGeneral, "SerialNumLength", 20, snFile);
    // A length that is no length keeps the text as it is.
    if (length <= 0 || length > 250)
        return last;
    const std::size_t n = static_cast<std::size_t>(length);
    // Pads on the left, then keeps the rightmost digits: with length 6, "123" becomes "000123" and
    // "1234567" becomes "234567".
    std::string padded = last.size() < n ? std::string(n - last.size(), '0') + last : last;
    return padded.substr(padded.size() - n);
}

bool WriteRecordSnFile(std::string_view kindFolder, std::string_view startSerial)
{
    const std::string path = Join(kindFolder, kRecordSnName);
    // Asked before the transaction opens the path, so the answer describes the file as this call
    // found it.
    const bool existed = qp::FileExists(path);
    qp::IniTransaction record(path);
    if (!record.IsOpen())
        return false;
    // The start serial is replaced and the last one cleared at every setup, while the tester
    // sections below are written only into a new file, so entries already in them survive.
    record.WriteString("Serial Number", "Start Serial Number", startSerial);
    record.WriteString("Serial Number", "Last Serial Number", "");
    if (!existed) {
        for (int n = 1; n <= 24; ++n) {
            for (const char* kind : {"PASS", "Error"}) {
                record.WriteString(qp::Format("Tester-%d %s", n, kind), "[Year-Month-Day-Hour-Minute-Second]",
                                   "xxxxxxxxxxxxxxxxxxxx");
            }
        }
    }
    return record.Commit();
}

bool WritePcMacAddressFile(std::string_view macText)
{
    return qp::IniWriteString("PC Info", "MAC_Address", macText, kPcMacAddressFile);
}

std::string ReadPcMacAddress()
{
    return ReadTrimmed("PC Info", "MAC_Address", "", 250, kPcMacAddressFile);
}

// Gathers settings from the param, flash, tool setting and MAC address files into one transaction
// and sets the totals to "0". Calling it on an existing log would wipe its counts, so callers
// check first that the file is missing.
bool WriteRunRecord(std::string_view totalLogPath)
{
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();
    const std::string now = RunLogTimeNow();
    qp::IniTransaction record(totalLogPath);
    if (!record.IsOpen())
        return false;
    // Fits only values whose section and key are the same in the source and in the record;
    // "NetCardID" and "Capacity" are renamed on the way and are therefore written out by hand.
    auto copy = [&record](const char* section, const char* key, const std::string& from,
                          std::size_t buffer = 100, const char* fallback = "") {
        record.WriteString(section, key, ReadTrimmed(section, key, fallback, buffer, from));
    };
    record.WriteString("Time", "Start Time", now);
    record.WriteString("Time", "End Time", now);
    for (const char* key : {"Total", "Good", "Bad"})
        record.WriteString("Total Results", key, "0");
    record.WriteString(kGeneral, "TestStation", ReadTrimmed(kGeneral, "TestStation", "", 100, kToolSettingPath));
    for (const char* key : {"WorkingNo", "ModelName", "MaxCurrent"})
        copy(kGeneral, key, param);
    record.WriteString(kGeneral, "SlotNumber", ReadTrimmed(kGeneral, "SlotNumber", "", 100, kToolSettingPath));
    record.WriteString(kGeneral, "NetCardID", ReadTrimmed("PC Info", "MAC_Address", "", 100, kPcMacAddressFile));
    record.WriteString(kGeneral, "MPVersion", kRunRecordVersion);
    for (const char* key : {"Flh_Type", "Flh_MakeCode", "Flh_DeviceCode", "Flh_Number", "Flh_Capacity",
                            "Flh_LogicalSize", "Flh_ID"})
        copy("Flash Info", key, fdb);
    record.WriteString("Card Info", "Capacity", ReadTrimmed("Flash Info", "Flh_Capacity", "", 100, fdb));
    for (const char* key : {"ICFWVersion", "ISP_CodeVersion", "ISP_MPBINCode", "SATASpeed"})
        copy("Device Info", key, param);
    for (const char* key : {"OnlyDoISP", "SkipBuildFAT", "AutoIncreseSerialNum"})
        copy("Options", key, param, 10);
    copy("Options", "DDRSize", param, 10, "32");
    return record.Commit();
}

bool WriteSummaryStart(std::string_view summaryLogPath)
{
    qp::IniTransaction summary(summaryLogPath);
    if (!summary.IsOpen())
        return false;
    summary.WriteString("Time", "Start Time", RunLogTimeNow());
    summary.WriteString("Time", "End Time", "");
    summary.WriteString("Results", "Pass", "0");
    summary.WriteString("Results", "TotalErrorCount", "0");
    summary.WriteString("ErrorList", "ErrorCode", "count");
    return summary.Commit();
}

namespace {

// Shows the last file error, so call it before another file operation can replace that error. It
// always returns false, letting a caller report and fail in one statement.
bool RefuseFile(const std::string& path)
{
    qp::ShowOperatorMessage("Cannot write " + path + " (" + qp::LastFileError() + ").", "Report folder",
                            qp::MessageButtons::Ok, qp::MessageIcon::Error);
    return false;
}

// One kind folder with everything in it; false (after telling the operator)
// when a part of it cannot be written.
bool SetupKindFolder(std::string_view kind, const std::string& folder, const std::string& startSerial,
                     const std::string& macText)
{
    const std::string totalLog = Join(folder, kTotalLogName);
    const std::string errorLog = Join(folder, kErrorLogName);
    if (!device::SetupReportFolders(folder, errorLog))
        return false;
    // Written only when missing, as is the summary log below: both hold counts that must carry
    // over from one run to the next.
    if (!qp::FileExists(totalLog) && !WriteRunRecord(totalLog))
        return RefuseFile(totalLog);
    const std::string summary = Join(folder, kSummaryLogName);
    if (!qp::FileExists(summary) && !WriteSummaryStart(summary))
        return RefuseFile(summary);
    if (qp::IniReadInt("Log", "save_current", 0, ParamIniPath.Get()) == 1)
        CreateDirectoryPath(Join(folder, "Current"));
    if (!WriteRecordSnFile(folder, startSerial))
        return RefuseFile(Join(folder, kRecordSnName));
    const std::string workOrder = ReadTrimmed(kGeneral, "WorkingNo", "", 250, ParamIniPath.Get());
    const std::string kindWord = (kind == "RDTlog" || kind == "QC") ? std::string("Init") : std::string(kind);
    const std::string list = ResultsListPath(folder, workOrder, kindWord);
    // Keeps the last four characters, "001122AABBCC" giving "BBCC"; a shorter text is used whole.
    const std::string mac4 = macText.size() > 4 ? macText.substr(macText.size() - 4) : macText;
    // "Init" names the QC and RDTlog files; their first text keeps the kind's own word.
    if (!CreateResultsListFile(list, workOrder, kind, mac4))
        return RefuseFile(list);
    CreateDirectoryPath(Join(folder, "Pass_Log"));
    return true;
}

// For the RDTtest, MP and EA kinds the erase type's number follows the folder name, so type 2 adds
// "(2)".
std::string StationLabel(int station)
{
    const std::string folderName = GetStationFolderName(station);
    const std::string kind = ReportKindName(station);
    if (kind == "RDTtest" || kind == "MP" || kind == "EA")
        return folderName + qp::Format("(%d)", static_cast<int>(GetEraseType()));
    if (station == static_cast<int>(Station::QC))
        return "QC";
    return folderName;
}

}  // namespace

// Sets up the folders of every kind, not just the chosen station's. A station outside 0 to 11 is
// refused before any kind folder is touched. After a failed write the paths and label are still
// filled in, so callers must look at `written` before relying on them.
RunFolderSetup SetupRunFolders(int station)
{
    RunFolderSetup setup;
    EnsureSnSettingFile();
    if (station < 0 || station > 11) {
        qp::ShowOperatorMessage("Test Station error!");
        setup.stationValid = false;
        setup.written = false;
        return setup;
    }
    // Read once before the loop, so all kind folders record the same start serial.
    const std::string startSerial = StartSerialNumber(SerialNumberFilePath());
    const std::string mac = ReadPcMacAddress();
    for (const char* kind : ReportKinds()) {
        if (!SetupKindFolder(kind, KindFolderPath(kind), startSerial, mac)) {
            setup.written = false;
            break;
        }
    }
    setup.reportFolder = KindFolderPath(ReportKindName(station));
    setup.totalLogPath = Join(setup.reportFolder, kTotalLogName);
    setup.errorLogPath = Join(setup.reportFolder, kErrorLogName);
    setup.stationLabel = StationLabel(station);
    setup.boardControlsShown =
        station == static_cast<int>(Station::RDTResult) || station == static_cast<int>(Station::ScanBB);
    return setup;
}

YieldCounts ReadYieldCounts(std::string_view totalLogPath)
{
    YieldCounts counts;
    counts.total = qp::IniReadInt("Total Results", "Total", 0, totalLogPath);
    counts.good = qp::IniReadInt("Total Results", "Good", 0, totalLogPath);
    counts.bad = qp::IniReadInt("Total Results", "Bad", 0, totalLogPath);
    return counts;
}

// Gives the key under "ErrorList" where a failed slot's code is counted.
std::string SummaryErrorKey(const std::string& code)
{
    // An empty code would be an empty key: count it as an unknown code.
    if (code.empty())
        return "0xFFF";
    return LookupErrorCodeNumber(code);
}

// Adds one loop's results to the Total and Summary logs and returns the Total log's counts.
// Without `countResults` only the end times are written and the counts come back as read. Results
// "0_00", "H_F8" and "T_05" give one pass and one failure: Total grows by 2, Good and Bad by 1
// each.
YieldCounts WriteSummaryLogs(std::string_view reportFolder, const std::vector<std::string>& results,
                             int slotCount, bool countResults)
{
    const std::string totalLog = Join(reportFolder, kTotalLogName);
    const std::string summaryLog = Join(reportFolder, kSummaryLogName);
    if (!qp::FileExists(totalLog))
        WriteRunRecord(totalLog);
    int32_t passes = 0;
    std::vector<std::string> failures;
    if (countResults) {
        // Slots count from 1 but the vector from 0. The second bound keeps a slot count larger
        // than the vector from reading past its end.
        for (int s = 1; s <= slotCount && s <= static_cast<int>(results.size()); ++s) {
            const std::string& r = results[static_cast<std::size_t>(s - 1)];
            // Slots with these codes count neither as pass nor as failure, so they do not enter
            // the total either. An empty result is not among them: it is a failure, listed under
            // "0xFFF".
            if (r == "H_F8" || r == "H_AF" || r == "T_01" || r == "P_A01" || r == "P_x01")
                continue;
            if (r == "0_00")
                ++passes;
            else
                failures.push_back(r);
        }
    }
    const int32_t fails = static_cast<int32_t>(failures.size());
    YieldCounts counts;
    const std::string endTime = RunLogTimeNow();
    {
        // The totals are read inside the transaction that writes them, so no
        // other writer's counts fall between the read and the write.
        qp::IniTransaction total(totalLog);
        if (total.IsOpen()) {
            counts.total = total.ReadInt("Total Results", "Total", 0);
            counts.good = total.ReadInt("Total Results", "Good", 0);
            counts.bad = total.ReadInt("Total Results", "Bad", 0);
        } else {
            counts = ReadYieldCounts(totalLog);
        }
        if (countResults) {
            counts.total += passes + fails;
            counts.good += passes;
            counts.bad += fails;
            total.WriteString("Total Results", "Total", qp::Format("%d", counts.total));
            total.WriteString("Total Results", "Good", qp::Format("%d", counts.good));
            total.WriteString("Total Results", "Bad", qp::Format("%d", counts.bad));
        }
        total.WriteString("Time", "End Time", endTime);
        // The loop's drives have ended: a log that could not take their
        // counts is told to the operator rather than lost without a word.
        if (!total.Commit()) {
            // RefuseFile shows the last file error, so the transaction's own error has to be put
            // there first.
            qp::SetLastFileError(total.Error());
            RefuseFile(totalLog);
        }
    }
    qp::IniTransaction summary(summaryLog);
    summary.WriteString("Time", "End Time", endTime);
    if (countResults) {
        summary.WriteString("Results", "Pass", qp::Format("%d", summary.ReadInt("Results", "Pass", 0) + passes));
        summary.WriteString("Results", "TotalErrorCount",
                            qp::Format("%d", summary.ReadInt("Results", "TotalErrorCount", 0) + fails));
        for (const std::string& code : failures) {
            const std::string key = SummaryErrorKey(code);
            // Counts one slot at a time, so two slots with the same code add 2; this relies on
            // ReadInt seeing what this transaction wrote just before.
            summary.WriteString("ErrorList", key, qp::Format("%d", summary.ReadInt("ErrorList", key, 0) + 1));
        }
    }
    if (!summary.Commit()) {
        qp::SetLastFileError(summary.Error());
        RefuseFile(summaryLog);
    }
    return counts;
}

// Sets the counts of both logs back to zero. The summary is reset even when the Total log could
// not be written; the result is true only if both commits succeed.
bool ResetYieldLogs(std::string_view reportFolder, std::string_view totalLogPath)
{
    bool ok = true;
    {
        qp::IniTransaction total(totalLogPath);
        for (const char* key : {"Total", "Good", "Bad"})
            total.WriteString("Total Results", key, "0");
        // Commit stands on the left of `&&` so that it runs whatever `ok` holds; the return below
        // keeps the same order.
        ok = total.Commit() && ok;
    }
    qp::IniTransaction summary(Join(reportFolder, kSummaryLogName));
    summary.WriteString("Time", "Start Time", RunLogTimeNow());
    summary.WriteString("Time", "End Time", "");
    for (const char* key : {"Pass", "TotalErrorCount", "TotalCount"})
        summary.WriteString("Results", key, "0");
    // The keys are whatever error codes have occurred, so the whole section is dropped and then
    // started again with its heading entry.
    summary.DeleteSection("ErrorList");
    summary.WriteString("ErrorList", "ErrorCode", "count");
    return summary.Commit() && ok;
}

int DeleteDirectoryTree(std::string_view folder)
{
    return DeleteTreeReal(fs::path(qp::MapPath(folder)));
}

// The fallback for a temporary folder that could not be deleted: each .bin file directly in it
// ends up as kBlockInfoRecordSize zero bytes, whatever its size was. Subfolders are not entered,
// and a file that cannot be opened is skipped.
void ZeroTempBinFiles(std::string_view folder)
{
    std::error_code error;
    fs::directory_iterator it(fs::path(qp::MapPath(folder)), error);
    if (error)
        return;
    const std::vector<char> zeros(kBlockInfoRecordSize, 0);
    for (const fs::directory_entry& entry : it) {
        // Only plain files: a link named *.bin must not zero what it points at.
        if (!fs::is_regular_file(entry.symlink_status(error)) || !IsBinFile(entry.path()))
            continue;
        MakeWritable(entry.path());
        std::ofstream file(entry.path(), std::ios::binary | std::ios::trunc);
        if (!file)
            continue;
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
}

std::string TempFolderPath()
{
    return GetExeDirectory() + "\\Configuration\\Temp\\";
}

// Leaves an empty folder when the delete works, otherwise one whose writable .bin files are
// zeroed. If the folder does not exist yet, the delete returns 0, the zeroing finds nothing to
// open, and the folder is simply created.
void PrepareTempFolder()
{
    const std::string temp = TempFolderPath();
    std::string folder = temp;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    if (DeleteDirectoryTree(folder) == 0)
        ZeroTempBinFiles(folder);
    CreateDirectoryPath(folder);
}

// An empty function takes the hook away again, since RemoveAllowed then allows everything.
void SetRemoveEntryHookForTesting(std::function<bool(const std::string&)> hook)
{
    std::lock_guard lock(HookLock());
    RemoveHook() = std::move(hook);
}

// Hours do not wrap at a day: 3661 gives "01:01:01" and 360000 gives "100:00:00".
std::string ElapsedTimeText(uint64_t seconds)
{
    return qp::Format("%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>((seconds / 60) % 60),
                      static_cast<unsigned long long>(seconds % 60));
}

// Reports the first 16 table entries, index 0 first. A status of 0 or 1 sends the entry's result
// code, any other status "FFFF", so a position in the reply always means the same slot. Each entry
// brings its own leading blank, in addition to the one in the format.
std::string BuildTestDoneReply()
{
    std::string results;
    for (std::size_t s = 0; s < 16; ++s) {
        const int32_t status = SlotStatusTable.Get(s);
        results += ' ';
        results += (status == 0 || status == 1) ? SlotResultCodeTable.Get(s) : std::string("FFFF");
    }
    return qp::Format("@TEST_DONE %s", results.c_str());
}

}  // namespace production
