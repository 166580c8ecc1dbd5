/*
 * Opens serial ports as raw, non-blocking descriptors and moves bytes through them under time-outs
 * kept in one process-wide table, keyed by descriptor. Connect adds the table entry and applies
 * the mode text; Write, Read and Disconnect go through Lookup first, so a handle works only
 * between a successful Connect and its Disconnect. Transfers wait in poll(), for a time worked out
 * from the stored values. ComPort objects hold no state, so one instance can use a handle that
 * another opened. The lock guards the table alone and is not held during a transfer, so a slow
 * port does not hold up the others.
 */
#include "portmap/ComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace tallis {

namespace {

// As a read interval or read multiplier this value is a marker that selects a special read mode,
// not a length of time.
constexpr std::uint32_t kMaxDword = std::numeric_limits<std::uint32_t>::max();

// Time-outs live with the port, not with the short-lived helper objects:
// set at connect, used by every read and write, restored at disconnect.
struct PortState {
  CommTimeouts Current;
  CommTimeouts Saved;
};

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
// Callers hold TableLock() for as long as they use the map or an iterator into it.
std::map<int, PortState>& Table() {
  static std::map<int, PortState> t;
  return t;
}

int FdOf(void* handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// Only descriptors this library opened count as handles: a stale copy of a
// closed handle must not reach whatever file now has that number.
bool Lookup(void* handle, int& fd, CommTimeouts& timeouts) {
  // Null has to be refused before the conversion, since it would turn into descriptor 0.
  if (handle == nullptr || handle == kInvalidPortHandle) return false;
  fd = FdOf(handle);
  std::lock_guard lock(TableLock());
  const auto it = Table().find(fd);
  if (it == Table().end()) return false;
  // The values are copied out under the lock, so the transfer that follows needs neither the lock
  // nor the map entry.
  timeouts = it->second.Current;
  return true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, -1 for none, for poll().
int MsLeft(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // A deadline already passed must give 0, because poll() takes a negative number as "wait without
  // limit".
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

std::optional<Clock::time_point> TotalDeadline(std::uint32_t multiplier, std::uint32_t constant, std::size_t n) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  // The product is taken in 64 bits because it can exceed 32: a multiplier of 4294967295 for 1024
  // bytes passes the limit below and so means no deadline. An ordinary case is 10 per byte plus 10
  // for 1024 bytes, which gives 10250 ms.
  const std::uint64_t ms = std::uint64_t(multiplier) * n + constant;
  // Beyond a few weeks a limit is the same as none, and the sum must not overflow.
  if (ms > 0x7FFFFFFFull * 100) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(ms);
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // poll() also reports a hang-up or an error as an event, so true means "try the call now", and
    // the read or write that follows finds out what happened.
    return r > 0;
  }
}

// One read under the serial time-out rules; returns the byte count or -1.
long ReadWithTimeouts(int fd, char* buf, std::size_t n, const CommTimeouts& t) {
  const std::uint32_t interval = t.ReadIntervalTimeout;
  // Zero totals with the marker interval ask for whatever has already arrived: one poll without
  // waiting and at most one read.
  const bool immediate = interval == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  // This mode waits up to the constant for the first byte, then takes only what is ready at once.
  // The multiplier is a marker here, so the deadline must not be built from it.
  const bool firstByteThenReturn = interval == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
                                   t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < kMaxDword;
  std::optional<Clock::time_point> deadline;
  if (firstByteThenReturn)
    deadline = Clock::now() + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
  else if (!immediate)
    deadline = TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, n);

  std::size_t got = 0;
  while (got < n) {
    int wait = immediate ? 0 : MsLeft(deadline);
    if (got > 0 && (firstByteThenReturn)) wait = 0;
    // The gap limit applies only once a byte has arrived; until then the total limit alone counts.
    // The shorter of the two wins, and a negative wait means there is no total limit to compare
    // with.
    if (got > 0 && interval != 0 && interval != kMaxDword && !firstByteThenReturn)
      wait = wait < 0 ? static_cast<int>(interval) : std::min<int>(wait, static_cast<int>(interval));
    // Running out of time is not an error here: the bytes read so far are returned, possibly none.
    if (!WaitFor(fd, POLLIN, wait)) break;
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;  // the other end went away
    } else if (errno != EAGAIN && errno != EINTR) {
      // Bytes already in the buffer take precedence over the error, so they are not lost to the
      // caller.
      return got > 0 ? static_cast<long>(got) : -1;
    }
    if (immediate) break;
  }
  return static_cast<long>(got);
}

bool WriteWithTimeouts(int fd, const char* data, std::size_t n, const CommTimeouts& t) {
  // The deadline covers the whole text and is not renewed after a partial write. It is consulted
  // only when the port takes no more bytes, so false can mean that part of the text has gone out.
  const auto deadline = TotalDeadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, n);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (!WaitFor(fd, POLLOUT, MsLeft(deadline))) return false;  // timed out
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  // Without this return a blank text would make substr() start at npos, which throws.
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool SpeedOf(long baud, speed_t& out) {
  static const std::pair<long, speed_t> kSpeeds[] = {
      {110, B110},       {150, B150},       {300, B300},       {600, B600},       {1200, B1200},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [b, s] : kSpeeds)
    if (b == baud) {
      out = s;
      return true;
    }
  return false;
}

// An empty member means the text did not mention that setting, and ApplyModeText then leaves its
// bits as they were.
struct Mode {
  std::optional<speed_t> Speed;
  std::optional<char> Parity;  // n e o m s
  std::optional<int> DataBits;
  std::optional<int> StopBits;  // 1 or 2 (1.5 is taken as 2)
  std::optional<bool> XonXoff;
  std::optional<bool> CtsFlow;
};

bool ParseBaud(const std::string& text, bool abbreviations, Mode& m) {
  char* end = nullptr;
  long baud = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end) return false;
  // The test is on the text's length, not its value: "96" becomes 9600, while "096" stays 96 and
  // is refused by SpeedOf.
  if (abbreviations && text.size() == 2) {
    static const std::pair<long, long> kShort[] = {{11, 110},   {15, 150},   {30, 300},   {60, 600},  {12, 1200},
                                                   {24, 2400},  {48, 4800},  {96, 9600},  {19, 19200}};
    // The loop can run on after a hit because the replacements have three digits or more and
    // cannot match another short form.
    for (const auto& [s, b] : kShort)
      if (s == baud) baud = b;
  }
  speed_t s{};
  if (!SpeedOf(baud, s)) return false;
  m.Speed = s;
  return true;
}

bool ParseParity(const std::string& text, Mode& m) {
  const std::string p = Lower(text);
  if (p.size() != 1 || std::string("neoms").find(p[0]) == std::string::npos) return false;
  m.Parity = p[0];
  return true;
}

bool ParseData(const std::string& text, Mode& m) {
  if (text.size() != 1 || text[0] < '5' || text[0] > '8') return false;
  m.DataBits = text[0] - '0';
  return true;
}

bool ParseStop(const std::string& text, Mode& m) {
  if (text == "1") m.StopBits = 1;
  else if (text == "1.5" || text == "2") m.StopBits = 2;
  else return false;
  return true;
}

bool ParseOnOff(const std::string& text, std::optional<bool>& out) {
  const std::string v = Lower(text);
  if (v == "on") out = true;
  else if (v == "off") out = false;
  else return false;
  return true;
}

bool ParseMode(std::string text, Mode& m) {
  text = Trim(text);
  // An optional device prefix "COM1:" or "COM1 ".
  if (Lower(text.substr(0, 3)) == "com") {
    std::size_t i = 3;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // The prefix is dropped only if digits follow, so "COM1: 9600,N,8,1" becomes "9600,N,8,1",
    // while a bare "com" stays and fails as a speed.
    if (i > 3) {
      if (i < text.size() && text[i] == ':') ++i;
      text = Trim(text.substr(i));
    }
  }
  if (text.empty()) return false;
  if (text.find('=') != std::string::npos) {
    std::istringstream words(text);
    std::string word;
    // Words are split at blanks, so "baud = 9600" is refused: its first word has no equals sign.
    // If a key comes twice, the later value wins.
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq == std::string::npos) return false;
      const std::string key = Lower(word.substr(0, eq)), value = word.substr(eq + 1);
      bool ok = true;
      // Takes the value of switches that are checked for on or off but have no effect on the port.
      std::optional<bool> ignored;
      if (key == "baud") ok = ParseBaud(value, true, m);
      else if (key == "parity") ok = ParseParity(value, m);
      else if (key == "data") ok = ParseData(value, m);
      else if (key == "stop") ok = ParseStop(value, m);
      else if (key == "xon") ok = ParseOnOff(value, m.XonXoff);
      else if (key == "octs") ok = ParseOnOff(value, m.CtsFlow);
      else if (key == "to" || key == "odsr" || key == "idsr") ok = ParseOnOff(value, ignored);
      else if (key == "dtr" || key == "rts") ok = !value.empty();  // line levels: not switched here
      else ok = false;
      if (!ok) return false;
    }
    return true;
  }
  std::vector<std::string> fields;
  std::stringstream ss(text);
  std::string f;
  while (std::getline(ss, f, ',')) fields.push_back(Trim(f));
  if (fields.empty() || fields.size() > 5) return false;
  // The speed is required in this form, while later fields may be left empty: "9600,,7" sets speed
  // and data bits and leaves parity alone.
  if (!ParseBaud(fields[0], true, m)) return false;
  if (fields.size() > 1 && !fields[1].empty() && !ParseParity(fields[1], m)) return false;
  if (fields.size() > 2 && !fields[2].empty() && !ParseData(fields[2], m)) return false;
  if (fields.size() > 3 && !fields[3].empty() && !ParseStop(fields[3], m)) return false;
  if (fields.size() > 4) {
    const std::string h = Lower(fields[4]);
    if (h == "x") m.XonXoff = true;
    else if (h == "p") m.CtsFlow = true;
    else if (!h.empty()) return false;
  }
  return true;
}

}  // namespace

bool ApplyModeText(termios& state, const std::string& text) {
  // Parsing goes into a local record first, so a text that fails halfway through has not changed
  // the caller's state.
  Mode m;
  if (!ParseMode(text, m)) return false;
  if (m.Speed) {
    ::cfsetispeed(&state, *m.Speed);
    ::cfsetospeed(&state, *m.Speed);
  }
  if (m.Parity) {
    // All three bits are cleared first because even parity is PARENB without PARODD; an earlier
    // odd setting would otherwise survive.
    state.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    state.c_iflag &= ~INPCK;
    switch (*m.Parity) {
      case 'e': state.c_cflag |= PARENB; break;
      case 'o': state.c_cflag |= PARENB | PARODD; break;
      case 'm': state.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 's': state.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    if (*m.Parity != 'n') state.c_iflag |= INPCK;
  }
  if (m.DataBits) {
    // CSIZE is a mask over several bits, so the old size must be cleared before the new one is
    // added.
    state.c_cflag &= ~CSIZE;
    state.c_cflag |= *m.DataBits == 5 ? CS5 : *m.DataBits == 6 ? CS6 : *m.DataBits == 7 ? CS7 : CS8;
  }
  if (m.StopBits) {
    if (*m.StopBits == 2) state.c_cflag |= CSTOPB;
    else state.c_cflag &= ~CSTOPB;
  }
  if (m.XonXoff) {
    if (*m.XonXoff) state.c_iflag |= IXON | IXOFF;
    else state.c_iflag &= ~(IXON | IXOFF);
  }
  if (m.CtsFlow) {
    if (*m.CtsFlow) state.c_cflag |= CRTSCTS;
    else state.c_cflag &= ~CRTSCTS;
  }
  return true;
}

bool ComPort::Connect(const char* portName, const char* mode, void** handle, std::int8_t readTimeout,
                      std::int8_t writeTimeout) {
  // A failed open leaves the invalid handle behind, which is not null either, so the caller must
  // reset the variable before trying again.
  if (!handle || *handle != nullptr) return false;  // already open: leave it alone
  if (!portName) {
    *handle = kInvalidPortHandle;
    return false;
  }
  // Non-blocking: every wait is bounded by the time-outs through poll().
  int fd = ::open(portName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && fd < 3) {
    // Keep 0 off the table: as a handle it would read as "not connected".
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    // If the duplication failed, this is -1 and the check below reports it like a failed open.
    fd = moved;
  }
  if (fd < 0) {
    *handle = kInvalidPortHandle;
    return false;
  }
  ::ioctl(fd, TIOCEXCL);  // no sharing; a non-terminal refuses it harmlessly
  *handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));

  // The sign is extended, so -1 becomes 4294967295, the same value as kMaxDword, while 50 stays
  // 50.
  const auto widen = [](std::int8_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); };
  PortState state;
  state.Saved = CommTimeouts{};  // a freshly opened port has no time-outs
  // One argument fills all three read values. With 50, a Read of 1024 bytes may last 50 * 1024 +
  // 50 = 51250 ms in total, but ends once 50 ms pass after a byte without another. With 0 there is
  // no limit, and it waits for the full count or the end of the input.
  state.Current.ReadIntervalTimeout = widen(readTimeout);
  state.Current.ReadTotalTimeoutMultiplier = widen(readTimeout);
  state.Current.ReadTotalTimeoutConstant = widen(readTimeout);
  state.Current.WriteTotalTimeoutMultiplier = widen(writeTimeout);
  state.Current.WriteTotalTimeoutConstant = widen(writeTimeout);
  {
    std::lock_guard lock(TableLock());
    Table()[fd] = state;
  }

  termios tio{};
  // A descriptor that is not a terminal fails here and keeps its settings; Connect still succeeds.
  if (::tcgetattr(fd, &tio) == 0) {
    // A serial handle carries raw bytes; the mode text sets the line format.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // The result is not checked: after an unreadable mode text the port is still set to raw mode,
    // with the speed it had before.
    ApplyModeText(tio, mode ? mode : "9600,N,8,1");
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return true;
}

bool ComPort::Disconnect(void** handle) {
  int fd = -1;
  CommTimeouts unused;
  if (!handle || !Lookup(*handle, fd, unused)) return false;
  {
    // The entry goes before the descriptor is closed. Once closed, the number can be reused by a
    // Connect in another thread, and a later erase would remove that port's new entry.
    std::lock_guard lock(TableLock());
    // Restoring the saved time-outs: they were held only here.
    Table().erase(fd);
  }
  ::close(fd);
  *handle = nullptr;
  return true;
}

bool ComPort::Write(void** handle, const char* text) {
  int fd = -1;
  CommTimeouts t;
  if (!handle || !text || !Lookup(*handle, fd, t)) return false;
  // The text ends at its first zero byte, which is not sent. An empty text succeeds without a
  // write.
  return WriteWithTimeouts(fd, text, std::strlen(text), t);
}

bool ComPort::Read(void** handle, char* buffer) {
  int fd = -1;
  CommTimeouts t;
  if (!handle || !buffer || !Lookup(*handle, fd, t)) return false;
  // The buffer must hold kComPortReadMax + 1 bytes, since a full read of 1024 puts the terminating
  // zero at index 1024.
  const long got = ReadWithTimeouts(fd, buffer, kComPortReadMax, t);
  // A time-out without data and a read error both end here, with no terminating zero written.
  if (got <= 0) return false;
  buffer[got] = '\0';
  return true;
}

bool ComPort::CurrentTimeouts(void* handle, CommTimeouts& out) {
  int fd = -1;
  return Lookup(handle, fd, out);
}

}  // namespace tallis
