// The slot test job: construction, the staggered start, the single run and
// the auto-run loop.
#include "flows/SlotTestJob.h"

#include <exception>
#include <new>

#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

// Slots start one after another: 1500 ms plus 200 ms per queue position.
constexpr uint32_t kStaggerBaseMs = 1500;
constexpr uint32_t kStaggerStepMs = 200;
constexpr uint32_t kAutoRunPauseMs = 200;
constexpr uint32_t kAutoRunSettleMs = 1000;
// The code of a slot whose step threw (the memory-failure code of the steps).
constexpr const char* kStepExceptionCode = "F_x50";

enum CardDetectResult : int32_t { kCardPresent = 1, kNoCard = 4, kCardTimedOut = 5 };

bool IsCardWaitMode(int32_t mode) { return mode >= 6 && mode <= 9; }

// A job given no run locks still serialises its run-file writes with the others.
RunLocks& SharedFallbackLocks() {
    static RunLocks locks;
    return locks;
}

SlotJobContext WithLocks(SlotJobContext context) {
    if (context.locks == nullptr) context.locks = &SharedFallbackLocks();
    return context;
}

}  // namespace

CSlotTestJob::CSlotTestJob(SlotJobContext context)
    : m_Context(WithLocks(std::move(context))),
      m_SlotText(qp::Format("%d", m_Context.slot)),
      m_VersionText(qp::Format("V%d.%02x%s", 2, 10, "")),
      m_DeviceIndex(m_Context.deviceIndex),
      m_DevSlpControl(qp::IniReadInt("Options", "DEVSLP_Control", 0, ParamIniPath.Get()) == 1),
      m_Station(GetTestStation()) {}

CSlotTestJob::~CSlotTestJob() = default;

void CSlotTestJob::Abort() { delete this; }

void CSlotTestJob::SetProcedureForTesting(std::function<bool(CSlotTestJob&)> procedure) {
    m_TestProcedure = std::move(procedure);
}

bool CSlotTestJob::LoopChecked() const {
    return m_Context.loopFlag != nullptr && m_Context.loopFlag->load();
}

bool CSlotTestJob::CreateDevice() {
    m_pDevice.reset();
    try {
        m_pDevice = std::make_unique<CSsdDevice>(m_DeviceIndex, m_Context.mode, m_Context.slot,
                                                 m_Context.reportFolder, m_Context.board);
    } catch (const std::exception& error) {
        m_DeviceError = qp::Format("Cannot create the device object (%s)", error.what());
        return false;
    }
    return true;
}

void CSlotTestJob::FormatStartTime() {
    const qp::CalendarTime t = device::ReportTimeNow();
    m_StartTimeText = qp::Format("%04d/%02d/%02d_%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second);
}

bool CSlotTestJob::Dispatch(int32_t onlyDoIsp) {
    const Procedure procedure = SelectProcedure(m_Context.mode, m_Station, onlyDoIsp);
    if (procedure == nullptr) return EndWithoutProcedure("Test Station error!");
    bool pass = false;
    try {
        pass = m_TestProcedure ? m_TestProcedure(*this) : (this->*procedure)();
    } catch (const std::bad_alloc&) {
        return FailForException("Cannot allocate memory for the test step !");
    } catch (const std::exception& error) {
        return FailForException(qp::Format("Test step stopped: %s", error.what()));
    } catch (...) {
        return FailForException("Test step stopped by an unknown error");
    }
    // Whichever way the procedure ended, its last report lines go to the
    // disk (a pass flushed them at "END").
    if (m_pDevice != nullptr) m_pDevice->FlushReport();
    // However a procedure ends, a run that lost a report, log or record
    // write is a failure (the pass tail already shows it so).
    if (pass && m_pDevice != nullptr && m_pDevice->WriteFailedInRun()) {
        if (m_LastSlotStatus != 0) FailPassForLostWrite();
        return false;
    }
    return pass;
}

bool CSlotTestJob::FailForException(const std::string& message) {
    // A step that threw ends this slot only: the drive fails with the
    // message, the other slots' jobs go on.
    if (m_pDevice == nullptr) return EndWithoutProcedure(message);
    try {
        return FrameCheckFail(kStepExceptionCode, message, true, false);
    } catch (...) {
        // The report itself could not take the failure: the slot still shows it.
        m_ErrorCode = kStepExceptionCode;
        SetSlotStatus(0, kStepExceptionCode, message, "");
        return false;
    }
}

bool CSlotTestJob::FailPassForLostWrite() {
    // A write that failed after "END" (a report copy, a results line) has
    // not yet ended the run as failed.
    if (m_pDevice != nullptr) m_pDevice->EndWithWriteFailure();
    return FrameFail(true, false);
}

void CSlotTestJob::Run(int /*threadParameter*/) {
    qp::SleepMs(kStaggerBaseMs + kStaggerStepMs * static_cast<uint32_t>(m_Context.startIndex));
    m_Station = GetTestStation();
    const std::string param = ParamIniPath.Get();
    const bool stopIfFail = qp::IniReadInt("RD Debug", "StopIfFail", 0, param) == 1;
    const int32_t slotNumber = qp::IniReadInt("General Info", "SlotNumber", 8, kToolSettingPath);
    try {
        if (IsCardWaitMode(m_Context.mode)) {
            RunCardWait(slotNumber);
        } else {
            m_LastSlotStatus = -1;
            const int32_t onlyDoIsp = qp::IniReadInt("Options", "OnlyDoISP", 0, param);
            if (LoopChecked()) {
                AutoRunLoop(onlyDoIsp, stopIfFail);
            } else {
                SingleRun(onlyDoIsp, stopIfFail);
            }
        }
    } catch (...) {
        // Outside a step (run files, power-off): the worker thread and the
        // other slots live on; this slot shows the failure.
        try {
            m_ErrorCode = kStepExceptionCode;
            SetSlotStatus(0, kStepExceptionCode, "Slot job stopped by an internal error", "");
        } catch (...) {
        }
    }
    m_pDevice.reset();
    delete this;
}

void CSlotTestJob::SingleRun(int32_t onlyDoIsp, bool stopIfFail) {
    if (!CreateDevice()) {
        EndWithoutProcedure(m_DeviceError);
        return;
    }
    SetSlotStatus(2, "Testing", "", "");
    if (Board() != nullptr) Board()->SetProgressRange(0, 100);
    FormatStartTime();
    bool pass = Dispatch(onlyDoIsp);
    if (m_NotRun) return;
    if (!pass) {
        if (m_pDevice->m_FailLabelFlag != 0) ShowFailLabel(m_pDevice->m_FailLabelText);
        if (stopIfFail) StopAllSlots = true;
    }
    if (m_Station != static_cast<int32_t>(Station::EraseAll)) {
        bool written = true;
        QueuedWrite line;
        const bool summaryRow = m_Station == static_cast<int32_t>(Station::MP) && m_Context.mode == 1;
        {
            std::lock_guard lock(m_Context.locks->runFiles);
            line = QueueResultsList(pass);
            if (summaryRow) written = AppendSummaryCsv(*m_pDevice, pass);
        }
        // Line and row are on the disk before the drive counts: they went
        // into their files under the lock, the flushes wait until after it
        // (slots that ended together share the list's).
        written = AwaitResultsList(line) && written;
        if (summaryRow && written) written = FlushSummaryCsv(*m_pDevice);
        // The drive's line in the run's records is part of its pass.
        if (pass && !written) {
            pass = FailPassForLostWrite();
            if (stopIfFail) StopAllSlots = true;
        }
    }
    if (!StopAllSlots && UsbBridgeMode == 0) PowerOffSlot();
}

void CSlotTestJob::AutoRunLoop(int32_t onlyDoIsp, bool stopIfFail) {
    if (!CreateDevice()) {
        EndWithoutProcedure(m_DeviceError);
        return;
    }
    const std::size_t index = static_cast<std::size_t>(m_Context.slot - 1);
    for (;;) {
        qp::SleepMs(kAutoRunPauseMs);
        m_LastSlotStatus = SlotStatusTable.Get(index);
        if (m_LastSlotStatus == -1) {
            // A disk that arrived in the reset slot. The entry stays: the
            // device is made again on every pass while the slot is reset.
            if (const int32_t replug = ReplugDeviceTable.Get(index); replug != 0) {
                m_DeviceIndex = replug;
                if (!CreateDevice()) {
                    EndWithoutProcedure(m_DeviceError);
                    return;
                }
            }
            const int32_t card = DetectCard();
            if (card == kNoCard || card == kCardTimedOut) SetSlotStatus(4, "", "", "");
            if (card == kCardPresent) {
                if (m_Context.runFlags != nullptr) m_Context.runFlags->Set(index, 2);
                qp::SleepMs(kAutoRunSettleMs);
                SetSlotStatus(2, "Testing", "", "");
                if (Board() != nullptr) Board()->SetProgressRange(0, 100);
                FormatStartTime();
                const bool pass = Dispatch(onlyDoIsp);
                if (m_NotRun) return;
                if (pass) {
                    bool written = false;
                    {
                        std::lock_guard lock(m_Context.locks->runFiles);
                        written = UpdateTotals(true);
                    }
                    // A pass the run logs do not hold is not shown as one.
                    if (!written) FailPassForLostWrite();
                } else {
                    if (stopIfFail) StopAllSlots = true;
                    // A procedure that found the slot empty tested no drive.
                    if (m_LastSlotStatus != 4) {
                        {
                            std::lock_guard lock(m_Context.locks->runFiles);
                            UpdateTotals(false);
                        }
                        if (m_pDevice->m_FailLabelFlag != 0) ShowFailLabel(m_pDevice->m_FailLabelText);
                    }
                }
                if (StopAllSlots) break;
                if (UsbBridgeMode == 0) PowerOffSlot();
                if (!CreateDevice()) {
                    EndWithoutProcedure(m_DeviceError);
                    return;
                }
            }
            if (qp::IniReadInt("General Info", "DoMPAutoRun", 0, kToolSettingPath) != 0 && !AutoRunActive) {
                break;
            }
        }
        if (!LoopChecked()) break;
    }
}
