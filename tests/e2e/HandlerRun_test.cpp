// End to end: quillon on the simulated line in machine mode, started by the
// handler over loopback; the reply, the run's files and the drives after it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "platform/Ini.h"
#include "sim/World.h"
#include "tests/e2e/HandlerRun.h"

namespace e2e {
namespace {

constexpr const char* kMpFolder = "DEMO_VM/MP/";

std::vector<std::string> Fields(const std::string& reply)
{
    std::istringstream in(reply);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// "@TEST_DONE", two blanks, then 16 results separated by one blank.
void ExpectReplyForm(const std::string& reply)
{
    EXPECT_TRUE(std::regex_match(reply, std::regex("@TEST_DONE  [0-9A-Za-z_]+( [0-9A-Za-z_]+){15}"))) << reply;
}

// Connects from `from` to quillon's port and sends `text` (then closes).
void SendRaw(const char* from, int port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{}, to{};
    local.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, production::HandlerClient::kPageAddress, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

class HandlerE2E : public HandlerRunTest {};

TEST_F(HandlerE2E, FifteenDrivesOnSixteenPortsOneOfAnotherIcOneBayEmpty)
{
    World(BridgeLine(16, {{3, "IcVariant = 2"}, {9, "Drive = 0"}}));
    std::string reply;
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        reply = WaitReply(handler);
    });
    EXPECT_EQ(m_ExitCode, 0);
    SCOPED_TRACE(reply);
    ExpectReplyForm(reply);
    const auto fields = Fields(reply);
    ASSERT_EQ(fields.size(), 17u);
    EXPECT_EQ(fields[3], "042B") << "slot 3 fails the IC check (I_V01)";
    EXPECT_EQ(fields[9], "FFFF") << "slot 9 holds no drive";
    // Every slot with a drive ran and ended: a result of its own.
    for (int slot : {1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_NE(fields[static_cast<std::size_t>(slot)], "FFFF") << "slot " << slot;

    // One report per tested slot.
    const auto reports = Find("");
    int slotReports = 0;
    for (const std::string& path : reports)
        if (path.rfind(std::string(kMpFolder) + "D_Reports/", 0) == 0)
            ++slotReports;
    EXPECT_EQ(slotReports, 15);
    // The run's logs: 15 tested, the IC failure among them.
    const std::string total = std::string(".\\") + kMpFolder + "Total_Init.log";
    EXPECT_EQ(qp::IniReadInt("Total Results", "Total", -1, total), 15);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Good", -1, total) + qp::IniReadInt("Total Results", "Bad", -1, total),
              15);
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    EXPECT_NE(errors.find("SlotNo:03"), std::string::npos) << errors;
    EXPECT_NE(errors.find("0x42B"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("SlotNo:09"), std::string::npos) << errors;
    const std::string summary = std::string(".\\") + kMpFolder + "_Summary.log";
    EXPECT_EQ(qp::IniReadInt("ErrorList", "0x42B", 0, summary), 1) << Read(std::string(kMpFolder) + "_Summary.log");
    // The results list ends with its checksum; the serial-number record exists.
    const std::string list = Read(std::string(kMpFolder) + "WO_DEMO_MP.txt");
    EXPECT_NE(list.find("Checksum="), std::string::npos) << list;
    // One line per tested slot, each with its own serial number, the
    // numbers consecutive.
    std::vector<unsigned long long> serials;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '[' || line.find("]=") == std::string::npos)
            continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(line.find("]=") + 2));
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        ASSERT_GT(cells.size(), 5u) << line;
        serials.push_back(std::stoull(cells[5]));
    }
    ASSERT_EQ(serials.size(), 15u) << list;
    std::sort(serials.begin(), serials.end());
    for (std::size_t i = 1; i < serials.size(); ++i)
        EXPECT_EQ(serials[i], serials[0] + i) << list;
    EXPECT_NE(Read(std::string(kMpFolder) + "SATA_RecordSN.ini"), "");
    // The drive of the empty bay was never touched; the others were.
    ASSERT_TRUE(m_World);
    EXPECT_FALSE(m_World->Disk(9)->drivePresent);
}

TEST_F(HandlerE2E, ASecondStartDuringTheRunWaitsAndEachSenderGetsItsOwnReply)
{
    World(BridgeLine(16));
    Tool("TCPIP", "AllowedPeer", "");   // two handlers
    production::HandlerClient second;
    std::string error;
    ASSERT_TRUE(second.Listen(error, "127.0.0.3", m_Handler.Port())) << error;
    std::string first, next;
    std::optional<std::string> third;
    RunQuillon([&](production::HandlerClient& handler) {
        std::string e;
        ASSERT_TRUE(SendStart(handler, e)) << e;
        // Around the second command: a stray text, 1 MiB, and a sender that
        // connects and says nothing (closed at the deadline).
        SendRaw("127.0.0.4", handler.Port(), "garbage without a blank");
        SendRaw("127.0.0.5", handler.Port(), std::string(1 << 20, 'M') + "#START_TEST 1");
        ASSERT_TRUE(second.SendStartTest(e)) << e;
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(handler.Port()));
        inet_pton(AF_INET, production::HandlerClient::kPageAddress, &to.sin_addr);
        ::connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof to);
        first = WaitReply(handler);
        next = WaitReply(second);
        ::close(silent);
        // No third run: the stray texts started nothing.
        third = handler.WaitReply(2000, e);
    });
    ExpectReplyForm(first);
    ExpectReplyForm(next);
    EXPECT_EQ(third, std::nullopt);
}

TEST_F(HandlerE2E, ADrivePulledMidRunLeavesTheOthersAloneAndTheRunEnds)
{
    // Disk 5 leaves its bay at its first vendor write command of the run.
    World(BridgeLine(16, {{5, "Fault1 = Unplug cmd=31"}}));
    std::string reply;
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        reply = WaitReply(handler);
    });
    SCOPED_TRACE(reply);
    ExpectReplyForm(reply);
    const auto fields = Fields(reply);
    ASSERT_EQ(fields.size(), 17u);
    ASSERT_TRUE(m_World);
    EXPECT_FALSE(m_World->Disk(5)->drivePresent) << "pulled mid-run";
    EXPECT_NE(fields[5], "FFFF");
    EXPECT_NE(fields[5], fields[1]);
    // The untouched drives all end alike.
    for (int slot : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(fields[static_cast<std::size_t>(slot)], fields[1]) << "slot " << slot;
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    EXPECT_NE(errors.find("SlotNo:05"), std::string::npos) << errors;
}


TEST_F(HandlerE2E, TesterBoardsOneWithoutADrive)
{
    std::ostringstream world;
    world << "[World]\nSeed = 1\n[Disk 0]\nKind = Plain\n";
    for (int n = 1; n <= 16; ++n)
        world << "[Disk " << n << "]\nKind = Tester\nTesterNumber = " << n << (n == 9 ? "\nDrive = 0\n" : "\n");
    World(world.str());
    Tool("General Info", "MV_U2A", "0");
    std::string reply;
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        reply = WaitReply(handler);
    });
    SCOPED_TRACE(reply);
    ExpectReplyForm(reply);
    const auto fields = Fields(reply);
    ASSERT_EQ(fields.size(), 17u);
    EXPECT_EQ(fields[9], "FFFF") << "the tester of slot 9 holds no drive";
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}) {
        EXPECT_NE(fields[static_cast<std::size_t>(slot)], "FFFF") << "slot " << slot;
        EXPECT_EQ(fields[static_cast<std::size_t>(slot)], fields[1]) << "slot " << slot;
    }
    // The empty tester is found out at its power step and logged as such.
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    const std::size_t entry = errors.find("SlotNo:09");
    ASSERT_NE(entry, std::string::npos) << errors;
    EXPECT_NE(errors.find("Not detected Device", entry), std::string::npos) << errors;
}

}  // namespace
}  // namespace e2e
