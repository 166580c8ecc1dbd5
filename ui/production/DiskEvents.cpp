/*
 * Turns a cheap change token into arrival and removal events for disk links. A probe is stored
 * under a mutex and handed out as a copy. DiskEventWatcher asks its probe at each Poll, and
 * enumerates the port mapping only when the token differs from the last one. It then compares the
 * new link set with the set kept from the enumeration before.
 */
#include "ui/production/DiskEvents.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace production {

namespace {

std::mutex gProbeLock;
DiskChangeProbe gProbe;

std::set<std::string> LinkedDisks(const ROOT_Device& record)
{
    std::set<std::string> links;
    for (int k = 0; k < MappingCount(record); ++k)
        if (MappingLinked(record, k))
            links.insert(MappingLink(record, k));
    return links;
}

}  // namespace

DiskChangeProbe LinuxBlockDeviceProbe(std::string sysfsRoot)
{
    // The root is settled once, when the probe is made; an empty variable counts as unset.
    if (sysfsRoot.empty()) {
        const char* root = std::getenv("QUILLON_SYSFS_ROOT");
        sysfsRoot = root && *root ? root : "/";
    }
    const std::filesystem::path block = std::filesystem::path(sysfsRoot) / "sys" / "block";
    return [block] {
        // FNV-1a over the sorted names: any disk that comes or goes moves it.
        std::set<std::string> names;
        // With the error code, a folder that cannot be opened yields no names, and the token is
        // the bare start value.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(block, ec))
            names.insert(entry.path().filename().string());
        uint64_t hash = 1469598103934665603ull;
        for (const auto& name : names) {
            // The slash ends each name, so "a", "bc" and "ab", "c" hash differently.
            for (char c : name + "/") {
                hash ^= static_cast<unsigned char>(c);
                hash *= 1099511628211ull;
            }
        }
        return hash;
    };
}

void InstallDiskChangeProbe(DiskChangeProbe probe)
{
    std::lock_guard lock(gProbeLock);
    gProbe = std::move(probe);
}

DiskChangeProbe InstalledDiskChangeProbe()
{
    std::lock_guard lock(gProbeLock);
    return gProbe;
}

DiskEventWatcher::DiskEventWatcher(DiskChangeProbe probe) : m_Probe(std::move(probe)) {}

std::vector<DiskEvent> DiskEventWatcher::Poll(PortMapService& service)
{
    std::vector<DiskEvent> events;
    if (!m_Probe)
        return events;
    const uint64_t token = m_Probe();
    if (m_Token && *m_Token == token)
        return events;
    const bool first = !m_Token;
    // Taken before the enumeration: a disk that arrives in between moves the next token and is
    // looked at then.
    m_Token = token;
    const std::set<std::string> links = LinkedDisks(*service.Enumerate());
    if (!first) {
        // Going from {A, B} to {B, C} gives the removal of A, then the arrival of C.
        for (const auto& link : m_Links)
            if (!links.count(link))
                events.push_back({kDiskRemoval, link});
        for (const auto& link : links)
            if (!m_Links.count(link))
                events.push_back({kDiskArrival, link});
    }
    m_Links = links;
    return events;
}

}  // namespace production
