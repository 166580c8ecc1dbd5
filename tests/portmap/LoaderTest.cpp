// The real libraries behind the program's loader, installed where the program
// looks for them, with PortType choosing between them.
#include "FakeSysfs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Each test gets a folder with both libraries under fixed names and one fake tree with a USB and a
// SATA disk. The two disks differ in name and port, so the result shows which library answered.
class ProgramLoader : public qtest::TempFolderTest {
 protected:
  void SetUp() override {
    fs::create_directories(Folder() / "Configuration" / "System");
    fs::copy_file(TALLIS_USB_LIBRARY, Folder() / "Configuration" / "System" / "libtallis.so");
    fs::copy_file(TALLIS_SATA_LIBRARY, Folder() / "Configuration" / "System" / "libtallissata.so");
    sys.RootHub(1, "2.00", 3);
    sys.Bridge("1-3", "62", "sdc");
    sys.AtaPort(1, 1, "sda");
  }
  // Drops the shared instance, so that the next test does not meet it with another folder and
  // PortType.
  void TearDown() override { CTallisLib::DeleteInstance(); }

  void WritePortType(const char* value) {
    WriteFile("Configuration/System/MPToolSetting.ini", std::string("[General Info]\r\nPortType=") + value + "\r\n");
  }

  // The zeroed record leaves LogEnable at 0. The check is an EXPECT because an ASSERT cannot be
  // used in a function that returns a value.
  std::unique_ptr<ROOT_Device> Call() {
    CTallisLib lib;
    auto rec = std::make_unique<ROOT_Device>();
    std::memset(rec.get(), 0, sizeof *rec);
    EXPECT_TRUE(lib.ListMvDevice(rec.get()));
    return rec;
  }

  qtest::ScriptedAnswerer answerer;
  tallis_test::FakeSysfs sys{(Folder() / "fake").string()};
  // Must name the same folder as sys, since the libraries take their tree root from this variable.
  qtest::ScopedEnv root{"QUILLON_SYSFS_ROOT", (Folder() / "fake").string()};
};

TEST_F(ProgramLoader, UsbLibraryMapsTheBridge) {
  WritePortType("0");
  const auto rec = Call();
  ASSERT_EQ(rec->TotalMapping, 1);
  // First controller, port 3 gives "13"; the SATA disk would give "11".
  EXPECT_STREQ(rec->Mapping[0].NodeName, "13");
  EXPECT_EQ(sys.Disks(rec->Mapping[0].SymbolicLink), "/dev/sdc");
}

TEST_F(ProgramLoader, SataLibraryMapsTheAtaPort) {
  WritePortType("1");
  const auto rec = Call();
  ASSERT_EQ(rec->TotalMapping, 1);
  EXPECT_STREQ(rec->Mapping[0].NodeName, "11");
  EXPECT_EQ(sys.Disks(rec->Mapping[0].SymbolicLink), "/dev/sda");
}

}  // namespace
