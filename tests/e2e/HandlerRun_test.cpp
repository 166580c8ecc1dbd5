// End to end: quillon on the simulated line in machine mode, started by the
// handler over loopback; the reply, the run's files and the drives after it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <csignal>
#include <thread>

#include "platform/Clock.h"
#include "platform/Ini.h"
#include "tests/support/DebugCapture.h"
#include "ui/production/ProductionPage.h"
#include "sim/SimDrive.h"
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
    const std::string head = "@TEST_DONE  ";
    const auto wordChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    bool form = reply.rfind(head, 0) == 0;
    int words = 0;
    for (std::size_t at = head.size(); form && at <= reply.size(); ++words) {
        const std::size_t end = std::min(reply.find(' ', at), reply.size());
        form = end > at && std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                       reply.begin() + static_cast<std::ptrdiff_t>(end), wordChar);
        at = end + 1;
    }
    EXPECT_TRUE(form && words == 16) << reply;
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

// The results list's rows by slot: "[start~end,NN]=" and its cells.
std::map<int, std::vector<std::string>> ResultRows(const std::string& list)
{
    std::map<int, std::vector<std::string>> rows;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t close = line.find("]=");
        const std::size_t comma = line.rfind(',', close);
        if (line.empty() || line[0] != '[' || close == std::string::npos || comma == std::string::npos)
            continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(close + 2));
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        rows[std::stoi(line.substr(comma + 1, close - comma - 1))] = cells;
    }
    return rows;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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
    // Healthy drives pass, slot 3 fails the IC check (I_V01 = 0x42B), the
    // empty bay reports FFFF.
    ASSERT_EQ(reply, "@TEST_DONE  PASS PASS 042B PASS PASS PASS PASS PASS FFFF PASS PASS PASS PASS PASS PASS PASS");
    const std::vector<int> tested = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};

    // The results list: one row per tested slot with its own serial number,
    // the numbers consecutive; the list ends with its checksum.
    const std::string list = Read(std::string(kMpFolder) + "WO_DEMO_MP.txt");
    EXPECT_NE(list.find("Checksum="), std::string::npos) << list;
    const auto rows = ResultRows(list);
    ASSERT_EQ(rows.size(), tested.size()) << list;
    std::map<int, std::string> serial;
    std::vector<unsigned long long> numbers;
    for (int slot : tested) {
        ASSERT_TRUE(rows.count(slot)) << "slot " << slot << "\n" << list;
        const auto& cells = rows.at(slot);
        ASSERT_GT(cells.size(), 9u) << list;
        serial[slot] = cells[5];
        numbers.push_back(std::stoull(cells[5]));
        EXPECT_EQ(cells[9], slot == 3 ? "Fail" : "Pass") << "slot " << slot;
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[0] + i) << list;

    // Each tested slot's report from its header to its end line; slot 3's
    // holds the failure block and a copy of it is in Fail_Log.
    std::map<int, std::string> reports;
    for (const std::string& path : Find(""))
        if (path.rfind(std::string(kMpFolder) + "D_Reports/", 0) == 0 && EndsWith(path, "_Report.txt")) {
            const std::string name = path.substr(path.rfind('/') + 1);
            const std::size_t tail = name.rfind("_Report.txt");
            const std::size_t head = name.rfind('_', tail - 1);
            reports[std::stoi(name.substr(head + 1, tail - head - 1))] = Read(path);
        }
    ASSERT_EQ(reports.size(), tested.size());
    for (int slot : tested) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::string& report = reports[slot];
        EXPECT_EQ(report.rfind("****", 0), 0u) << report;
        EXPECT_NE(report.find("SlotNo:" + std::to_string(slot) + "\r\n"), std::string::npos) << report;
        const std::size_t last = report.rfind("\r\n", report.size() - 3);
        const std::string endLine = report.substr(last == std::string::npos ? 0 : last + 2);
        EXPECT_EQ(endLine.rfind(slot == 3 ? "[ Error End ] Time: (" : "[ End ] Time: (", 0), 0u) << endLine;
    }
    EXPECT_NE(reports[3].find("Error Message : IC ver error!!"), std::string::npos) << reports[3];
    EXPECT_NE(reports[3].find("Error Code : 0x42B"), std::string::npos) << reports[3];
    const std::string failCopy = Read(std::string(kMpFolder) + "Fail_Log/" + serial[3] + "(fail)_3.txt");
    EXPECT_NE(failCopy.find("Error Code : 0x42B"), std::string::npos) << failCopy;
    EXPECT_EQ(Find(serial[1] + "(fail)"), std::vector<std::string>{});

    // The run's logs: 15 tested, 14 good, 1 bad; the one failure in the
    // summary and the error log, under its slot and serial number.
    const std::string total = std::string(".\\") + kMpFolder + "Total_Init.log";
    EXPECT_EQ(qp::IniReadInt("Total Results", "Total", -1, total), 15);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Good", -1, total), 14);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Bad", -1, total), 1);
    const std::string summary = std::string(".\\") + kMpFolder + "_Summary.log";
    EXPECT_EQ(qp::IniReadInt("ErrorList", "0x42B", 0, summary), 1) << Read(std::string(kMpFolder) + "_Summary.log");
    EXPECT_EQ(qp::IniReadInt("Results", "Pass", -1, summary), 14);
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    EXPECT_NE(errors.find("SlotNo:03   SN:" + serial[3] + "= 0x42B:IC ver error!!"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("SlotNo:09"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << "two heading lines and one entry\n" << errors;

    // Summary.csv: a row per tested drive, its capacity, number and result.
    std::istringstream csv(Read("MPTestSummary/Summary.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "Date,Cap,SN,TestResult");
    std::map<std::string, std::string> csvRows;
    while (std::getline(csv, line)) {
        const std::size_t first = line.find(',');
        ASSERT_NE(first, std::string::npos) << line;
        csvRows[line.substr(line.find(',', first + 1) + 1, 20)] = line.substr(first + 1);
    }
    ASSERT_EQ(csvRows.size(), tested.size());
    for (int slot : tested)
        EXPECT_EQ(csvRows[serial[slot]], (slot == 3 ? "0," : "240,") + serial[slot] + (slot == 3 ? ",0x42B" : ",Pass"))
            << "slot " << slot;

    // SATA_RecordSN.ini: every tested slot's number under its pass or error
    // section.
    const std::string record = std::string(".\\") + kMpFolder + "SATA_RecordSN.ini";
    for (int slot : tested) {
        const std::string section = "Port-" + std::to_string(slot) + (slot == 3 ? " Error" : " PASS");
        const auto keys = qp::IniKeyNames(section, record);
        ASSERT_EQ(keys.size(), 1u) << section << "\n" << Read(std::string(kMpFolder) + "SATA_RecordSN.ini");
        EXPECT_EQ(qp::IniReadString(section, keys[0], "", 40, record), serial[slot]) << section;
    }

    // Each passed drive answers with the number its InfoBlock now holds; the
    // drive of the empty bay was never there.
    ASSERT_TRUE(m_World);
    for (int slot : tested) {
        if (slot == 3)
            continue;
        const auto drive = m_World->Drive(static_cast<uint32_t>(slot));
        ASSERT_TRUE(drive) << "slot " << slot;
        EXPECT_EQ(drive->SerialNumber(), serial[slot]) << "slot " << slot;
    }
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
    // Sixteen healthy drives: both runs pass every slot.
    const std::string allPass = "@TEST_DONE  PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS";
    EXPECT_EQ(first, allPass);
    EXPECT_EQ(next, allPass);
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
    EXPECT_NE(fields[5], "PASS");
    // The untouched drives all pass.
    for (int slot : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(fields[static_cast<std::size_t>(slot)], "PASS") << "slot " << slot;
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    EXPECT_NE(errors.find("SlotNo:05"), std::string::npos) << errors;
}


// Program time runs on the real clock, `scale` times real time, until the
// object goes away; then the scale before it holds again.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : m_Previous(qp::TimeScale()) { qp::SetTimeScaleForTesting(scale); }
    ~ScopedTimeScale() { qp::SetTimeScaleForTesting(m_Previous); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double m_Previous;
};

TEST_F(HandlerE2E, TesterBoardsOneWithoutADrive)
{
    // Sixteen testers wait side by side. At time scale 0 every skipped wait
    // of every slot moves one shared virtual clock, so the waits of fifteen
    // slots could use up the empty tester's 10-second power-on limit before
    // it had read its card state once ("Power On Timeout" instead of "Not
    // detected Device"; the faster the others ran, the likelier). On the
    // real clock, ten times faster, the waits overlap as they do on a line.
    const ScopedTimeScale tenfold(0.1);
    std::ostringstream world;
    world << "[World]\nSeed = 1\n" << kDemoProfile << "[Disk 0]\nKind = Plain\n";
    for (int n = 1; n <= 16; ++n)
        world << "[Disk " << n << "]\nKind = Tester\nTesterNumber = " << n << (n == 9 ? "\nDrive = 0\n" : "\n");
    World(world.str());
    Tool("General Info", "MV_U2A", "0");
    // In tester mode Scan reads no flash IDs and picks no product file: the
    // operator's earlier choice stands.
    Tool("General Info", "IniFilePath", ".\\INI_files\\ini_Micron(2C)\\QS240_B17A_S1_2C A4 64 32 AA 04 00.ini");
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
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(fields[static_cast<std::size_t>(slot)], "PASS") << "slot " << slot;
    // The empty tester is found out at its power step and logged as such.
    const std::string errors = Read(std::string(kMpFolder) + "Error_Init.log");
    const std::size_t entry = errors.find("SlotNo:09");
    ASSERT_NE(entry, std::string::npos) << errors;
    EXPECT_NE(errors.find("Not detected Device", entry), std::string::npos) << errors;
}


// Polls `done` (real time: the program runs on its own threads) for up to a
// minute.
bool WaitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The run's files agree with each other: the results list's rows, the Total
// log's counts and the summary's, and every row's drive has a whole report.
void ExpectRunFilesAgree(const std::string& list, const std::string& folder, int expectedRows)
{
    const auto rows = ResultRows(list);
    EXPECT_EQ(static_cast<int>(rows.size()), expectedRows) << list;
    int passes = 0, fails = 0;
    for (const auto& [slot, cells] : rows) {
        ASSERT_GT(cells.size(), 9u) << list;
        (cells[9] == "Pass" ? passes : fails) += 1;
    }
    const std::string total = ".\\" + folder + "Total_Init.log";
    EXPECT_EQ(qp::IniReadInt("Total Results", "Total", -1, total), passes + fails);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Good", -1, total), passes);
    EXPECT_EQ(qp::IniReadInt("Total Results", "Bad", -1, total), fails);
    const std::string summary = ".\\" + folder + "_Summary.log";
    EXPECT_EQ(qp::IniReadInt("Results", "Pass", -1, summary), passes);
    EXPECT_EQ(qp::IniReadInt("Results", "TotalErrorCount", -1, summary), fails);
    EXPECT_NE(qp::IniReadString("Time", "End Time", "", 40, summary), "");
}

class MachineModeE2E : public HandlerRunTest {
protected:
    void TearDown() override
    {
        qp::SetIniBeforeRenameHookForTesting({});
        HandlerRunTest::TearDown();
    }
};

// A run-log write that fails (a full disk) is told in the trace and on the
// page's notice; no box waits for a person, and the reply goes out.
TEST_F(MachineModeE2E, AFailedRunLogWriteNeitherHoldsTheReplyNorShowsABox)
{
    World(BridgeLine(16, {{3, "IcVariant = 2"}}));
    qtest::DebugCapture trace;
    std::string reply;
    // From the run's start on the disk takes no run log. The hook is in place
    // before START, so that no slot can finish its records before it: a slot
    // that did would rightly pass.
    static std::atomic<bool> refusing;
    refusing = false;
    qp::SetIniBeforeRenameHookForTesting([](const std::string& path) {
        if (RunInProgress.load())
            refusing = true;
        return !refusing || (!path.ends_with("/MP/Total_Init.log") && !path.ends_with("/MP/_Summary.log"));
    });
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        reply = WaitReply(handler);
    });
    qp::SetIniBeforeRenameHookForTesting({});
    // A drive whose records could not be written does not pass.
    ExpectReplyForm(reply);
    const auto fields = Fields(reply);
    ASSERT_EQ(fields.size(), 17u) << reply;
    for (std::size_t slot = 1; slot < fields.size(); ++slot)
        EXPECT_NE(fields[slot], "PASS") << "slot " << slot;
    EXPECT_TRUE(m_Messages.isEmpty()) << m_Messages.join(" | ").toStdString();
    EXPECT_TRUE(trace.Contains("Cannot write")) << trace.Text();
    EXPECT_TRUE(trace.Contains("Total_Init.log")) << trace.Text();
    // The logs kept what they had: this run's drives are not counted.
    EXPECT_EQ(qp::IniReadInt("Total Results", "Total", -1, std::string(".\\") + kMpFolder + "Total_Init.log"), 0);
}

// SIGTERM mid-run is taken as a close of the window: the running drives end,
// the loop's logs are written, and the files agree.
TEST_F(MachineModeE2E, QuittingMidRunWritesTheLoopsLogsBeforeTheProgramEnds)
{
    World(BridgeLine(16, {{3, "IcVariant = 2"}}));
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        ASSERT_TRUE(WaitFor([] { return RunInProgress.load(); }));
        ::raise(SIGTERM);
    });
    EXPECT_EQ(m_ExitCode, 0);
    ExpectRunFilesAgree(Read(std::string(kMpFolder) + "WO_DEMO_MP.txt"), kMpFolder, 16);
    int reports = 0;
    for (const std::string& path : Find(""))
        if (path.rfind(std::string(kMpFolder) + "D_Reports/", 0) == 0 && EndsWith(path, "_Report.txt")) {
            ++reports;
            const std::string report = Read(path);
            EXPECT_NE(report.find("End ] Time: ("), std::string::npos) << path;
        }
    EXPECT_EQ(reports, 16);
}

// A START_TEST that comes while a dialog is open waits for it (it would run
// inside it) and then runs, in the station's real folder.
TEST_F(MachineModeE2E, AStartTestWaitsWhileADialogIsOpen)
{
    World(BridgeLine(16));
    std::string reply;
    RunQuillon([&](production::HandlerClient& handler) {
        QPointer<QDialog> dialog;
        std::atomic<bool> shown{false};
        QMetaObject::invokeMethod(qApp, [&] {
            dialog = new QDialog;
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->show();
            shown = true;
        }, Qt::QueuedConnection);
        ASSERT_TRUE(WaitFor([&] { return shown.load(); }));
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        // No run while the dialog is open, and no reply.
        EXPECT_FALSE(handler.WaitReply(1500, error));
        EXPECT_FALSE(RunInProgress);
        QMetaObject::invokeMethod(qApp, [&] { if (dialog) dialog->close(); }, Qt::QueuedConnection);
        reply = WaitReply(handler);
    });
    EXPECT_EQ(reply, "@TEST_DONE  PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS");
    // Nothing was written under the placeholder folder " ".
    EXPECT_FALSE(std::filesystem::exists(Folder() / " "));
    EXPECT_EQ(ResultRows(Read(std::string(kMpFolder) + "WO_DEMO_MP.txt")).size(), 16u);
}

}  // namespace
}  // namespace e2e
