#include "portmap/UsbDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

namespace tallis {

UsbDevice::UsbDevice(std::string workFolder) : workFolder_(std::move(workFolder)) {
  WriteTraceLine("Ver 1.1");
  // Readers of dout.log know two system lines; every system that is not the
  // oldest one takes the "Windows 7" branch, this one included.
  if (GetOsVersionText().find("Microsoft Windows XP") != std::string::npos) {
    NotXP = 0;
    WriteTraceLine("Windows XP");
  } else {
    NotXP = 1;
    WriteTraceLine("Windows 7");
  }
}

void UsbDevice::WriteTraceLine(const std::string& text) const {
  const std::string path = workFolder_ + "/dout.log";
  // No O_CREAT: the file's presence is the switch.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  // One line at a time across threads and processes. A lock on the file
  // itself goes away with a process that dies while holding it.
  const bool locked = ::flock(fd, LOCK_EX) == 0;
  std::string line = text;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a line that cannot be written is dropped
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (locked) ::flock(fd, LOCK_UN);
  ::close(fd);
}

std::string GetOsVersionText() {
  struct utsname u {};
  if (::uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " (" + u.version + ")";
}

}  // namespace tallis
