// The per-drive report, the temporary report, the current logs and the
// shared failure and pass records of a run.
#include <algorithm>
#include <cstring>

#include "device/OperatorServices.h"
#include "device/ReportFormat.h"
#include "device/RunRecord.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kErrorSemTimeout = 121;  // a timed-out command: no registers worth reading

// The code and message of a run that would pass but lost a report, log or
// record write: the file-write failure of the error-code table.
constexpr const char* kWriteFailedCode = "A_x08";

// The two flash types come from the file ParamFdbIniPath names, the other three values from the
// tool's own settings file. A missing key gives empty text, so the report header can be built
// without them. TestStation is read with a limit of 10 where the others get 255.
report::HeaderValues ReadHeaderValues() {
    const std::string fdb = ParamFdbIniPath.Get();
    report::HeaderValues values;
    values.buildVersion = qp::Trim(qp::IniReadString("General Info", "BuildVersion", "", 255, kToolSettingPath));
    values.mpBinType = qp::Trim(qp::IniReadString("Flash Info", "Flh_MPBinType", "", 255, fdb));
    values.rdtBinType = qp::Trim(qp::IniReadString("Flash Info", "Flh_RDTBinType", "", 255, fdb));
    values.testStation = qp::Trim(qp::IniReadString("General Info", "TestStation", "", 10, kToolSettingPath));
    values.iniFile = qp::Trim(qp::IniReadString("General Info", "IniFilePath", "", 255, kToolSettingPath));
    return values;
}

}  // namespace

// m_ReportDir is joined to the PC name without a separator, so it must end in one itself.
// FailLogPath differs: it starts from m_ReportFolder and adds its own backslashes.
std::string CSsdDevice::ReportPath() const {
    return qp::Format("%s%s_%d_Report.txt", m_ReportDir.c_str(), m_PcName.c_str(), m_SlotNo);
}

std::string CSsdDevice::FailLogPath() const {
    // The serial number comes from the drive: in a file name it is made safe
    // (no separator, "..", ':' or control character); an empty one stays empty.
    const std::string serial = m_SerialNumber.empty() ? "" : qp::SafeFileComponent(m_SerialNumber);
    return qp::Format("%s\\Fail_Log\\%s(fail)_%d.txt", m_ReportFolder.c_str(), serial.c_str(), m_SlotNo);
}

// Keeps the path and system error text of the first failed write of a run; later failures leave
// them alone. The error text is fetched here, so call this directly after the write, before other
// file work replaces it. An empty m_WriteFailurePath stands for "no failure", so the path passed
// in must not be empty. The result comes back unchanged, which lets callers chain on it.
bool CSsdDevice::CheckWrite(bool written, const std::string& path) {
    if (!written && m_WriteFailurePath.empty()) {
        m_WriteFailurePath = path;
        m_WriteFailureText = qp::LastFileError();
    }
    return written;
}

bool CSsdDevice::WriteFailedInRun() const { return !m_WriteFailurePath.empty(); }

void CSsdDevice::WriteReportStart(const std::string& path) {
    CheckWrite(m_TextWriter.WriteTextFile(path, report::Header(device::ReportTimeNow(), m_SlotNo, ReadHeaderValues())) == 0,
               path);
}

// The text is appended without a flush, and the path is remembered once however many lines follow.
// FlushReport later takes that list to bring the files to the disk.
bool CSsdDevice::AppendReportText(const std::string& path, const std::string& text) {
    if (!CheckWrite(m_TextWriter.AppendTextUnflushed(path, text) == 0, path)) return false;
    if (std::find(m_UnflushedReports.begin(), m_UnflushedReports.end(), path) == m_UnflushedReports.end())
        m_UnflushedReports.push_back(path);
    return true;
}

bool CSsdDevice::FlushReport() {
    // Inside a serial lock section the flush is only noted, and EndSerialLockSection does it. The
    // true returned here means "nothing failed so far", not "on the disk".
    if (m_SerialLockDepth > 0) {
        m_FlushWaiting = true;
        return true;
    }
    m_FlushWaiting = false;
    bool flushed = true;
    // The flush stands left of the && so that it still runs for the remaining files after one of
    // them has failed.
    for (const std::string& path : m_UnflushedReports)
        flushed = CheckWrite(m_TextWriter.FlushTextFile(path) == 0, path) && flushed;
    // The list is emptied after a failure too. The failure itself lives on in m_WriteFailurePath,
    // where EndRun finds it.
    m_UnflushedReports.clear();
    return flushed;
}

void CSsdDevice::AppendStepLine(const std::string& path, const std::string& text, uint8_t indent) {
    AppendReportText(path, report::StepLine(text, indent != 0));
    m_LastReportPath = path;
    // A line without indent is a step's result: the step's lines go to the disk.
    if (indent == 0) FlushReport();
}

// Sections may nest: the constructor counts up, the destructor counts down, and the postponed
// writes run when the outermost one ends. As the object holds a reference, the device must outlive
// it.
CSsdDevice::SerialLockSection::SerialLockSection(CSsdDevice& device) : m_Device(device) {
    ++m_Device.m_SerialLockDepth;
}

CSsdDevice::SerialLockSection::~SerialLockSection() { m_Device.EndSerialLockSection(); }

void CSsdDevice::EndSerialLockSection() {
    // The count is lowered before the postponed work starts. With the depth at 0, the FlushReport
    // calls below write at once instead of postponing themselves again.
    if (--m_SerialLockDepth > 0) return;
    if (!m_SerialRecordWaiting.empty()) {
        // The waiting text is moved to a local and the member cleared before the write, so the
        // member no longer shows a record waiting while it is being written.
        const std::string next = std::move(m_SerialRecordWaiting);
        m_SerialRecordWaiting.clear();
        WriteLastSerialRecords(next, m_SerialRecordOrder);
    }
    // One block is written for each WriteErrorReport call made inside the section.
    // WriteFailureBlock takes the code and message from the members at this point, so they must
    // not be cleared before the section ends.
    for (; m_FailureBlocksWaiting > 0; --m_FailureBlocksWaiting) WriteFailureBlock();
    if (m_FlushWaiting) FlushReport();
}

// Closes a run in a fixed order: end line, flush, then the PASS record. The && chain stops at the
// first step that fails, so no PASS is recorded after a lost write. A run without a serial number
// gets its end line but no record.
void CSsdDevice::EndRun(const std::string& path) {
    const qp::CalendarTime now = device::ReportTimeNow();
    // The whole report is on the disk before the drive is recorded or shown passed.
    if (!WriteFailedInRun() && AppendReportText(path, report::EndLine(now)) && FlushReport() &&
        !m_SerialNumber.empty()) {
        CheckWrite(device::WriteRunRecord(m_RecordSnFile, qp::Format("Port-%d PASS", m_SlotNo),
                                          report::RecordKey(now), m_SerialNumber),
                   m_RecordSnFile);
    }
    // Asked again here because the end line, the flush or the PASS record itself may have just
    // failed.
    if (WriteFailedInRun()) EndWithWriteFailure();
}

bool CSsdDevice::CheckRunFileWrite(bool written, const std::string& path) { return CheckWrite(written, path); }

void CSsdDevice::EndWithWriteFailure() {
    if (!WriteFailedInRun() || m_WriteFailureEnded) return;
    // Set before WriteErrorReport, whose own writes may fail as well: a second call in the same
    // run then returns at the top. The "START" branch of AddReportLine clears it for the next run.
    m_WriteFailureEnded = true;
    // A drive whose report or records are not all on the disk does not pass.
    m_ErrorCode = kWriteFailedCode;
    m_ErrorMessage = qp::Format("Report or record not written: %s (%s)", m_WriteFailurePath.c_str(),
                                m_WriteFailureText.c_str());
    ShowSlotText(m_ErrorMessage);
    WriteErrorReport();
}

void CSsdDevice::AddReportLine(std::string text, uint8_t indent) {
    // A device without a run folder (the interface constructor) keeps no
    // report: its default paths would scatter files into the working folder.
    if (m_ReportFolder.empty()) return;
    const std::string path = ReportPath();
    // "START" and "END" are commands and do not appear as lines. The serial number and the
    // write-failure state of the previous run are cleared before the header is written, so a
    // failing header write counts for the new run.
    if (text == "START") {
        m_SerialNumber.clear();
        m_WriteFailurePath.clear();
        m_WriteFailureText.clear();
        m_WriteFailureEnded = false;
        WriteReportStart(path);
        return;
    }
    if (text == "END") {
        EndRun(path);
        return;
    }
    AppendStepLine(path, text, indent);
}

// A file name given by the caller wins and works even without a run folder. "START" writes a fresh
// header but leaves the serial number and the failure state alone; "END" has no special meaning
// here and is added as a plain line.
void CSsdDevice::AddTempReportLine(std::string text, uint8_t indent, std::string file) {
    if (file.empty() && m_ReportFolder.empty()) return;
    const std::string path =
        !file.empty() ? file
                      : qp::Format("%s%s_%d_Report_Temp.txt", m_ReportDir.c_str(), m_PcName.c_str(), m_SlotNo);
    if (text == "START") {
        WriteReportStart(path);
        return;
    }
    AppendStepLine(path, text, indent);
}

void CSsdDevice::WriteErrorReport() {
    ++m_FailureBlocks;
    // Taken at once, even when the block is postponed: commands sent later, among them the
    // register read in WriteFailureBlock, would replace the last CDB.
    m_pCommand->GetLastCdb(m_LastCdb, m_LastError);
    if (m_SerialLockDepth > 0) {
        ++m_FailureBlocksWaiting;
        return;
    }
    WriteFailureBlock();
}

// Writes one failure to four places in order: the report, the error list, a copy of the report in
// Fail_Log, and the Port-n Error record. Without a run folder it writes nothing.
void CSsdDevice::WriteFailureBlock() {
    if (m_ReportFolder.empty()) return;
    const std::string path = ReportPath();
    const qp::CalendarTime now = device::ReportTimeNow();
    const std::string codeNumber = GetErrorCodeNumber(m_ErrorCode);

    std::string block = report::FailureHead(m_ErrorMessage, codeNumber, m_LastCdb, m_LastError);
    if (m_LastError != kErrorSemTimeout) {
        // The registers as a fresh read leaves them, whether it worked or not.
        uint8_t state = 0;
        uint32_t cylinders = 0;
        ReadCardState(state, cylinders, false);
        block += report::AtaRegisterLine(m_CardState);
    }
    block += report::ErrorEndLine(now);
    // For this code, which PowerOffOnProcess sets when the card does not come back, the tester's
    // page is added after the end line. If the page cannot be read, the block simply stays
    // shorter.
    if (m_ErrorCode == "I_I24") {
        std::memset(m_TesterPage, 0, sizeof m_TesterPage);
        if (m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize)) {
            m_TesterFwVersion = qp::Trim(m_TesterFwVersion);
            block += report::TesterDebugLines(m_TesterPage, m_TesterFwVersion);
        }
    }
    AppendReportText(path, block);
    // The flush must come before CopyFileReplace below, or the copy in Fail_Log could lack the
    // block just added.
    FlushReport();

    // The serial number keeps its own text in the records (WriteRunRecord
    // neutralises only what would break a line or end a key).
    CheckWrite(device::WriteRunRecord(m_ErrorLogFile, "Error List", report::ErrorLogKey(now, m_SlotNo, m_SerialNumber),
                                      report::ErrorLogValue(codeNumber, m_ErrorMessage)),
               m_ErrorLogFile);
    const std::string failLog = FailLogPath();
    CheckWrite(qp::CopyFileReplace(path, failLog), failLog);
    CheckWrite(device::WriteRunRecord(m_RecordSnFile, qp::Format("Port-%d Error", m_SlotNo), report::RecordKey(now),
                                      m_SerialNumber),
               m_RecordSnFile);
}

void CSsdDevice::AppendCurrentLog(std::string text, int32_t kind) {
    const char* suffix = nullptr;
    // The kind picks the file: slot 3 with kind 1 gives "3_WRCurrent.txt" behind the log
    // directory. Other kinds, 2 included, return without writing.
    switch (kind) {
        case 0: suffix = "_IdleCurrent.txt"; break;
        case 1: suffix = "_WRCurrent.txt"; break;
        case 3: suffix = "_BurnIn.txt"; break;
        default: return;
    }
    const std::string path = qp::Format("%s%d%s", m_CurrentLogDir.c_str(), m_SlotNo, suffix);
    if (qp::FileExists(path)) {
        CheckWrite(m_TextWriter.AppendTextToFile(path, text) == 0, path);
    } else {
        CheckWrite(m_TextWriter.WriteTextFile(path, text) == 0, path);
    }
}

void CSsdDevice::WriteReportSettings() {
    if (m_ReportFolder.empty()) return;
    const report::SettingsSections sections =
        report::Settings(kToolSettingPath, ParamIniPath.Get(), ParamFdbIniPath.Get());
    const std::string path = ReportPath();
    // The loop runs over pointers so that the four texts are not copied into the list. Their order
    // is the order in the report, and they stay unflushed until a later FlushReport.
    for (const std::string* piece : {&sections.mpToolSetting, &sections.param, &sections.paramFdb, &sections.closing}) {
        AppendReportText(path, *piece);
    }
}

// The summary is returned even when there is no run folder; just the report lines are left out
// then.
std::string CSsdDevice::WriteSmartReport(const uint8_t* smartBlock512) {
    const report::SmartReport smart = report::Smart(smartBlock512);
    if (!m_ReportFolder.empty()) AppendReportText(ReportPath(), smart.lines);
    return smart.summary;
}

void CSsdDevice::WriteInfoBlockReport(const uint8_t* infoBlock512) {
    uint8_t copy[kInfoBlockSize];
    // Reads kInfoBlockSize bytes, so the caller's block must be at least that long. The formatter
    // gets the copy and cannot touch the caller's buffer.
    std::memcpy(copy, infoBlock512, sizeof copy);
    if (!m_ReportFolder.empty()) {
        AppendReportText(ReportPath(), report::InfoBlock(copy));
    }
}

// A false result is booked against the target path like a lost report write, so EndRun will not
// let the run pass.
bool CSsdDevice::MergeBadBlockListFile(std::string sourcePath, std::string targetPath) {
    return CheckWrite(MergeBadBlockListText(sourcePath, targetPath, m_TextWriter), targetPath);
}
