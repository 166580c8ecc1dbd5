// The two libraries as the program meets them: dlopen, the plain export
// names, the sysfs root from the environment, logs in the working folder.
#include "FakeSysfs.h"
#include "portmap/Tallis.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// Owns one dlopen handle. Pointers obtained from Get are valid only while this object lives, so it
// must outlast every call through them.
class Library {
 public:
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the exports, which have the same names in both libraries, out of the global scope.
  explicit Library(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) ::dlclose(handle_);
  }
  explicit operator bool() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn Get(const char* name) const {
    // A missing name gives null. Test the object first: glibc takes a null handle as a search of
    // the global scope.
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }

 private:
  void* handle_;
};

struct Build {
  const char* path;
  bool sata;
};

class SharedLibrary : public ::testing::TestWithParam<Build> {
 protected:
  // Declared first because sys and root build their paths from it.
  qtest::ScopedTempFolder work;  // the process works in it
  tallis_test::FakeSysfs sys{(work.Path() / "fake").string()};
  qtest::ScopedEnv root{"QUILLON_SYSFS_ROOT", (work.Path() / "fake").string()};
};

TEST_P(SharedLibrary, ExportsListMvDeviceAndFillsFromTheEnvironmentsTree) {
  Library lib(GetParam().path);
  ASSERT_TRUE(lib) << ::dlerror();
  for (const char* name : {"ComPort_Connect", "ComPort_Disconnect", "ComPort_Tx", "ComPort_Rx"})
    EXPECT_NE(lib.Get<void*>(name), nullptr) << name;
  const auto list = lib.Get<ListMvDeviceFn>("ListMvDevice");
  ASSERT_NE(list, nullptr);

  // Both trees have an empty port 1 and disk sdb on port 2, so the checks below serve either
  // library.
  if (GetParam().sata) {
    sys.AtaPort(1, 1, "");
    sys.AtaPort(2, 2, "sdb");
  } else {
    sys.RootHub(1, "2.00", 2);
    sys.Bridge("1-2", "50", "sdb");
  }
  work.WriteFile("Configuration/System/keep", "");
  auto rec = std::make_unique<ROOT_Device>();
  std::memset(rec.get(), 0, sizeof *rec);
  rec->LogEnable = 1;
  list(rec.get());
  EXPECT_EQ(rec->LogEnable, 0);
  ASSERT_EQ(rec->TotalPort, 2u);
  EXPECT_STREQ(rec->Port[1].NodeName, "12");
  EXPECT_EQ(sys.Disks(rec->Port[1].SymbolicLink), "/dev/sdb");
  EXPECT_EQ(rec->TotalLinked, 1);
  // The mapping starts at the first port with a disk, so port 11 appears only in the root log.
  EXPECT_EQ(sys.Disks(work.ReadFile("Configuration/System/pSlMapping.log")), "12=/dev/sdb\r\n");
  EXPECT_EQ(sys.Disks(work.ReadFile("Configuration/System/pSlRootDevInfo.log")), "11=NULL\r\n12=/dev/sdb\r\n");

  list(nullptr);  // accepted, does nothing
}

TEST_P(SharedLibrary, SerialExportsOverAPseudoTerminal) {
  Library lib(GetParam().path);
  ASSERT_TRUE(lib);
  const auto connect = lib.Get<ComPortConnectFn>("ComPort_Connect");
  const auto disconnect = lib.Get<ComPortDisconnectFn>("ComPort_Disconnect");
  const auto tx = lib.Get<ComPortTxFn>("ComPort_Tx");
  const auto rx = lib.Get<ComPortRxFn>("ComPort_Rx");

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  // The slave side cannot be opened until the master is unlocked.
  ASSERT_EQ(::unlockpt(master), 0);
  void* handle = nullptr;
  ASSERT_EQ(connect(::ptsname(master), "115200,N,8,1", &handle, 50, 50), 1);
  char out[] = "ping";
  EXPECT_EQ(tx(&handle, out), 1);
  // Zero-filled, so the four bytes read are already a terminated string.
  char got[8] = {};
  EXPECT_EQ(::read(master, got, 4), 4);
  EXPECT_STREQ(got, "ping");
  ASSERT_EQ(::write(master, "pong", 4), 4);
  // Left unset: the string comparison below relies on rx to write the terminator.
  char in[1025];
  EXPECT_EQ(rx(&handle, in), 1);
  EXPECT_STREQ(in, "pong");
  EXPECT_EQ(disconnect(&handle), 1);
  EXPECT_EQ(handle, nullptr);
  ::close(master);
}

// Runs each test once per library; the suffix "Usb" or "Sata" must stay unique within the suite.
INSTANTIATE_TEST_SUITE_P(Builds, SharedLibrary,
                         ::testing::Values(Build{TALLIS_USB_LIBRARY, false}, Build{TALLIS_SATA_LIBRARY, true}),
                         [](const auto& p) { return std::string(p.param.sata ? "Sata" : "Usb"); });

}  // namespace
