/*
 * Checks which source decides the program folder: a folder set for testing wins over the
 * environment variable, which wins over the folder of the running executable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/SystemInfo.h"
#include "tests/support/ScopedEnv.h"

namespace {

TEST(ProgramFolder, DefaultsToTheProgramFilesFolder) {
    qtest::ScopedEnv unset("QUILLON_PROGRAM_FOLDER", std::nullopt);
    EXPECT_EQ(qp::ProgramFolder(), std::filesystem::path(qp::ModuleFileName()).parent_path().string());
}

TEST(ProgramFolder, EnvironmentThenTestSetterOverrideIt) {
    qtest::ScopedEnv set("QUILLON_PROGRAM_FOLDER", "/tmp/station_a");
    EXPECT_EQ(qp::ProgramFolder(), "/tmp/station_a");
    qp::SetProgramFolderForTesting("/tmp/station_b");
    EXPECT_EQ(qp::ProgramFolder(), "/tmp/station_b");
    // An empty text takes the test setting away again, so the environment value shows through.
    qp::SetProgramFolderForTesting("");
    EXPECT_EQ(qp::ProgramFolder(), "/tmp/station_a");
    // A variable that is set but empty counts as unset.
    qtest::ScopedEnv empty("QUILLON_PROGRAM_FOLDER", "");
    EXPECT_EQ(qp::ProgramFolder(), std::filesystem::path(qp::ModuleFileName()).parent_path().string());
}

}  // namespace
