// The USB walk over sysfs: root hubs, hubs and ports, and the identification
// of the device on each port (see the contract in CtrlDevice.h).
#include "portmap/CtrlDevice.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tallis {

namespace {

// Walks USB sockets from the root hubs down and turns them into flat port records, one
// HUB20_Device per listed root hub. EnumerateRootHubs has FindUsbHostControllers fill the table
// first, then runs a depth-first walk for each entry, recursing where a port holds a hub. The USB
// 2 and USB 3 sides of one socket are matched through the port folders' peer links, so a device on
// either side is looked up from one port. Nothing is kept between calls: results go into the
// caller's table and progress goes to the trace.
const std::string kDevices = "sys/bus/usb/devices/";

bool IsRootHubName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "usb") == 0 && ParseNumber(name.substr(3), 10).has_value();
}

// Kernel name of the device on port `port` of `hub`.
std::string ChildName(const std::string& hub, int port) {
  // A root hub's children are named after its bus number: port 4 of "usb1" holds "1-4", and port 2
  // of that hub holds "1-4.2".
  if (IsRootHubName(hub)) return hub.substr(3) + "-" + std::to_string(port);
  return hub + "." + std::to_string(port);
}

std::string PortDir(const std::string& hub, int port) {
  // Port folders sit below the hub's interface folder: "usb1/1-0:1.0/usb1-port4" for a root hub,
  // "1-4/1-4:1.0/1-4-port2" for another hub.
  const std::string hubIf = IsRootHubName(hub) ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
  return kDevices + hub + "/" + hubIf + "/" + hub + "-port" + std::to_string(port);
}

// The other generation's side of a socket, as (hub, port).
std::optional<std::pair<std::string, int>> PeerPort(const SysfsTree& tree, const std::string& hub, int port) {
  const auto link = tree.ReadLink(PortDir(hub, port) + "/peer");
  if (!link) return std::nullopt;
  // Only the last part of the link text counts: "../../2-0:1.0/usb2-port3" gives ("usb2", 3). A
  // missing link, an empty hub part or a port below 1 gives nullopt, which callers treat as no
  // peer.
  const std::string base = link->substr(link->find_last_of('/') == std::string::npos ? 0 : link->find_last_of('/') + 1);
  const std::size_t at = base.rfind("-port");
  if (at == std::string::npos || at == 0) return std::nullopt;
  const auto j = ParseNumber(base.substr(at + 5), 10);
  if (!j || *j < 1) return std::nullopt;
  return std::make_pair(base.substr(0, at), static_cast<int>(*j));
}

bool DeviceExists(const SysfsTree& tree, const std::string& dev) {
  return tree.IsDirectory(kDevices + dev);
}

bool IsHubDevice(const SysfsTree& tree, const std::string& dev) {
  // Class 09 is the USB hub class. The attribute is compared as text, and an unreadable one makes
  // the device a non-hub.
  return tree.ReadAttribute(kDevices + dev + "/bDeviceClass").value_or("") == "09";
}

std::optional<int> PortCountOf(const SysfsTree& tree, const std::string& hub) {
  const auto text = tree.ReadAttribute(kDevices + hub + "/maxchild");
  if (!text) return std::nullopt;
  const auto n = ParseNumber(*text, 10);
  // The limit of 255 lets the count fit the 8-bit HubPortCount. Zero is a valid count, distinct
  // from nullopt for a missing or garbled attribute.
  if (!n || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

// Records carry the path as seen from "/", whatever root folder the tree reads from.
std::string SysPath(const std::string& dev) {
  return "/" + kDevices + dev;
}

// The device in a socket: this side first, else the peer side (a bridge that
// came up at the other generation's speed). A port whose peer sits on one of
// `ownedBy` (the USB 2 root hubs walked in the same call) is that root hub's
// socket: its device is listed there, and only there.
std::string DeviceOnPort(const SysfsTree& tree, const std::string& hub, int port,
                         const std::vector<std::string>& ownedBy) {
  const auto peer = PeerPort(tree, hub, port);
  // An owned socket reads as empty here even when a device is plugged in, so the port still gets a
  // record, but an unconnected one.
  if (peer && std::find(ownedBy.begin(), ownedBy.end(), peer->first) != ownedBy.end()) return {};
  const std::string own = ChildName(hub, port);
  if (DeviceExists(tree, own)) return own;
  if (peer) {
    const std::string other = ChildName(peer->first, peer->second);
    if (DeviceExists(tree, other)) return other;
  }
  return {};
}

std::vector<std::string> Entries(const SysfsTree& tree, const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : tree.List(dir))
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  // Numeric order puts "host2" before "host10", which decides which disk or interface is found
  // first.
  std::sort(out.begin(), out.end(), LessByTrailingNumber);
  return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> FindBlockDevice(const SysfsTree& tree, const std::string& dir) {
  for (const std::string& host : Entries(tree, dir, "host")) {
    const std::string hostDir = dir + "/" + host;
    for (const std::string& target : Entries(tree, hostDir, "target")) {
      const std::string targetDir = hostDir + "/" + target;
      auto sdevs = Entries(tree, targetDir, "");
      // Only names in the form host:channel:target:lun, such as "6:0:0:0", have three colons;
      // other folder entries are dropped.
      sdevs.erase(std::remove_if(sdevs.begin(), sdevs.end(),
                                 [](const std::string& s) { return std::count(s.begin(), s.end(), ':') != 3; }),
                  sdevs.end());
      for (const std::string& sdev : sdevs) {
        const auto blocks = tree.List(targetDir + "/" + sdev + "/block");
        // The first unit with a block node wins, so units without one are passed over. The
        // returned path is relative to the tree's root.
        if (!blocks.empty()) return std::make_pair(targetDir + "/" + sdev, blocks.front());
      }
    }
  }
  return std::nullopt;
}

namespace {

// Fills description, IDs and link of a connected device that is not a hub.
void IdentifyDevice(const UsbDevice& ctx, const SysfsTree& tree, const std::string& dev, int recordIndex,
                    PORT_STATUS& port) {
  port.DriverKey = dev;
  ctx.Trace("1-DriverKeyName[" + std::to_string(recordIndex) + "] : " + port.DriverKey);

  std::string storageIf;
  // The colon in the prefix keeps interfaces such as "1-4:1.0" and leaves out child devices such
  // as "1-4.2".
  for (const std::string& intf : Entries(tree, kDevices + dev, dev + ":")) {
    const std::string dir = kDevices + dev + "/" + intf;
    // Class 08 is mass storage; protocol 62 is UAS and 50 is bulk-only transport, all in
    // hexadecimal text. The first interface matching both tests is taken, and a storage interface
    // with another protocol does not stop the search.
    if (tree.ReadAttribute(dir + "/bInterfaceClass").value_or("") != "08") continue;
    const std::string protocol = tree.ReadAttribute(dir + "/bInterfaceProtocol").value_or("");
    if (protocol == "62") {
      port.DeviceDesc = "USB Attached SCSI (UAS) Mass Storage Device";
    } else if (protocol == "50") {
      port.DeviceDesc = "USB Mass Storage Device";
    } else {
      continue;
    }
    storageIf = intf;
    break;
  }
  if (storageIf.empty()) port.DeviceDesc = tree.ReadAttribute(kDevices + dev + "/product").value_or("").substr(0, 127);

  port.RootDeviceID = dev;
  ctx.Trace("1...DevInst1 Device ID : " + port.RootDeviceID);
  if (storageIf.empty()) return;  // no disk node below this device
  ctx.Trace("2...DevInst2 Device ID : " + storageIf);
  const auto disk = FindBlockDevice(tree, kDevices + dev + "/" + storageIf);
  if (!disk) return;
  // The last path part is the SCSI address, for example "6:0:0:0". HasDisk and SymbolicLink are
  // set only once a block node was found.
  port.DiskInstanceId = disk->first.substr(disk->first.find_last_of('/') + 1);
  ctx.Trace("3...DevInst1' Device ID : " + port.DiskInstanceId);
  port.HasDisk = true;
  port.SymbolicLink = StableDiskLink(disk->first);
  ctx.Trace(" Str_SymbolicLink : " + port.SymbolicLink);
}

void EnumerateHubPorts(const UsbDevice& ctx, const SysfsTree& tree, const std::string& hub, int portCount,
                       std::string name, const std::string& hubPath, HUB20_Device& rec, int depth,
                       const std::vector<std::string>& ownedBy = {}) {
  for (int i = 1; i <= portCount; ++i) {
    name = NextNodeName(name, depth, i);
    // Checked before each record is written, since nested hubs share the same table and may have
    // filled it. Each outer level then stops at its own next port.
    if (rec.PortCount >= PORT_STATUS_MAX) {
      ctx.Trace("Port table full, ports from " + name + " on left out");
      return;
    }
    const std::string dev = DeviceOnPort(tree, hub, i, ownedBy);
    const int status = dev.empty() ? 0 : 1;
    PORT_STATUS& port = rec.Ports[rec.PortCount];
    port = PORT_STATUS{};
    port.NodeName = name;
    ctx.Trace("  ");
    ctx.Trace("Node[" + name + "]");
    ctx.Trace("Port[" + std::to_string(rec.PortCount) + "] = " + ConnectionStatusText(status));

    // Empty ports take a record too, so a record's position does not depend on what is plugged in
    // before it, hubs aside.
    if (status != 1) {
      port.ConnectedHubName = hubPath;
      ++rec.PortCount;
    } else if (IsHubDevice(tree, dev)) {
      ctx.Trace("[Is HUB]");
      ctx.Trace("nHubPortPos: " + std::to_string(rec.PortCount));
      port.IsHub = 1;
      // The count must move on before the recursion: the nested walk writes at rec.PortCount and
      // would otherwise overwrite this hub's record. A hub therefore comes directly before its
      // ports.
      ++rec.PortCount;
      // Stays 0 when nesting is too deep or the count is unreadable; the hub keeps its record and
      // the nested walk ends at once.
      int downstream = 0;
      if (depth + 1 >= HUB_DEPTH_MAX) {
        ctx.Trace(" *** ERROR *** Hub nesting too deep\n");
      } else if (const auto n = PortCountOf(tree, dev)) {
        downstream = *n;
      } else {
        ctx.Trace(" *** ERROR *** Node information not returned\n");
      }
      port.HubPortCount = static_cast<std::uint8_t>(downstream);
      name += "0" + std::to_string(i);
      EnumerateHubPorts(ctx, tree, dev, downstream, name, SysPath(dev), rec, depth + 1);
      name.resize(name.size() - 2);
    } else {
      port.IsConnected = 1;
      port.HubDepth = static_cast<std::uint8_t>(depth);
      port.ConnectedHubName = hubPath;
      IdentifyDevice(ctx, tree, dev, rec.PortCount, port);
      ++rec.PortCount;
    }
  }
}

struct RootHub {
  std::string Name;
  bool Usb3 = false;
};

// A USB 3 root hub whose every port has its peer on one USB 2 root hub shows
// the same sockets again: it is walked through that root hub's peers.
bool IsFoldedInto(const SysfsTree& tree, const RootHub& hub, const std::vector<RootHub>& kept) {
  if (!hub.Usb3) return false;
  const auto count = PortCountOf(tree, hub.Name);
  // Without this test a hub with no ports would pass the loop with no partner established.
  if (!count || *count == 0) return false;
  std::string partner;
  for (int i = 1; i <= *count; ++i) {
    const auto peer = PeerPort(tree, hub.Name, i);
    if (!peer || (!partner.empty() && peer->first != partner)) return false;
    partner = peer->first;
  }
  // The partner must itself be a listed USB 2 root hub; otherwise the USB 3 hub stays, so its
  // sockets are still walked. A single port without a peer also keeps it.
  return std::any_of(kept.begin(), kept.end(), [&](const RootHub& h) { return !h.Usb3 && h.Name == partner; });
}

}  // namespace

void FindUsbHostControllers(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table) {
  table.TotalHCD = 0;
  std::vector<std::string> names;
  for (const std::string& e : tree.List(kDevices))
    if (IsRootHubName(e)) names.push_back(e);
  std::sort(names.begin(), names.end(), LessByTrailingNumber);

  std::vector<RootHub> hubs;
  for (const std::string& name : names) {
    const std::string version = tree.ReadAttribute(kDevices + name + "/version").value_or("");
    // Matching the prefix accepts each minor version, such as "3.00" and "3.10".
    if (version.compare(0, 2, "2.") == 0) {
      hubs.push_back({name, false});
    } else if (version.compare(0, 2, "3.") == 0) {
      hubs.push_back({name, true});
    }  // USB 1.1 root hubs and unreadable ones are not walked
  }
  // Folding is tested only after all hubs are collected, because the USB 2 partner may have the
  // higher bus number.
  for (const RootHub& hub : hubs) {
    if (IsFoldedInto(tree, hub, hubs)) continue;
    if (table.TotalHCD >= USB_DEVICE_HCD_MAX) {
      ctx.Trace("Controller table full, " + hub.Name + " left out");
      continue;
    }
    ctx.Trace("HCD" + std::to_string(table.TotalHCD) + " : " + hub.Name);
    HUB20_Device& rec = table.Hub[table.TotalHCD];
    rec.InstanceId = hub.Name;
    rec.IsUsb2 = hub.Usb3 ? 0 : 1;
    rec.IsUsb3 = hub.Usb3 ? 1 : 0;
    ++table.TotalHCD;
  }
}

void EnumerateRootHubs(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table) {
  ctx.Trace("Get USB Device Info");
  FindUsbHostControllers(ctx, tree, table);
  // A USB 3 root hub that was not folded (some of its ports have no peer)
  // still leaves the paired sockets to their USB 2 root hub.
  std::vector<std::string> usb2Roots;
  // The conditions mirror the skips in the loop below: a USB 2 root hub that cannot be walked must
  // not claim sockets. This has to run first, as that loop resets each record, InstanceId
  // included.
  for (int k = 0; k < table.TotalHCD; ++k)
    if (const std::string& id = table.Hub[k].InstanceId;
        table.Hub[k].IsUsb2 && DeviceExists(tree, id) && PortCountOf(tree, id))
      usb2Roots.push_back(id);
  for (int k = 0; k < table.TotalHCD; ++k) {
    HUB20_Device& rec = table.Hub[k];
    // A copy, not a reference, because the record is reset before the name is used for the walk.
    const std::string hub = rec.InstanceId;
    const std::string path = SysPath(hub);
    ctx.Trace("Root Hub Name : " + path);
    if (!DeviceExists(tree, hub)) {
      ctx.Trace("Do not get HUB handle");
      continue;
    }
    const auto ports = PortCountOf(tree, hub);
    if (!ports) continue;
    ctx.Trace("HUB -> PORT : " + std::to_string(*ports));
    // The speed flags are saved across the reset, which gives the walk a port count starting from
    // the default.
    const std::uint8_t usb2 = rec.IsUsb2, usb3 = rec.IsUsb3;
    rec = HUB20_Device{};
    rec.IsUsb2 = usb2;
    rec.IsUsb3 = usb3;
    EnumerateHubPorts(ctx, tree, hub, *ports, ControllerNodeName(k), path, rec, 0,
                      usb3 ? usb2Roots : std::vector<std::string>{});
    ctx.Trace(" ");
  }
}

}  // namespace tallis
