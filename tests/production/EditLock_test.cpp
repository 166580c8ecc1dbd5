// The edit lock: Password.cfg as a text-mode reader sees it, both password
// checks, and the Edit pattern with and without the lock flag.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/DebugCapture.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/EditLock.h"
#include "ui/production/StartupRules.h"

using namespace production;

namespace {

// Writes the two files that the lock reads into the test's temporary folder. A file that a test
// doesn't write through these helpers stays absent, which is a case of its own.
class EditLockTest : public qtest::TempFolderTest {
protected:
    void PasswordFile(const std::string& bytes) { WriteFile("Configuration/System/Password.cfg", bytes); }
    void Tool(const std::string& text) { WriteFile("Configuration/System/MPToolSetting.ini", text); }
};

struct PasswordCase {
    const char* name;
    // Kept as a std::string because the bytes may hold controls such as 1Ah. An empty string means
    // a file of no bytes, which differs from no file.
    std::string file;                 // Password.cfg's bytes; "<absent>": no file
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

class PasswordTable : public EditLockTest, public ::testing::WithParamInterface<PasswordCase> {};

// The password sits at bytes 1, 3, 5 and 7 of the file; the bytes between are filler.
// "-1-2-3-4-9zzzz" therefore stores "1234". Only four typed characters count, so "12345" is
// accepted too, while "123" is too short.
TEST_P(PasswordTable, TypedTextsAgainstTheStoredBytes)
{
    const PasswordCase& c = GetParam();
    if (c.file != "<absent>")
        PasswordFile(c.file);
    for (const std::string& typed : c.accepted)
        EXPECT_TRUE(EditPasswordMatches(typed)) << "'" << typed << "'";
    for (const std::string& typed : c.refused)
        EXPECT_FALSE(EditPasswordMatches(typed)) << "'" << typed << "'";
}

// Explicit lengths go with the strings that hold control or high bytes. Where a literal is split
// in two, the split keeps the following digit from being read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Files, PasswordTable,
    ::testing::Values(
        PasswordCase{"Absent", "<absent>", {""}, {"a"}},
        PasswordCase{"Empty", "", {""}, {"a", " ", "1234"}},
        // Four bytes hold a two-character password: bytes 1 and 3.
        PasswordCase{"FourBytes", "xAyB", {"AB"}, {"A", "ABC", "ab", "xA"}},
        PasswordCase{"EightOrMore", "-1-2-3-4-9zzzz", {"1234", "12345", "1234x"}, {"123", "124", "2234", "1235"}},
        // CR LF counts one byte: "-1\r\n2-3-4" reads "-1\n2-3-4", so byte 3 is '2'.
        PasswordCase{"CrLfInside", std::string("-1\r\n2-3-4", 9), {"1234"}, {"1\r34"}},
        // A lone CR stays a byte of its own.
        PasswordCase{"LoneCr", std::string("-1\r2-3-4", 8), {"1234"}, {"1\r34"}},
        // 1Ah ends the data: what follows counts as 0.
        PasswordCase{"EndOfData", std::string("-1-2\x1a" "3-4", 8), {"12"}, {"1234", "123"}},
        PasswordCase{"HighByte", std::string("-\xe9-2-3-4", 8), {std::string("\xe9" "234")}, {"e234", "?234"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(EditLockTest, IniPasswordMatchesItsFirstNineCharactersExactly)
{
    // The stored value is trimmed and then cut to "123456789". The typed text is not cut, so
    // typing all ten characters is refused.
    Tool("[OP Setting]\r\nINIPassword= 1234567890 \r\n");
    EXPECT_EQ(IniPasswordResult("123456789"), 0);
    EXPECT_EQ(IniPasswordResult("1234567890"), 1);
    EXPECT_EQ(IniPasswordResult("12345678"), 1);
    EXPECT_EQ(IniPasswordResult(" 123456789"), 1);   // the typed text is not trimmed
    // Rewriting the file is enough to change the answer, as the password is read again on each
    // call. Case counts.
    Tool("[OP Setting]\r\nINIPassword=Ab1\r\n");
    EXPECT_EQ(IniPasswordResult("ab1"), 1);
    EXPECT_EQ(IniPasswordResult("Ab1"), 0);
}

TEST(SameSecret, EqualOnlyForTheSameBytes)
{
    EXPECT_TRUE(SameSecret("", ""));
    EXPECT_TRUE(SameSecret("a\0b", "a\0b"));
    EXPECT_FALSE(SameSecret("abc", "abd"));
    EXPECT_FALSE(SameSecret("abc", "ab"));
    // The lengths differ by a trailing zero byte, which a comparison that stops at the first zero
    // would miss.
    EXPECT_FALSE(SameSecret("ab", std::string("ab\0", 3)));
}

// The pattern: LockIniFile x Password.cfg x the dialog's result.
struct PatternCase {
    const char* name;
    // A whole line with its line end, appended directly after the section header.
    const char* lockLine;      // "" : no LockIniFile key
    bool passwordFile;
    // What the password dialog reports: 0 lets the user through, 1 refuses with the message
    // "Fail", and 2 refuses silently.
    int dialogResult;
    // When false, LockIniFile is ignored and only the password decides.
    bool checkLockFlag;
    bool passes;
    // Stays 0 when the lock refuses first and also when there is no password file to ask about.
    int dialogsRun;
    const char* message;       // "" : none
};

class EditPattern : public EditLockTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(EditPattern, DecidesInItsOrder)
{
    const PatternCase& c = GetParam();
    Tool(std::string("[General Info]\r\n") + c.lockLine);
    if (c.passwordFile)
        PasswordFile("-1-2-3-4");
    // Must exist before the call so that it catches the message box and records its text.
    qtest::ScriptedAnswerer answers;
    int runs = 0;
    // The callback stands in for the dialog and counts its runs, which shows whether the lock
    // asked at all.
    EXPECT_EQ(PassEditLock(c.checkLockFlag, [&] {
                  ++runs;
                  return c.dialogResult;
              }),
              c.passes);
    EXPECT_EQ(runs, c.dialogsRun);
    if (*c.message) {
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_EQ(answers.Messages()[0].text, c.message);
    } else {
        EXPECT_EQ(answers.Count(), 0u);
    }
}

// The order shows in the first case: the password file is there and the dialog would return 0, yet
// the lock refuses with no dialog run. Only a trimmed value of exactly 1 locks, so "11" counts as
// unlocked.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditPattern,
    ::testing::Values(PatternCase{"LockedRefusesFirst", "LockIniFile=1\r\n", true, 0, true, false, 0, "INI is Locked!!"},
                      PatternCase{"LockedTrimmed", "LockIniFile= 1 \r\n", false, 0, true, false, 0, "INI is Locked!!"},
                      PatternCase{"UnlockedNoFile", "LockIniFile=0\r\n", false, 1, true, true, 0, ""},
                      PatternCase{"AbsentNoFile", "", false, 1, true, true, 0, ""},
                      PatternCase{"Matched", "LockIniFile=0\r\n", true, 0, true, true, 1, ""},
                      PatternCase{"Wrong", "", true, 1, true, false, 1, "Fail"},
                      PatternCase{"Closed", "", true, 2, true, false, 1, ""},
                      PatternCase{"LockIgnoredWithoutTheStep", "LockIniFile=1\r\n", true, 0, false, true, 1, ""},
                      PatternCase{"LockIgnoredNoFile", "LockIniFile=1\r\n", false, 2, false, true, 0, ""},
                      PatternCase{"OtherValueIsUnlocked", "LockIniFile=11\r\n", false, 0, true, true, 0, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(EditLockTest, NoPasswordReachesTheDebugOutput)
{
    Tool("[OP Setting]\r\nINIPassword=97531\r\n");
    PasswordFile("-8-6-4-2");
    // Capturing starts before the first check, so output from all three calls is searched.
    qtest::DebugCapture capture;
    EXPECT_EQ(IniPasswordResult("97530"), 1);
    EXPECT_FALSE(EditPasswordMatches("8643"));
    // The correct password goes through the whole pattern here, so the accepting path is covered
    // as well as the refusals.
    EXPECT_TRUE(PassEditLock(true, [] { return EditPasswordMatches("8642") ? 0 : 1; }));
    // "9753" begins both the stored and the typed text, so one search finds either. "864" does the
    // same for 8642 and 8643.
    EXPECT_FALSE(capture.Contains("9753"));
    EXPECT_FALSE(capture.Contains("864"));
}

}  // namespace
