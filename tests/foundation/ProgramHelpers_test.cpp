/*
 * Checks a set of small helpers: finding the program folder, choosing a language file, creating
 * nested folders, writing debug lines and ordering integers for a sort. The file tests run in a
 * temporary folder and use relative Windows-style paths, with environment variables standing for
 * drive letters. Language choice depends on both a settings file and an overridden system
 * language, so each case sets up both anew.
 */
#include "foundation/ProgramHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/Folders.h"
#include "platform/SystemInfo.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

class ProgramHelpersTest : public qtest::TempFolderTest {
protected:
    // The language override outlives a test, so it is put back to 0 here or it would steer the
    // tests that follow.
    void TearDown() override { qp::SetSystemDefaultLangIdForTesting(0); }
};

TEST_F(ProgramHelpersTest, ExeDirectoryIsTheProgramFolder) {
    const std::filesystem::path module = qp::ModuleFileName();
    EXPECT_EQ(GetExeDirectory(), module.parent_path().string());
    EXPECT_NE(GetExeDirectory().back(), '/');
}

TEST_F(ProgramHelpersTest, LanguageFileBySettingThenSystemLanguage) {
    // Settings 1, 2 and 3 choose ENG, CHS and CHT whatever the system says. With 0 or no settings
    // file the system language decides: 2052 gives CHS, 1028 gives CHT and 1041 gives ENG.
    const struct {
        const char* language;  // nullptr: no settings file
        uint16_t system;
        const char* expected;
    } cases[] = {
        {"1", 2052, ".\\Configuration\\System\\ENG.ini"},
        {"2", 1033, ".\\Configuration\\System\\CHS.ini"},
        {"3", 1033, ".\\Configuration\\System\\CHT.ini"},
        {"0", 2052, ".\\Configuration\\System\\CHS.ini"},
        {"0", 1028, ".\\Configuration\\System\\CHT.ini"},
        {"4", 1033, ".\\Configuration\\System\\ENG.ini"},
        {nullptr, 1028, ".\\Configuration\\System\\CHT.ini"},
        {nullptr, 1041, ".\\Configuration\\System\\ENG.ini"},
    };
    for (const auto& c : cases) {
        // The settings file of the previous case has to go, or the nullptr cases would still read
        // it.
        std::filesystem::remove_all("Configuration");
        if (c.language) {
            WriteFile("Configuration/System/MPToolSetting.ini",
                      std::string("[General Info]\r\nLanguage=") + c.language + "\r\n");
        }
        qp::SetSystemDefaultLangIdForTesting(c.system);
        EXPECT_EQ(GetLanguageIniPath(), c.expected) << (c.language ? c.language : "-") << "/" << c.system;
    }
}

TEST_F(ProgramHelpersTest, CreatesUpToFiveMissingLevels) {
    EXPECT_EQ(CreateDirectoryPath(".\\Reports"), 1);
    EXPECT_EQ(CreateDirectoryPath(".\\Reports"), 1) << "an existing folder";
    // Reports exists by now, so a to e are exactly the five missing levels that one call can
    // create.
    EXPECT_EQ(CreateDirectoryPath(".\\Reports\\a\\b\\c\\d\\e"), 1);
    EXPECT_TRUE(qp::FolderExists(".\\Reports\\a\\b\\c\\d\\e"));
    // A trailing separator costs a round of its own.
    EXPECT_EQ(CreateDirectoryPath(".\\R2\\a\\b\\c\\"), 1);
    EXPECT_TRUE(qp::FolderExists(".\\R2\\a\\b\\c"));
}

// A result of 0 does not mean that nothing happened: the first five levels stay on disk, so a
// second call has just l6 left to make.
TEST_F(ProgramHelpersTest, SixMissingLevelsRunOutOfRoundsAfterFive) {
    EXPECT_EQ(CreateDirectoryPath(".\\l1\\l2\\l3\\l4\\l5\\l6"), 0);
    EXPECT_TRUE(qp::FolderExists(".\\l1\\l2\\l3\\l4\\l5"));
    EXPECT_FALSE(qp::FolderExists(".\\l1\\l2\\l3\\l4\\l5\\l6"));
    EXPECT_EQ(CreateDirectoryPath(".\\l1\\l2\\l3\\l4\\l5\\l6"), 1) << "the second call finishes it";
}

TEST_F(ProgramHelpersTest, FailsWhereNoFolderCanBe) {
    // The variable maps drive Q: to a folder that does not exist, so there is no root to build
    // under. Drive R: below takes the same path and succeeds because its folder was created first.
    qtest::ScopedEnv drive("QUILLON_DRIVE_Q", (Folder() / "no-such-drive").string());
    EXPECT_EQ(CreateDirectoryPath("Q:\\MP_SSD_NODE\\Logs"), 0);
    EXPECT_FALSE(qp::FolderExists("Q:\\"));
    std::filesystem::create_directory("drive-r");
    qtest::ScopedEnv driveR("QUILLON_DRIVE_R", (Folder() / "drive-r").string());
    EXPECT_EQ(CreateDirectoryPath("R:\\MP_SSD_NODE\\Logs"), 1);
    WriteFile("plain", "x");
    EXPECT_EQ(CreateDirectoryPath(".\\plain"), 0) << "a file is no folder";
    EXPECT_EQ(CreateDirectoryPath(".\\plain\\sub"), 0);
    EXPECT_EQ(CreateDirectoryPath(".\\" + std::string(300, 'a')), 0) << "longer than its buffer";
    EXPECT_EQ(CreateDirectoryPath("nofolder"), 1) << "relative to the working folder";
}

TEST(DebugTraceLine, FormatsAndEndsWithCrLf) {
    qtest::DebugCapture capture;
    DebugTrace("port-%d - %d", 3, 7);
    const std::string longText(400, 'z');
    DebugTrace("%s", longText.c_str());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "port-3 - 7\r\n");
    // The 400 characters are cut to 257, and the line ending is still added whole, giving 259
    // characters.
    EXPECT_EQ(lines[1], std::string(257, 'z') + "\r\n");
    // TraceMsg must add no line, so the count stays at two.
    TraceMsg("nothing happens");
    EXPECT_EQ(capture.Lines().size(), 2u);
}

// Mode 1 sorts downwards and mode 0 upwards. Mode 2 answers false both ways, which a sort takes as
// all values being equal. The pair -5 and 3 proves a signed comparison, since unsigned -5 would be
// the larger.
TEST(SortOrderPredicate, ModesSortBothWaysOrNotAtAll) {
    std::vector<int32_t> values{3, 1, 2};
    std::sort(values.begin(), values.end(), SortOrder{1});
    EXPECT_EQ(values, (std::vector<int32_t>{3, 2, 1}));
    std::sort(values.begin(), values.end(), SortOrder{0});
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(SortOrder{2}(1, 2));
    EXPECT_FALSE(SortOrder{2}(2, 1));
    EXPECT_TRUE(SortOrder{0}(-5, 3));
}

}  // namespace
