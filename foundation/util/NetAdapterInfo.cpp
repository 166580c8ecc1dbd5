/*
 * Collects the machine's network adapters from getifaddrs and the kernel's routing table, and
 * formats the first one as display texts. The constructor does all the work: Load calls a
 * provider, by default ReadSystemNetAdapters, turns its result number into a status text and, on
 * success, lets FormatCurrentAdapter fill the text members. After that the getters only return
 * stored texts. A different provider can supply the records, as long as it keeps to the result
 * numbers Load tells apart.
 */
#include "foundation/util/NetAdapterInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Format.h"

namespace {

constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypeEthernet = 6;
constexpr uint32_t kTypePpp = 23;
constexpr uint32_t kTypeWireless = 71;
// Not one of the result numbers named in the header, so Load ends at its general error status.
constexpr uint32_t kNoAdapterListError = 31;

std::string Ipv4Text(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

uint32_t AdapterType(const std::string& name, unsigned short hardwareType) {
    switch (hardwareType) {
        case ARPHRD_ETHER: {
            // Only wireless interfaces have this folder.
            std::error_code ec;
            // Wireless interfaces commonly report the Ethernet hardware type as well, so the type
            // alone cannot tell them apart. If the lookup fails, the adapter counts as Ethernet.
            return std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec) ? kTypeWireless
                                                                                      : kTypeEthernet;
        }
        case ARPHRD_PPP: return kTypePpp;
        default: return kTypeOther;
    }
}

// Default gateways by interface name, from the kernel's routing table.
std::map<std::string, std::string> DefaultGateways() {
    std::map<std::string, std::string> gateways;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        if (!(fields >> name >> destination >> gateway)) continue;
        // An all-zero destination marks a default route. The first one listed for an interface
        // wins, and later ones are skipped.
        if (destination != "00000000" || gateways.count(name)) continue;
        in_addr address{};
        // The kernel prints the address as one hexadecimal number in the machine's own byte order,
        // so the parsed value fits s_addr without swapping. On a little-endian machine "0101A8C0"
        // is stored as C0 A8 01 01, which is 192.168.1.1.
        address.s_addr = static_cast<in_addr_t>(std::strtoul(gateway.c_str(), nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        gateways[name] = text;
    }
    return gateways;
}

}  // namespace

uint32_t ReadSystemNetAdapters(std::vector<NetAdapterRecord>& adapters) {
    adapters.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return kNoAdapterListError;

    struct Found {
        int index;
        NetAdapterRecord record;
    };
    std::vector<Found> found;
    // The returned pointer points into the vector and is valid only until the vector grows. It is
    // used in the second pass, which adds no adapters.
    auto recordOf = [&found](const std::string& name) -> NetAdapterRecord* {
        for (auto& f : found)
            if (f.record.name == name) return &f.record;
        return nullptr;
    };
    // Link-layer entries make the adapters; address entries are added to them.
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        Found f{link->sll_ifindex, {}};
        f.record.name = entry->ifa_name;
        f.record.description = entry->ifa_name;
        f.record.type = AdapterType(f.record.name, link->sll_hatype);
        // The reported length can exceed the address field of sockaddr_ll, so the copy is limited
        // to the bytes the field really has.
        f.record.address.assign(link->sll_addr, link->sll_addr + std::min<size_t>(link->sll_halen, sizeof link->sll_addr));
        found.push_back(std::move(f));
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        // An address whose interface name got no record in the first pass, such as a loopback
        // address, is dropped.
        if (NetAdapterRecord* record = recordOf(entry->ifa_name))
            record->ipAddresses.push_back({Ipv4Text(entry->ifa_addr), Ipv4Text(entry->ifa_netmask)});
    }
    freeifaddrs(list);

    // Ordering by interface index makes the first adapter independent of the order in which
    // getifaddrs lists them.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.index < b.index; });
    const auto gateways = DefaultGateways();
    for (auto& f : found) {
        auto gateway = gateways.find(f.record.name);
        // WINS and DHCP data are not filled in by this reader, so those fields keep their defaults
        // and are shown as "N/A".
        f.record.gateway = gateway != gateways.end() ? gateway->second : "0.0.0.0";
        adapters.push_back(std::move(f.record));
    }
    return adapters.empty() ? kAdapterListNoData : kAdapterListOk;
}

CNetAdapterInfo::CNetAdapterInfo() : CNetAdapterInfo(ReadSystemNetAdapters) {}

CNetAdapterInfo::CNetAdapterInfo(const NetAdapterListProvider& provider) { Load(provider); }

CNetAdapterInfo::~CNetAdapterInfo() = default;

void CNetAdapterInfo::Load(const NetAdapterListProvider& provider) {
    m_Status = "Success!";
    std::vector<NetAdapterRecord> adapters;
    // Calling an empty std::function would throw, so a missing provider is treated as a failed
    // request. On each early return below, the adapter texts stay empty and only the status is
    // set.
    const uint32_t result = provider ? provider(adapters) : kNoAdapterListError;
    if (result == kAdapterListNotSupported) {
        m_Status = "The system not support GetAdaptersInfo API function!";
        return;
    }
    if (result == kAdapterListNoData || (result == kAdapterListOk && adapters.empty())) {
        m_Status = "No net device information!";
        return;
    }
    if (result != kAdapterListOk) {
        // Any other refusal of the list is a failure, not a success with empty texts.
        m_Status = "Unknow error!";
        return;
    }
    // Every adapter is read, however many the machine has: the PC identity
    // (the first adapter's MAC) must not change because one more interface
    // came up.
    m_Adapters = std::move(adapters);
    m_CurrentAdapter = 0;
    FormatCurrentAdapter();
}

void CNetAdapterInfo::FormatCurrentAdapter() {
    if (m_CurrentAdapter >= m_Adapters.size()) return;
    const NetAdapterRecord& adapter = m_Adapters[m_CurrentAdapter];

    uint8_t mac[6] = {};
    // At most six bytes are taken and missing ones stay zero: the four bytes 0A 00 00 01 give
    // "0A:00:00:01:00:00".
    std::copy_n(adapter.address.begin(), std::min<size_t>(adapter.address.size(), 6), mac);
    m_MacAddress = qp::Format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    m_Description = adapter.description;
    m_Type = qp::Format("%d", static_cast<int>(adapter.type));

    m_IpList.clear();
    m_IpMask = adapter.ipAddresses.empty() ? "0.0.0.0" : adapter.ipAddresses.front().mask;
    if (adapter.ipAddresses.empty()) m_IpList = "0.0.0.0";
    for (size_t i = 0; i < adapter.ipAddresses.size(); ++i) {
        if (i != 0) m_IpList += "\r\n";
        m_IpList += adapter.ipAddresses[i].address;
    }
    m_Gateway = adapter.gateway;
    m_Wins = adapter.haveWins ? adapter.primaryWinsServer : "N/A";
    m_Dhcp = adapter.dhcpEnabled ? adapter.dhcpServer : "N/A";
    // Moves on to the next adapter, so another call would overwrite the texts with that one's.
    // Load calls this once, which leaves the first adapter's texts in place.
    ++m_CurrentAdapter;
}
