// Port enumeration of the port-mapping library: the controller table, the
// node names, the walk of the USB root hubs and hubs (libtallis.so) or of the
// ATA ports (libtallissata.so), and the fill of the caller's ROOT_Device.
//
// ===========================================================================
// SYSFS CONTRACT: every path and attribute file this code reads.
// All paths are relative to $QUILLON_SYSFS_ROOT (default "/"). Plain files and
// folders are enough for a fake tree; the few links marked (link) may be real
// symbolic links or plain files holding the link's text. Attribute files are
// read as their first line, surrounding blanks removed. Nothing else is read:
// not /dev, not /proc, no udev database.
//
// USB build (libtallis.so)
//   sys/bus/usb/devices/                      listed; entries "usb<N>" are the root
//                                             hubs, walked in ascending <N>
//   sys/bus/usb/devices/usb<N>/version        "2.xx": a USB 2 root hub, "3.xx": a
//                                             USB 3 root hub; any other value or a
//                                             missing file: the root hub is skipped
//   sys/bus/usb/devices/<hub>/maxchild        number of ports of a root hub ("usb<N>")
//                                             or of a hub ("<N>-<p>[.<p>...]"), decimal
//   sys/bus/usb/devices/<child>/              the device on port <i> of <hub>; exists
//                                             (as a folder) exactly when a device is
//                                             connected. <child> is "<N>-<i>" below
//                                             root hub "usb<N>" and "<hub>.<i>" below
//                                             hub "<hub>" (kernel naming)
//   sys/bus/usb/devices/<child>/bDeviceClass  "09" marks a hub; anything else, or no
//                                             file, a device
//   sys/bus/usb/devices/<hub>/<hubif>/<hubport>-port<i>/peer        (link)
//                                             the same physical socket on the other
//                                             USB generation's root hub or hub; only
//                                             the last path component is used, of the
//                                             form "usb<M>-port<j>" or "<hub2>-port<j>".
//                                             <hubif> is "<N>-0:1.0" for root hub
//                                             "usb<N>" and "<hub>:1.0" for a hub;
//                                             <hubport> is "usb<N>" or "<hub>".
//                                             Optional: without it a socket seen at
//                                             USB 3 speed is its own port.
//   sys/bus/usb/devices/<dev>/                listed; entries "<dev>:<c>.<i>" are the
//                                             device's interfaces, taken in name order
//   sys/bus/usb/devices/<dev>/<dev>:<c>.<i>/bInterfaceClass     "08": mass storage
//   sys/bus/usb/devices/<dev>/<dev>:<c>.<i>/bInterfaceProtocol  "50": bulk-only, gives
//                                             "USB Mass Storage Device"; "62": UAS, gives
//                                             "USB Attached SCSI (UAS) Mass Storage Device";
//                                             other protocols are not mass storage
//   sys/bus/usb/devices/<dev>/product         the description of any other device
//   sys/bus/usb/devices/<dev>/<if>/host<h>/target<h>:<c>:<t>/<h>:<c>:<t>:<l>/block/<name>/
//                                             the disk below the first mass-storage
//                                             interface <if>; folders listed at each
//                                             level, first host, first target, lowest
//                                             LUN, first block name. Link text of the
//                                             port: "/dev/<name>".
//
//   Root hubs pair up: a USB 3 root hub whose every port has a peer on one
//   USB 2 root hub is folded into that root hub (one controller, named by the
//   USB 2 side's port numbers), so a bridge keeps its slot whether it comes up
//   at high speed or at SuperSpeed. Hubs pair the same way through their ports'
//   peer links.
//
// SATA build (libtallissata.so)
//   sys/class/ata_port/                       listed; entries "ata<N>" walked in
//                                             ascending <N>
//   sys/class/ata_port/ata<N>                 (link, optional) its text's component
//                                             before "/ata<N>/" names the host
//                                             controller; ports of one controller form
//                                             one controller record, in order of first
//                                             appearance. No link: one controller.
//   sys/class/ata_port/ata<N>/port_no         the port's number on its controller,
//                                             decimal from 1; missing: its position
//   sys/class/ata_port/ata<N>/device/host<h>/target<h>:<c>:<t>/<h>:<c>:<t>:<l>/block/<name>/
//                                             the disk on the port, as above;
//                                             link text "/dev/<name>"
//   sys/class/ata_port/ata<N>/device/host<h>/target<h>:<c>:<t>/<h>:<c>:<t>:<l>/vendor
//   sys/class/ata_port/ata<N>/device/host<h>/target<h>:<c>:<t>/<h>:<c>:<t>:<l>/model
//                                             the disk's description (trace only)
// ===========================================================================
//
// Node names: controller k (from 0) is named by one character: "1".."9" for
// the first nine, then "A", "B", ... so that names stay unique past the ninth
// root hub (a two-digit controller number would make port 1 of controller 10
// read "11", like port 1 of controller 1). Ports below follow NextNodeName.
#pragma once

#include "portmap/RootDevice.h"
#include "portmap/SysfsTree.h"
#include "portmap/UsbDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallis {

inline constexpr int USB_DEVICE_HCD_MAX = 20;  // controller records per call
inline constexpr int PORT_STATUS_MAX = 128;    // port records per controller
inline constexpr int HUB_DEPTH_MAX = 8;        // deeper than any real USB tree

// One port, in walk order.
struct PORT_STATUS {
  std::uint8_t IsConnected = 0;  // a device that is not a hub
  std::uint8_t IsHub = 0;
  std::uint8_t HubDepth = 0;     // nesting of the owning hub, 0 below a root hub
  std::uint8_t HubPortCount = 0; // ports of the attached hub
  bool HasDisk = false;          // a block device was found below the device
  std::string NodeName;
  std::string SymbolicLink;      // the disk's sysfs SCSI device path when a disk was found
  std::string ConnectedHubName;  // sysfs path of the owning hub (not for hub ports)
  std::string RootDeviceID;      // the device's kernel name ("1-3.2", "ata2")
  std::string DriverKey;
  std::string DeviceDesc;        // at most 127 characters
  std::string DiskInstanceId;    // SCSI address of the disk ("6:0:0:0")
};

// One controller (root hub, or ATA host controller in the SATA build).
struct HUB20_Device {
  std::string InstanceId;
  std::uint8_t IsUsb2 = 0;
  std::uint8_t IsUsb3 = 0;
  int PortCount = 0;
  std::vector<PORT_STATUS> Ports = std::vector<PORT_STATUS>(PORT_STATUS_MAX);
};

struct HCD_DEVICE {
  int TotalHCD = 0;
  std::vector<HUB20_Device> Hub = std::vector<HUB20_Device>(USB_DEVICE_HCD_MAX);
};

enum class PortBus { Usb, Sata };

// Name of controller k (from 0).
std::string ControllerNodeName(int index);

// The name of port `port` (from 1) of a hub whose ports are walked at depth
// `depth`, given the name as it stands before this port.
std::string NextNodeName(const std::string& name, int depth, int port);

// The description test: compares the first bytes of the zero-padded
// 128-byte description with the known mass-storage descriptions.
bool IsMassStorageDescription(std::string_view desc);

// True for a disk link: the sysfs path of a disk's SCSI device, or a block
// device path.
bool IsDiskLink(std::string_view link);

// The link handed out for a disk: the sysfs path of its SCSI device as the
// live system names it ("/sys/bus/usb/devices/2-1.4/2-1.4:1.0/host6/target6:0:0/6:0:0:0",
// "/sys/class/ata_port/ata3/device/host2/target2:0:0/2:0:0:0"). It names the
// USB port or ata port and the host:channel:target:lun, so it stays with the
// port while sdX names move between disks; the storage layer opens the disk
// found there and checks its device number. `scsiDevice` is relative to the
// sysfs root, as FindBlockDevice returns it.
std::string StableDiskLink(const std::string& scsiDevice);

// Trace text of a port's connection status (0 to 5).
const char* ConnectionStatusText(int status);

// USB build: controllers in sysfs order, then every port below them.
void FindUsbHostControllers(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table);
void EnumerateRootHubs(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table);
// SATA build: ATA ports grouped by their host controller.
void EnumerateAtaPorts(const UsbDevice& ctx, const SysfsTree& tree, HCD_DEVICE& table);

// The first disk below a folder that holds SCSI hosts ("host<h>/target.../
// <h:c:t:l>/block/<name>"): the SCSI device folder and the block name.
std::optional<std::pair<std::string, std::string>> FindBlockDevice(const SysfsTree& tree, const std::string& dir);

// Clears the record and fills its port entries from the table.
void FillRootDevice(const UsbDevice& ctx, const HCD_DEVICE& table, PortBus bus, ROOT_Device& rec);

// The two lists saved as pSlRootDevInfo.log and pSlMapping.log, "node=value".
struct PortLists {
  std::vector<std::string> RootDevInfo;
  std::vector<std::string> Mapping;
};
PortLists BuildPortLists(const ROOT_Device& rec);
void FillMapping(const PortLists& lists, ROOT_Device& rec);
// Rewrites both log files below workFolder/Configuration/System; a file that
// cannot be written is skipped.
void SaveLists(const PortLists& lists, const std::string& workFolder);

// The whole call: walk, fill, lists and logs. Null does nothing.
void ListMvDevice(ROOT_Device* rec, PortBus bus, const SysfsTree& tree, const std::string& workFolder);

}  // namespace tallis
