/*
 * Checks the folder and file helpers on real files in a scratch folder, and the table that turns
 * errno values into the platform's error codes. Setup names files with forward slashes and the
 * calls under test with backslashes, so both must reach the same place below the working
 * directory.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include "platform/WinError.h"
#include "tests/support/TempFolder.h"

namespace {

class FoldersTest : public qtest::TempFolderTest {};

TEST_F(FoldersTest, CreateFolderGivesThePlatformOutcomes) {
    EXPECT_EQ(qp::CreateFolder(".\\Reports"), qp::kErrorSuccess);
    EXPECT_TRUE(qp::FolderExists(".\\Reports"));
    EXPECT_EQ(qp::CreateFolder(".\\Reports"), qp::kErrorAlreadyExists);
    // Only the last part of a path is created; a missing parent is an error.
    EXPECT_EQ(qp::CreateFolder(".\\Missing\\Child"), qp::kErrorPathNotFound);
    WriteFile("plain.txt", "x");
    EXPECT_EQ(qp::CreateFolder(".\\plain.txt\\Child"), qp::kErrorPathNotFound);
    EXPECT_EQ(qp::CreateFolder(".\\plain.txt"), qp::kErrorAlreadyExists);
}

TEST_F(FoldersTest, ExistsTellsFilesFromFolders) {
    WriteFile("a/b.txt", "x");
    EXPECT_TRUE(qp::FileExists(".\\a\\b.txt"));
    EXPECT_FALSE(qp::FolderExists(".\\a\\b.txt"));
    EXPECT_TRUE(qp::FolderExists(".\\a"));
    EXPECT_FALSE(qp::FileExists(".\\a"));
    EXPECT_FALSE(qp::FileExists(".\\none"));
}

TEST_F(FoldersTest, CopyReplacesTheTarget) {
    WriteFile("from.txt", "new");
    // The old text is longer than the new, so a copy that did not truncate would leave a tail.
    WriteFile("to.txt", "old and longer");
    EXPECT_TRUE(qp::CopyFileReplace(".\\from.txt", ".\\to.txt"));
    EXPECT_EQ(ReadFile("to.txt"), "new");
    EXPECT_FALSE(qp::CopyFileReplace(".\\none.txt", ".\\to.txt"));
    EXPECT_EQ(ReadFile("to.txt"), "new");
    // The source exists here; the copy fails because the target's folder does not.
    EXPECT_FALSE(qp::CopyFileReplace(".\\from.txt", ".\\Fail_Log\\x.txt"));
}

TEST(WinError, MapsErrnoValues) {
    EXPECT_EQ(qp::WinErrorFromErrno(0), qp::kErrorSuccess);
    EXPECT_EQ(qp::WinErrorFromErrno(ENOENT), qp::kErrorFileNotFound);
    EXPECT_EQ(qp::WinErrorFromErrno(EEXIST), qp::kErrorAlreadyExists);
    EXPECT_EQ(qp::WinErrorFromErrno(EACCES), qp::kErrorAccessDenied);
    EXPECT_EQ(qp::WinErrorFromErrno(EIO), qp::kErrorIoDevice);
    EXPECT_EQ(qp::WinErrorFromErrno(EPIPE), qp::kErrorGenFailure);
}

}  // namespace
