/*
 * Renders the simulated world's disks as a directory tree that imitates Linux sysfs, so port
 * lookups can run against plain files. The work takes two passes over the disks: the first parses
 * and cross-checks bridge paths and gathers buses and hubs in memory, the second writes files.
 * Path text is parsed in one place, which serves both the standalone check and the tree writer.
 * The new tree is built beside the old one and swapped in last.
 */
#include "sim/Topology.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "sim/SimDrive.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

struct UsbPath {
    uint32_t bus = 0;
    std::vector<uint32_t> ports;   // root hub port first
};

// Accepts bus 1 to 127, then one to six ports of 1 to 31 each; "2-1.4" gives bus 2 and ports {1,
// 4}. Anything else yields nullopt.
std::optional<UsbPath> ParseUsbPath(const std::string& text) {
    UsbPath p;
    auto dash = text.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    auto number = [](std::string_view s) -> std::optional<uint32_t> {
        uint32_t v = 0;
        if (s.empty()) return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // Requiring the whole piece to be consumed rejects trailing characters such as "4x", and a
        // second dash.
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return v;
    };
    auto bus = number(std::string_view(text).substr(0, dash));
    if (!bus || *bus == 0 || *bus > 127) return std::nullopt;
    p.bus = *bus;
    std::string_view rest = std::string_view(text).substr(dash + 1);
    while (true) {
        auto dot = rest.find('.');
        // Without a further dot, substr takes the remainder. A trailing dot leaves an empty piece,
        // which number refuses.
        auto port = number(rest.substr(0, dot));
        if (!port || *port == 0 || *port > 31) return std::nullopt;
        p.ports.push_back(*port);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (p.ports.size() > 6) return std::nullopt;   // hubs nest at most five deep
    return p;
}

// Kernel name of the device at the first `depth` ports of a path.
std::string KernelName(const UsbPath& p, std::size_t depth) {
    std::string name = std::to_string(p.bus) + "-" + std::to_string(p.ports[0]);
    for (std::size_t i = 1; i < depth; ++i) name += "." + std::to_string(p.ports[i]);
    return name;
}

void WriteAttribute(const fs::path& file, const std::string& value) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << value << "\n";
}

void WriteScsiDisk(const fs::path& below, uint32_t host, const std::string& name, const SimDrive* drive) {
    std::string h = std::to_string(host);
    fs::path lun = below / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:0");
    fs::create_directories(lun / "block" / name);
    WriteAttribute(lun / "vendor", "ATA");
    // A null drive still gets a model file, holding just a newline.
    WriteAttribute(lun / "model", drive ? drive->Profile().model : "");
}

}  // namespace

bool ValidUsbPortPath(const std::string& path, std::string& error) {
    if (ParseUsbPath(path)) return true;
    error = "USB port path \"" + path + "\": bus-port[.port...] expected (\"2-1.4\")";
    return false;
}

bool WriteSysfsTree(const World& world, const std::string& folder, std::string& error) {
    struct Hub {
        uint32_t maxChild = 4;
    };
    std::map<uint32_t, uint32_t> busSpeed;          // bus -> 2/3
    std::map<uint32_t, uint32_t> rootPorts;         // bus -> highest port used
    std::map<std::string, Hub> hubs;                // kernel name -> hub
    auto disks = world.Disks();
    for (const auto& d : disks) {
        if (d.kind != DiskKind::Bridge) continue;
        auto p = ParseUsbPath(d.port);
        if (!p) {
            ValidUsbPortPath(d.port, error);
            return false;
        }
        // emplace keeps the speed of the first bridge seen on a bus, so each later one is compared
        // with it.
        auto [it, fresh] = busSpeed.emplace(p->bus, d.usbSpeed);
        if (!fresh && it->second != d.usbSpeed) {
            error = "USB bus " + std::to_string(p->bus) + " holds bridges of USB 2 and USB 3";
            return false;
        }
        rootPorts[p->bus] = std::max(rootPorts[p->bus], p->ports[0]);
        // The last port is the bridge's own, so only shorter prefixes become hubs. "2-1.4.7"
        // records hub "2-1" with port 4 in use and hub "2-1.4" with port 7, raising the latter's
        // maxChild from 4 to 7.
        for (std::size_t depth = 1; depth < p->ports.size(); ++depth) {
            Hub& hub = hubs[KernelName(*p, depth)];
            hub.maxChild = std::max(hub.maxChild, p->ports[depth]);
        }
    }
    fs::path root(folder);
    fs::path fresh = root / "sys.new";
    std::error_code ec;
    // Clears what an interrupted earlier run may have left, so stale entries can't slip into the
    // new tree.
    fs::remove_all(fresh, ec);
    try {
        fs::path usb = fresh / "bus" / "usb" / "devices";
        fs::create_directories(usb);
        for (auto [bus, speed] : busSpeed) {
            fs::path hubDir = usb / ("usb" + std::to_string(bus));
            WriteAttribute(hubDir / "version", speed == 3 ? " 3.00" : " 2.00");
            WriteAttribute(hubDir / "maxchild", std::to_string(std::max<uint32_t>(4, rootPorts[bus])));
        }
        for (const auto& [name, hub] : hubs) {
            WriteAttribute(usb / name / "bDeviceClass", "09");
            WriteAttribute(usb / name / "maxchild", std::to_string(hub.maxChild));
            WriteAttribute(usb / name / "product", "USB Hub");
        }
        fs::path ata = fresh / "class" / "ata_port";
        fs::create_directories(ata);
        for (const auto& d : disks) {
            auto drive = world.Drive(d.number);
            if (d.kind == DiskKind::Bridge && d.drivePresent && d.attached) {
                // Dereferencing is sound because the first pass returned early on any bridge path
                // that doesn't parse.
                UsbPath path = *ParseUsbPath(d.port);
                std::string dev = KernelName(path, path.ports.size());
                WriteAttribute(usb / dev / "bDeviceClass", "00");
                WriteAttribute(usb / dev / "product", "SIM USB3 SATA BRIDGE");
                fs::path intf = usb / dev / (dev + ":1.0");
                WriteAttribute(intf / "bInterfaceClass", "08");
                WriteAttribute(intf / "bInterfaceProtocol", "50");
                WriteScsiDisk(intf, d.host, d.deviceName, drive.get());
            }
            if (d.kind == DiskKind::SataPort) {
                fs::path port = ata / d.port;
                WriteAttribute(port / "port_no", d.port.substr(3));   // "ata<k>", checked at load
                // An empty or unplugged port keeps its port_no but gets no device folder.
                if (d.drivePresent && d.attached) WriteScsiDisk(port / "device", d.host, d.deviceName, drive.get());
            }
        }
        fs::path current = root / "sys";
        // The old tree must go first, since rename can't replace a non-empty directory. An
        // exception thrown before this step leaves the old tree in place.
        fs::remove_all(current);
        fs::rename(fresh, current);
    } catch (const fs::filesystem_error& e) {
        error = std::string("cannot write the port topology: ") + e.what();
        // The error_code overload keeps a failed cleanup from throwing a filesystem_error out of
        // the handler.
        fs::remove_all(fresh, ec);
        return false;
    }
    return true;
}

}  // namespace sim
