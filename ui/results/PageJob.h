#pragma once
// The jobs of the result pages: a button starts one job on one drive; the
// job runs on a thread of its own with a station device object of its own
// (made and deleted on that thread) whose texts and progress go to the
// page's status box and bar through the page's slot view. Everything else
// the job changes on the page (lists, enables) reaches it through the GUI
// executor. One job per page at a time; the program's end waits for it
// (the join is one of the production page's shutdown steps).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "device/SlotView.h"

class CSsdDevice;

namespace results {

// Work folder and report of a job.
struct JobPaths {
    std::string workFolder;   // ".\<WorkingNo>_<computer name>\<kind>"
    std::string reportPath;   // "<work folder>\D_Reports\<PC id>_<port>_Report.txt"
};

// WorkingNo of [General Info] in ParamIniPath (at most 249 characters,
// trimmed), the computer name cut to 15 characters, the kind ("QC", "EA"...);
// the PC id as the device forms it (PC_MAC_Address.txt, else the computer
// name).
JobPaths MakeJobPaths(std::string_view kind, int port);

// "Fail, %s, %s": the error number of `code` ("0x%03X") and the message.
std::string FailLine(const CSsdDevice& device, const std::string& code, const std::string& message);

using GuiExecutor = std::function<void(std::function<void()>)>;

// What a running job has: its device, its paths and the page.
class PageJob {
public:
    PageJob(CSsdDevice& device, JobPaths paths, int port, int deviceIndex, SlotView* view, GuiExecutor gui);

    CSsdDevice& Device() { return m_Device; }
    const JobPaths& Paths() const { return m_Paths; }
    int Port() const { return m_Port; }
    int DeviceIndex() const { return m_DeviceIndex; }

    void Progress(int position);
    void Status(const std::string& text);
    // Runs `work` on the page's thread (at once without an executor).
    void OnGui(std::function<void()> work);

    // The result line of the device's current code and message into the
    // status box; false, so that a step ends with "return job.Failed();".
    bool Failed();
    // The same after setting the device's code and message.
    bool Failed(std::string code, std::string message);
    // The same with the failure block written into the report first.
    bool FailedReported(std::string code, std::string message);

    // The common start of a job: test station 0, "START" (the report anew),
    // progress 5, the IC version ("I_V01", "IC ver Error"), progress 10, the
    // running code classified (ChkRC with `detectMode`, 3 or 4), progress 20.
    bool Begin(int detectMode);
    // Boot code required, the MP image's burner code loaded, progress 40.
    bool LoadBurnerCode();
    // "END", progress 100 and `passText`; a report that could not be written
    // fails the job instead (the device's write failure).
    bool Pass(const std::string& passText);

private:
    CSsdDevice& m_Device;
    JobPaths m_Paths;
    int m_Port;
    int m_DeviceIndex;
    SlotView* m_View;
    GuiExecutor m_Gui;
};

class PageJobRunner {
public:
    PageJobRunner();
    ~PageJobRunner();   // waits for a running job
    PageJobRunner(const PageJobRunner&) = delete;
    PageJobRunner& operator=(const PageJobRunner&) = delete;

    // The page's GUI executor; empty: work runs at once on the job's thread.
    void SetGuiExecutor(GuiExecutor gui);
    // Where the join is registered (the production page's AddShutdownStep);
    // it is registered once, at the first start.
    void SetShutdownRegistrar(std::function<void(std::function<void()>)> registrar);
    // The page's status box and bar; must outlive every job.
    void SetSlotView(SlotView* view);
    SlotView* View() const;

    struct Request {
        std::string kind;       // work-folder kind
        int32_t runMode = 4;    // the device's run mode
        int32_t deviceIndex = -1;
        int32_t port = 0;
    };
    using Body = std::function<void(PageJob&)>;
    // Forms the paths, prepares the work folder (with its D_Reports and
    // Fail_Log folders) and starts `body` on a thread. `finished` runs
    // through the GUI executor after the device is gone. False, with nothing
    // started, when a job runs or the folder could not be prepared (the
    // operator was told).
    bool Start(const Request& request, Body body, std::function<void()> finished);
    bool Running() const;
    // Waits for the running job, if any.
    void Join();
    const JobPaths& LastPaths() const { return m_LastPaths; }

private:
    struct State;
    std::shared_ptr<State> m_State;
    JobPaths m_LastPaths;
};

}  // namespace results
