/*
 * Checks how CNetAdapterInfo turns the first adapter of a list into texts for display, and which
 * status it gives when there is none. Ethernet builds a complete record that the tests then alter,
 * and Giving wraps records and a result code in a provider that takes the place of the system's
 * list. The last test reads the machine's real adapters instead.
 */
#include "foundation/util/NetAdapterInfo.h"

#include <gtest/gtest.h>

namespace {

NetAdapterRecord Ethernet(std::vector<uint8_t> address) {
    NetAdapterRecord r;
    r.name = "eth0";
    r.description = "eth0";
    r.type = 6;
    r.address = std::move(address);
    r.ipAddresses = {{"192.168.1.20", "255.255.255.0"}, {"10.0.0.5", "255.0.0.0"}};
    r.gateway = "192.168.1.1";
    return r;
}

// The lambda captures by value because it is called after this function's parameters are gone. It
// fills the list whatever the result code is.
NetAdapterListProvider Giving(uint32_t result, std::vector<NetAdapterRecord> list = {}) {
    return [=](std::vector<NetAdapterRecord>& out) {
        out = list;
        return result;
    };
}

// The second adapter has another address and name, so picking the wrong one would show. Both IP
// addresses are listed, separated by "\r\n", but the mask is that of the first.
TEST(NetAdapterInfo, FirstAdapterIsFormatted) {
    NetAdapterRecord second = Ethernet({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    second.name = second.description = "eth1";
    CNetAdapterInfo info(Giving(0, {Ethernet({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), second}));
    EXPECT_EQ(info.GetStatus(), "Success!");
    EXPECT_EQ(info.GetMACAddress(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(info.GetDescription(), "eth0");
    EXPECT_EQ(info.GetType(), "6");
    EXPECT_EQ(info.GetIpMask(), "255.255.255.0");
    EXPECT_EQ(info.GetIpList(), "192.168.1.20\r\n10.0.0.5");
    EXPECT_EQ(info.GetGateway(), "192.168.1.1");
    EXPECT_EQ(info.GetWins(), "N/A");
    EXPECT_EQ(info.GetDhcp(), "N/A");
}

TEST(NetAdapterInfo, WinsAndDhcpServersWhenPresent) {
    NetAdapterRecord r = Ethernet({1, 2, 3, 4, 5, 6});
    // Each server is given together with its flag; the record from Ethernet sets neither and shows
    // "N/A" in the test above.
    r.haveWins = true;
    r.primaryWinsServer = "10.1.1.1";
    r.dhcpEnabled = true;
    r.dhcpServer = "10.1.1.2";
    CNetAdapterInfo info(Giving(0, {r}));
    EXPECT_EQ(info.GetWins(), "10.1.1.1");
    EXPECT_EQ(info.GetDhcp(), "10.1.1.2");
}

// A successful result with an empty list counts as having no data and gets the same status. Code
// 31 has no text of its own and falls back to the general one.
TEST(NetAdapterInfo, FailuresLeaveTheTextsEmpty) {
    const struct {
        uint32_t result;
        size_t adapters;
        const char* status;
    } cases[] = {
        {kAdapterListNoData, 0, "No net device information!"},
        {kAdapterListOk, 0, "No net device information!"},
        {kAdapterListNotSupported, 0, "The system not support GetAdaptersInfo API function!"},
        {31, 0, "Unknow error!"},
    };
    for (const auto& c : cases) {
        CNetAdapterInfo info(Giving(c.result, std::vector<NetAdapterRecord>(c.adapters, Ethernet({1, 2, 3, 4, 5, 6}))));
        EXPECT_EQ(info.GetStatus(), c.status) << c.result << "/" << c.adapters;
        EXPECT_EQ(info.GetMACAddress(), "");
        EXPECT_EQ(info.GetIpList(), "");
    }
}

// However many interfaces the machine has, the first adapter names the PC.
TEST(NetAdapterInfo, EveryAdapterIsReadAndTheFirstStillChosen) {
    // The other 39 records share a different address, so the expected one can come only from the
    // front of the list.
    std::vector<NetAdapterRecord> many(40, Ethernet({1, 2, 3, 4, 5, 6}));
    many.front().address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    CNetAdapterInfo info(Giving(0, many));
    EXPECT_EQ(info.GetStatus(), "Success!");
    EXPECT_EQ(info.GetMACAddress(), "00:1A:2B:3C:4D:5E");
}

TEST(NetAdapterInfo, ShortAddressIsPaddedAndMissingIpShowsZeros) {
    NetAdapterRecord r = Ethernet({0xAB, 0x01});
    r.ipAddresses.clear();
    CNetAdapterInfo info(Giving(0, {r}));
    EXPECT_EQ(info.GetMACAddress(), "AB:01:00:00:00:00");
    EXPECT_EQ(info.GetIpList(), "0.0.0.0");
    EXPECT_EQ(info.GetIpMask(), "0.0.0.0");
}

TEST(NetAdapterInfo, MachineListSkipsLoopback) {
    std::vector<NetAdapterRecord> adapters;
    const uint32_t result = ReadSystemNetAdapters(adapters);
    // The adapters depend on the machine, and one without a network is acceptable, so either
    // result passes and the status below only has to be non-empty.
    ASSERT_TRUE(result == kAdapterListOk || result == kAdapterListNoData);
    for (const auto& a : adapters) EXPECT_NE(a.name, "lo");
    CNetAdapterInfo info;
    EXPECT_EQ(info.GetStatus().empty(), false);
}

}  // namespace
