#pragma once
// Options of quillon's command line beyond the station folder, for runs
// without an operator (the handler program, the end-to-end tests):
//   --screenshot <png>  at the end of a handler run, before the reply goes
//                       out, the main window is saved as a PNG picture
//   --quit-after-run    after that reply the window closes and the program
//                       ends (every thread joined, as on a close)
#include <string>
#include <vector>

class CPropertySheetWithLogoDlg;

namespace app {

struct RunOptions {
    std::string stationFolder;
    std::string screenshot;
    bool quitAfterRun = false;
};

// Parses the arguments after the program name; false with a message for an
// unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& args, RunOptions& options, std::string& error);

// The options RunQuillon applies to its window.
RunOptions& CurrentRunOptions();
void ApplyRunOptions(CPropertySheetWithLogoDlg& window, const RunOptions& options);

}  // namespace app
