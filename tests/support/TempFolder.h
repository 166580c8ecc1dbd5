#pragma once
// A fresh folder that the process works in for the time of one test: the
// constructor makes it and changes into it, the destructor changes back and
// removes it. ".\..." program paths then resolve inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qtest {

class ScopedTempFolder {
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes a file below the folder (folders created as needed); `relative`
    // uses '/' ("Configuration/System/MPToolSetting.ini").
    void WriteFile(std::string_view relative, std::string_view content) const;
    std::string ReadFile(std::string_view relative) const;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Fixture form: every test of the suite runs in its own fresh folder.
class TempFolderTest : public ::testing::Test {
protected:
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    void WriteFile(std::string_view relative, std::string_view content) const {
        folder_.WriteFile(relative, content);
    }
    std::string ReadFile(std::string_view relative) const { return folder_.ReadFile(relative); }

private:
    ScopedTempFolder folder_;
};

}  // namespace qtest
