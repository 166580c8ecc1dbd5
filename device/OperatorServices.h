#pragma once
// What the device steps need of the operator window, as small seams the
// window fills in at start-up and tests fill in for themselves:
//   - the flash-ID mask of the production page,
//   - the run's report folders and the Error log's explanatory first entry,
//   - the clock the reports and run logs are stamped with.
// Every function here may be called from any worker thread.
#include <functional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace device {

// The production page's flash-ID-mask text (14 hexadecimal digits, maybe with
// blanks; no check of its form). The page installs a source that returns its
// field's current text; without one the mask is read where the page fills the
// field from: paramFDB.ini [Options] "FlhIDMask", default "FF036F000F3200".
std::string GetFlashIdMask();
void SetFlashIdMaskSource(std::function<std::string()> source);  // empty: the settings file

// Prepares a run's report folder: creates it with its "D_Reports" and
// "Fail_Log" subfolders (missing levels included) and, when the Error log does
// not exist yet, writes its explanatory entry into section "Error List".
// Each folder is probed for writing (a file made and removed). False, after an
// operator message naming the folder or file, when a folder cannot be created
// or written or the Error log cannot be written: the station does not start
// then. The report writers create no folders and rely on this having run.
bool SetupReportFolders(std::string_view reportFolder, std::string_view errorLogFile);

// Local time for report lines and record keys. Tests install a fixed clock.
qp::CalendarTime ReportTimeNow();
void SetReportClockForTesting(std::function<qp::CalendarTime()> clock);  // empty: local time

}  // namespace device
