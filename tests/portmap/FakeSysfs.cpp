/*
 * Builds a miniature sysfs under a private root, so that the port walk can run without hardware.
 * The USB and SATA helpers compose kernel-style paths relative to that root and hand them to File
 * and Link, which create the parent folders and do the writing. Nothing is remembered between
 * calls except the root path, so the tree on disk is the only state. Disks goes the other way and
 * reads the tree back to turn device links into disk names.
 */
#include "FakeSysfs.h"

#include <fstream>

namespace fs = std::filesystem;

namespace tallis_test {

void FakeSysfs::File(const std::string& rel, const std::string& content) const {
  const fs::path p = fs::path(root_) / rel;
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on disk on return.
  // An existing file is truncated, which lets a test replace one attribute after a helper wrote
  // it.
  std::ofstream(p, std::ios::binary) << content;
}

void FakeSysfs::Link(const std::string& rel, const std::string& target) const {
  const fs::path p = fs::path(root_) / rel;
  fs::create_directories(p.parent_path());
  // The target is stored as given and may dangle; a relative one resolves from the link's own
  // folder. An existing entry at this path makes the call throw.
  fs::create_symlink(target, p);
}

namespace {
const std::string kDev = "sys/bus/usb/devices/";
// Interface folder of a hub: "usb1" gives "1-0:1.0", while "1-3" gives "1-3:1.0".
std::string HubIf(const std::string& hub) {
  return hub.rfind("usb", 0) == 0 ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
}
}  // namespace

void FakeSysfs::RootHub(int bus, const std::string& version, int ports) const {
  const std::string hub = "usb" + std::to_string(bus);
  File(kDev + hub + "/version", " " + version + "\n");
  File(kDev + hub + "/maxchild", std::to_string(ports) + "\n");
  File(kDev + hub + "/bDeviceClass", "09\n");
  fs::create_directories(fs::path(root_) / (kDev + hub + "/" + HubIf(hub)));
}

void FakeSysfs::Hub(const std::string& name, int ports) const {
  File(kDev + name + "/bDeviceClass", "09\n");
  File(kDev + name + "/maxchild", std::to_string(ports) + "\n");
  File(kDev + name + "/product", "USB2.0 Hub\n");
  File(kDev + name + "/" + name + ":1.0/bInterfaceClass", "09\n");
}

void FakeSysfs::Device(const std::string& name, const std::string& product) const {
  File(kDev + name + "/bDeviceClass", "00\n");
  File(kDev + name + "/maxchild", "0\n");
  File(kDev + name + "/product", product + "\n");
}

void FakeSysfs::Storage(const std::string& dev, const std::string& protocol, const std::string& block,
                        int host) const {
  const std::string intf = kDev + dev + "/" + dev + ":1.0";
  File(intf + "/bInterfaceClass", "08\n");
  File(intf + "/bInterfaceSubClass", "06\n");
  File(intf + "/bInterfaceProtocol", protocol + "\n");
  // Without a disk the interface still reads as mass storage, but has no host folder.
  if (block.empty()) return;
  const std::string h = std::to_string(host);
  File(intf + "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0/block/" + block + "/dev", "8:16\n");
}

void FakeSysfs::Peer(const std::string& hub, int port, const std::string& peerHub, int peerPort) const {
  const std::string a = hub + "-port" + std::to_string(port);
  const std::string b = peerHub + "-port" + std::to_string(peerPort);
  // Three steps up leave the port, interface and hub folders and end in devices/, where the other
  // hub lives.
  Link(kDev + hub + "/" + HubIf(hub) + "/" + a + "/peer", "../../../" + peerHub + "/" + HubIf(peerHub) + "/" + b);
  Link(kDev + peerHub + "/" + HubIf(peerHub) + "/" + b + "/peer", "../../../" + hub + "/" + HubIf(hub) + "/" + a);
}

void FakeSysfs::AtaPort(int n, int portNo, const std::string& block, const std::string& controller) const {
  const std::string ata = "ata" + std::to_string(n);
  std::string dir = "sys/class/ata_port/" + ata;
  if (!controller.empty()) {
    // As on a live system: the class entry links to the port under its controller.
    const std::string real = "sys/devices/pci0000:00/" + controller + "/" + ata;
    fs::create_directories(fs::path(root_) / real / "ata_port" / ata);
    Link(dir, "../../devices/pci0000:00/" + controller + "/" + ata + "/ata_port/" + ata);
    // Three steps up reach the controller folder, so "device" leads back to the port's own folder
    // and the host tree written through it lands there.
    Link(real + "/ata_port/" + ata + "/device", "../../../" + ata);
    dir = real + "/ata_port/" + ata;
  }
  File(dir + "/port_no", std::to_string(portNo) + "\n");
  if (block.empty()) {
    fs::create_directories(fs::path(root_) / dir / "device");
    return;
  }
  // Hosts count from 0 and ports from 1: ata3 gets host2 and address 2:0:0:0.
  const std::string h = std::to_string(n - 1);
  const std::string sdev = dir + "/device/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
  File(sdev + "/vendor", "ATA     \n");
  File(sdev + "/model", "MV5180 SSD      \n");
  File(sdev + "/block/" + block + "/dev", "8:0\n");
}

// A link runs from "/sys/" to the line end: "11=/sys/.../6:0:0:0\r\n" becomes "11=/dev/sdc\r\n".
std::string FakeSysfs::Disks(const std::string& text) const {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t link = text.find("/sys/", at);
    if (link == std::string::npos) break;
    std::size_t end = text.find_first_of("\r\n", link);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at, link - at);
    const std::string path = text.substr(link, end - link);
    std::string disk = path;
    std::error_code ec;
    // With the error code, a missing block folder gives an empty loop instead of a throw, and the
    // link stays as it was.
    for (const auto& e : fs::directory_iterator(root_ + path + "/block", ec)) disk = "/dev/" + e.path().filename().string();
    out += disk;
    at = end;
  }
  return out + text.substr(std::min(at, text.size()));
}

}  // namespace tallis_test
