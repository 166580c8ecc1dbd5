// Reads of a sysfs-like tree below a root folder. The root is "/" on a live
// system and a folder of fake files in tests and in simulation mode. Nothing
// here resolves a path outside the root on its own (no realpath): links are
// read as text and interpreted by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallis {

class SysfsTree {
 public:
  // root: the folder that stands for "/"; "" and "/" mean the live system.
  explicit SysfsTree(std::string root);

  // The root named by QUILLON_SYSFS_ROOT, "/" when unset or empty.
  static SysfsTree FromEnvironment();

  // Full path of a path relative to the root ("sys/bus/usb/devices").
  std::string Path(const std::string& rel) const;

  bool Exists(const std::string& rel) const;
  bool IsDirectory(const std::string& rel) const;

  // First line of an attribute file, surrounding blanks and line ends removed;
  // nullopt for a missing or unreadable file and for anything that is not a
  // regular file. At most kAttributeMax bytes are read.
  std::optional<std::string> ReadAttribute(const std::string& rel) const;

  // The text of a link. A plain file holding the target text is accepted too,
  // so that fake trees may be written without symbolic links.
  std::optional<std::string> ReadLink(const std::string& rel) const;

  // True when the entry itself is a symbolic link.
  bool IsLink(const std::string& rel) const;

  // Names in a folder, sorted; empty when the folder cannot be read.
  std::vector<std::string> List(const std::string& rel) const;

 static constexpr std::size_t kAttributeMax = 4096;  // one page, as sysfs serves

 private:
  std::string root_;  // without a trailing '/'; "" for the live system
};

// Sort key for names that end in a number ("usb2" < "usb10", "ata3" < "ata12").
bool LessByTrailingNumber(const std::string& a, const std::string& b);

// Parses a whole text as a decimal or hexadecimal number; nullopt otherwise.
std::optional<long> ParseNumber(const std::string& text, int base);

}  // namespace tallis
