// The slot's status: painting the board, the shared slot tables, the fail
// label, the run-log totals, and the frame every station procedure follows.
#include <array>

#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/StationChecks.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

// Red goes in the low byte, the order the board's colours use: Rgb(255, 165, 0) gives 0x0000A5FF.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kRed = Rgb(255, 0, 0);

// How each kind of SetSlotStatus paints the slot and fills the tables.
enum class Shown { Unchanged, Text, TextWithTag, Cleared };
// Picks the board's state text: the looked-up status text itself, or the fixed word "Error" or
// "Pass".
enum class StateText { FromText, Error, Pass };
// Picks the slot's entry in SlotResultCodeTable: "FFFF" for Reset, otherwise the error text or the
// pass text put through FormatResultCode.
enum class ResultCode { Reset, ErrorNumber, PassText };
inline constexpr bool kEndsRun = true;  // SlotRunFlags entry := 4

// One row holds everything SetSlotStatus does for a kind. slotStatus is the value stored in the
// tables and can differ from kind; when keepsCodeAndMessage is false, the board's error code and
// message are emptied.
struct StatusKindRow {
    int32_t kind;
    uint32_t textColor;
    uint32_t backgroundColor;
    Shown shown;
    int32_t slotStatus;
    bool endsRun;
    StateText state;
    bool keepsCodeAndMessage;
    ResultCode result;
};

// Kinds 7 and 9 differ from kind 1 only in background colour: they too store status 1, so code
// reading the slot tables sees an ordinary pass. Rows are found by their kind, not by position, so
// gaps in the numbering do no harm.
constexpr std::array<StatusKindRow, 7> kStatusKinds{{
    {-1, Rgb(255, 0, 0), Rgb(0, 0, 0), Shown::Unchanged, -1, !kEndsRun, StateText::FromText, false, ResultCode::Reset},
    {0, kBlack, kRed, Shown::TextWithTag, 0, kEndsRun, StateText::Error, true, ResultCode::ErrorNumber},
    {1, kBlack, Rgb(0, 255, 0), Shown::Text, 1, kEndsRun, StateText::Pass, false, ResultCode::PassText},
    {2, kBlack, Rgb(255, 255, 0), Shown::Text, 2, !kEndsRun, StateText::FromText, false, ResultCode::Reset},
    {4, kBlack, Rgb(255, 255, 255), Shown::Cleared, 4, !kEndsRun, StateText::FromText, false, ResultCode::Reset},
    {7, kBlack, Rgb(255, 165, 0), Shown::Text, 1, kEndsRun, StateText::Pass, false, ResultCode::PassText},
    {9, kBlack, Rgb(148, 40, 255), Shown::Text, 1, kEndsRun, StateText::Pass, false, ResultCode::PassText},
}};

const StatusKindRow* FindKind(int32_t kind) {
    for (const auto& row : kStatusKinds) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

// "[F12]" of a message, or "" when it holds no "[F" with a "]" after it.
std::string ErrorTag(const std::string& message) {
    // Only the first "[F" is tried. In "Write [F12] bad" it is at 6 and the "]" at 10, so five
    // characters are taken, both brackets included.
    const std::size_t open = message.find("[F");
    if (open == std::string::npos) return {};
    const std::size_t close = message.find(']', open + 2);
    if (close == std::string::npos) return {};
    return message.substr(open, close - open + 1);
}

std::string LogTimeText(const qp::CalendarTime& t) {
    return qp::Format("%02d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
}

void AddToKey(const char* section, const std::string& key, int32_t amount, const std::string& file) {
    // A key that is not there yet counts as 0, so the first call creates it with the amount
    // itself.
    const int32_t value = qp::IniReadInt(section, key, 0, file);
    qp::IniWriteString(section, key, qp::Format("%d", value + amount), file);
}

}  // namespace

void CSlotTestJob::SetResultText(const std::string& text) {
    if (m_Context.resultText != nullptr) m_Context.resultText->Set(text);
}

void CSlotTestJob::SetProgress(int32_t position) {
    if (Board() != nullptr) Board()->SetProgressPosition(position);
}

// Turns a kind into the board's look, the slot tables, the job's last status and the run flag. The
// board may be absent; the tables and the flag are still written then.
void CSlotTestJob::SetSlotStatus(int32_t kind, std::string text, std::string message,
                                 std::string passText) {
    SlotBoard* board = Board();
    // Done for every call, so the smaller size that ShowFailLabel set does not carry over to the
    // next status.
    if (board != nullptr) board->SetStatusFontSize(20, 10);
    // From here on text is the looked-up form, and that is what the board and the error result
    // code get.
    text = LookupErrorCodeNumber(text);
    const std::string tag = message.empty() ? std::string() : ErrorTag(message);

    const StatusKindRow* row = FindKind(kind);
    if (row == nullptr) return;  // an unknown kind only sets the size

    // Slots count from 1 and the tables from 0, so the slot must be at least 1; 0 would wrap to a
    // huge index.
    const std::size_t index = static_cast<std::size_t>(m_Context.slot - 1);
    if (board != nullptr) {
        board->SetStatusColors(row->textColor, row->backgroundColor);
        switch (row->shown) {
            case Shown::Unchanged: break;
            case Shown::Text: board->SetStatusText(text); break;
            // Text "0123" with the message "Write [F12] bad" shows as "0123*[F12]"; without a tag
            // the text stands alone.
            case Shown::TextWithTag: board->SetStatusText(tag.empty() ? text : text + "*" + tag); break;
            case Shown::Cleared:
                // Only the shown text is blanked; the state text below still receives the status
                // text.
                board->SetStatusText("");
                board->SetProgressPosition(0);
                break;
        }
        const std::string state = row->state == StateText::Error  ? std::string("Error")
                                  : row->state == StateText::Pass ? std::string("Pass")
                                                                  : text;
        if (row->keepsCodeAndMessage) {
            board->SetStatusTexts(text, message, state);
        } else {
            board->SetStatusTexts("", "", state);
        }
    }
    SlotStatusTable.Set(index, row->slotStatus);
    m_LastSlotStatus = row->slotStatus;
    // Kinds 0, 1, 7 and 9 mark the run as ended here; -1, 2 and 4 leave the flag as it was.
    if (row->endsRun && m_Context.runFlags != nullptr) m_Context.runFlags->Set(index, 4);
    switch (row->result) {
        case ResultCode::Reset: SlotResultCodeTable.Set(index, "FFFF"); break;
        case ResultCode::ErrorNumber: SlotResultCodeTable.Set(index, FormatResultCode(text, false)); break;
        case ResultCode::PassText: SlotResultCodeTable.Set(index, FormatResultCode(passText, true)); break;
    }
}

void CSlotTestJob::ShowFailLabel(const std::string& label) {
    // This adds to whatever text the board holds, so it must come after SetSlotStatus; a later
    // status with its own text replaces the label.
    if (Board() != nullptr) Board()->AppendFailLabel(label, kBlack, kRed, 18, 9);
}

void CSlotTestJob::ReportStepResult(bool makeLabel, int32_t kind, std::string text,
                                    std::string message, std::string extra) {
    // Painted before the device is looked at, so the status appears even when the job has no
    // device. text and message are moved from and must not be used below.
    SetSlotStatus(kind, std::move(text), std::move(message), "");
    CSsdDevice* device = Device();
    if (m_VolumeLocked) {
        // A failed drive keeps its volume: the handle is closed, not dismounted.
        if (device != nullptr) device->m_VolumeHandle.reset();
        // With the flag cleared, a later DismountHeldVolume does nothing.
        m_VolumeLocked = false;
    }
    if (device == nullptr) return;
    if (makeLabel) {
        const std::string& serial = device->m_SerialNumber;
        const std::string head = serial.substr(0, 10);
        // The serial is split after ten characters: "ABCDEFGHIJ1234" gives "ABCDEFGHIJ*1234". The
        // size test is needed because substr(10) throws on a shorter serial.
        const std::string tail = serial.size() > 10 ? serial.substr(10) : std::string();
        // The flag tells whether a label text has been started: the first report begins it, and
        // later ones are appended after a "*".
        if (device->m_FailLabelFlag == 0) {
            device->m_FailLabelText = head + "*" + tail;
            device->m_FailLabelFlag = 1;
        } else {
            device->m_FailLabelText += "*" + head + "*" + tail;
            if (!extra.empty()) device->m_FailLabelText += "*" + extra;
        }
    }
    // The report is copied only when the setting is 1 and the station is RDT or MP; a missing
    // setting reads as 0 and means no copy.
    if (qp::IniReadInt("OP Setting", "ShowLogFolder", 0, kToolSettingPath) == 1 &&
        (m_Station == static_cast<int32_t>(Station::RDT) || m_Station == static_cast<int32_t>(Station::MP))) {
        CopyReportToLogFolder(device->ReportPath(), m_Station, true);
    }
}

// Counts one finished drive in the log of the current mode and in the folder's shared summary. The
// counters live in the files, so they carry on from one job to the next.
void CSlotTestJob::UpdateTotals(bool pass) {
    const std::string& folder = m_Context.reportFolder;
    switch (m_Context.mode) {
        case 1:
            m_TotalLogPath = folder + "\\Total_Init.log";
            m_ErrorLogPath = folder + "\\Error_Init.log";
            break;
        case 4:
            m_TotalLogPath = qp::Format("%s\\Total_%s.log", folder.c_str(), "QC");
            m_ErrorLogPath = qp::Format("%s\\Error_%s.log", folder.c_str(), "QC");
            break;
        default:
            m_TotalLogPath = folder + "\\Total_Debug.log";
            m_ErrorLogPath = folder + "\\Error_Debug.log";
            break;
    }
    // All three are read whatever the result, because ShowCounts at the end needs the unchanged
    // one as well.
    int32_t total = qp::IniReadInt("Total Results", "Total", 0, m_TotalLogPath);
    int32_t good = qp::IniReadInt("Total Results", "Good", 0, m_TotalLogPath);
    int32_t bad = qp::IniReadInt("Total Results", "Bad", 0, m_TotalLogPath);
    const CSsdDevice* device = Device();
    // The serial-number counter text: the number the serial-number rule
    // last worked with (the stored SerialNum), not the drive's own text.
    const std::string serial = device != nullptr ? device->m_SerialNumberWork : std::string();
    ++total;
    qp::IniWriteString("Total Results", "Total", qp::Format("%d", total), m_TotalLogPath);
    if (pass) {
        ++good;
        qp::IniWriteString("Total Results", "Good", qp::Format("%d", good), m_TotalLogPath);
        qp::IniWriteString("Time", "End Time", LogTimeText(device::ReportTimeNow()), m_TotalLogPath);
        qp::IniWriteString("Serial Number", "Last Serial Number", serial, m_TotalLogPath);
    } else {
        ++bad;
        qp::IniWriteString("Total Results", "Bad", qp::Format("%d", bad), m_TotalLogPath);
        // Time, slot and serial together keep failures apart: writing a key that already exists
        // would replace its entry. Slot 3 appears as "SlotNo:03".
        const std::string key = qp::Format("[%s]   SlotNo:%02d   SN:%s",
                                           LogTimeText(device::ReportTimeNow()).c_str(),
                                           m_Context.slot, serial.c_str());
        const std::string code = device != nullptr ? device->m_ErrorCode : m_ErrorCode;
        qp::IniWriteString("Error List", key, "--" + code, m_ErrorLogPath);
    }
    const std::string summaryPath = folder + "\\_Summary.log";
    const std::string endTime = LogTimeText(device::ReportTimeNow());
    qp::IniWriteString("Time", "End Time", endTime, m_TotalLogPath);
    qp::IniWriteString("Time", "End Time", endTime, summaryPath);
    if (pass) {
        AddToKey("Results", "Pass", 1, summaryPath);
    } else {
        AddToKey("Results", "TotalErrorCount", 1, summaryPath);
        // Failures are tallied by looked-up error number, so repeated failures with the same code
        // raise one counter.
        AddToKey("ErrorList", LookupErrorCodeNumber(m_ErrorCode), 1, summaryPath);
    }
    // Passes on the values after this drive was added, taken from the mode's log rather than the
    // summary.
    if (m_Context.counts != nullptr) m_Context.counts->ShowCounts(total, good, bad);
}

bool CSlotTestJob::EndWithoutProcedure(const std::string& message) {
    // Marks that no station procedure ran. The slot still gets a full error status of kind 0,
    // which also ends its run; the false is for the caller to return as its own result.
    m_NotRun = true;
    SetSlotStatus(0, "H_F8", message, "");
    return false;
}

// ---- the procedure frame

void CSlotTestJob::FrameOpen() {
    // ElapsedSeconds measures from here, so this must run before any timing is taken.
    m_StartClock = qp::TickMs();
    if (Device() != nullptr) Device()->AddReportLine("START", 0);
    SetProgress(5);
}

// An empty result means the procedure goes on. A value is always false here and means the outcome
// has already been shown, so the caller must stop and return it. The job must have a device.
std::optional<bool> CSlotTestJob::FrameTesterDriveCheck(bool throughReport, bool makeLabel) {
    CSsdDevice& device = *Device();
    // In USB bridge mode the short circuit skips CheckIOState altogether.
    if (UsbBridgeMode != 0 || device.CheckIOState(1)) return std::nullopt;
    // Some codes left by the failed check mean an empty slot rather than a bad drive; they are
    // shown as kind 4, not as an error.
    if (stations::IsEmptySlotCode(device.m_ErrorCode))
        return FrameEmptySlot(device.m_ErrorCode, throughReport, makeLabel);
    return FrameFail(throughReport, makeLabel);
}

// Kind 4 clears the slot's text and progress and does not set the run flag, unlike FrameFail. The
// code is still kept in the job and shown as the result text.
bool CSlotTestJob::FrameEmptySlot(const std::string& code, bool throughReport, bool makeLabel) {
    m_ErrorCode = code;
    SetResultText(code);
    if (throughReport) {
        ReportStepResult(makeLabel, 4, code, "", "");
    } else {
        SetSlotStatus(4, code, "", "");
    }
    return false;
}

bool CSlotTestJob::FrameCheckFail(const std::string& code, const std::string& message,
                                  bool throughReport, bool makeLabel) {
    if (CSsdDevice* device = Device()) {
        // FrameFail reads the code and message back from the device, so they must be stored there
        // first; they are also set before the error report is written.
        device->m_ErrorCode = code;
        device->m_ErrorMessage = message;
        device->WriteErrorReport();
    }
    return FrameFail(throughReport, makeLabel);
}

bool CSlotTestJob::FrameIcVersionFail(bool throughReport, bool makeLabel) {
    return FrameCheckFail("I_V01", "IC ver error!!", throughReport, makeLabel);
}

bool CSlotTestJob::FrameFail(bool throughReport, bool makeLabel, const std::string& extra) {
    const CSsdDevice* device = Device();
    const std::string message = device != nullptr ? device->m_ErrorMessage : std::string();
    // The device's code becomes the job's code before it is shown, so the result text, the slot
    // status and the later totals agree. Without a device the job keeps the code it had.
    if (device != nullptr) m_ErrorCode = device->m_ErrorCode;
    SetResultText(m_ErrorCode);
    // Only the report path also closes a held volume and can build the fail label.
    if (throughReport) {
        ReportStepResult(makeLabel, 0, m_ErrorCode, message, extra);
    } else {
        SetSlotStatus(0, m_ErrorCode, message, "");
    }
    return false;
}

bool CSlotTestJob::FrameLockVolume() {
    CSsdDevice* device = Device();
    if (device == nullptr) return false;
    // The flag records that this job holds the volume; DismountHeldVolume releases it on a pass,
    // ReportStepResult on a reported failure.
    m_VolumeLocked = device->LockVolume();
    device->AddReportLine(m_VolumeLocked ? "Drive Letter are Locked." : "Drive Letter are Not Locked.", 1);
    return m_VolumeLocked;
}

double CSlotTestJob::ElapsedSeconds() const {
    // Ticks are milliseconds: a difference of 2500 gives 2.5.
    return static_cast<double>(qp::TickMs() - m_StartClock) / 1000.0;
}

void CSlotTestJob::DismountHeldVolume() {
    CSsdDevice* device = Device();
    if (!m_VolumeLocked || device == nullptr) return;
    if (device->DismountVolume()) {
        // Cleared only on success. After a failed dismount the flag stays set, so a
        // ReportStepResult that follows still closes the handle.
        m_VolumeLocked = false;
    } else {
        device->AddReportLine("UN Lock Drive Fail", 1);
    }
}

bool CSlotTestJob::FramePassTail(const std::string& timingText, int32_t kind, std::string text,
                                 std::string passText) {
    CSsdDevice* device = Device();
    if (device != nullptr) device->AddReportLine(timingText, 0);
    SetProgress(100);
    // Comes before "END" so that a failed dismount is noted inside the report, not after its last
    // line.
    DismountHeldVolume();
    if (device != nullptr) device->AddReportLine("END", 0);
    // A drive whose report, log or records are not all on the disk does not
    // pass: "END" left the write failure as the device's code and message.
    // The pass is shown only after that check, so no reader of the board or
    // the slot tables ever sees this drive passed.
    if (device != nullptr && device->WriteFailedInRun()) return FrameFail(true, false);
    // The status text goes to the board, while passText goes only into the result code table.
    SetSlotStatus(kind, std::move(text), "", std::move(passText));
    // Leaves the full bar standing for a moment before it drops back to 0.
    qp::SleepMs(100);
    SetProgress(0);
    SetResultText("0_00");
    return true;
}
