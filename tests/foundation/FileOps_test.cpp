/*
 * Exercises copying, moving, renaming and deleting through CFileOps on real files in a temporary
 * folder. Operations get backslash paths relative to that folder, and the checks then look at the
 * disk with ordinary slash paths. Questions about read-only files go to a ScriptedAnswerer, which
 * supplies the answer and records the message. A CFileOps object keeps its last error and its
 * aborted state between calls, so results can depend on what the same object did before.
 */
#include "foundation/util/FileOps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using qp::MessageAnswer;

namespace {

// Opens the naming rule to the tests.
class FileOpsProbe : public CFileOps {
public:
    using CFileOps::NextCopyName;
};

// GoogleTest builds a new fixture for each test, so ops starts without an error or an abort left
// by another test.
class FileOpsTest : public qtest::TempFolderTest {
protected:
    // Follows symbolic links, so a link whose target is gone counts as missing.
    bool Exists(const std::string& relative) const { return fs::exists(Folder() / relative); }
    // A failed ASSERT leaves only this helper; the calling test carries on with a file that is
    // still writable.
    void MakeReadOnly(const std::string& relative) const {
        ASSERT_EQ(chmod((Folder() / relative).c_str(), 0444), 0);
    }
    CFileOps ops;
};

// The first copy gets "Copy of " before the name, the next "Copy (1) of ", and from then on the
// number grows, also from 9 to 10. A bracket that is never closed, as in "Copy (a.txt", is part of
// an ordinary name. The dot in the folder v1.2 must not be taken for the start of an extension.
TEST(FileOpsNaming, NextCopyNameFollowsTheCopyOfSequence) {
    const struct {
        const char* path;
        const char* next;
    } cases[] = {
        {"D:\\a\\x.txt", "D:\\a\\Copy of x.txt"},
        {"D:\\a\\Copy of x.txt", "D:\\a\\Copy (1) of x.txt"},
        {"D:\\a\\Copy (1) of x.txt", "D:\\a\\Copy (2) of x.txt"},
        {"D:\\a\\Copy (9) of x.txt", "D:\\a\\Copy (10) of x.txt"},
        {".\\noext", ".\\Copy of noext"},
        {".\\Copy (a.txt", ".\\Copy of Copy (a.txt"},
        {"Copy .bin", "Copy (1) of .bin"},  // shorter than "Copy of ": nothing left of the name
        {"D:\\v1.2\\log", "D:\\v1.2\\Copy of log"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileOpsProbe::NextCopyName(c.path), c.next) << c.path;
}

TEST_F(FileOpsTest, CopyIntoAFolderHoldingTheNamePicksCopyOfNames) {
    WriteFile("x.txt", "payload");
    WriteFile("dst/x.txt", "old");
    // Each round finds one more name taken: x.txt at first, then "Copy of x.txt", then "Copy (1)
    // of x.txt". The file already there is never overwritten.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ops.Copy(".\\x.txt", ".\\dst")) << ops.GetLastErrorText();
    EXPECT_EQ(ReadFile("dst/x.txt"), "old");
    EXPECT_EQ(ReadFile("dst/Copy of x.txt"), "payload");
    EXPECT_EQ(ReadFile("dst/Copy (1) of x.txt"), "payload");
    EXPECT_EQ(ReadFile("dst/Copy (2) of x.txt"), "payload");
    EXPECT_EQ(ops.GetLastErrorText(), "No error");
}

TEST_F(FileOpsTest, CopyFolderTreeCarriesFilesAndSubfolders) {
    WriteFile("src/a.txt", "a");
    WriteFile("src/sub/b.txt", "b");
    WriteFile("src/sub/deeper/c.txt", "c");
    // With dst present, the source folder lands inside it as dst/src instead of having its
    // contents spread over dst.
    fs::create_directory(Folder() / "dst");
    ASSERT_TRUE(ops.Copy(".\\src", ".\\dst")) << ops.GetLastErrorText();
    EXPECT_EQ(ReadFile("dst/src/a.txt"), "a");
    EXPECT_EQ(ReadFile("dst/src/sub/b.txt"), "b");
    EXPECT_EQ(ReadFile("dst/src/sub/deeper/c.txt"), "c");
    EXPECT_TRUE(Exists("src/sub/deeper/c.txt"));
}

TEST_F(FileOpsTest, CopyIntoOwnParentDoesNothing) {
    WriteFile("a/b/f.txt", "f");
    // The folder on disk is a, so the parent has to be recognised even when its name is given in
    // the other case. The call succeeds without copying anything.
    EXPECT_TRUE(ops.Copy(".\\a\\b", ".\\A"));
    EXPECT_FALSE(Exists("a/f.txt"));
    EXPECT_FALSE(Exists("a/b/b"));
}

TEST_F(FileOpsTest, OwnParentIsRecognisedByWhereItIsNotOnlyByItsText) {
    // The parent named with a trailing backslash or another spelling is still
    // the parent: a move there must not copy the folder onto itself and then
    // remove it with everything in it.
    const struct {
        const char* source;
        const char* parent;
    } cases[] = {
        {".\\a\\b", ".\\a\\"},
        {".\\a\\b", ".\\a\\."},
        {".\\a\\b", ".\\x\\..\\a"},
        {".\\a\\b\\", ".\\a"},
    };
    // x has to exist for the spelling .\x\..\a to lead anywhere on disk.
    fs::create_directory(Folder() / "x");
    WriteFile("a/b/f.txt", "f");
    WriteFile("a/b/s/g.txt", "g");
    // All cases share one tree, so each of them also relies on the earlier moves having left it
    // whole.
    for (const auto& c : cases) {
        EXPECT_TRUE(ops.Move(c.source, c.parent)) << c.source << " -> " << c.parent << ": " << ops.GetLastErrorText();
        EXPECT_EQ(ReadFile("a/b/f.txt"), "f") << c.parent;
        EXPECT_EQ(ReadFile("a/b/s/g.txt"), "g") << c.parent;
        EXPECT_TRUE(ops.Copy(c.source, c.parent)) << c.parent;
        // A copy of the folder onto itself would find f.txt taken and leave this name behind.
        EXPECT_FALSE(Exists("a/b/Copy of f.txt")) << c.parent;
    }
}

// The destination lies two levels below the source, so the copy gets a depth limit; without one it
// would keep finding the folders it has just made. Reading -1 afterwards shows that the limit does
// not carry over to the next call.
TEST_F(FileOpsTest, CopyIntoOwnSubfolderStopsAtTheDepthBetweenThem) {
    WriteFile("src/top.txt", "t");
    WriteFile("src/sub/deep/inner.txt", "i");
    ASSERT_TRUE(ops.Copy(".\\src", ".\\src\\sub\\deep")) << ops.GetLastErrorText();
    EXPECT_EQ(ops.GetRecursionLimit(), -1);
    EXPECT_EQ(ReadFile("src/sub/deep/src/top.txt"), "t");
    EXPECT_TRUE(Exists("src/sub/deep/src/sub/deep"));
    // Two levels down the limit is spent: the copy does not enter its own output.
    EXPECT_FALSE(Exists("src/sub/deep/src/sub/deep/src"));
}

// Comparing the bare texts would make data_backup look as if it were inside data. The file sits
// two folders down so that a copy cut short by a depth limit would be noticed.
TEST_F(FileOpsTest, FolderWhoseNameStartsLikeTheSourceIsNotTakenForItsSubfolder) {
    WriteFile("data/sub/deep/f.txt", "f");
    fs::create_directory(Folder() / "data_backup");
    ASSERT_TRUE(ops.Copy(".\\data", ".\\data_backup")) << ops.GetLastErrorText();
    EXPECT_EQ(ReadFile("data_backup/data/sub/deep/f.txt"), "f");
}

// These refusals carry a text but leave the code at 0, so a caller cannot tell them from success
// by the code alone. The return value decides.
TEST_F(FileOpsTest, FailuresGiveTheirTextsAndCodes) {
    WriteFile("file.txt", "x");
    WriteFile("folder/in.txt", "y");
    const struct {
        const char* source;
        const char* destination;
        const char* text;
    } cases[] = {
        {".\\folder", ".\\file.txt", "Wrong operation"},
        {".\\file.txt", ".\\nowhere.txt", ".\\nowhere.txt not found"},
        {".\\missing", ".\\folder", ".\\missing not found"},
        {".\\folder", ".\\missing\\deeper", ".\\missing\\deeper not found"},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps an earlier failure's text from satisfying the check.
        CFileOps fresh;
        EXPECT_FALSE(fresh.Copy(c.source, c.destination)) << c.source << " -> " << c.destination;
        EXPECT_EQ(fresh.GetLastErrorText(), c.text);
        EXPECT_EQ(fresh.GetLastErrorCode(), 0u);
    }
}

TEST_F(FileOpsTest, DeleteRemovesATree) {
    WriteFile("t/a.txt", "a");
    WriteFile("t/s/b.txt", "b");
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_FALSE(Exists("t"));
}

TEST_F(FileOpsTest, DeleteOfAMissingPathFailsWithFileNotFound) {
    EXPECT_FALSE(ops.Delete(".\\nothing"));
    EXPECT_EQ(ops.GetLastErrorCode(), 2u);
    EXPECT_EQ(ops.GetLastErrorText(), std::strerror(ENOENT));
}

// Following the link would lead back into src without end. The link is therefore recreated as a
// link and its contents are not visited.
TEST_F(FileOpsTest, CopyOfATreeWithALinkBackToItselfEnds) {
    WriteFile("src/a.txt", "a");
    fs::create_directory_symlink(Folder() / "src", Folder() / "src" / "loop");
    fs::create_directory(Folder() / "dst");
    ASSERT_TRUE(ops.Copy(".\\src", ".\\dst")) << ops.GetLastErrorText();
    EXPECT_EQ(ReadFile("dst/src/a.txt"), "a");
    // is_symlink looks at the entry itself; exists would also accept a real folder here.
    EXPECT_TRUE(fs::is_symlink(Folder() / "dst" / "src" / "loop"));
}

// The link's target lies outside the deleted tree, so following the link would destroy files that
// the caller never named.
TEST_F(FileOpsTest, DeleteRemovesALinkNotWhatItPointsTo) {
    WriteFile("keep/precious.txt", "p");
    WriteFile("t/a.txt", "a");
    fs::create_directory_symlink(Folder() / "keep", Folder() / "t" / "link");
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_FALSE(Exists("t"));
    EXPECT_EQ(ReadFile("keep/precious.txt"), "p");
}

TEST_F(FileOpsTest, ReadOnlyFileAnsweredYesIsDeleted) {
    WriteFile("t/ro.txt", "r");
    MakeReadOnly("t/ro.txt");
    qtest::ScriptedAnswerer answers({MessageAnswer::Yes});
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_FALSE(Exists("t"));
    // Has to be an ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(answers.Count(), 1u);
    const auto message = answers.Messages().front();
    EXPECT_EQ(message.text, "ro.txt is read olny. Do you want delete it?");
    EXPECT_EQ(message.caption, "Warning");
    EXPECT_EQ(message.buttons, qp::MessageButtons::YesNoCancel);
    EXPECT_EQ(message.icon, qp::MessageIcon::Question);
}

// Answering No spares that one file, and its folder stays because it is not empty, while the other
// file still goes. Delete returns true all the same, so only IsAborted tells the caller that
// something was left.
TEST_F(FileOpsTest, ReadOnlyFileAnsweredNoStaysWithItsFolder) {
    WriteFile("t/ro.txt", "r");
    WriteFile("t/other.txt", "o");
    MakeReadOnly("t/ro.txt");
    qtest::ScriptedAnswerer answers({MessageAnswer::No});
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_TRUE(Exists("t/ro.txt"));
    EXPECT_FALSE(Exists("t/other.txt"));
    EXPECT_EQ(ops.GetLastErrorText(), "No error");
    EXPECT_TRUE(ops.IsAborted());
}

// Cancel, like No, returns true and keeps the file. The text differs: No leaves "No error", Cancel
// leaves the system's text for code 0.
TEST_F(FileOpsTest, ReadOnlyFileAnsweredCancelStopsAndStaysAborted) {
    WriteFile("t/ro.txt", "r");
    MakeReadOnly("t/ro.txt");
    qtest::ScriptedAnswerer answers({MessageAnswer::Cancel});
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_TRUE(Exists("t/ro.txt"));
    EXPECT_EQ(ops.GetLastErrorCode(), 0u);
    EXPECT_EQ(ops.GetLastErrorText(), std::strerror(0));
    EXPECT_TRUE(ops.IsAborted());
    // Aborted for good: a folder that cannot be removed is no longer reported.
    EXPECT_TRUE(ops.Delete(".\\nothing"));
}

// The same read-only attribute that makes Delete ask must not interrupt a move. The count stays at
// 0 during the move and reaches 1 with the later Delete on the same object, so the silence lasts
// for the move alone.
TEST_F(FileOpsTest, MoveOfAReadOnlyFileAsksNothing) {
    WriteFile("ro.txt", "r");
    MakeReadOnly("ro.txt");
    fs::create_directory(Folder() / "dst");
    qtest::ScriptedAnswerer answers({}, MessageAnswer::Cancel);
    ASSERT_TRUE(ops.Move(".\\ro.txt", ".\\dst")) << ops.GetLastErrorText();
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_FALSE(Exists("ro.txt"));
    EXPECT_EQ(ReadFile("dst/ro.txt"), "r");
    // The prompt is back on afterwards.
    WriteFile("t/ro2.txt", "r");
    MakeReadOnly("t/ro2.txt");
    EXPECT_TRUE(ops.Delete(".\\t"));
    EXPECT_EQ(answers.Count(), 1u);
}

TEST_F(FileOpsTest, MoveOfATreeLeavesNoSource) {
    WriteFile("src/a.txt", "a");
    WriteFile("src/s/b.txt", "b");
    fs::create_directory(Folder() / "dst");
    ASSERT_TRUE(ops.Move(".\\src", ".\\dst")) << ops.GetLastErrorText();
    EXPECT_FALSE(Exists("src"));
    EXPECT_EQ(ReadFile("dst/src/a.txt"), "a");
    EXPECT_EQ(ReadFile("dst/src/s/b.txt"), "b");
}

// Copying into an own subfolder is allowed, but a move would have to remove the source and the new
// copy inside it. It has to be refused before anything is written, hence the check that
// src/sub/src does not exist.
TEST_F(FileOpsTest, MoveIntoOwnSubfolderIsRefusedAndLosesNothing) {
    WriteFile("src/a.txt", "a");
    WriteFile("src/sub/b.txt", "b");
    EXPECT_FALSE(ops.Move(".\\src", ".\\src\\sub"));
    EXPECT_EQ(ops.GetLastErrorText(), "Wrong operation");
    EXPECT_EQ(ReadFile("src/a.txt"), "a");
    EXPECT_EQ(ReadFile("src/sub/b.txt"), "b");
    EXPECT_FALSE(Exists("src/sub/src"));
}

// A plain POSIX rename silently replaces an existing file, so the taken name needs a check of its
// own. It reports 183 and leaves both files as they were; a missing source reports 2.
TEST_F(FileOpsTest, RenameMovesButNeverReplaces) {
    WriteFile("a.txt", "a");
    WriteFile("b.txt", "b");
    EXPECT_TRUE(ops.Rename(".\\a.txt", ".\\c.txt"));
    EXPECT_EQ(ReadFile("c.txt"), "a");
    EXPECT_FALSE(ops.Rename(".\\c.txt", ".\\b.txt"));
    EXPECT_EQ(ops.GetLastErrorCode(), 183u);
    EXPECT_EQ(ReadFile("b.txt"), "b");
    EXPECT_EQ(ReadFile("c.txt"), "a");
    EXPECT_FALSE(ops.Rename(".\\gone.txt", ".\\d.txt"));
    EXPECT_EQ(ops.GetLastErrorCode(), 2u);
}

TEST_F(FileOpsTest, RenameCarriesAFileToAnotherFileSystem) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/dev/shm/quillon-fileops-XXXXXX";
    struct stat here {}, there {};
    if (stat(".", &here) != 0 || mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no memory file system";
    const fs::path other = pattern;
    stat(pattern, &there);
    // Equal device numbers mean that a rename would not cross file systems, and the test would
    // prove nothing. GTEST_SKIP returns at once, so the folder is removed first.
    if (here.st_dev == there.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "one file system only";
    }
    qtest::ScopedEnv drive("QUILLON_DRIVE_S", other.string());
    WriteFile("a.txt", "a");
    fs::create_directory(Folder() / "f");
    EXPECT_TRUE(ops.Rename(".\\a.txt", "S:\\a.txt")) << ops.GetLastErrorText();
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_TRUE(fs::exists(other / "a.txt"));
    EXPECT_FALSE(ops.Rename(".\\f", "S:\\f"));  // folders stay on their file system
    EXPECT_EQ(ops.GetLastErrorCode(), 17u);
    EXPECT_TRUE(Exists("f"));
    // This folder lies outside the fixture's temporary folder and has to be removed by hand. The
    // checks above are EXPECTs, so a failing one still reaches this line.
    fs::remove_all(other);
}

}  // namespace
