// The files a job leaves besides the report and the run logs: its line in the
// run's results list (with the list's checksum), its Summary.csv row, the copy
// of its report in the log tree, and the slot's block file.
#include <array>
#include <vector>
#include <fstream>
#include <sstream>

#include "device/OperatorServices.h"
#include "device/RunRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Crc16.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

constexpr const char* kMacAddressFile = ".\\PC_MAC_Address.txt";

// Station names of the log tree, by station index.
constexpr std::array<const char*, 12> kLogStationNames{
    "EraseAll", "RDT",      "RDTResult", "MP",      "EraseMP", "QC",
    "UpdateFW", "ReRDT",    "SortMP",    "SortRDT", "ScanBB",  "RMADBG",
};

std::string LogStationName(int32_t station) {
    if (station < 0 || station >= static_cast<int32_t>(kLogStationNames.size())) return "unKnown";
    return kLogStationNames[static_cast<std::size_t>(station)];
}

// The report kind of each station (the kind folders of the run).
struct StationKind {
    int32_t station;
    const char* kind;
};
constexpr std::array<StationKind, 12> kStationKinds{{
    {0, "EA"},     {1, "RDTtest"}, {2, "RDTlog"}, {3, "MP"},      {4, "MP"},      {5, "QC"},
    {6, "QC"},     {7, "RDTtest"}, {8, "MP"},     {9, "RDTtest"}, {10, "ScanBB"}, {11, "RMADBG"},
}};

std::string DateText(const qp::CalendarTime& t) {
    return qp::Format("%04d%02d%02d", t.year, t.month, t.day);
}

std::string TimePartText(const qp::CalendarTime& t) {
    return qp::Format(" %02dh%02dm%02ds%03dms", t.hour, t.minute, t.second, t.milliseconds);
}

std::string LastPathPart(const std::string& path) {
    const std::size_t last = path.find_last_of('\\');
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The job's files on the disk as the report writer puts them there (without
// its debug echo: the block file is binary): a whole file replaced, an append
// cut back when it fails, both flushed before they answer true.
bool ReplaceRunFile(const std::string& path, std::string_view data) {
    const std::string mapped = qp::MapPath(path);
    return !mapped.empty() && qp::ReplaceFileContents(qp::RealFilePath(mapped), data, true);
}

bool AppendRunFile(const std::string& path, std::string_view data) {
    const std::string mapped = qp::MapPath(path);
    return !mapped.empty() && qp::AppendToExistingFile(mapped, data);
}

bool AppendRunFileUnflushed(const std::string& path, std::string_view data) {
    const std::string mapped = qp::MapPath(path);
    return !mapped.empty() && qp::AppendToExistingFileUnflushed(mapped, data);
}

bool FlushRunFile(const std::string& path) {
    const std::string mapped = qp::MapPath(path);
    return !mapped.empty() && qp::FlushFileData(mapped);
}

std::string SummaryCsvPath() { return WorkDirPrefix.Get() + "MPTestSummary\\Summary.csv"; }

// A folder of the log tree: created when missing (an existing one is kept).
bool EnsureFolder(const std::string& folder) { return CreateDirectoryPath(folder) == 1; }

}  // namespace

std::string ReportKindName(int32_t station) {
    for (const auto& entry : kStationKinds) {
        if (entry.station == station) return entry.kind;
    }
    return "MP";
}

std::string ResultsListKindWord(int32_t station) {
    const std::string kind = ReportKindName(station);
    return kind == "RDTlog" || kind == "QC" ? std::string("Init") : kind;
}

std::string ResultsListPath(std::string_view kindFolder, std::string_view workOrder,
                            std::string_view kindWord) {
    return qp::Format("%.*s\\WO_%.*s_%.*s.txt", static_cast<int>(kindFolder.size()), kindFolder.data(),
                      static_cast<int>(workOrder.size()), workOrder.data(),
                      static_cast<int>(kindWord.size()), kindWord.data());
}

bool CreateResultsListFile(std::string_view path, std::string_view workOrder, std::string_view kindWord,
                           std::string_view mac4) {
    if (qp::FileExists(path)) return true;
    // The first text and the work order land in one flushed replacement each,
    // so a list is never left with its first text only half on the disk.
    std::string first;
    first.append(workOrder).append(1, '\\').append(kindWord).append(1, '\\').append(mac4).append(1, '\\');
    if (!ReplaceRunFile(std::string(path), first)) return false;
    return qp::IniWriteString("Base Info", "WorkOrder", workOrder, path);
}

namespace {

// The checksum's lines of a list read from `in`; false when the read failed.
bool ChecksumLines(std::istream& in, uint16_t& crc) {
    CCrc16::Init(crc);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.starts_with("//")) continue;
        CCrc16::Update(crc, line);
    }
    return !in.bad();
}

}  // namespace

uint16_t ComputeResultsChecksum(std::string_view path) {
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    if (!file) return 1;
    uint16_t crc = 0;
    if (!ChecksumLines(file, crc)) {
        qp::SleepMs(100);
        return 1;
    }
    return crc;
}

uint64_t GroupedRunFileWrites::Add(std::string path, Edit edit) {
    std::lock_guard lock(m_Lock);
    const uint64_t number = m_Next++;
    m_Queue.push_back(Entry{number, std::move(path), std::move(edit)});
    return number;
}

bool GroupedRunFileWrites::Wait(uint64_t number) {
    std::unique_lock lock(m_Lock);
    for (;;) {
        if (const auto found = m_Results.find(number); found != m_Results.end()) {
            const Result result = std::move(found->second);
            m_Results.erase(found);
            if (!result.written) qp::SetLastFileError(result.error);
            return result.written;
        }
        if (m_Committing) {
            m_Done.wait(lock);
        } else if (m_Queue.empty()) {
            qp::SetLastFileError("no such queued write");  // a number Add never gave
            return false;
        } else {
            CommitQueued(lock);
        }
    }
}

void GroupedRunFileWrites::CommitQueued(std::unique_lock<std::mutex>& lock) {
    m_Committing = true;
    std::deque<Entry> batch;
    batch.swap(m_Queue);
    lock.unlock();
    std::vector<std::pair<uint64_t, Result>> results;
    // Runs of one file, in queue order: one transaction and one replacement each.
    for (std::size_t first = 0; first < batch.size();) {
        std::size_t end = first;
        while (end < batch.size() && batch[end].path == batch[first].path) ++end;
        qp::IniTransaction file(batch[first].path);
        std::vector<std::pair<uint64_t, Result>> run;
        for (std::size_t i = first; i < end; ++i) {
            Result result;
            result.written = file.IsOpen() && batch[i].edit(file);
            if (!result.written) result.error = file.IsOpen() ? qp::LastFileError() : file.Error();
            run.emplace_back(batch[i].number, std::move(result));
        }
        if (!file.Commit()) {
            const std::string error = qp::LastFileError();
            for (auto& [number, result] : run) {
                if (!result.written) continue;
                result.written = false;
                result.error = error;
            }
        }
        for (auto& entry : run) results.push_back(std::move(entry));
        first = end;
    }
    lock.lock();
    for (auto& [number, result] : results) m_Results[number] = std::move(result);
    m_Committing = false;
    m_Done.notify_all();
}

bool CSlotTestJob::WriteResultsList(bool pass) { return AwaitResultsList(QueueResultsList(pass)); }

bool CSlotTestJob::AwaitResultsList(const QueuedWrite& write) {
    if (write.failed) return false;
    if (write.number == 0) return true;
    CSsdDevice* device = Device();
    const bool written = Locks().runFileWrites.Wait(write.number);
    return device == nullptr || device->CheckRunFileWrite(written, write.path);
}

CSlotTestJob::QueuedWrite CSlotTestJob::QueueResultsList(bool pass) {
    QueuedWrite queued;
    CSsdDevice* device = Device();
    if (device == nullptr) return queued;
    const std::string param = ParamIniPath.Get();
    const bool rdtFirmware = m_Station == static_cast<int32_t>(Station::RDT) ||
                             m_Station == static_cast<int32_t>(Station::ReRDT) ||
                             m_Station == static_cast<int32_t>(Station::SortRDT);
    const std::string firmwarePath = TrimRight(qp::IniReadString(
        "Device Info", rdtFirmware ? "ISP_RDTBINCode" : "ISP_MPBINCode", "", 256, param));
    const std::string firmwareFile = LastPathPart(firmwarePath);

    const qp::CalendarTime now = device::ReportTimeNow();
    m_EndTimeText = qp::Format("%02d:%02d:%02d", now.hour, now.minute, now.second);

    // 0 unless the procedure read the burn-in result (a new device per drive).
    const uint32_t burnInSeconds = device->m_RdtTotalSeconds;
    std::string value = qp::Format("%d,Tester_%02d,%s,%s(%s),%s,%s,%u,%s,%s,%s", 0, m_Context.slot,
                                   device->m_TesterFwVersion.c_str(), m_VersionText.c_str(), "Normal",
                                   firmwareFile.c_str(), device->m_SerialNumber.c_str(), burnInSeconds,
                                   device->m_StandbyCurrentText.c_str(), device->m_WRCurrentText.c_str(),
                                   pass ? "Pass" : "Fail");
    if (!pass) {
        value += qp::Format(",%s,%s", device->m_ErrorCode.c_str(), device->m_ErrorMessage.c_str());
    }
    // A line break in a drive's or a message's text would make the settings
    // write refuse the line: the line keeps its place with blanks instead.
    value = device::ValueText(value);
    const std::string key =
        qp::Format("[%s~%s,%02d]", m_StartTimeText.c_str(), m_EndTimeText.c_str(), m_Context.slot);

    const std::string workOrder = qp::Trim(qp::IniReadString("General Info", "WorkingNo", "", 250, param));
    const std::string kindWord = ResultsListKindWord(m_Station);
    const std::string path = ResultsListPath(m_Context.reportFolder, workOrder, kindWord);
    if (!qp::FileExists(path)) {
        const std::string mac = qp::Trim(qp::IniReadString("PC Info", "MAC_Address", "", 250, kMacAddressFile));
        if (!device->CheckRunFileWrite(
                // The file name says "Init" for QC and RDTlog; its first text the kind's own word.
                CreateResultsListFile(path, workOrder, ReportKindName(m_Station),
                                      mac.size() > 4 ? mac.substr(mac.size() - 4) : mac),
                path)) {
            queued.failed = true;
            return queued;
        }
    }
    // The line, then the checksum over the list with it (as two writes in
    // a row would leave it), land in the queue's replacement. Two programs
    // or runs on one list may write the same key (same slot, start and end
    // second): the run-record rule keeps both lines.
    queued.path = path;
    queued.number = Locks().runFileWrites.Add(path, [key, value](qp::IniTransaction& list) {
        if (!device::WriteRunRecordIn(list, "Results List", key, value)) return false;
        std::istringstream text(list.Text());
        uint16_t crc = 0;
        ChecksumLines(text, crc);
        return list.WriteString("Base Info", "Checksum", qp::Format("%04x", crc));
    });
    return queued;
}

bool CSlotTestJob::AppendSummaryCsv(CSsdDevice& device, bool pass) {
    CreateDirectoryPath(WorkDirPrefix.Get() + "MPTestSummary");
    const std::string path = SummaryCsvPath();
    if (!qp::FileExists(path) && !ReplaceRunFile(path, "Date,Cap,SN,TestResult\n")) {
        device.CheckRunFileWrite(false, path);
        qp::ShowOperatorMessage("Create file fail (Summary.csv)");
        return false;
    }
    const std::string result = pass ? std::string("Pass") : LookupErrorCodeNumber(device.m_ErrorCode);
    const std::string row = qp::Format("%s,%s,%s,%s\n", DateText(device::ReportTimeNow()).c_str(),
                                       qp::Format("%u", device.SelectCapacity()).c_str(),
                                       device.m_SerialNumber.c_str(), result.c_str());
    return device.CheckRunFileWrite(AppendRunFileUnflushed(path, row), path);
}

bool CSlotTestJob::FlushSummaryCsv(CSsdDevice& device) {
    const std::string path = SummaryCsvPath();
    return device.CheckRunFileWrite(FlushRunFile(path), path);
}

bool CSlotTestJob::CopyReportToLogFolder(const std::string& reportPath, int32_t station, bool fail) {
    CSsdDevice* device = Device();
    const qp::CalendarTime now = device::ReportTimeNow();
    if (qp::IniReadInt("OP Setting", "ShowLogFolder", 0, kToolSettingPath) == 1) {
        std::string base = qp::Trim(qp::IniReadString("Other", "LogFolder", "", 260, ParamIniPath.Get()));
        if (base.empty()) base = ".\\LogBySN";
        EnsureFolder(base);
        const std::string folder = qp::Format("%s\\%s\\%s", base.c_str(), LogStationName(station).c_str(),
                                              fail ? "Fail" : "Pass");
        EnsureFolder(folder);
        // The burn-in result station may end before it read the drive's
        // number: take it from the drive's Identify data for the file name.
        if (device != nullptr && device->m_SerialNumber.empty() &&
            station == static_cast<int32_t>(Station::RDTResult)) {
            device->CheckIdentify(0, true);
        }
        const std::string serial = device != nullptr ? device->m_SerialNumber : std::string();
        // The serial number comes from the drive: it may not change the folder.
        const std::string name = qp::Format("%s_#%d_%s", qp::SafeFileComponent(serial).c_str(),
                                            m_Context.slot, DateText(now).c_str()) +
                                 TimePartText(now);
        const std::string target = qp::Format("%s\\%s.txt", folder.c_str(), name.c_str());
        if (device == nullptr) return true;
        return device->MergeBadBlockListFile(reportPath, target);
    }
    const std::string folder = WorkDirPrefix.Get() + "Log";
    EnsureFolder(folder);
    const std::string name = qp::Format("#%d_%s_%s", m_DeviceIndex, LogStationName(station).c_str(),
                                        DateText(now).c_str()) +
                             TimePartText(now);
    const std::string target = qp::Format("%s\\%s.txt", folder.c_str(), name.c_str());
    const bool copied = qp::CopyFileReplace(reportPath, target);
    return device == nullptr ? copied : device->CheckRunFileWrite(copied, target);
}

std::string CSlotTestJob::BlockFilePath() const {
    return GetExeDirectory() + qp::Format("\\Configuration\\Temp\\#%d.bin", m_Context.slot);
}

bool CSlotTestJob::WriteBlockInfoToFile(const uint8_t* record) {
    const std::string path = BlockFilePath();
    CSsdDevice* device = Device();
    // A record that is not on the disk fails the drive's run, as a lost
    // report line does; the report says which part failed.
    const auto failed = [device, &path](const char* text) {
        if (device != nullptr) {
            device->CheckRunFileWrite(false, path);
            device->AddReportLine(text, 1);
        }
        return false;
    };
    const std::string_view bytes(reinterpret_cast<const char*>(record), kBlockInfoRecordSize);
    if (qp::FileExists(path)) {
        // A failed append is cut back: a record cut short would shift every
        // later one.
        return AppendRunFile(path, bytes) || failed("WriteBlockInfoToFile write file fail!!");
    }
    const std::string folder = path.substr(0, path.find_last_of('\\'));
    if (CreateDirectoryPath(folder) != 1) return failed("WriteBlockInfoToFile create folder fail!!");
    return ReplaceRunFile(path, bytes) || failed("WriteBlockInfoToFile create file fail!!");
}
