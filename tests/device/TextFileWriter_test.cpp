/*
 * Checks that text reaches its file whole or not at all, then checks folder sizes and the folding
 * of bad-block rows. The tests work on small files in a temporary folder and address them with
 * Windows-style relative paths, so that folder has to be the current directory. Return values are
 * compared together with the contents left on disk, because a failed write must also keep the old
 * file. The disk-full cases run in a child process, and a pipe stands in for a file that cannot be
 * flushed. The folding tests pass their own writer to the merge function and compare the complete
 * target text.
 */
#include "device/TextFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include <filesystem>
#include <string>

#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

class TextFileWriterTest : public qtest::TempFolderTest {
protected:
    CTextFileWriter writer;
};

// Append does not create a missing file but answers -1, so a report has to be started with
// WriteTextFile.
TEST_F(TextFileWriterTest, AppendNeedsAnExistingFileWriteCreatesIt) {
    EXPECT_EQ(writer.AppendTextToFile(".\\report.txt", "lost\r\n"), -1);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "report.txt"));

    EXPECT_EQ(writer.WriteTextFile(".\\report.txt", "first\r\n"), 0);
    EXPECT_EQ(writer.AppendTextToFile(".\\report.txt", "second\r\n"), 0);
    EXPECT_EQ(ReadFile("report.txt"), "first\r\nsecond\r\n");
}

// The new text is shorter than the old one, so a write that did not replace the whole file would
// leave a tail of it.
TEST_F(TextFileWriterTest, WriteReplacesAndEmptyAppendChangesNothing) {
    WriteFile("r.txt", "old contents that are longer");
    EXPECT_EQ(writer.WriteTextFile(".\\r.txt", "new"), 0);
    EXPECT_EQ(ReadFile("r.txt"), "new");
    EXPECT_EQ(writer.AppendTextToFile(".\\r.txt", ""), 0);
    EXPECT_EQ(ReadFile("r.txt"), "new");
}

TEST_F(TextFileWriterTest, TextIsWrittenByteForByte) {
    // The length 6 is given because the text holds a zero byte, at which a plain C string would
    // end after "a".
    const std::string bytes("a\0b\r\n\xff", 6);
    ASSERT_EQ(writer.WriteTextFile(".\\bin.txt", bytes), 0);
    EXPECT_EQ(ReadFile("bin.txt"), bytes);
}

// A full disk (a file-size limit): a failed append leaves no fragment for the
// next line to continue, a failed whole-file write or copy leaves the old file.
TEST_F(TextFileWriterTest, FailedWritesLeaveTheOldFileWhole) {
    WriteFile("report.txt", "header\r\n");
    WriteFile("copy.txt", "the copy of the last failure\r\n");
    // The size limit belongs to the child process; the parent must stay free of it to write the
    // 100 bytes of big.txt further down.
    EXPECT_EQ(qtest::RunInChild([this] {
                  // The header takes 8 of the 20 bytes, so 12 bytes of the 35-byte line would fit
                  // before the write fails. They must be cut off again: the short line of 7 bytes
                  // then ends at 15. Had the fragment stayed, the file would be full and the short
                  // append would fail as well.
                  qtest::LimitFileSize(20);
                  EXPECT_EQ(writer.AppendTextToFile(".\\report.txt", "a line much longer than what fits\r\n"), -1);
                  EXPECT_NE(qp::LastFileError().find("report.txt"), std::string::npos) << qp::LastFileError();
                  EXPECT_EQ(writer.AppendTextToFile(".\\report.txt", "short\r\n"), 0);
                  // 40 bytes exceed the limit, and the two good lines must survive the attempt to
                  // replace them.
                  EXPECT_EQ(writer.WriteTextFile(".\\report.txt", std::string(40, 'x')), -1);
              }),
              0);
    EXPECT_EQ(ReadFile("report.txt"), "header\r\nshort\r\n");
    WriteFile("big.txt", std::string(100, 'y'));
    EXPECT_EQ(qtest::RunInChild([] {
                  qtest::LimitFileSize(50);
                  EXPECT_FALSE(qp::CopyFileReplace(".\\big.txt", ".\\copy.txt"));
              }),
              0);
    EXPECT_EQ(ReadFile("copy.txt"), "the copy of the last failure\r\n");
    // A replacement that failed halfway must also clear away its temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    }
}

// An append answers success only once its bytes are flushed to the disk: a
// file that cannot be flushed (a pipe) fails the append although the bytes
// went in.
TEST_F(TextFileWriterTest, AppendThatCannotBeFlushedFails) {
    ASSERT_EQ(::mkfifo((Folder() / "pipe.txt").c_str(), 0600), 0);
    // A reader must exist before the append: opening a pipe for writing blocks without one.
    // O_NONBLOCK in turn lets this open return although there is no writer yet.
    const int reader = ::open((Folder() / "pipe.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(writer.AppendTextToFile(".\\pipe.txt", "line\r\n"), -1);
    EXPECT_NE(qp::LastFileError().find("flush"), std::string::npos) << qp::LastFileError();
    ::close(reader);
}

TEST_F(TextFileWriterTest, WriteThroughALinkReplacesTheTarget) {
    WriteFile("logs/r.txt", "old");
    std::filesystem::create_symlink("logs/r.txt", "r.txt");
    EXPECT_EQ(writer.WriteTextFile(".\\r.txt", "new"), 0);
    // Moving a new file over the link's own name would leave a plain file here and the old text in
    // logs.
    EXPECT_TRUE(std::filesystem::is_symlink("r.txt"));
    EXPECT_EQ(ReadFile("logs/r.txt"), "new");
}

TEST_F(TextFileWriterTest, WriteIntoMissingFolderFails) {
    EXPECT_EQ(writer.WriteTextFile(".\\nowhere\\r.txt", "x"), -1);
}

// A missing folder counts as 0 and not as an error, so the size alone does not tell it from an
// empty one.
TEST_F(TextFileWriterTest, FolderSizeOfMissingEmptyAndEmptyFilesIsZero) {
    EXPECT_EQ(GetFolderSize(".\\missing"), 0);
    std::filesystem::create_directory(Folder() / "empty");
    EXPECT_EQ(GetFolderSize(".\\empty"), 0);
    WriteFile("zeros/a.txt", "");
    WriteFile("zeros/b.txt", "");
    EXPECT_EQ(GetFolderSize(".\\zeros"), 0);
}

TEST_F(TextFileWriterTest, FolderSizeCountsNestedFiles) {
    WriteFile("logs/a.txt", "12345");
    WriteFile("logs/day1/b.txt", "123");
    WriteFile("logs/day1/deeper/c.txt", "12");
    // 5 + 3 + 2 bytes from three levels of folders.
    EXPECT_EQ(GetFolderSize(".\\logs"), 10);
}

TEST_F(TextFileWriterTest, FolderSizeDoesNotLoopThroughLinks) {
    WriteFile("tree/a.txt", "1234");
    // The link leads back to its own parent; following it would count the 4 bytes again and again.
    std::filesystem::create_directory_symlink(Folder() / "tree", Folder() / "tree" / "self");
    EXPECT_EQ(GetFolderSize(".\\tree"), 4);
}

// ---- folding the bad-block rows of a report

struct MergeCase {
    const char* name;
    std::string source;
    std::string expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeBadBlockListTest : public qtest::TempFolderTest,
                              public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeBadBlockListTest, FoldsRowsOfCeDieLines) {
    WriteFile("src.txt", GetParam().source);
    CTextFileWriter writer;
    MergeBadBlockListText(".\\src.txt", ".\\dst.txt", writer);
    EXPECT_EQ(ReadFile("dst.txt"), GetParam().expected);
}

// Consecutive lines holding both "CENo_" and "/Die_" become one line: the first keeps its indent,
// the others lose theirs and are joined by one space. Another line ends the row. Line ends come
// out as CR LF, with none after the last line. A read takes at most 254 characters, so 300 arrive
// as 254 and 46 on separate lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeBadBlockListTest,
    ::testing::Values(
        MergeCase{"RowOfTwo",
                  "A\r\n  CENo_0/Die_0-> x\r\n  CENo_0/Die_1-> y\r\nB\r\n",
                  "A\r\n  CENo_0/Die_0-> x CENo_0/Die_1-> y\r\nB"},
        MergeCase{"TwoRowsSplitByAnotherLine",
                  "     CENo_0/Die_0-> 1 \r\n     CENo_1/Die_0-> 2\r\nmid\r\n     CENo_2/Die_0-> 3\r\n"
                  "     CENo_3/Die_0-> 4\r\n     CENo_3/Die_1-> 5\r\n",
                  "     CENo_0/Die_0-> 1 CENo_1/Die_0-> 2\r\nmid\r\n     CENo_2/Die_0-> 3 CENo_3/Die_0-> 4"
                  " CENo_3/Die_1-> 5"},
        MergeCase{"LeadingEmptyLinesVanishLaterOnesStay", "\r\n\r\nA\r\n\r\nB\r\n", "A\r\n\r\nB"},
        MergeCase{"OnlyOneOfTheTwoMarksDoesNotQualify",
                  "CENo_0 x\r\nCENo_1 y\r\n/Die_0 z\r\n/Die_1 w\r\n",
                  "CENo_0 x\r\nCENo_1 y\r\n/Die_0 z\r\n/Die_1 w"},
        MergeCase{"TrailingBlanksAndTabsGo", "A \t \r\nB\n", "A\r\nB"},
        MergeCase{"LongLineArrivesInPieces", std::string(300, 'x') + "\r\n",
                  std::string(254, 'x') + "\r\n" + std::string(46, 'x')},
        // CR LF is one character of a text read: 253 characters and the line
        // end fit one read, and leave no empty piece behind.
        MergeCase{"CrLfCountsAsOneCharacter", std::string(253, 'x') + "\r\nB\r\n",
                  std::string(253, 'x') + "\r\nB"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The source has to be read before the target is replaced; otherwise a missing source would empty
// an existing file.
TEST(MergeBadBlockList, MissingSourceLeavesTargetUntouched) {
    qtest::ScopedTempFolder folder;
    folder.WriteFile("dst.txt", "keep");
    CTextFileWriter writer;
    MergeBadBlockListText(".\\missing.txt", ".\\dst.txt", writer);
    EXPECT_EQ(folder.ReadFile("dst.txt"), "keep");
}

}  // namespace
