#pragma once
// The PC's network adapters, formatted as the production page wants them: the
// first adapter's MAC text builds the PC identity.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One adapter as the platform's adapter list gives it.
struct NetAdapterRecord {
    std::string name;
    std::string description;
    uint32_t type = 0;                 // 6 Ethernet, 23 PPP, 71 wireless, 1 other
    std::vector<uint8_t> address;      // link-layer address bytes
    struct IpEntry {
        std::string address;
        std::string mask;
    };
    std::vector<IpEntry> ipAddresses;  // the first one carries the mask we show
    std::string gateway;
    bool haveWins = false;
    std::string primaryWinsServer;
    bool dhcpEnabled = false;
    std::string dhcpServer;
};

// Result numbers of an adapter-list request, as the platform call gives them.
enum : uint32_t {
    kAdapterListOk = 0,
    kAdapterListNotSupported = 50,
    kAdapterListNoData = 232,
};

// Fills the list of adapters (loopback excluded, first adapter first) and
// returns one of the numbers above, or another error number.
using NetAdapterListProvider = std::function<uint32_t(std::vector<NetAdapterRecord>&)>;

// The machine's adapters from getifaddrs, ordered by interface index.
uint32_t ReadSystemNetAdapters(std::vector<NetAdapterRecord>& adapters);

class CNetAdapterInfo {
public:
    CNetAdapterInfo();  // reads the machine's adapters
    explicit CNetAdapterInfo(const NetAdapterListProvider& provider);
    virtual ~CNetAdapterInfo();

    std::string GetMACAddress() const { return m_MacAddress; }
    const std::string& GetStatus() const { return m_Status; }
    const std::string& GetDescription() const { return m_Description; }
    const std::string& GetType() const { return m_Type; }
    const std::string& GetIpMask() const { return m_IpMask; }
    const std::string& GetIpList() const { return m_IpList; }
    const std::string& GetGateway() const { return m_Gateway; }
    const std::string& GetWins() const { return m_Wins; }
    const std::string& GetDhcp() const { return m_Dhcp; }

private:
    void Load(const NetAdapterListProvider& provider);
    void FormatCurrentAdapter();

    std::string m_Status;
    std::string m_MacAddress;
    std::string m_Description;
    std::string m_Type;
    std::string m_IpMask;
    std::string m_IpList;
    std::string m_Gateway;
    std::string m_Wins;
    std::string m_Dhcp;
    std::vector<NetAdapterRecord> m_Adapters;
    size_t m_CurrentAdapter = 0;
};
