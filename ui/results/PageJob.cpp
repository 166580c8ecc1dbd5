// The result pages' jobs: start steps, the job's thread and device, and the
// steps every job begins and ends with.
#include "ui/results/PageJob.h"

#include <condition_variable>
#include <utility>

#include "device/OperatorServices.h"
#include "device/PcIdentity.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace results {

JobPaths MakeJobPaths(std::string_view kind, int port)
{
    std::string computer = qp::ComputerName();
    if (computer.size() > 15)
        computer.resize(15);
    const std::string workingNo =
        qp::Trim(qp::IniReadString("General Info", "WorkingNo", "", 250, ParamIniPath.Get()));
    JobPaths paths;
    paths.workFolder = qp::Format(".\\%s_%s\\%s", workingNo.c_str(), computer.c_str(), std::string(kind).c_str());
    paths.reportPath =
        qp::Format("%s\\D_Reports\\%s_%d_Report.txt", paths.workFolder.c_str(), ReportPcName().c_str(), port);
    return paths;
}

std::string FailLine(const CSsdDevice& device, const std::string& code, const std::string& message)
{
    return qp::Format("Fail, %s, %s", device.GetErrorCodeNumber(code).c_str(), message.c_str());
}

// ---- PageJob

PageJob::PageJob(CSsdDevice& device, JobPaths paths, int port, int deviceIndex, SlotView* view, GuiExecutor gui)
    : m_Device(device), m_Paths(std::move(paths)), m_Port(port), m_DeviceIndex(deviceIndex), m_View(view),
      m_Gui(std::move(gui))
{
}

void PageJob::Progress(int position)
{
    if (m_View)
        m_View->SetProgressPosition(position);
}

void PageJob::Status(const std::string& text)
{
    if (m_View)
        m_View->SetStatusText(text);
}

void PageJob::OnGui(std::function<void()> work)
{
    if (m_Gui)
        m_Gui(std::move(work));
    else
        work();
}

bool PageJob::Failed()
{
    Status(FailLine(m_Device, m_Device.m_ErrorCode, m_Device.m_ErrorMessage));
    return false;
}

bool PageJob::Failed(std::string code, std::string message)
{
    m_Device.m_ErrorCode = std::move(code);
    m_Device.m_ErrorMessage = std::move(message);
    return Failed();
}

// Code and message are set before WriteErrorReport is called, so what it finds in the device is
// this failure and not an earlier one.
bool PageJob::FailedReported(std::string code, std::string message)
{
    m_Device.m_ErrorCode = std::move(code);
    m_Device.m_ErrorMessage = std::move(message);
    m_Device.WriteErrorReport();
    return Failed();
}

// Stops at the first failing step and leaves the bar where it was. The IC check gets its code
// here, while a ChkRC failure shows the code and message the device then holds.
bool PageJob::Begin(int detectMode)
{
    m_Device.SetTestStation(0);
    m_Device.AddReportLine("START", 0);
    Progress(5);
    if (!m_Device.CheckICVersion())
        return Failed("I_V01", "IC ver Error");
    Progress(10);
    if (!m_Device.ChkRC(detectMode, false, true, "", nullptr))
        return Failed();
    Progress(20);
    return true;
}

bool PageJob::LoadBurnerCode()
{
    if (!m_Device.ChkRC(0, false, true, "", nullptr))
        return Failed();
    if (!m_Device.IspProgramPram(false, ""))
        return Failed();
    Progress(40);
    return true;
}

bool PageJob::Pass(const std::string& passText)
{
    Progress(100);
    // Added before the check below, so that the check covers this last line as well.
    m_Device.AddReportLine("END", 0);
    // A drive whose report is not on the disk does not pass.
    if (m_Device.WriteFailedInRun())
        return Failed();
    Status(passText);
    return true;
}

// ---- PageJobRunner

struct PageJobRunner::State {
    // Guards the members below except running, which is atomic so that Running never waits for the
    // lock.
    mutable std::mutex lock;
    GuiExecutor gui;
    std::function<void(std::function<void()>)> registrar;
    bool registered = false;
    SlotView* view = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};

    void Join()
    {
        // The thread is taken out under the lock and waited for outside it, so the lock stays free
        // for other calls during a long job. Of two callers one gets the thread and the other
        // returns at once. Join must not be called on the job's own thread, as a thread cannot
        // join itself.
        std::thread finished;
        {
            std::lock_guard hold(lock);
            finished = std::move(thread);
        }
        if (finished.joinable())
            finished.join();
    }
};

PageJobRunner::PageJobRunner() : m_State(std::make_shared<State>()) {}

PageJobRunner::~PageJobRunner()
{
    Join();
}

void PageJobRunner::SetGuiExecutor(GuiExecutor gui)
{
    std::lock_guard hold(m_State->lock);
    m_State->gui = std::move(gui);
}

void PageJobRunner::SetShutdownRegistrar(std::function<void(std::function<void()>)> registrar)
{
    std::lock_guard hold(m_State->lock);
    m_State->registrar = std::move(registrar);
    // A new registrar has not been given the join yet, so the next start registers it again.
    m_State->registered = false;
}

void PageJobRunner::SetSlotView(SlotView* view)
{
    std::lock_guard hold(m_State->lock);
    m_State->view = view;
}

SlotView* PageJobRunner::View() const
{
    std::lock_guard hold(m_State->lock);
    return m_State->view;
}

bool PageJobRunner::Running() const
{
    return m_State->running.load();
}

void PageJobRunner::Join()
{
    m_State->Join();
}

bool PageJobRunner::Start(const Request& request, Body body, std::function<void()> finished)
{
    // This test and the later setting of running are separate steps, and m_LastPaths has no lock,
    // so starts must come from one thread.
    if (m_State->running.load())
        return false;
    // The thread of the last job has ended (running is cleared last).
    m_State->Join();
    m_LastPaths = MakeJobPaths(request.kind, request.port);
    // The device's report writers create no folders.
    if (!device::SetupReportFolders(m_LastPaths.workFolder, m_LastPaths.workFolder + "\\Error_Init.log"))
        return false;

    std::function<void(std::function<void()>)> registrar;
    GuiExecutor gui;
    SlotView* view = nullptr;
    {
        // The registrar is only copied here and called after the lock is released, since a step
        // that joins at once would need the same lock.
        std::lock_guard hold(m_State->lock);
        if (!m_State->registered && m_State->registrar) {
            registrar = m_State->registrar;
            m_State->registered = true;
        }
        gui = m_State->gui;
        view = m_State->view;
    }
    if (registrar) {
        // The step outlives no page: a page already gone has joined its job.
        std::weak_ptr<State> weak = m_State;
        // A shared pointer here would keep the state alive for as long as the registered step
        // exists.
        registrar([weak] {
            if (auto state = weak.lock())
                state->Join();
        });
    }

    // Set before the thread exists: set afterwards, it could overwrite the false of a job that
    // ended quickly and block every later start.
    m_State->running = true;
    std::lock_guard hold(m_State->lock);
    // Assigning to a std::thread that is still joinable ends the program, which is why the old one
    // was joined above. gui and view are copies, so a setter called from now on affects only the
    // next job.
    m_State->thread = std::thread([state = m_State, request, paths = m_LastPaths, body = std::move(body),
                                   finished = std::move(finished), gui, view] {
        {
            // The device lives in an inner block so that it is destroyed before running is cleared
            // and before finished is called.
            CSsdDevice device(request.deviceIndex, request.runMode, request.port, paths.workFolder, view);
            PageJob job(device, paths, request.port, request.deviceIndex, view, gui);
            body(job);
        }
        // The pause still counts as running, so a start during it is refused.
        qp::SleepMs(100);
        // Cleared before the page hears of the end, so that a start the
        // page allows again is not refused.
        state->running = false;
        if (finished) {
            if (gui)
                gui(finished);
            else
                finished();
        }
    });
    return true;
}

}  // namespace results
