// The port-mapping library loader against real shared libraries built with
// the tests: one that exports the entry, one that does not.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary program folder, copies a built library into its Configuration/System
// folder and then creates the loader. The tests compare the entry pointer, the loaded state and
// the messages that the scripted answerer collected. Library and settings have to be in place
// before the loader is constructed or first fetched, because the tests make no later call to load.
class TallisLibTest : public qtest::TempFolderTest {
protected:
    // Drops the shared instance, so a test that used GetInstance does not pass its loaded library
    // on to the next test.
    void TearDown() override { CTallisLib::DeleteInstance(); }

    void Install(const char* builtLibrary, const char* name) {
        fs::create_directories(Folder() / "Configuration" / "System");
        fs::copy_file(builtLibrary, Folder() / "Configuration" / "System" / name,
                      fs::copy_options::overwrite_existing);
    }
    void WritePortType(const std::string& value) {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nPortType=" + value + "\r\n");
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (auto& message : answerer.Messages()) texts.push_back(message.text);
        return texts;
    }

    qtest::ScriptedAnswerer answerer;
};

TEST_F(TallisLibTest, BindsTheEntryAndTheCallFillsTheCallersRecord) {
    Install(QUILLON_FAKE_TALLIS, "libtallis.so");
    CTallisLib lib;
    ASSERT_NE(lib.Entry(), nullptr);
    EXPECT_TRUE(Messages().empty());

    auto record = std::make_unique<ROOT_Device>();
    std::memset(record.get(), 0, sizeof(ROOT_Device));
    // The flag goes in as 1 and comes back as 0, so Reserved0[0] is what proves that the library
    // saw it set.
    record->LogEnable = 1;
    ASSERT_TRUE(lib.ListMvDevice(record.get()));
    EXPECT_EQ(record->TotalMapping, 2);
    EXPECT_STREQ(record->Mapping[0].SymbolicLink, "/dev/sdq");
    EXPECT_STREQ(record->Mapping[1].SymbolicLink, "NULL");
    EXPECT_EQ(record->Reserved0[0], 1) << "the library saw the log flag";
    EXPECT_EQ(record->LogEnable, 0);
}

TEST_F(TallisLibTest, PortTypeChoosesTheLibraryFile) {
    // The SATA file lacks the entry, so the message tells which file was loaded.
    Install(QUILLON_FAKE_TALLIS, "libtallis.so");
    Install(QUILLON_FAKE_TALLIS_NO_ENTRY, "libtallissata.so");
    struct Case {
        const char* portType;  // nullptr: no settings file
        bool sata;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", false}, {"", false}};
    for (auto c : cases) {
        fs::remove(fs::path("Configuration") / "System" / "MPToolSetting.ini");
        if (c.portType) WritePortType(c.portType);
        // The answerer keeps the messages of earlier cases, so the difference counts this case
        // alone: 1 for the SATA file, 0 for the other.
        const std::size_t before = answerer.Count();
        CTallisLib lib;
        EXPECT_EQ(lib.Entry() == nullptr, c.sata) << (c.portType ? c.portType : "(none)");
        EXPECT_EQ(answerer.Count() - before, c.sata ? 1u : 0u);
    }
}

TEST_F(TallisLibTest, MissingLibraryLeavesTheEntryEmpty) {
    CTallisLib lib;
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Entry(), nullptr);
    // Only the missing library is reported; the entry that stays empty as a result brings no
    // second message.
    EXPECT_EQ(Messages(), std::vector<std::string>{"ghDLL_Tallis is NULL"});
    auto record = std::make_unique<ROOT_Device>();
    EXPECT_FALSE(lib.ListMvDevice(record.get()));
}

TEST_F(TallisLibTest, MissingEntryIsReportedOnceForTheProgramInstance) {
    Install(QUILLON_FAKE_TALLIS_NO_ENTRY, "libtallis.so");
    CTallisLib* first = CTallisLib::GetInstance();
    // Fetching the instance again reports nothing new, hence one message below for two calls.
    CTallisLib* second = CTallisLib::GetInstance();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(first->Entry(), nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"gLib_ListMvDevice is NULL"});
}

}  // namespace
