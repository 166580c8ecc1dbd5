// The files a job leaves besides the report and the run logs: its line in the
// run's results list (with the list's checksum), its Summary.csv row, the copy
// of its report in the log tree, and the slot's block file.
#include <array>
#include <fstream>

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

uint16_t ComputeResultsChecksum(std::string_view path) {
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    if (!file) return 1;
    uint16_t crc = 0;
    CCrc16::Init(crc);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.starts_with("//")) continue;
        CCrc16::Update(crc, line);
    }
    if (file.bad()) {
        qp::SleepMs(100);
        return 1;
    }
    return crc;
}

bool CSlotTestJob::WriteResultsList(bool pass) {
    CSsdDevice* device = Device();
    if (device == nullptr) return true;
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
                path))
            return false;
    }
    return device->CheckRunFileWrite(qp::IniWriteString("Results List", key, value, path), path) &&
           device->CheckRunFileWrite(
               qp::IniWriteString("Base Info", "Checksum", qp::Format("%04x", ComputeResultsChecksum(path)), path),
               path);
}

bool CSlotTestJob::AppendSummaryCsv(CSsdDevice& device, bool pass) {
    const std::string folder = WorkDirPrefix.Get() + "MPTestSummary";
    CreateDirectoryPath(folder);
    const std::string path = folder + "\\Summary.csv";
    if (!qp::FileExists(path) && !ReplaceRunFile(path, "Date,Cap,SN,TestResult\n")) {
        device.CheckRunFileWrite(false, path);
        qp::ShowOperatorMessage("Create file fail (Summary.csv)");
        return false;
    }
    const std::string result = pass ? std::string("Pass") : LookupErrorCodeNumber(device.m_ErrorCode);
    const std::string row = qp::Format("%s,%s,%s,%s\n", DateText(device::ReportTimeNow()).c_str(),
                                       qp::Format("%u", device.SelectCapacity()).c_str(),
                                       device.m_SerialNumber.c_str(), result.c_str());
    return device.CheckRunFileWrite(AppendRunFile(path, row), path);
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
