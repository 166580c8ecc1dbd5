#include "portmap/SysfsTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tallis {

SysfsTree::SysfsTree(std::string root) : root_(std::move(root)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

SysfsTree SysfsTree::FromEnvironment() {
  const char* env = std::getenv("QUILLON_SYSFS_ROOT");
  return SysfsTree(env && *env ? env : "/");
}

std::string SysfsTree::Path(const std::string& rel) const {
  return root_ + "/" + rel;
}

bool SysfsTree::Exists(const std::string& rel) const {
  struct stat st {};
  return ::stat(Path(rel).c_str(), &st) == 0;
}

bool SysfsTree::IsDirectory(const std::string& rel) const {
  struct stat st {};
  return ::stat(Path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SysfsTree::IsLink(const std::string& rel) const {
  struct stat st {};
  return ::lstat(Path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> SysfsTree::ReadAttribute(const std::string& rel) const {
  // Attributes are small regular files. A fake or garbled tree may put a
  // fifo or a link to an endless device in their place: such a file is not
  // read (it could block or never end), and no read goes past one page.
  const int fd = ::open(Path(rel).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(kAttributeMax, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  const std::string line = text.substr(0, text.find('\n'));
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

std::optional<std::string> SysfsTree::ReadLink(const std::string& rel) const {
  const std::string full = Path(rel);
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(full.c_str(), buf.data(), buf.size());
  if (n >= 0) {
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }
  if (errno != EINVAL) return std::nullopt;  // missing, or not readable
  return ReadAttribute(rel);                 // a plain file holding the text
}

std::vector<std::string> SysfsTree::List(const std::string& rel) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Path(rel).c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::pair<std::string, long> SplitTrailingNumber(const std::string& s) {
  std::size_t i = s.size();
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  if (i == s.size() || s.size() - i > 9) return {s, -1};
  return {s.substr(0, i), std::strtol(s.c_str() + i, nullptr, 10)};
}
}  // namespace

bool LessByTrailingNumber(const std::string& a, const std::string& b) {
  // Ordered by (stem, number, whole name): a strict weak order for any names,
  // as std::sort needs, whatever a garbled folder holds.
  const auto [pa, na] = SplitTrailingNumber(a);
  const auto [pb, nb] = SplitTrailingNumber(b);
  if (pa != pb) return pa < pb;
  if (na != nb) return na < nb;
  return a < b;
}

std::optional<long> ParseNumber(const std::string& text, int base) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, base);
  if (*end != '\0' || v < 0) return std::nullopt;
  return v;
}

}  // namespace tallis
