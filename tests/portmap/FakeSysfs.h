// Small sysfs-like trees written by the tests.
#pragma once

#include <filesystem>
#include <string>

namespace tallis_test {

// Writes the files that the port walk reads (names as the kernel gives them).
class FakeSysfs {
 public:
  explicit FakeSysfs(std::string root) : root_(std::move(root)) {}
  const std::string& Root() const { return root_; }

  void File(const std::string& rel, const std::string& content) const;
  void Link(const std::string& rel, const std::string& target) const;

  // USB
  void RootHub(int bus, const std::string& version, int ports) const;
  void Hub(const std::string& name, int ports) const;
  void Device(const std::string& name, const std::string& product) const;
  // A mass-storage interface "<dev>:1.0" with protocol "50" or "62" and,
  // unless block is empty, a disk below it.
  void Storage(const std::string& dev, const std::string& protocol, const std::string& block, int host = 6) const;
  // A bridge: device + storage interface + disk.
  void Bridge(const std::string& name, const std::string& protocol, const std::string& block) const {
    Device(name, "USB3.0 to SATA Bridge");
    Storage(name, protocol, block);
  }
  // Peer links between port `port` of `hub` and port `peerPort` of `peerHub`.
  void Peer(const std::string& hub, int port, const std::string& peerHub, int peerPort) const;

  // The links of a text (a record field, a log) replaced by the disk each
  // leads to: "/sys/.../6:0:0:0" -> "/dev/sdc", read from this tree.
  std::string Disks(const std::string& text) const;

  // SATA: port ata<n> with its number; a disk unless block is empty.
  void AtaPort(int n, int portNo, const std::string& block, const std::string& controller = "") const;

 private:
  std::string root_;
};

}  // namespace tallis_test
