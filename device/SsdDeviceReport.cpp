// The per-drive report, the temporary report, the current logs and the
// shared failure and pass records of a run.
#include <cstring>
#include <mutex>

#include "device/OperatorServices.h"
#include "device/ReportFormat.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kErrorSemTimeout = 121;  // a timed-out command: no registers worth reading

// A serial number comes from the drive (or a scanner): it may hold anything.
// Where it names a file or a settings key it is made harmless; an empty one
// stays empty, as the record formats expect.
std::string SafeSerial(const std::string& serial) {
    if (serial.empty()) return serial;
    std::string safe = qp::SafeFileComponent(serial);
    for (char& c : safe) {
        if (c == '=') c = '_';  // would end the key of a settings line
    }
    return safe;
}

// A value must stay on its one settings line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

// Writes one record into a run file that every slot shares. The settings
// layer serialises each write per file; the lock here also covers the look
// for an existing key, so that a second record under the same time-stamped
// key (two failures of a slot within one second) is kept beside the first
// under "key (2)", "key (3)", ... instead of replacing it.
void WriteSharedRecord(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& value) {
    static std::mutex sharedFilesMutex;
    std::lock_guard lock(sharedFilesMutex);
    std::string freeKey = key;
    constexpr const char* kAbsent = "\x01" "absent" "\x01";
    for (int n = 2; n < 1000; ++n) {
        if (qp::IniReadString(section, freeKey, kAbsent, 4096, file) == kAbsent) break;
        freeKey = qp::Format("%s (%d)", key.c_str(), n);
    }
    qp::IniWriteString(section, freeKey, value, file);
}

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

std::string CSsdDevice::ReportPath() const {
    return qp::Format("%s%s_%d_Report.txt", m_ReportDir.c_str(), m_PcName.c_str(), m_SlotNo);
}

std::string CSsdDevice::FailLogPath() const {
    return qp::Format("%s\\Fail_Log\\%s(fail)_%d.txt", m_ReportFolder.c_str(),
                      SafeSerial(m_SerialNumber).c_str(), m_SlotNo);
}

void CSsdDevice::WriteReportStart(const std::string& path) {
    m_TextWriter.WriteTextFile(path, report::Header(device::ReportTimeNow(), m_SlotNo, ReadHeaderValues()));
}

void CSsdDevice::AppendStepLine(const std::string& path, const std::string& text, uint8_t indent) {
    m_TextWriter.AppendTextToFile(path, report::StepLine(text, indent != 0));
    m_LastReportPath = path;
}

void CSsdDevice::AddReportLine(std::string text, uint8_t indent) {
    // A device without a run folder (the interface constructor) keeps no
    // report: its default paths would scatter files into the working folder.
    if (m_ReportFolder.empty()) return;
    const std::string path = ReportPath();
    if (text == "START") {
        m_SerialNumber.clear();
        WriteReportStart(path);
        return;
    }
    if (text == "END") {
        const qp::CalendarTime now = device::ReportTimeNow();
        m_TextWriter.AppendTextToFile(path, report::EndLine(now));
        if (!m_SerialNumber.empty()) {
            WriteSharedRecord(m_RecordSnFile, qp::Format("Port-%d PASS", m_SlotNo), report::RecordKey(now),
                              SafeSerial(m_SerialNumber));
        }
        return;
    }
    AppendStepLine(path, text, indent);
}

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
    m_pCommand->GetLastCdb(m_LastCdb, m_LastError);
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
    if (m_ErrorCode == "I_I24") {
        std::memset(m_TesterPage, 0, sizeof m_TesterPage);
        if (m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize)) {
            m_TesterFwVersion = qp::Trim(m_TesterFwVersion);
            block += report::TesterDebugLines(m_TesterPage, m_TesterFwVersion);
        }
    }
    m_TextWriter.AppendTextToFile(path, block);

    WriteSharedRecord(m_ErrorLogFile, "Error List", report::ErrorLogKey(now, m_SlotNo, SafeSerial(m_SerialNumber)),
                      OneLine(report::ErrorLogValue(codeNumber, m_ErrorMessage)));
    qp::CopyFileReplace(path, FailLogPath());
    WriteSharedRecord(m_RecordSnFile, qp::Format("Port-%d Error", m_SlotNo), report::RecordKey(now),
                      SafeSerial(m_SerialNumber));
}

void CSsdDevice::AppendCurrentLog(std::string text, int32_t kind) {
    const char* suffix = nullptr;
    switch (kind) {
        case 0: suffix = "_IdleCurrent.txt"; break;
        case 1: suffix = "_WRCurrent.txt"; break;
        case 3: suffix = "_BurnIn.txt"; break;
        default: return;
    }
    const std::string path = qp::Format("%s%d%s", m_CurrentLogDir.c_str(), m_SlotNo, suffix);
    if (qp::FileExists(path)) {
        m_TextWriter.AppendTextToFile(path, text);
    } else {
        m_TextWriter.WriteTextFile(path, text);
    }
}

void CSsdDevice::WriteReportSettings() {
    if (m_ReportFolder.empty()) return;
    const report::SettingsSections sections =
        report::Settings(kToolSettingPath, ParamIniPath.Get(), ParamFdbIniPath.Get());
    const std::string path = ReportPath();
    for (const std::string* piece : {&sections.mpToolSetting, &sections.param, &sections.paramFdb, &sections.closing}) {
        m_TextWriter.AppendTextToFile(path, *piece);
    }
}

std::string CSsdDevice::WriteSmartReport(const uint8_t* smartBlock512) {
    const report::SmartReport smart = report::Smart(smartBlock512);
    if (!m_ReportFolder.empty()) m_TextWriter.AppendTextToFile(ReportPath(), smart.lines);
    return smart.summary;
}

void CSsdDevice::WriteInfoBlockReport(const uint8_t* infoBlock512) {
    uint8_t copy[kInfoBlockSize];
    std::memcpy(copy, infoBlock512, sizeof copy);
    if (!m_ReportFolder.empty()) m_TextWriter.AppendTextToFile(ReportPath(), report::InfoBlock(copy));
}

void CSsdDevice::MergeBadBlockListFile(std::string sourcePath, std::string targetPath) {
    MergeBadBlockListText(sourcePath, targetPath, m_TextWriter);
}
