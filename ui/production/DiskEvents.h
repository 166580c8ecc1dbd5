#pragma once
// Disk events in place of the window system's device notifications. A
// change probe says cheaply that disks may have come or gone (a token that
// moves); the watcher then enumerates the port mapping and hands the page one
// arrival per new disk link and one removal per link that went, on the
// thread that polls it (the GUI thread). Three probes: the simulated world
// (its presence generation; the program installs it, see app/), Linux block
// devices under QUILLON_SYSFS_ROOT, and any function a test gives.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/production/PortMapping.h"

namespace production {

inline constexpr uint32_t kDiskArrival = 0x8000;
inline constexpr uint32_t kDiskRemoval = 0x8004;

struct DiskEvent {
    uint32_t event = 0;
    std::string name;   // the disk's link as the port mapping gives it
    bool operator==(const DiskEvent&) const = default;
};

// A token that changes when disks may have come or gone.
using DiskChangeProbe = std::function<uint64_t()>;

// The block devices listed under <root>/sys/block (root: QUILLON_SYSFS_ROOT,
// "/" when unset), as a token.
DiskChangeProbe LinuxBlockDeviceProbe(std::string sysfsRoot = {});

// The probe of the running program (installed at start-up); empty: none.
void InstallDiskChangeProbe(DiskChangeProbe probe);
DiskChangeProbe InstalledDiskChangeProbe();

class DiskEventWatcher {
public:
    explicit DiskEventWatcher(DiskChangeProbe probe);
    // Nothing when the probe did not move; otherwise the links that came and
    // went since the last enumeration (the first call only takes stock).
    std::vector<DiskEvent> Poll(PortMapService& service);

private:
    DiskChangeProbe m_Probe;
    std::optional<uint64_t> m_Token;
    std::set<std::string> m_Links;
};

}  // namespace production
