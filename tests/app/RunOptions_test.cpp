// quillon's command line.
#include <gtest/gtest.h>

#include "app/RunOptions.h"

// Runs a table of argument lists through ParseArguments and checks that an accepted list fills the
// station folder, screenshot and quit flag, wherever the options stand, and that a refused one
// leaves a message.
TEST(RunOptions, StationFolderAndOptionsInAnyOrderBadOnesRefused)
{
    struct Row {
        std::vector<std::string> args;
        bool ok;
        std::string station, screenshot;
        bool quit;
    };
    const Row rows[] = {
        {{}, true, "", "", false},
        {{"/tmp/st"}, true, "/tmp/st", "", false},
        {{"--screenshot", "a.png", "--quit-after-run", "st"}, true, "st", "a.png", true},
        {{"st", "--quit-after-run"}, true, "st", "", true},
        {{"--screenshot"}, false, "", "", false},
        {{"--screenshot", ""}, false, "", "", false},
        {{"--headless"}, false, "", "", false},
        {{"one", "two"}, false, "", "", false},
    };
    for (const Row& row : rows) {
        app::RunOptions options;
        std::string error;
        const bool ok = app::ParseArguments(row.args, options, error);
        EXPECT_EQ(ok, row.ok) << testing::PrintToString(row.args);
        // A refused row checks only its message: what ParseArguments left in options is not
        // tested, so its last three columns are fillers.
        if (!ok) {
            EXPECT_NE(error, "");
            continue;
        }
        EXPECT_EQ(options.stationFolder, row.station);
        EXPECT_EQ(options.screenshot, row.screenshot);
        EXPECT_EQ(options.quitAfterRun, row.quit);
    }
}
