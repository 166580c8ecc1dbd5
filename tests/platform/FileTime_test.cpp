// The creation time of a file: the birth time where the file system keeps
// one, none for a missing file.
#include "platform/FileTime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/TempFolder.h"

namespace {

class FileTimeTest : public qtest::TempFolderTest {};

TEST_F(FileTimeTest, MissingFileHasNone) {
    EXPECT_FALSE(qp::FileCreationTime((Folder() / "missing.bin").string()).has_value());
}

TEST_F(FileTimeTest, NewFileWasCreatedToday) {
    WriteFile("made.bin", "x");
    const auto created = qp::FileCreationTime((Folder() / "made.bin").string());
    if (!created) GTEST_SKIP() << "this file system keeps no birth time";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Allow for a test run across midnight.
    const std::time_t before = now - 120;
    std::tm earlier{};
    localtime_r(&before, &earlier);
    EXPECT_TRUE(created->year == local.tm_year + 1900 || created->year == earlier.tm_year + 1900);
    EXPECT_TRUE(created->day == local.tm_mday || created->day == earlier.tm_mday);
    EXPECT_GE(created->month, 1);
    EXPECT_LE(created->month, 12);
}

}  // namespace
