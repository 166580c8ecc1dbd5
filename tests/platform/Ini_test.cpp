/*
 * Pins down how settings files are read and rewritten, mostly through tables that pair a file's
 * text with the expected result. Reads must follow the platform's rules for blanks, quotes, letter
 * case, buffer sizes and number wrapping. Writes must keep the bytes they do not concern, refuse
 * names that could not be read back, and leave the file whole when they fail. Later tests add what
 * surrounds the file: concurrent threads, symbolic links, and temporary files left by dead
 * processes. Paths are relative, so the tests need the fixture's folder as the working directory.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using qtest::TempFolderTest;

class IniTest : public TempFolderTest {};

// Shared by three tests, with odd lines that each stand for a reading rule. A line that begins
// with a bracket is a header only if no "=" makes it a key line, so the stamp lines and "[x=1]"
// are keys. Adding a line here changes the key lists and the count of ten in
// ListsSectionsAndKeysInFileOrder.
constexpr const char* kSample =
    "; tool settings\r\n"
    "[General Info]\r\n"
    "TestStation = QC \r\n"
    "SSD Size=240GB\r\n"
    "Empty=\r\n"
    "MV_U2A=1\r\n"
    "Negative=-12abc\r\n"
    "NoDigits=abc\r\n"
    "Big=99999999999\r\n"
    "Plus=+7\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "[2024-05-01 10:00:00]   SlotNo:01   SN:AB12=--E_01:Fail\r\n"
    "\r\n"
    "[ Error List ]\r\n"
    "[2024-05-01 10:00:00]=stamp only\r\n"
    "[x=1]\r\n"
    "not a key line\r\n"
    "  ;Commented=yes\r\n";

// One read and its expected text. The buffer size counts the terminating zero, as in the
// platform's call, so at most bufferSize - 1 characters come back: "240GB" with size 4 gives
// "240".
struct ReadCase {
    const char* name;
    const char* section;
    const char* key;
    const char* defaultValue;
    std::size_t bufferSize;
    const char* expected;
};

TEST_F(IniTest, ReadsTextAsThePlatformDoes) {
    WriteFile("Configuration/System/MPToolSetting.ini", kSample);
    const ReadCase cases[] = {
        {"blanks around the value are dropped", "General Info", "TestStation", "", 10, "QC"},
        {"names match without case", "general info", "ssd size", "", 20, "240GB"},
        {"cut to size-1", "General Info", "SSD Size", "", 4, "240"},
        {"size 1 holds nothing", "General Info", "SSD Size", "", 1, ""},
        {"size 0 holds nothing", "General Info", "SSD Size", "x", 0, ""},
        {"empty value is not the default", "General Info", "Empty", "dflt", 20, ""},
        {"missing key gives the default", "General Info", "Nope", "dflt", 20, "dflt"},
        {"default is cut too", "General Info", "Nope", "default", 4, "def"},
        {"missing section gives the default", "Nope", "TestStation", "d", 20, "d"},
        {"first of repeated keys counts", "General Info", "Dup", "", 20, "first"},
        {"key beginning with [ in a section", "General Info",
         "[2024-05-01 10:00:00]   SlotNo:01   SN:AB12", "", 260, "--E_01:Fail"},
        {"header with blanks inside the brackets", "Error List", "[2024-05-01 10:00:00]", "", 260,
         "stamp only"},
        {"[x=1] is a key line, not a header", "Error List", "[x", "", 20, "1]"},
        {"comment is not a key", "Error List", ";Commented", "none", 20, "none"},
        {"line without = is not a key", "Error List", "not a key line", "none", 20, "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qp::IniReadString(c.section, c.key, c.defaultValue, c.bufferSize,
                                    ".\\Configuration\\System\\MPToolSetting.ini"),
                  c.expected)
            << c.name;
    }
}

// Parsing takes an optional sign and the leading digits, then stops: "-12abc" gives -12 and
// "240GB" gives 240. A value with text but no digits gives 0, while an empty value gives the
// default. "Big" keeps the low 32 bits: 99999999999 - 23 x 4294967296 = 1215752191.
TEST_F(IniTest, ReadsIntegersFromLeadingDigits) {
    WriteFile("s.ini", kSample);
    struct Case {
        const char* key;
        int32_t defaultValue;
        int32_t expected;
    } const cases[] = {
        {"MV_U2A", 5, 1},     {"Negative", 5, -12},         {"NoDigits", 5, 0},
        {"Empty", 5, 5},      {"Missing", 30, 30},          {"Big", 0, 1215752191},
        {"Plus", 0, 7},       {"SSD Size", 0, 240},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qp::IniReadInt("General Info", c.key, c.defaultValue, ".\\s.ini"), c.expected) << c.key;
    }
}

// A missing file is no error for readers; it behaves like an empty one.
TEST_F(IniTest, MissingFileGivesDefaultsAndNoNames) {
    EXPECT_EQ(qp::IniReadString("A", "B", "dflt", 260, ".\\none.ini"), "dflt");
    EXPECT_EQ(qp::IniReadInt("A", "B", 400, ".\\none.ini"), 400);
    EXPECT_TRUE(qp::IniSectionNames(".\\none.ini").empty());
    EXPECT_TRUE(qp::IniKeyNames("A", ".\\none.ini").empty());
}

TEST_F(IniTest, ListsSectionsAndKeysInFileOrder) {
    WriteFile("s.ini", kSample);
    EXPECT_EQ(qp::IniSectionNames("s.ini"), (std::vector<std::string>{"General Info", "Error List"}));
    // The section is found without regard to case. The comment and the line without "=" are not
    // listed, and "[x=1]" appears as the key "[x".
    EXPECT_EQ(qp::IniKeyNames("ERROR LIST", "s.ini"),
              (std::vector<std::string>{"[2024-05-01 10:00:00]", "[x"}));
    const auto keys = qp::IniKeyNames("General Info", "s.ini");
    // "Dup" stands twice in the section but is listed once, which makes ten names rather than
    // eleven.
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_EQ(keys.front(), "TestStation");
    EXPECT_EQ(keys.back(), "[2024-05-01 10:00:00]   SlotNo:01   SN:AB12");
}

// One write, with the complete file text before and after it, so that a change to any other byte
// fails the case.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A new key goes straight after the last key of its section, so the blank line and the comment
// above [B] stay with [B]. Where the last line has no end, it gets one before anything is
// appended: "[A]\na=1" becomes "[A]\na=1\n" and then the new section. A replaced key keeps the
// spelling in the file, but the blanks around its "=" go.
TEST_F(IniTest, WritesKeepTheRestOfTheFile) {
    const WriteCase cases[] = {
        {"creates file and section", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"replaces in place, keeps spelling and comments", "; c\r\n[S]\r\nKey = old\r\nz=1\r\n", "s", "KEY",
         "new", "; c\r\n[S]\r\nKey=new\r\nz=1\r\n"},
        {"appends after the last key of its section",
         "[A]\r\na=1\r\n\r\n; about B\r\n[B]\r\nb=2\r\n", "A", "a2", "x",
         "[A]\r\na=1\r\na2=x\r\n\r\n; about B\r\n[B]\r\nb=2\r\n"},
        {"appends a missing section at the end", "[A]\na=1", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
        {"key into an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
        {"value kept byte for byte", nullptr, "S", "p", "C:\\MP_SSD_NODE\\a b;c=d",
         "[S]\r\np=C:\\MP_SSD_NODE\\a b;c=d\r\n"},
        {"time-stamp key is a key", "[Error List]\r\n", "Error List",
         "[2024-05-01 10:00:00]   SlotNo:03   SN:X9", "--E_02:Timeout",
         "[Error List]\r\n[2024-05-01 10:00:00]   SlotNo:03   SN:X9=--E_02:Timeout\r\n"},
        {"same stamp twice replaces", "[P]\r\n[2024-05-01 10:00:00]=a\r\n", "P", "[2024-05-01 10:00:00]", "b",
         "[P]\r\n[2024-05-01 10:00:00]=b\r\n"},
        {"empty value", nullptr, "S", "k", "", "[S]\r\nk=\r\n"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, so that a case without a before text starts with none.
        // The result is ignored because the first round has nothing to remove.
        std::remove("w.ini");
        if (c.before) WriteFile("w.ini", c.before);
        EXPECT_TRUE(qp::IniWriteString(c.section, c.key, c.value, ".\\w.ini")) << c.name;
        EXPECT_EQ(ReadFile("w.ini"), c.after) << c.name;
        // The value must also survive a read. Only the first "=" separates key from value, so "a
        // b;c=d" comes back whole.
        EXPECT_EQ(qp::IniReadString(c.section, c.key, "<none>", 1024, "w.ini"), qp::Format("%s", c.value))
            << c.name;
    }
}

// Each case would change its meaning on the next read. "a=b" would become key "a", ";k" a comment,
// and a line break would split the entry in two. A section "Port=1" would be written as
// "[Port=1]", which reads as a key line, like "[x=1]" in the sample.
TEST_F(IniTest, RefusesNamesThatCouldNotBeReadBack) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"", "k", "v"}, {"S", "", "v"}, {"S", "a=b", "v"}, {"S", ";k", "v"},
        {"S]", "k", "v"}, {"S", "k", "two\r\nlines"}, {"S", "a\nb", "v"}, {"Port=1", "k", "v"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(qp::IniWriteString(c.section, c.key, c.value, "r.ini")) << c.section << "/" << c.key;
    }
    // The names are refused before anything is created, so not even an empty file appears.
    EXPECT_FALSE(qp::FileExists("r.ini"));
}

TEST_F(IniTest, WriteIntoMissingFolderFails) {
    // The folder is not created on the way; the caller has to make it first.
    EXPECT_FALSE(qp::IniWriteString("S", "k", "v", ".\\D_Reports\\x.ini"));
}

// A directory holds the file's name. Writing and deleting must fail without touching what is
// inside, while reading falls back to the default.
TEST_F(IniTest, SomethingElseInThePlaceOfTheFileIsLeftAlone) {
    std::filesystem::create_directories("folder.ini/inner");
    EXPECT_FALSE(qp::IniWriteString("S", "k", "v", "folder.ini"));
    EXPECT_TRUE(std::filesystem::is_directory("folder.ini/inner"));
    EXPECT_EQ(qp::IniReadString("S", "k", "dflt", 20, "folder.ini"), "dflt");
    EXPECT_FALSE(qp::IniDeleteSection("S", "folder.ini"));
}

TEST_F(IniTest, UnreadableFileIsNotOverwritten) {
    WriteFile("locked.ini", "[S]\r\nkeep=1\r\n");
    ::chmod("locked.ini", 0200);
    // In a child without root's right to read anything.
    EXPECT_EQ(qtest::RunInChild([] {
                  // Mode 0200 allows writing but not reading. A writer that took the unreadable
                  // file for an empty one would replace it and lose "keep=1", so it has to stop
                  // and report the read error.
                  qtest::DropFilePermissionOverride();
                  EXPECT_FALSE(qp::IniWriteString("S", "k", "v", "locked.ini"));
                  EXPECT_NE(qp::LastFileError().find("Permission denied"), std::string::npos) << qp::LastFileError();
              }),
              0);
    ::chmod("locked.ini", 0600);
    // The mode had to be restored first, since ReadFile needs read permission too.
    EXPECT_EQ(ReadFile("locked.ini"), "[S]\r\nkeep=1\r\n");
}

TEST_F(IniTest, DeletesKeysAndSections) {
    WriteFile("d.ini", "[A]\r\na=1\r\nb=2\r\n; note\r\n[B]\r\nc=3\r\n[a]\r\na=4\r\n");
    // Section "a" matches both [A] and [a], but only the first one loses its key; "a=4" in the
    // second stays.
    EXPECT_TRUE(qp::IniDeleteKey("a", "A", "d.ini"));
    EXPECT_EQ(ReadFile("d.ini"), "[A]\r\nb=2\r\n; note\r\n[B]\r\nc=3\r\n[a]\r\na=4\r\n");
    // Deleting a section works differently from deleting a key: every section of that name goes,
    // here [A] and [a], together with the comment lines inside.
    EXPECT_TRUE(qp::IniDeleteSection("A", "d.ini"));
    EXPECT_EQ(ReadFile("d.ini"), "[B]\r\nc=3\r\n");
    // Deleting something that is not there counts as success, even when the file itself is
    // missing, and it does not create the file.
    EXPECT_TRUE(qp::IniDeleteKey("Nope", "x", "d.ini"));
    EXPECT_TRUE(qp::IniDeleteSection("Nope", "d.ini"));
    EXPECT_TRUE(qp::IniDeleteKey("A", "x", "missing.ini"));
    EXPECT_FALSE(qp::FileExists("missing.ini"));
}

TEST_F(IniTest, ReadSeesAChangeMadeBehindItsBack) {
    // Same size, same inode, rewritten at once: file times cannot tell the
    // versions apart, so the reader must not trust what it read before.
    WriteFile("c.ini", "[S]\nk=1\n");
    EXPECT_EQ(qp::IniReadInt("S", "k", 0, "c.ini"), 1);
    {
        // Opening for both input and output keeps the content and the inode, where plain output
        // would truncate the file.
        std::fstream f("c.ini", std::ios::in | std::ios::out | std::ios::binary);
        // Offset 6 is the value's digit: "[S]" and its line end take bytes 0 to 3, and "k=" takes
        // 4 and 5.
        f.seekp(6);
        f.put('2');
    }
    EXPECT_EQ(qp::IniReadInt("S", "k", 0, "c.ini"), 2);
    EXPECT_TRUE(qp::IniWriteString("S", "k", "3", "c.ini"));
    EXPECT_EQ(qp::IniReadInt("S", "k", 0, "c.ini"), 3);
    WriteFile("c.ini", "[S]\nk=4\n");
    EXPECT_EQ(qp::IniReadInt("S", "k", 0, "c.ini"), 4);
    std::remove("c.ini");
    // Once the file is gone, the earlier value must not linger; the default comes back.
    EXPECT_EQ(qp::IniReadInt("S", "k", 9, "c.ini"), 9);
}

TEST_F(IniTest, BomAndLfOnlyFilesAreRead) {
    // The byte order mark stands right before the first header and must not hide it. The write
    // below has to keep the mark and use the file's LF ends for the new line.
    WriteFile("b.ini", "\xEF\xBB\xBF[General Info]\nLanguage=2\n");
    EXPECT_EQ(qp::IniReadInt("General Info", "Language", 0, "b.ini"), 2);
    EXPECT_TRUE(qp::IniWriteString("General Info", "x", "1", "b.ini"));
    EXPECT_EQ(ReadFile("b.ini"), "\xEF\xBB\xBF[General Info]\nLanguage=2\nx=1\n");
}

TEST_F(IniTest, ManyThreadsWritingOneFileLoseNothing) {
    constexpr int kThreads = 24;
    constexpr int kKeysPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Writers name the one file in two spellings.
            const char* file = (t % 2) ? ".\\log.ini" : ".\\.\\log.ini";
            for (int k = 0; k < kKeysPerThread; ++k) {
                // Half of them into a shared section, half into the thread's own.
                const std::string section = (k % 2) ? "Error List" : qp::Format("Port-%d PASS", t);
                // The key carries both the round and the thread number, so no two threads write
                // the same key, and each key missing at the end is a lost update.
                const std::string key = qp::Format("[2024-05-01 10:00:%02d]   SlotNo:%02d", k, t);
                // A failed ASSERT ends only this thread's function. The final check over all keys
                // then reports what was not written.
                ASSERT_TRUE(qp::IniWriteString(section, key, qp::Format("v%d-%d", t, k), file));
                // Reads interleave with the writes of the others.
                EXPECT_EQ(qp::IniReadString(section, key, "", 64, file), qp::Format("v%d-%d", t, k));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Checked again after all threads are done, since a later writer working from an old copy
    // could have dropped a key that its own thread had already read back.
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            const std::string section = (k % 2) ? "Error List" : qp::Format("Port-%d PASS", t);
            const std::string key = qp::Format("[2024-05-01 10:00:%02d]   SlotNo:%02d", k, t);
            EXPECT_EQ(qp::IniReadString(section, key, "", 64, "log.ini"), qp::Format("v%d-%d", t, k));
        }
    }
    // Of the rounds 0 to 24, the twelve odd ones go to the shared section, which gives 24 x 12 =
    // 288 keys. The even ones go to one section per thread, so there are 24 + 1 = 25 sections.
    EXPECT_EQ(qp::IniKeyNames("Error List", "log.ini").size(), static_cast<std::size_t>(kThreads * 12));
    EXPECT_EQ(qp::IniSectionNames("log.ini").size(), static_cast<std::size_t>(kThreads + 1));
    // No temporary file is left behind; beside the file stays its lock file.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"log.ini", "log.ini.lock"}));
}

}  // namespace

// Texts as people and other programs leave them, read as the platform's
// private-profile calls read them.
TEST_F(IniTest, ReadsHandEditedTextsAsThePlatformDoes) {
    // Each case reads one key both as text and as a number. Blanks around the value go first and
    // then one matching pair of quotes, so blanks inside the quotes stay. The number comes from
    // the unquoted text: '12' gives 12, and "" counts as empty and gives the default 77. Larger
    // numbers keep their low 32 bits: 4294967297 - 4294967296 = 1, and 2147483648 becomes the
    // lowest int32_t.
    struct Case {
        const char* name;
        const char* file;
        const char* key;
        const char* defaultText;
        const char* text;  // IniReadString
        int32_t number;    // IniReadInt, default 77
    } const cases[] = {
        {"double quotes around the value", "[S]\r\nk= \"a b \" \r\n", "k", "", "a b ", 0},
        {"single quotes around the value", "[S]\r\nk='12'\r\n", "k", "", "12", 12},
        {"quotes that do not match stay", "[S]\r\nk=\"abc'\r\n", "k", "", "\"abc'", 0},
        {"a lone quote stays", "[S]\r\nk=\"\r\n", "k", "", "\"", 0},
        {"quotes inside stay", "[S]\r\nk=a \"b\" c\r\n", "k", "", "a \"b\" c", 0},
        {"empty quotes are an empty value", "[S]\r\nk=\"\"\r\n", "k", "d", "", 77},
        {"only one pair is removed", "[S]\r\nk=\"\"x\"\"\r\n", "k", "", "\"x\"", 0},
        {"CR alone ends lines", "[S]\rk=5\rj=6\r", "j", "", "6", 6},
        {"CR alone, last line without end", "[T]\r[S]\rk=5", "k", "", "5", 5},
        {"LF alone ends lines", "[S]\nk=5\nj=6\n", "j", "", "6", 6},
        {"CR LF ends lines", "[S]\r\nk=5\r\nj=6\r\n", "j", "", "6", 6},
        {"mixed line ends", "[S]\rk=5\nj=6\r\ni=7", "i", "", "7", 7},
        {"beyond 32 bits wraps", "[S]\r\nk=4294967297\r\n", "k", "", "4294967297", 1},
        {"2^31 wraps to the lowest", "[S]\r\nk=2147483648\r\n", "k", "", "2147483648", INT32_MIN},
        {"negative beyond 32 bits wraps", "[S]\r\nk=-4294967295\r\n", "k", "", "-4294967295", 1},
        {"all ones is -1", "[S]\r\nk=4294967295\r\n", "k", "", "4294967295", -1},
        {"default loses its trailing blanks", "[S]\r\n", "k", "dflt  ", "dflt", 77},
        {"default keeps its leading blanks", "[S]\r\n", "k", "  dflt", "  dflt", 77},
        {"empty value", "[S]\r\nk=\r\n", "k", "d", "", 77},
        {"blank value", "[S]\r\nk=   \r\n", "k", "d", "", 77},
        {"value without digits", "[S]\r\nk=abc\r\n", "k", "", "abc", 0},
        {"sign alone", "[S]\r\nk=-\r\n", "k", "", "-", 0},
    };
    for (const auto& c : cases) {
        WriteFile("h.ini", c.file);
        EXPECT_EQ(qp::IniReadString("S", c.key, c.defaultText, 260, "h.ini"), c.text) << c.name;
        EXPECT_EQ(qp::IniReadInt("S", c.key, 77, "h.ini"), c.number) << c.name;
    }
}

// Existing lines keep their own ends, whatever the mixture, and a replaced line keeps the end it
// had. An added line takes the first end found in the file: in the mixed case that is the LF after
// "[S]", although its neighbour "t=2" ends in CR.
TEST_F(IniTest, WritesKeepEachLinesOwnEnd) {
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    } cases[] = {
        {"CR-only file gets CR lines", "[S]\rk=1\r", "S", "j", "[S]\rk=1\rj=v\r"},
        {"CR-only file, new section", "[S]\rk=1", "T", "j", "[S]\rk=1\r[T]\rj=v\r"},
        {"mixed ends stay; new lines take the first end", "[S]\nk=1\r\n[T]\rt=2\r", "T", "j",
         "[S]\nk=1\r\n[T]\rt=2\rj=v\n"},
        {"replacing a value keeps its line end", "[S]\rk=1\nz=2\r\n", "S", "k", "[S]\rk=v\nz=2\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile("e.ini", c.before);
        ASSERT_TRUE(qp::IniWriteString(c.section, c.key, "v", "e.ini")) << c.name;
        EXPECT_EQ(ReadFile("e.ini"), c.after) << c.name;
    }
}

TEST_F(IniTest, LinkToAFileReplacesTheTargetAndKeepsTheLink) {
    WriteFile("shared/AutoMapping.ini", "[Map]\r\nPort1=3\r\n");
    std::filesystem::create_directory("station");
    // A relative link target is resolved from the link's own folder, so "../shared" leads from
    // station to shared.
    std::filesystem::create_symlink("../shared/AutoMapping.ini", "station/AutoMapping.ini");
    ASSERT_TRUE(qp::IniWriteString("Map", "Port2", "4", ".\\station\\AutoMapping.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink("station/AutoMapping.ini"));
    EXPECT_EQ(ReadFile("shared/AutoMapping.ini"), "[Map]\r\nPort1=3\r\nPort2=4\r\n");
    // The lock file lies beside the real file, not beside the link. Writers that come through the
    // link and writers that use the direct path therefore meet at one lock.
    EXPECT_TRUE(std::filesystem::exists("shared/AutoMapping.ini.lock"));
    EXPECT_FALSE(std::filesystem::exists("station/AutoMapping.ini.lock"));
    // A link whose target is not there yet makes the target.
    std::filesystem::create_symlink("../shared/New.ini", "station/New.ini");
    ASSERT_TRUE(qp::IniWriteString("A", "b", "c", ".\\station\\New.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink("station/New.ini"));
    EXPECT_EQ(ReadFile("shared/New.ini"), "[A]\r\nb=c\r\n");
    // A link into a folder that is not there is not replaced by a file.
    std::filesystem::create_symlink("../nowhere/x.ini", "station/Lost.ini");
    // The missing folder is not created, and the write fails. Renaming a new file over the link
    // instead would cut the connection to its target without notice.
    EXPECT_FALSE(qp::IniWriteString("A", "b", "c", ".\\station\\Lost.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink("station/Lost.ini"));
}

TEST_F(IniTest, LeftoversOfDeadWritersAreRemovedByTheNextWrite) {
    // A child that exits at once leaves a process id that is surely gone.
    const pid_t dead = ::fork();
    // _exit leaves the child at once, without running the parent's exit handlers or the rest of
    // the tests.
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    // Temporary names carry the writer's process id and a number, which is how the next writer can
    // tell whose leftover it is. The child has been waited for, so its id no longer belongs to a
    // process.
    const std::string deadLeftover = qp::Format("s.ini.~%d-0.tmp", static_cast<int>(dead));
    // The parent of the test process stands for a writer that is still running.
    const std::string liveLeftover = qp::Format("s.ini.~%d-9.tmp", static_cast<int>(::getppid()));
    WriteFile(deadLeftover, "[S]\r\nk=");
    WriteFile(liveLeftover, "[S]\r\nk=");
    WriteFile("other.ini.~1-0.tmp", "not ours");
    ASSERT_TRUE(qp::IniWriteString("S", "k", "1", "s.ini"));
    EXPECT_FALSE(std::filesystem::exists(deadLeftover));
    EXPECT_TRUE(std::filesystem::exists(liveLeftover));  // its writer may still be at work
    EXPECT_TRUE(std::filesystem::exists("other.ini.~1-0.tmp"));
    // A temporary name that is taken is passed over.
    for (int n = 0; n < 200; ++n) WriteFile(qp::Format("s.ini.~%d-%d.tmp", static_cast<int>(::getpid()), n), "");
    // The numbers 0 to 199 under this process's own id are now taken. The process is alive, so
    // these files do not count as leftovers, and the write has to go on to a free name instead of
    // failing.
    EXPECT_TRUE(qp::IniWriteString("S", "k", "2", "s.ini"));
    EXPECT_EQ(qp::IniReadInt("S", "k", 0, "s.ini"), 2);
}
