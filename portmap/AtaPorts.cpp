// The SATA build's walk: ATA ports grouped by their host controller, one port
// record per port, the disk on it found through its SCSI host.
#include "portmap/CtrlDevice.h"

#include <algorithm>

namespace tallis {

namespace {

const std::string kAtaPorts = "sys/class/ata_port/";

bool IsAtaPortName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "ata") == 0 && ParseNumber(name.substr(3), 10).has_value();
}

// The host controller of a port: the link text's component before "/ata<N>/".
std::string ControllerKey(const SysfsTree& tree, const std::string& port) {
  // A port that is no link, or whose link text lacks the wanted component, gets an empty key. Such
  // ports compare equal and so end up together in one controller record.
  if (!tree.IsLink(kAtaPorts + port)) return {};
  const std::string link = tree.ReadLink(kAtaPorts + port).value_or("");
  // The slashes on both sides keep ata1 from matching inside ata10. For the link text
  // ../x/ctl0/ata3/ata_port/ata3 the match is the folder in the middle, as the last ata3 has no
  // slash after it, and the key is ctl0.
  const std::size_t at = link.find("/" + port + "/");
  if (at == std::string::npos) return {};
  const std::size_t start = link.rfind('/', at == 0 ? 0 : at - 1);
  return link.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
}

struct Controller {
  std::string Key;
  std::vector<std::string> Ports;
};

void WalkAtaPorts(const UsbDevice& ctx, const SysfsTree& tree, const Controller& ctrl, int index,
                  HUB20_Device& rec) {
  const std::string ctrlName = ControllerNodeName(index);
  int position = 0;
  for (const std::string& ata : ctrl.Ports) {
    ++position;
    if (rec.PortCount >= PORT_STATUS_MAX) {
      ctx.Trace("Port table full, " + ata + " on left out");
      return;
    }
    const auto portNo = ParseNumber(tree.ReadAttribute(kAtaPorts + ata + "/port_no").value_or(""), 10);
    // A number that is missing or outside 1 to 255 gives way to the port's place in the list,
    // counted from 1. The upper limit keeps it within two hex digits: on controller index 0, port
    // 10 is named 1A.
    const int number = portNo && *portNo >= 1 && *portNo <= 255 ? static_cast<int>(*portNo) : position;
    const std::string name = NextNodeName(ctrlName, 0, number);
    const auto disk = FindBlockDevice(tree, kAtaPorts + ata + "/device");

    // An empty port takes a record too, so the ports after it keep their places whether or not it
    // holds a disk.
    PORT_STATUS& port = rec.Ports[rec.PortCount];
    port = PORT_STATUS{};
    port.NodeName = name;
    port.ConnectedHubName = "/" + kAtaPorts + ata;
    ctx.Trace("  ");
    ctx.Trace("Node[" + name + "]");
    ctx.Trace("Port[" + std::to_string(rec.PortCount) + "] = " + ConnectionStatusText(disk ? 1 : 0));
    if (disk) {
      port.IsConnected = 1;
      // FillRootDevice looks at HasDisk only on a port marked connected, and copies SymbolicLink
      // only when HasDisk is set, so these three must be set together.
      port.HasDisk = true;
      port.RootDeviceID = ata;
      port.DriverKey = ata;
      port.DiskInstanceId = disk->first.substr(disk->first.find_last_of('/') + 1);
      const std::string vendor = tree.ReadAttribute(disk->first + "/vendor").value_or("");
      const std::string model = tree.ReadAttribute(disk->first + "/model").value_or("");
      port.DeviceDesc = (vendor.empty() || model.empty() ? vendor + model : vendor + " " + model).substr(0, 127);
      port.SymbolicLink = StableDiskLink(disk->first);
      ctx.Trace("1...DevInst1 Device ID : " + port.RootDeviceID);
      ctx.Trace("3...DevInst1' Device ID : " + port.DiskInstanceId);
      ctx.Trace(" Str_SymbolicLink : " + port.SymbolicLink);
    }
    ++rec.PortCount;
  }
}

}  // namespace

void EnumerateAtaPorts(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table) {
  ctx.Trace("Get ATA Port Info");
  table.TotalHCD = 0;
  std::vector<std::string> ports;
  for (const std::string& e : tree.List(kAtaPorts))
    if (IsAtaPortName(e)) ports.push_back(e);
  // Sorting comes before grouping because it decides both the order of the controllers and the
  // fallback port positions.
  std::sort(ports.begin(), ports.end(), LessByTrailingNumber);

  std::vector<Controller> controllers;
  for (const std::string& port : ports) {
    const std::string key = ControllerKey(tree, port);
    // A search through the vector keeps controllers in order of first appearance, which a map
    // sorted by key would lose.
    auto it = std::find_if(controllers.begin(), controllers.end(), [&](const Controller& c) { return c.Key == key; });
    if (it == controllers.end()) it = controllers.insert(controllers.end(), Controller{key, {}});
    it->Ports.push_back(port);
  }
  for (const Controller& ctrl : controllers) {
    // The trace names just the first controller past the limit, but the break drops those after it
    // as well.
    if (table.TotalHCD >= USB_DEVICE_HCD_MAX) {
      ctx.Trace("Controller table full, " + ctrl.Key + " left out");
      break;
    }
    // k is both the record's index and the source of its node name: 0 gives "1", 9 gives "A".
    const int k = table.TotalHCD++;
    HUB20_Device& rec = table.Hub[k];
    rec.InstanceId = ctrl.Key.empty() ? "ata" : ctrl.Key;
    ctx.Trace("HCD" + std::to_string(k) + " : " + rec.InstanceId);
    ctx.Trace("Root Hub Name : " + rec.InstanceId);
    ctx.Trace("HUB -> PORT : " + std::to_string(ctrl.Ports.size()));
    WalkAtaPorts(ctx, tree, ctrl, k, rec);
    ctx.Trace(" ");
  }
}

}  // namespace tallis
