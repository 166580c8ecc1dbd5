// quillon-handler: plays the automatic handler for one run of quillon on the
// simulated drives, on one host and without a display.
//
//   quillon-handler [--station <folder>] [--quillon <program>] [--demo <folder>]
//                   [--timeout <seconds>]
//
// It makes a fresh copy of demo/ in the station folder (default
// ./handler-station; a folder it did not make itself is never removed),
// copies the port-mapping libraries of this build into its
// Configuration/System, writes machine mode into it ([General Info] SemiAutoMachine 1, [TCPIP] a
// free Port, BindAddress 127.0.0.1, AllowedPeer 127.0.0.2), starts quillon
// there offscreen with --screenshot and --quit-after-run, sends START_TEST
// from 127.0.0.2 and waits for "@TEST_DONE". It prints each slot's result,
// the results list, the report folder and the picture, and exits 0 only when
// a reply came, every slot 1..16 of the reply and every slot 1..24 of the
// run's results list has the result that
// Configuration/Simulator/HandlerExpected.ini of the station names ("PASS"
// or the reply's code of the failure, "042B"), and it says which slots it
// checked where.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ErrorCode.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/production/HandlerClient.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = ".made-by-quillon-handler";
constexpr const char* kToolSetting = "Configuration/System/MPToolSetting.ini";
constexpr const char* kExpected = "Configuration/Simulator/HandlerExpected.ini";
constexpr int kReportedSlots = 16;
constexpr int kListedSlots = 24;

struct Options {
    fs::path station = fs::current_path() / "handler-station";
    fs::path quillon;
    fs::path demo = QUILLON_DEMO_DIR;
    int timeoutSeconds = 900;
};

int Usage(const std::string& message)
{
    std::cerr << "quillon-handler: " << message << "\n"
              << "usage: quillon-handler [--station <folder>] [--quillon <program>] [--demo <folder>] "
                 "[--timeout <seconds>]\n";
    return 2;
}

fs::path OwnFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// A fresh copy of demo/; an existing folder is replaced only when this
// program made it.
bool MakeStation(const Options& o, std::string& error)
{
    std::error_code ec;
    if (fs::exists(o.station, ec)) {
        if (!fs::exists(o.station / kMarker) && !fs::is_empty(o.station, ec)) {
            error = o.station.string() + " exists and was not made by quillon-handler; name another --station";
            return false;
        }
        fs::remove_all(o.station, ec);
        if (ec) {
            error = "cannot remove the old " + o.station.string() + ": " + ec.message();
            return false;
        }
    }
    fs::create_directories(o.station, ec);
    if (!ec)
        fs::copy(o.demo, o.station, fs::copy_options::recursive, ec);
    if (ec) {
        error = "cannot copy " + o.demo.string() + " to " + o.station.string() + ": " + ec.message();
        return false;
    }
    std::ofstream(o.station / kMarker) << "made from " << o.demo.string() << "\n";
    // Drive C: of the settings paths (C:\MP_SSD_NODE\AutoMapping.ini) is a
    // folder of the station, as on a PC its system drive exists.
    fs::create_directories(o.station / "drive_c", ec);
    // The port-mapping libraries of this build, where quillon loads them.
    const fs::path system = o.station / "Configuration" / "System";
    fs::create_directories(system, ec);
    std::istringstream libraries(QUILLON_TALLIS_LIBRARIES);
    for (std::string library; std::getline(libraries, library, ':');) {
        fs::copy_file(library, system / fs::path(library).filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "cannot copy " + library + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool WriteMachineMode(const fs::path& station, int port)
{
    const std::string file = (station / kToolSetting).string();
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    return qp::IniWriteString("General Info", "SemiAutoMachine", "1", file) &&
           qp::IniWriteString("TCPIP", "Port", std::to_string(port), file) &&
           qp::IniWriteString("TCPIP", "BindAddress", production::HandlerClient::kPageAddress, file) &&
           qp::IniWriteString("TCPIP", "AllowedPeer", production::HandlerClient::kHandlerAddress, file);
}

pid_t StartQuillon(const Options& o, const fs::path& png)
{
    const std::string program = o.quillon.string();
    const std::string station = o.station.string();
    const std::string picture = png.string();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Offscreen, on a screen of the line's size (1366x768) unless the caller
    // named its own offscreen platform.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform).rfind("offscreen", 0) != 0) {
        const std::string screen = (o.station / "offscreen-screen.json").string();
        std::ofstream(screen) << "{ \"screens\": [ { \"name\": \"line\", \"x\": 0, \"y\": 0, "
                                 "\"width\": 1366, \"height\": 768, \"logicalDpi\": 96 } ] }\n";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
    }
    const char* argv[] = {program.c_str(), "--screenshot", picture.c_str(), "--quit-after-run", station.c_str(),
                          nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    std::cerr << "quillon-handler: cannot start " << program << "\n";
    ::_exit(127);
}

// True while the child runs; its exit status once it ended.
bool ChildRunning(pid_t pid, int& status)
{
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::vector<std::string> Fields(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The run's report folder: the D_Reports folder written last (the station's
// kind folder holds it with the run's logs and results list).
fs::path ReportFolder(const fs::path& station)
{
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(station, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory() || it->path().filename() != "D_Reports")
            continue;
        for (const auto& report : fs::directory_iterator(it->path(), ec))
            if (report.last_write_time(ec) > newestTime || newest.empty()) {
                newestTime = report.last_write_time(ec);
                newest = it->path();
            }
    }
    return newest;
}

// The results lists ("WO_<work order>_<kind>.txt") beside the report folder.
std::vector<fs::path> ResultsLists(const fs::path& kindFolder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kindFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind("WO_", 0) == 0 && e.path().extension() == ".txt")
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The results list's rows by slot: the row's cells after "]=".
std::map<int, std::vector<std::string>> ResultRows(const fs::path& list)
{
    std::map<int, std::vector<std::string>> rows;
    std::ifstream in(list, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t close = line.find("]=");
        const std::size_t comma = close == std::string::npos ? std::string::npos : line.rfind(',', close);
        if (line.empty() || line[0] != '[' || comma == std::string::npos)
            continue;
        const int slot = std::atoi(line.substr(comma + 1, close - comma - 1).c_str());
        std::vector<std::string> cells;
        std::istringstream row(line.substr(close + 2));
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        rows[slot] = cells;
    }
    return rows;
}

// A row's result as the reply gives it: "PASS", or its code's number
// ("042B"); "-" for no row.
std::string ListedResult(const std::vector<std::string>* cells)
{
    if (cells == nullptr || cells->size() < 10)
        return "-";
    if ((*cells)[9] == "Pass")
        return "PASS";
    const std::string code = cells->size() > 10 ? (*cells)[10] : std::string();
    return FormatResultCode(LookupErrorCodeNumber(code), false);
}

}  // namespace

int main(int argc, char** argv)
{
    std::cout << std::unitbuf;
    Options o;
    o.quillon = OwnFolder() / "quillon";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage(a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected " + a);
        const std::string value = argv[++i];
        if (a == "--station")
            o.station = fs::absolute(value);
        else if (a == "--quillon")
            o.quillon = fs::absolute(value);
        else if (a == "--demo")
            o.demo = fs::absolute(value);
        else if (a == "--timeout")
            o.timeoutSeconds = std::atoi(value.c_str());
        else
            return Usage("unknown option " + a);
    }
    if (o.timeoutSeconds <= 0)
        return Usage("--timeout needs a number of seconds");

    std::string error;
    if (!MakeStation(o, error)) {
        std::cerr << "quillon-handler: " << error << "\n";
        return 2;
    }
    production::HandlerClient handler;
    if (!handler.Listen(error)) {
        std::cerr << "quillon-handler: " << error << "\n";
        return 2;
    }
    if (!WriteMachineMode(o.station, handler.Port())) {
        std::cerr << "quillon-handler: cannot write machine mode into " << o.station / kToolSetting << "\n";
        return 2;
    }
    const fs::path png = o.station / "handler-run.png";
    std::cout << "Station folder: " << o.station.string() << "\n"
              << "Handler on " << handler.Address() << ", quillon on " << production::HandlerClient::kPageAddress
              << ", port " << handler.Port() << "\n";
    std::cout.flush();
    const pid_t quillon = StartQuillon(o, png);
    if (quillon < 0) {
        std::cerr << "quillon-handler: fork failed\n";
        return 2;
    }

    // START_TEST once quillon listens.
    int status = 0;
    bool running = true;
    const auto start = std::chrono::steady_clock::now();
    bool sent = false;
    while (!sent && (running = ChildRunning(quillon, status))) {
        sent = handler.SendStartTest(error);
        if (!sent && std::chrono::steady_clock::now() - start > std::chrono::seconds(120))
            break;
        if (!sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));   // quillon is still starting
    }
    std::optional<std::string> reply;
    if (sent) {
        std::cout << "Sent \"" << production::HandlerClient::kStartCommand << "\"\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSeconds);
        while (!reply && std::chrono::steady_clock::now() < deadline && (running = ChildRunning(quillon, status)))
            reply = handler.WaitReply(1000, error);
    } else {
        std::cerr << "quillon-handler: quillon never took the command: " << error << "\n";
    }
    // quillon ends by itself after its reply; otherwise it is stopped.
    if (running) {
        for (int i = 0; reply && i < 1200 && (running = ChildRunning(quillon, status)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (running) {
            ::kill(quillon, SIGTERM);
            ::waitpid(quillon, &status, 0);
        }
    }
    if (!reply) {
        std::cerr << "quillon-handler: no reply from quillon ("
                  << (running ? error : "quillon ended, status " + std::to_string(status)) << ")\n";
        return 1;
    }

    std::cout << "Reply: \"" << *reply << "\"\n";
    const std::vector<std::string> fields = Fields(*reply);
    bool good = fields.size() == kReportedSlots + 1 && fields[0] == "@TEST_DONE";
    if (!good)
        std::cerr << "quillon-handler: the reply is not \"@TEST_DONE\" and " << kReportedSlots << " results\n";
    const std::string expectedFile = (o.station / kExpected).string();
    for (int slot = 1; slot <= kReportedSlots; ++slot) {
        const std::string result = static_cast<std::size_t>(slot) < fields.size() ? fields[slot] : "-";
        const std::string expected =
            qp::Trim(qp::IniReadString("Expected", "Slot" + std::to_string(slot), "PASS", 64, expectedFile));
        const bool match = result == expected;
        good = good && match;
        std::cout << "Slot " << (slot < 10 ? " " : "") << slot << ": " << result
                  << (match ? "" : "   (expected " + expected + ")") << "\n";
    }
    const fs::path reports = ReportFolder(o.station);
    const auto lists = reports.empty() ? std::vector<fs::path>{} : ResultsLists(reports.parent_path());
    for (const fs::path& list : lists) {
        std::cout << "Results list " << list.string() << ":\n";
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            std::cout << "  " << line << "\n";
    }
    // Every slot of the line in the results list, the ones the reply does
    // not carry too.
    BuildErrorCodeMap();
    fs::path checkedList;
    std::map<int, std::vector<std::string>> rows;
    for (const fs::path& list : lists)
        if (auto found = ResultRows(list); !found.empty()) {
            rows = std::move(found);
            checkedList = list;
            break;
        }
    if (checkedList.empty()) {
        std::cout << "No results list with rows was written.\n";
        good = false;
    } else {
        std::cout << "Results list, slots 1 to " << kListedSlots << ":\n";
        for (int slot = 1; slot <= kListedSlots; ++slot) {
            const auto it = rows.find(slot);
            const std::string result = ListedResult(it == rows.end() ? nullptr : &it->second);
            const std::string expected =
                qp::Trim(qp::IniReadString("Expected", "Slot" + std::to_string(slot), "PASS", 64, expectedFile));
            const bool match = result == expected;
            good = good && match;
            std::cout << "Slot " << (slot < 10 ? " " : "") << slot << ": " << result
                      << (match ? "" : "   (expected " + expected + ")") << "\n";
        }
    }
    std::cout << "Reports: " << (reports.empty() ? std::string("none") : reports.string()) << "\n"
              << "Picture of the window: " << (fs::exists(png) ? png.string() : std::string("none")) << "\n"
              << "Checked: slots 1-" << kReportedSlots << " in the reply"
              << (checkedList.empty() ? std::string()
                                      : qp::Format(", slots 1-%d in %s", kListedSlots, checkedList.string().c_str()))
              << " against " << expectedFile << "\n"
              << (good ? "Every checked slot has its expected result." : "A slot differs from its expected result.")
              << "\n";
    return good ? 0 : 1;
}
