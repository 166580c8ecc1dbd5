// Names, the record fill, the two lists and the call as a whole; shared by
// the USB and the SATA build.
#include "portmap/CtrlDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tallis {

namespace {

std::string Hex(int value, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", minDigits, static_cast<unsigned>(value));
  return buf;
}

// Copies a text into a fixed field with its terminating zero. A text that
// does not fit is refused (the field stays empty), because a cut link or
// name would name something else.
bool CopyField(char (&field)[ROOT_TEXT_MAX], const std::string& text) {
  if (text.size() >= ROOT_TEXT_MAX) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The program's relative file texts, mapped for this system: the library
// cannot use the program's path layer, so the one mapping it needs is here.
std::string LocalPath(const std::string& workFolder, std::string programPath) {
  for (char& c : programPath)
    if (c == '\\') c = '/';
  if (programPath.rfind("./", 0) == 0) programPath.erase(0, 2);
  return workFolder + "/" + programPath;
}

constexpr const char* kRootDevInfoLog = ".\\Configuration\\System\\pSlRootDevInfo.log";
constexpr const char* kMappingLog = ".\\Configuration\\System\\pSlMapping.log";

}  // namespace

std::string ControllerNodeName(int index) {
  if (index < 9) return std::string(1, static_cast<char>('1' + index));
  return std::string(1, static_cast<char>('A' + (index - 9)));
}

std::string NextNodeName(const std::string& name, int depth, int port) {
  const std::size_t len = name.size();
  const std::size_t own = static_cast<std::size_t>(depth) + 1;
  if (len <= own) return name + Hex(port, 1);
  if (len <= 2) return name.substr(0, len - 1) + Hex(port, 1);
  return name.substr(0, len - 2) + Hex(port, 2);
}

bool IsMassStorageDescription(std::string_view desc) {
  struct Rule {
    const char* bytes;
    std::size_t n;
  };
  static const Rule kRules[] = {
      {"USB Mass Storage Device", 23},
      {"USB \xB4\xF3\xC8\xDD\xC1\xBF\xB4", 11},
      {"USB \xB4\xF3\xC8", 7},
      {"USB Attached SCSI (UAS) \xB4\xF3\xC8", 27},
      {"USB Attached SCSI (UAS) \xB4\xF3\xC8\xDD\xC1\xBF\xB4", 31},
      {"USB Attached SCSI (UAS)\xB4\xF3\xC8\xDD\xC1\xBF\xB4", 30},
      {"USB Attached SCSI (UAS) Mass Storage Device", 44},  // with its zero: exact
      {"USB Attached SCSI (UAS)Mass Storage Device", 43},   // with its zero: exact
      {"USB \xB4\xEB\xBF\xEB\xB7\xAE\x20\xC0\xFA", 13},
      {"USB Attached SCSI (UAS) \xB4\xEB\xBF\xEB\xB7\xAE\x20\xC0\xFA", 33},
      {"\xC7\xE0\xEF\xEE\xEC\xE8\xED\xE0\xFE\xF9\xE5\xE5\x20\xF3\xF1\xF2\xF0\xEE\xE9", 19},
  };
  // The description is held zero-padded in 128 bytes, so a rule that counts
  // the terminating zero asks for an exact match.
  char field[128] = {};
  std::memcpy(field, desc.data(), std::min<std::size_t>(desc.size(), sizeof field - 1));
  for (const Rule& r : kRules)
    if (std::memcmp(field, r.bytes, r.n) == 0) return true;
  return false;
}

bool IsDiskLink(std::string_view link) {
  return (link.size() > 5 && link.substr(0, 5) == "/dev/") || (link.size() > 5 && link.substr(0, 5) == "/sys/");
}

std::string StableDiskLink(const std::string& scsiDevice) {
  return "/" + scsiDevice;
}

const char* ConnectionStatusText(int status) {
  static const char* const kTexts[] = {
      "No device connected",       "Device connected",          "Device FAILED enumeration",
      "Device general FAILURE",    "Device caused overcurrent", "Not enough power for device",
  };
  if (status < 0 || status > 5) return "Unknown connection status";
  return kTexts[status];
}

void FillRootDevice(const UsbDevice& ctx, const HCD_DEVICE& table, PortBus bus, ROOT_Device& rec) {
  std::memset(&rec, 0, sizeof rec);
  bool full = false;
  for (int k = 0; k < table.TotalHCD && !full; ++k) {
    const HUB20_Device& hub = table.Hub[k];
    ctx.Trace("HCD " + std::to_string(k) + "  Total Port : " + std::to_string(hub.PortCount));
    for (int r = 0; r < hub.PortCount; ++r) {
      if (rec.TotalPort >= ROOT_PORT_MAX) {
        ctx.Trace("Port list full: " + std::to_string(ROOT_PORT_MAX) + " ports, the rest left out");
        full = true;
        break;
      }
      const PORT_STATUS& p = hub.Ports[r];
      ROOT_Port& e = rec.Port[rec.TotalPort];
      CopyField(e.NodeName, p.NodeName);
      e.IsHub = p.IsHub;
      ctx.Trace("[" + p.NodeName + "]");
      if (p.IsConnected && !p.IsHub) {
        ctx.Trace("    Port " + std::to_string(r) + " : Is exists.");
        ctx.Trace("      HUBCount : " + std::to_string(p.HubDepth));
        ctx.Trace("      ConnectedHubName : " + p.ConnectedHubName);
        ctx.Trace("      RootDeviceID : " + p.RootDeviceID);
        ctx.Trace("      SymbolicLink : " + p.SymbolicLink);
        ctx.Trace("      DeviceDesc : " + p.DeviceDesc);
        // A SATA port has no USB description to judge: a disk on it is the test.
        const bool storage = bus == PortBus::Usb ? IsMassStorageDescription(p.DeviceDesc) : p.HasDisk;
        if (storage) {
          e.IsMassStorage = 1;
          CopyField(e.SymbolicLink, p.SymbolicLink);
        }
      } else {
        ctx.Trace("    Port " + std::to_string(r) + " : No Device.");
        ctx.Trace("      HUBCount : 0");
        ctx.Trace("      ConnectedHubName : " + (p.IsHub ? std::string() : p.ConnectedHubName));
      }
      ++rec.TotalPort;
    }
  }
}

PortLists BuildPortLists(const ROOT_Device& rec) {
  PortLists lists;
  int linked = 0;
  for (std::uint32_t i = 0; i < rec.TotalPort && i < ROOT_PORT_MAX; ++i) {
    const ROOT_Port& e = rec.Port[i];
    const std::string node(e.NodeName, strnlen(e.NodeName, ROOT_TEXT_MAX));
    const std::string link(e.SymbolicLink, strnlen(e.SymbolicLink, ROOT_TEXT_MAX));
    if (e.IsHub) {
      lists.RootDevInfo.push_back(node + "=IsHubExists");
    } else if (e.IsMassStorage && IsDiskLink(link)) {
      ++linked;
      lists.RootDevInfo.push_back(node + "=" + link);
      lists.Mapping.push_back(node + "=" + link);
    } else {
      lists.RootDevInfo.push_back(node + "=NULL");
      if (linked > 0) lists.Mapping.push_back(node + "=NULL");
    }
  }
  return lists;
}

void FillMapping(const PortLists& lists, ROOT_Device& rec) {
  rec.TotalMapping = 0;
  rec.TotalLinked = 0;
  for (const std::string& line : lists.Mapping) {
    if (rec.TotalMapping >= static_cast<std::int32_t>(ROOT_MAPPING_MAX)) break;
    ROOT_Mapping& m = rec.Mapping[rec.TotalMapping];
    const std::size_t eq = line.find('=');
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    CopyField(m.NodeName, line.substr(0, eq));
    if (IsDiskLink(value) && CopyField(m.SymbolicLink, value)) {
      ++rec.TotalLinked;
    } else {
      CopyField(m.SymbolicLink, "NULL");
    }
    ++rec.TotalMapping;
  }
}

void SaveLists(const PortLists& lists, const std::string& workFolder) {
  const auto save = [&](const char* programPath, const std::vector<std::string>& lines) {
    std::FILE* f = std::fopen(LocalPath(workFolder, programPath).c_str(), "wb");
    if (!f) return;
    for (const std::string& line : lines) {
      std::fputs(line.c_str(), f);
      std::fputs("\r\n", f);
    }
    std::fclose(f);
  };
  save(kRootDevInfoLog, lists.RootDevInfo);
  save(kMappingLog, lists.Mapping);
}

void ListMvDevice(ROOT_Device* rec, PortBus bus, const SysfsTree& tree, const std::string& workFolder) {
  if (!rec) return;
  // Nothing may escape into the C caller: on any failure (out of memory) the
  // record comes back cleared, as for a PC without controllers.
  try {
    HCD_DEVICE table;
    UsbDevice ctx(workFolder);
    ctx.TraceOn = rec->LogEnable;
    if (bus == PortBus::Usb)
      EnumerateRootHubs(ctx, tree, table);
    else
      EnumerateAtaPorts(ctx, tree, table);
    FillRootDevice(ctx, table, bus, *rec);
    const PortLists lists = BuildPortLists(*rec);
    FillMapping(lists, *rec);
    if (ctx.TraceOn) SaveLists(lists, workFolder);
  } catch (const std::exception&) {
    std::memset(rec, 0, sizeof *rec);
  }
}

}  // namespace tallis
