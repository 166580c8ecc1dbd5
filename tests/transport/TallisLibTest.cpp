// The port-mapping library loader against real shared libraries built with
// the tests: one that exports the entry, one that does not.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/OperatorMessage.h"
#include "transport/TallisLib.h"

namespace fs = std::filesystem;

namespace {

class TallisLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("tallis_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Configuration" / "System");
        fs::current_path(folder_);
        qp::SetMessageAnswerer([this](const qp::OperatorMessage& message) {
            messages.push_back(message.text);
            return qp::MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        CTallisLib::DeleteInstance();
        qp::SetMessageAnswerer({});
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    void Install(const char* builtLibrary, const char* name) {
        fs::copy_file(builtLibrary, folder_ / "Configuration" / "System" / name,
                      fs::copy_options::overwrite_existing);
    }
    void WritePortType(const std::string& value) {
        std::ofstream ini(folder_ / "Configuration" / "System" / "MPToolSetting.ini");
        ini << "[General Info]\r\nPortType=" << value << "\r\n";
    }

    std::vector<std::string> messages;

private:
    fs::path previous_;
    fs::path folder_;
};

TEST_F(TallisLibTest, BindsTheEntryAndTheCallFillsTheCallersRecord) {
    Install(QUILLON_FAKE_TALLIS, "libtallis.so");
    CTallisLib lib;
    ASSERT_NE(lib.Entry(), nullptr);
    EXPECT_TRUE(messages.empty());

    auto record = std::make_unique<ROOT_Device>();
    std::memset(record.get(), 0, sizeof(ROOT_Device));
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
        messages.clear();
        CTallisLib lib;
        EXPECT_EQ(lib.Entry() == nullptr, c.sata) << (c.portType ? c.portType : "(none)");
        EXPECT_EQ(messages, c.sata ? std::vector<std::string>{"gLib_ListMvDevice is NULL"}
                                   : std::vector<std::string>{});
    }
}

TEST_F(TallisLibTest, MissingLibraryLeavesTheEntryEmpty) {
    CTallisLib lib;
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Entry(), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"ghDLL_Tallis is NULL"});
    auto record = std::make_unique<ROOT_Device>();
    EXPECT_FALSE(lib.ListMvDevice(record.get()));
}

TEST_F(TallisLibTest, MissingEntryIsReportedOnceForTheProgramInstance) {
    Install(QUILLON_FAKE_TALLIS_NO_ENTRY, "libtallis.so");
    CTallisLib* first = CTallisLib::GetInstance();
    CTallisLib* second = CTallisLib::GetInstance();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_EQ(first->Entry(), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"gLib_ListMvDevice is NULL"});
}

}  // namespace
