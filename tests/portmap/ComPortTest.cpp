// Serial ports over a pseudo-terminal pair: the library opens the slave side,
// the test plays the device on the master side.
#include "portmap/ComPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tallis::ComPort;
using tallis::CommTimeouts;
using tallis::kInvalidPortHandle;

// Drives ComPort against a pseudo-terminal and checks the parsing of mode text on a plain termios.
// The fixture holds the master side and the slave's name; Connect opens that slave through the
// library and fills the shared handle, after which DeviceSends and DeviceReceives play the remote
// end. Tests that need no open port stand outside the fixture.
class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to succeed before the slave can be opened by name.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied into
    // a string.
    slaveName = ::ptsname(master);
  }
  void TearDown() override {
    // A test may have disconnected already or never connected; then there is no port to close and
    // only the master remains.
    if (handle && handle != kInvalidPortHandle) port.Disconnect(&handle);
    ::close(master);
  }

  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void Connect(const char* mode = nullptr, signed char rt = 50, signed char wt = 50) {
    ASSERT_TRUE(port.Connect(slaveName.c_str(), mode, &handle, rt, wt));
    ASSERT_NE(handle, nullptr);
  }
  // The handle's value is the descriptor number itself, which lets a test query the terminal
  // settings directly.
  int SlaveFd() const { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

  void DeviceSends(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Collects until n bytes have come, waiting up to 5 seconds for each piece, and returns what it
  // has on a timeout or error. One read may bring more than n, so comparing the whole result also
  // shows surplus bytes.
  std::string DeviceReceives(std::size_t n) const {
    std::string out;
    while (out.size() < n) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[256];
      const ssize_t r = ::read(master, buf, sizeof buf);
      if (r <= 0) break;
      out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
  }

  int master = -1;
  std::string slaveName;
  ComPort port;
  void* handle = nullptr;
};

TEST_F(PtyPair, NullModeIs9600N81Raw) {
  Connect();
  termios tio{};
  ASSERT_EQ(::tcgetattr(SlaveFd(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(tio.c_lflag & ICANON, 0u);
}

// One read byte fills three fields and one write byte fills two. The widening keeps the sign: -1
// becomes 0xFFFFFFFF, not 255.
TEST_F(PtyPair, TimeOutsAreWidenedFromSignedBytes) {
  Connect(nullptr, -1, 5);
  CommTimeouts t;
  ASSERT_TRUE(ComPort::CurrentTimeouts(handle, t));
  EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0xFFFFFFFFu);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 5u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 5u);
}

TEST_F(PtyPair, TxAndRxCarryBytesBothWays) {
  Connect();
  char text[] = "POWER ON\r";
  EXPECT_TRUE(port.Write(&handle, text));
  EXPECT_EQ(DeviceReceives(9), "POWER ON\r");

  DeviceSends("OK\r\n");
  // Room for 1024 data bytes and the terminating zero. The filler 'x' makes a missing zero
  // visible.
  std::vector<char> buf(1025, 'x');
  ASSERT_TRUE(port.Read(&handle, buf.data()));
  EXPECT_STREQ(buf.data(), "OK\r\n");
}

TEST_F(PtyPair, RxOfExactly1024BytesEndsWithZeroInByte1025) {
  Connect();
  std::string data(1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  // 1028 bytes are queued; the first Read takes 1024 and the last four must stay for the second.
  DeviceSends(data + "tail");
  std::vector<char> buf(1100, 'x');
  ASSERT_TRUE(port.Read(&handle, buf.data()));
  EXPECT_EQ(std::string(buf.data(), 1024), data);
  EXPECT_EQ(buf[1024], '\0');
  EXPECT_EQ(buf[1025], 'x');  // nothing past the terminating zero
  ASSERT_TRUE(port.Read(&handle, buf.data()));
  EXPECT_STREQ(buf.data(), "tail");
}

TEST_F(PtyPair, RxWithNothingToReadFails) {
  Connect(nullptr, 1, 1);  // bounded by 1 ms per byte asked + 1 ms
  std::vector<char> buf(1025, 'x');
  EXPECT_FALSE(port.Read(&handle, buf.data()));
}

TEST_F(PtyPair, EmptyTxWritesNothingAndSucceeds) {
  Connect();
  char empty[] = "";
  EXPECT_TRUE(port.Write(&handle, empty));
  // A zero timeout looks once without waiting; 0 means no byte reached the device side.
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// A handle variable that already holds a port is refused and left as it was, so the open port is
// not lost and still carries data.
TEST_F(PtyPair, SecondConnectOnTheSameHandleFailsAndKeepsThePort) {
  Connect();
  void* before = handle;
  EXPECT_FALSE(port.Connect(slaveName.c_str(), nullptr, &handle, 50, 50));
  EXPECT_EQ(handle, before);
  char text[] = "still";
  EXPECT_TRUE(port.Write(&handle, text));
  EXPECT_EQ(DeviceReceives(5), "still");
}

TEST_F(PtyPair, DisconnectClearsTheHandleAndStaleCopiesFail) {
  Connect();
  // Disconnect clears only the variable it is given. The copy keeps the old non-null value, so the
  // later calls must fail on a port that is closed, not on a null handle.
  void* copy = handle;
  EXPECT_TRUE(port.Disconnect(&handle));
  EXPECT_EQ(handle, nullptr);
  char text[] = "late";
  EXPECT_FALSE(port.Write(&copy, text));
  EXPECT_FALSE(port.Disconnect(&copy));
}

TEST(ComPortHandles, FailedOpenLeavesTheInvalidHandle) {
  ComPort port;
  void* handle = nullptr;
  EXPECT_FALSE(port.Connect("/nonexistent/ttyQ9", nullptr, &handle, 10, 10));
  EXPECT_EQ(handle, kInvalidPortHandle);
  // Until the caller resets it, the variable counts as in use.
  EXPECT_FALSE(port.Connect("/nonexistent/ttyQ9", nullptr, &handle, 10, 10));

  char buf[1025];
  for (void* h : {static_cast<void*>(nullptr), kInvalidPortHandle}) {
    // The calls take the address of a handle variable, so each value gets its own.
    void* v = h;
    EXPECT_FALSE(port.Write(&v, buf));
    EXPECT_FALSE(port.Read(&v, buf));
    EXPECT_FALSE(port.Disconnect(&v));
  }
}

TEST(ComPortMode, Table) {
  struct Case {
    const char* mode;
    bool ok;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB | PARODD | CMSPAR bits
    bool twoStop;
  };
  // Accepted rows cover both spellings, either letter case, a port prefix and the short rate 96
  // for 9600. Stop bits of 1.5 set CSTOPB just as 2 does. In rejected rows the zeros are fillers
  // and are not compared.
  const Case cases[] = {
      {"9600,N,8,1", true, B9600, CS8, 0, false},
      {"19200,e,7,2", true, B19200, CS7, PARENB, true},
      {"96,O,8,1", true, B9600, CS8, PARENB | PARODD, false},
      {"COM3: 115200,n,8,1.5", true, B115200, CS8, 0, true},
      {"baud=57600 parity=M data=5 stop=1", true, B57600, CS5, PARENB | PARODD | CMSPAR, false},
      {"baud=38400 parity=s data=6 stop=2 xon=off", true, B38400, CS6, PARENB | CMSPAR, true},
      {"9601,N,8,1", false, 0, 0, 0, false},
      {"9600,Q,8,1", false, 0, 0, 0, false},
      {"9600,N,9,1", false, 0, 0, 0, false},
      {"baud=9600 colour=red", false, 0, 0, 0, false},
      {"", false, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Starts at 1200 baud, which no row asks for, so a speed that was never set shows up.
    termios tio{};
    ::cfmakeraw(&tio);
    ::cfsetospeed(&tio, B1200);
    const termios before = tio;
    ASSERT_EQ(tallis::ApplyModeText(tio, c.mode), c.ok) << c.mode;
    if (!c.ok) {
      // Rejected text must leave the whole structure unchanged, even when a valid part comes
      // first, as in "baud=9600 colour=red".
      EXPECT_EQ(std::memcmp(&tio, &before, sizeof tio), 0) << c.mode;
      continue;
    }
    EXPECT_EQ(::cfgetospeed(&tio), c.speed) << c.mode;
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size) << c.mode;
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.mode;
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop) << c.mode;
  }
}

}  // namespace
