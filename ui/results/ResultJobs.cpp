// The Show Result jobs of the two result pages: the device steps on the
// worker, then the slot report read into the outcome's model. Nothing here
// touches a page; the page takes the outcome on the GUI thread.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/results/PageJob.h"
#include "ui/results/ReportParsers.h"
#include "ui/results/ResultPages.h"

namespace results {

namespace {

bool Has(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }

// The status box and the progress bar of the page, when it has them.
class JobView {
public:
    explicit JobView(SlotView* view) : m_View(view) {}
    void Status(const std::string& text) const
    {
        if (m_View)
            m_View->SetStatusText(text);
    }
    void Progress(int position) const
    {
        if (m_View)
            m_View->SetProgressPosition(position);
    }

private:
    SlotView* m_View;
};

std::string DeviceFailLine(const CSsdDevice& device)
{
    return FailLine(device, device.m_ErrorCode, device.m_ErrorMessage);
}

// The end of a job: a pass shows itself; the device object goes with the
// job (the runner), then the page hears of the end.
void Finish(const ResultJobOutcome& out, const JobView& view)
{
    qp::SleepMs(100);
    if (!out.failed) {
        view.Progress(100);
        view.Status("Pass");
    }
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Lowers, when the job ends, the program-wide request the job raised (the
// scan or the log read lowers it itself when it used the limit).
class RaisedRequest {
public:
    explicit RaisedRequest(std::atomic<uint8_t>& flag) : m_Flag(flag) { m_Flag.store(1); }
    ~RaisedRequest() { m_Flag.store(0); }
    RaisedRequest(const RaisedRequest&) = delete;
    RaisedRequest& operator=(const RaisedRequest&) = delete;

private:
    std::atomic<uint8_t>& m_Flag;
};

}  // namespace

int FirstReportMarker(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        if (Has(line, "Temperature_Time Log"))
            return 1;
        if (Has(line, "Get Max Bad block number Percent"))
            return 0;
    }
    return -1;
}

LoadDataScan ScanLoadDataFile(const std::vector<std::string>& lines)
{
    LoadDataScan scan;
    for (const std::string& line : lines) {
        if (Has(line, "Temperature_Time Log")) {
            scan.view = 1;
            scan.setUps.push_back(1);
        } else if (Has(line, "Get Max Bad block number Percent") && scan.view == 0) {
            scan.setUps.push_back(0);
        } else if (Has(line, "[RB_SLC]")) {
            scan.current = true;
            break;
        }
    }
    return scan;
}

ResultJobOutcome RunLaterBadShowResult(CSsdDevice& device, const ResultJobInput& in, SlotView* slotView)
{
    ResultJobOutcome out;
    const JobView view(slotView);
    // The page's limit goes to this job's scan: raised for this device and
    // program-wide (a scan of another slot may lower the program-wide flag
    // first); whatever the scan did not take is lowered when the job ends.
    RaisedRequest request(LaterBadResultActive);
    device.m_LaterBadLimitMode = 1;
    device.SetTestStation(5);
    device.AddReportLine("START", 0);
    view.Progress(5);

    const auto fail = [&](const std::string& line) {
        view.Status(line);
        out.failed = true;
    };
    [&] {
        if (!device.CheckICVersion())
            return fail(FailLine(device, "I_V01", "Detect Error Please Re-Plug!!"));
        view.Progress(10);
        if (!device.ChkRC(3, false, true, "", nullptr))
            return fail(DeviceFailLine(device));
        const char* mode = device.m_ROMMode ? (device.m_RdtFirmware ? "ROM mode - RDTFW" : "ROM mode")
                                             : (device.m_BootMode ? "Boot mode" : "mCode mode");
        device.AddReportLine(mode, 1);

        if (device.m_RdtFirmware) {
            view.Progress(20);
            device.AddTempReportLine("START", 0, "");
            uint8_t mpInfo[64] = {};
            auto record = std::make_unique<bbt::BlockInfoRecord>();
            if (!device.ReadRdtLog(false, false, 70, false, false, mpInfo, record.get(), false))
                return fail(DeviceFailLine(device));
            out.view = 1;
            out.listsSetUp = true;
            view.Progress(90);
            return;
        }

        view.Progress(20);
        bool firmwareInfo = false;
        if (!device.m_ROMMode) {
            view.Status("Not Rom mode!");
            const bool ready = device.m_BootMode ? device.IspProgramPram(false, "") : device.GetSystemInfo();
            if (!ready)
                return fail(DeviceFailLine(device));
        } else {
            view.Progress(30);
            if (!device.GetSystemInfo())
                return fail(DeviceFailLine(device));
            firmwareInfo = true;
        }

        view.Progress(40);
        const std::string ceMapText =
            qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, ParamIniPath.Get()));
        const auto settingMap = uint16_t(ceMapText.empty() ? 0 : std::strtoul(ceMapText.c_str(), nullptr, 16));
        uint8_t mpInfo[64] = {};
        uint16_t recordMap = 0;
        if (device.ReadRdtInfo(mpInfo, nullptr)) {
            recordMap = Le16(mpInfo + 19);
            device.m_CEMap = recordMap;
        } else {
            std::memset(mpInfo, 0, sizeof mpInfo);
            device.m_CEMap = 0;
        }
        const int dynamicCe = qp::IniReadInt("Options", "AutoCapacity_DynamicCE_En", 0, ParamFdbIniPath.Get());
        if (settingMap != 0 || dynamicCe != 0) {
            if (recordMap != 0) {
                device.m_CEMap = recordMap;
                device.SetCEMap(0, 1);
            } else {
                device.SetCEMap(settingMap, 1);
            }
        }

        int32_t progress = 40;
        if (!device.ScanBadBlock(false, 0, progress, 50, true, nullptr, firmwareInfo))
            return fail(DeviceFailLine(device));
        out.view = 0;
        out.listsSetUp = true;
        view.Progress(90);
    }();
    device.m_LaterBadLimitMode = 0;

    // The report phase, after every outcome.
    if (qp::FileExists(in.reportPath)) {
        const std::vector<std::string> lines = ReadReportLines(in.reportPath);
        const int marker = FirstReportMarker(lines);
        out.view = marker == 1 ? 1 : 0;
        if (marker >= 0)
            out.listsSetUp = true;
        if (out.view == 1)
            ParseRdtLog(in.reportPath, RdtLogOptions{}, *out.model);
        else
            ParseLaterBadReport(in.reportPath, *out.model);
        out.reportRead = true;
    }
    Finish(out, view);
    return out;
}

ResultJobOutcome RunRdtShowResult(CSsdDevice& device, const ResultJobInput& in, SlotView* slotView)
{
    ResultJobOutcome out;
    const JobView view(slotView);
    RaisedRequest request(RdtResultActive);
    device.SetTestStation(2);
    device.AddReportLine("START", 0);
    view.Progress(5);

    uint8_t mpInfo[64] = {};
    [&] {
        const auto fail = [&](const std::string& line) {
            view.Status(line);
            out.failed = true;
        };
        if (!device.CheckICVersion())
            return fail(FailLine(device, "I_V01", "Detect Error Please Re-Plug!!"));
        view.Progress(10);
        if (!device.ChkRC(2, false, true, "", nullptr))
            return fail(DeviceFailLine(device));
        view.Progress(20);
        auto record = std::make_unique<bbt::BlockInfoRecord>();
        if (!device.ReadRdtLog(false, false, 70, false, false, mpInfo, record.get(), false))
            return fail(DeviceFailLine(device));
        view.Progress(90);
    }();

    if (std::memcmp(mpInfo, "MVRT", 4) == 0)
        out.eccThreshold = mpInfo[59];
    if (qp::FileExists(in.reportPath)) {
        ParseRdtLog(in.reportPath, RdtLogOptions::RdtResultWorker(), *out.model);
        out.reportRead = true;
    }
    Finish(out, view);
    return out;
}

}  // namespace results
