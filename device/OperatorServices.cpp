/*
 * Serves the flash-ID mask and the report time from replaceable sources and readies a run's report
 * folders. GetFlashIdMask and ReportTimeNow each ask their SharedSource for an installed function
 * and fall back to the settings file or the local clock when there is none. A source may be
 * installed or removed while workers read. SetupReportFolders uses none of this state: it creates,
 * probes and then starts the Error log, stopping at the first failure.
 */
#include "device/OperatorServices.h"

#include <memory>
#include <mutex>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Folders.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"

namespace device {

namespace {

// Sources are swapped rarely and read from many threads: readers take a copy
// of the shared pointer under the lock and call it outside.
template <typename Function>
class SharedSource {
public:
    // An empty function is stored as null, which is how a caller of Get learns to use its
    // fallback; a wrapped empty function would throw when called.
    void Set(Function function) {
        auto next = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        std::lock_guard lock(mutex_);
        current_ = std::move(next);
    }
    // The returned pointer keeps the function alive through the call even if Set replaces it
    // meanwhile.
    std::shared_ptr<const Function> Get() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Function> current_;
};

// A function-local static is built on first use, so a source can be set early without depending on
// the order in which globals are initialised.
SharedSource<std::function<std::string()>>& MaskSource() {
    static SharedSource<std::function<std::string()>> source;
    return source;
}

SharedSource<std::function<qp::CalendarTime()>>& ClockSource() {
    static SharedSource<std::function<qp::CalendarTime()>> source;
    return source;
}

}  // namespace

std::string GetFlashIdMask() {
    if (auto source = MaskSource().Get()) return (*source)();
    return qp::IniReadString("Options", "FlhIDMask", "FF036F000F3200", 260, ParamFdbIniPath.Get());
}

void SetFlashIdMaskSource(std::function<std::string()> source) { MaskSource().Set(std::move(source)); }

namespace {

bool RefuseReportFolder(const std::string& what, const std::string& error) {
    qp::ShowOperatorMessage("Cannot write the report folder " + what + " (" + error +
                                "). The station cannot start until it can be written.",
                            "Report folder", qp::MessageButtons::Ok, qp::MessageIcon::Error);
    return false;
}

}  // namespace

bool SetupReportFolders(std::string_view reportFolder, std::string_view errorLogFile) {
    const std::string folder(reportFolder);
    for (const char* sub : {"\\D_Reports", "\\Fail_Log"}) {
        if (CreateDirectoryPath(folder + sub) != 1) return RefuseReportFolder(folder + sub, "cannot be created");
    }
    // A run whose reports could not be written would pass drives without a
    // record: each folder is probed before any slot starts.
    for (const std::string& probed : {folder, folder + "\\D_Reports", folder + "\\Fail_Log"}) {
        if (!qp::FolderIsWritable(probed)) return RefuseReportFolder(probed, qp::LastFileError());
    }
    // An existing log is left alone, so its entries survive a new run; an empty name skips the
    // step.
    if (!errorLogFile.empty() && !qp::FileExists(errorLogFile) &&
        !qp::IniWriteString("Error List", "[Year-Month-Day Hour:Min:Sec]   SlotNo:No   SN:xxxxx",
                            "--Error_Code:Error_Msg", errorLogFile)) {
        return RefuseReportFolder(std::string(errorLogFile), qp::LastFileError());
    }
    return true;
}

qp::CalendarTime ReportTimeNow() {
    if (auto clock = ClockSource().Get()) return (*clock)();
    return qp::LocalTimeNow();
}

void SetReportClockForTesting(std::function<qp::CalendarTime()> clock) {
    ClockSource().Set(std::move(clock));
}

}  // namespace device
