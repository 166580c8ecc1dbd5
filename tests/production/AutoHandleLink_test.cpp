// The handler link: the command parser, the bounded receive, the server's
// life, the sender checks, the reply and the one-run-at-a-time rule, over
// loopback (free ports, addresses 127.0.0.x).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/support/DebugCapture.h"
#include "tests/support/TempFolder.h"
#include "ui/production/AutoHandleLink.h"
#include "ui/production/HandlerClient.h"

using namespace production;
using namespace std::chrono_literals;

namespace {

// What the link's callbacks saw, in order: "scan <reply address>", "start".
class Recorder {
public:
    void Add(std::string event)
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back(std::move(event));
        m_Changed.notify_all();
    }
    // Waits until `count` events came (generous real time-out: a failure, not a pace).
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, 20s, [&] { return m_Events.size() >= count; });
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Events;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
};

void Attach(CAutoHandleLink& link, Recorder& events)
{
    link.StartServer([&events] { events.Add("start"); },
                     [&link, &events] { events.Add("scan " + link.ReplyAddress()); });
}

// Work posted to the "owner's thread", run by the test when it drains it.
class PostQueue {
public:
    CAutoHandleLink::Post Poster()
    {
        return [this](std::function<void()> work, uint32_t delayMs) {
            std::lock_guard lock(m_Mutex);
            m_Work.push_back({std::move(work), delayMs});
            m_Changed.notify_all();
        };
    }
    // Waits until `ready` pieces of work are posted, then runs the one due
    // first (the shortest delay, the earliest of equals), as timers would;
    // returns its delay.
    std::optional<uint32_t> RunNext(std::size_t ready = 1)
    {
        std::unique_lock lock(m_Mutex);
        if (!m_Changed.wait_for(lock, 20s, [&] { return m_Work.size() >= ready; }))
            return std::nullopt;
        auto due = m_Work.begin();
        for (auto it = m_Work.begin(); it != m_Work.end(); ++it)
            if (it->second < due->second)
                due = it;
        auto item = std::move(*due);
        m_Work.erase(due);
        lock.unlock();
        item.first();
        return item.second;
    }
    std::size_t Size() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Work.size();
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::pair<std::function<void()>, uint32_t>> m_Work;
};

int Connect(const char* from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << "port " << port;
    return fd;
}

// Sends `text` from address `from` and closes; false when the server cut it.
bool SendFrom(const char* from, int port, const std::string& text)
{
    const int fd = Connect(from, port);
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return sent == text.size();
}

std::size_t ThreadCount()
{
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

class LinkTest : public qtest::TempFolderTest {
protected:
    void Settings(const std::string& tcpip)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n[TCPIP]\r\n" + tcpip);
    }
    // The page on 127.0.0.1 at a free port.
    void SettingsAnyPort(const std::string& extra = "") { Settings("Port=0\r\nBindAddress=127.0.0.1\r\n" + extra); }
};

}  // namespace

TEST_F(LinkTest, CommandNeedsLeadInCharacterAndBlankInAnyCase)
{
    SettingsAnyPort();
    struct Row {
        std::string text;
        bool runs;
    };
    const Row rows[] = {
        {"#START_TEST 1", true},
        {"\x02start_test x", true},
        {"#Start_Test  and more", true},
        {"START_TEST 1", false},   // the first letter is taken as the lead-in
        {"XSTART_TEST", false},    // no blank
        {"", false},
        {" START_TEST 1", false},  // the blank is the first character
        {"#START_TESTS 1", false},
        {"#STOP_TEST 1", false},
    };
    for (const Row& row : rows) {
        CAutoHandleLink link;
        Recorder events;
        link.StartServer([&] { events.Add("start"); }, [&] { events.Add("scan"); });
        link.OnMessage(row.text);   // as the server thread passes it on
        const std::vector<std::string> expected =
            row.runs ? std::vector<std::string>{"scan", "start"} : std::vector<std::string>{};
        EXPECT_EQ(events.Events(), expected) << '"' << row.text << '"';
    }
}

TEST_F(LinkTest, StartComesTwoSecondsAfterScanOnTheOwnersThread)
{
    SettingsAnyPort();
    CAutoHandleLink link;
    PostQueue owner;
    link.SetPost(owner.Poster());
    Recorder events;
    link.StartServer([&] { events.Add("start"); }, [&] { events.Add("scan"); });
    link.OnMessage("#START_TEST 1");
    EXPECT_TRUE(events.Events().empty()) << "nothing runs on the server thread";
    EXPECT_EQ(owner.RunNext(), 0u);
    EXPECT_EQ(events.Events(), std::vector<std::string>{"scan"});
    EXPECT_EQ(owner.RunNext(), CAutoHandleLink::kStartDelayMs);
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan", "start"}));
    // Closing the link drops what was posted and not yet run.
    link.OnMessage("#START_TEST 1");
    link.CloseListenSocket();
    EXPECT_EQ(owner.RunNext(), 0u);
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan", "start"}));
}

TEST(HandlerReceive, FullPiecesAreDroppedAndTheNextReadIsTheMessage)
{
    struct Row {
        std::string sent;
        std::string message;
    };
    const std::string piece(512, 'A');
    const Row rows[] = {
        {"#START_TEST 1", "#START_TEST 1"},
        {piece + "#START_TEST 1", "#START_TEST 1"},
        {piece + piece + "#START_TEST 9", "#START_TEST 9"},
        {piece, ""},                                   // cleared, then the close
        {std::string("#START_TEST 1\0junk", 18), "#START_TEST 1"},   // text up to a NUL
    };
    for (const Row& row : rows) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(::send(fds[0], row.sent.data(), row.sent.size(), 0), static_cast<ssize_t>(row.sent.size()));
        ::close(fds[0]);
        EXPECT_EQ(CAutoHandleLink::ReceiveMessage(fds[1], 5000, CAutoHandleLink::kReceiveCap), row.message)
            << row.sent.size() << " bytes";
        ::close(fds[1]);
    }
}

TEST_F(LinkTest, ServesOnItsPortAndRemembersTheSender)
{
    SettingsAnyPort();
    CAutoHandleLink link;
    Recorder events;
    Attach(link, events);
    ASSERT_TRUE(link.Serving());
    ASSERT_NE(link.ListenPort(), 0);
    ASSERT_TRUE(SendFrom("127.0.0.2", link.ListenPort(), std::string(512, 'x') + "#START_TEST 1"));
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start"}));
    EXPECT_EQ(link.PeerAddress(), "127.0.0.2");
}

TEST_F(LinkTest, SilentAndStreamingSendersAreClosedAtTheDeadlineAndTheNextIsServed)
{
    SettingsAnyPort();
    qtest::DebugCapture trace;
    CAutoHandleLink link;
    link.SetReceiveLimits(300, 1u << 30);   // no cap: only the deadline stops the stream
    Recorder events;
    Attach(link, events);
    const int port = link.ListenPort();

    const int silent = Connect("127.0.0.3", port);
    bool streamCut = false;
    std::thread streamer([&] {
        // 512-byte pieces without end: each read is full, so none is a message.
        const int fd = Connect("127.0.0.4", port);
        const std::string piece(512, 'S');
        for (int i = 0; i < 100000; ++i) {
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) {
                streamCut = true;
                break;
            }
            std::this_thread::sleep_for(5ms);   // pacing of the stream
        }
        ::close(fd);
    });
    ASSERT_TRUE(SendFrom("127.0.0.2", port, "#START_TEST 1"));
    ASSERT_TRUE(events.WaitFor(2));
    streamer.join();
    ::close(silent);
    EXPECT_TRUE(streamCut);
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start"}));
    EXPECT_TRUE(trace.Contains("before the deadline"));
}

TEST_F(LinkTest, AStreamBeyondTheCapIsCutAndRunsNothing)
{
    SettingsAnyPort();
    qtest::DebugCapture trace;
    CAutoHandleLink link;
    Recorder events;
    Attach(link, events);
    const int port = link.ListenPort();
    // 1 MiB of full pieces, then a well-formed command that must not run.
    // (Whether the send sees the cut depends on the system's buffers.)
    SendFrom("127.0.0.3", port, std::string(1 << 20, 'B') + "#START_TEST 1");
    ASSERT_TRUE(SendFrom("127.0.0.2", port, "#START_TEST 1"));
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start"}));
    // Usually every read takes a full piece until the cap; on a loaded
    // machine a read can return part of a piece, which ends the message there
    // as a garbled one. Either way the stream is cut and nothing runs.
    if (!trace.Contains("more than 65536 bytes")) {
        EXPECT_FALSE(trace.Contains("127.0.0.3 is refused")) << "the sender was read, not refused";
    }
}

TEST_F(LinkTest, AllowedPeerClosesOtherSendersUnread)
{
    SettingsAnyPort("AllowedPeer=127.0.0.2\r\n");
    qtest::DebugCapture trace;
    CAutoHandleLink link;
    Recorder events;
    Attach(link, events);
    SendFrom("127.0.0.3", link.ListenPort(), "#START_TEST 1");
    ASSERT_TRUE(SendFrom("127.0.0.2", link.ListenPort(), "#START_TEST 1"));
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start"}));
    EXPECT_TRUE(trace.Contains("127.0.0.3 is refused"));
}

TEST_F(LinkTest, StartServerTwiceLeavesOneServer)
{
    SettingsAnyPort();
    // A first thread lets a runtime start its own helper thread (the thread
    // sanitizer does) before the count is taken.
    std::thread([] {}).join();
    const std::size_t before = ThreadCount();
    CAutoHandleLink link;
    Recorder events;
    Attach(link, events);
    const int first = link.ListenPort();
    Attach(link, events);
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_NE(link.ListenPort(), first);
    // The first socket is closed: nobody listens there any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(first));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ::close(fd);
    ASSERT_TRUE(SendFrom("127.0.0.2", link.ListenPort(), "#START_TEST 1"));
    ASSERT_TRUE(events.WaitFor(2));
    link.CloseListenSocket();
    EXPECT_FALSE(link.Serving());
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(LinkTest, ABadPortOrAPortInUseLeavesTheLinkOff)
{
    qtest::DebugCapture trace;
    for (const char* port : {"70x0", "99999", ""}) {
        Settings(std::string("Port=") + port + "\r\n");
        CAutoHandleLink link;
        link.StartServer({}, {});
        EXPECT_FALSE(link.Serving()) << port;
    }
    EXPECT_TRUE(trace.Contains("no port number"));
    // A port another socket holds.
    HandlerClient other;
    std::string error;
    ASSERT_TRUE(other.Listen(error, "127.0.0.1")) << error;
    Settings("Port=" + std::to_string(other.Port()) + "\r\nBindAddress=127.0.0.1\r\n");
    CAutoHandleLink link;
    link.StartServer({}, {});
    EXPECT_FALSE(link.Serving());
    EXPECT_TRUE(trace.Contains("bind or listen on port"));
}

TEST_F(LinkTest, TheReplyGoesWholeToTheSenderOnceAndLongResultsAreNotCut)
{
    HandlerClient handler;
    std::string error;
    ASSERT_TRUE(handler.Listen(error)) << error;
    Settings("Port=" + std::to_string(handler.Port()) + "\r\nBindAddress=127.0.0.1\r\n");
    CAutoHandleLink link;
    Recorder events;
    Attach(link, events);
    ASSERT_EQ(link.ListenPort(), handler.Port());
    ASSERT_TRUE(handler.SendStartTest(error)) << error;
    ASSERT_TRUE(events.WaitFor(2));

    std::string reply = "@TEST_DONE ";
    for (int slot = 1; slot <= 16; ++slot)
        reply += " " + std::string(20, static_cast<char>('A' + slot));
    ASSERT_GT(reply.size(), 128u);
    link.Reply(reply);
    EXPECT_EQ(handler.WaitReply(10000, error), reply) << error;
    EXPECT_EQ(link.ReplyAddress(), "");
    // A second end of run without a command sends nothing; an empty text neither.
    link.Reply("@TEST_DONE  PASS");
    link.Reply("");
    EXPECT_EQ(handler.WaitReply(300, error), std::nullopt);
}

TEST_F(LinkTest, OneRunAtATimeWithOnePendingStartEachRepliedToItsSender)
{
    HandlerClient first, second;
    std::string error;
    ASSERT_TRUE(first.Listen(error, "127.0.0.2")) << error;
    ASSERT_TRUE(second.Listen(error, "127.0.0.3", first.Port())) << error;
    Settings("Port=" + std::to_string(first.Port()) + "\r\nBindAddress=127.0.0.1\r\n");
    qtest::DebugCapture trace;
    CAutoHandleLink link;
    PostQueue owner;
    link.SetPost(owner.Poster());
    std::atomic<bool> running{false};
    link.SetRunActiveQuery([&] { return running.load(); });
    Recorder events;
    link.StartServer(
        [&] {
            events.Add("start");
            running = true;
        },
        [&] { events.Add("scan " + link.ReplyAddress()); });

    ASSERT_TRUE(first.SendStartTest(error)) << error;
    ASSERT_EQ(owner.RunNext(), 0u);   // the command reaches the owner's thread: Scan
    // A second command between Scan and Start waits; a stray text and a
    // third command are dropped and take no reply.
    ASSERT_TRUE(second.SendStartTest(error)) << error;
    ASSERT_EQ(owner.RunNext(2), 0u);
    EXPECT_EQ(link.PendingStart(), "127.0.0.3");
    ASSERT_TRUE(SendFrom("127.0.0.5", first.Port(), "garbage"));
    ASSERT_TRUE(SendFrom("127.0.0.4", first.Port(), "#START_TEST 1"));
    ASSERT_EQ(owner.RunNext(2), 0u);
    EXPECT_TRUE(trace.Contains("START_TEST from 127.0.0.4 ignored"));
    EXPECT_EQ(link.PeerAddress(), "127.0.0.4");
    ASSERT_EQ(owner.RunNext(), CAutoHandleLink::kStartDelayMs);   // Start of the first run
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start"}));

    running = false;
    link.Reply("@TEST_DONE  PASS");
    EXPECT_EQ(first.WaitReply(10000, error), "@TEST_DONE  PASS") << error;
    ASSERT_EQ(owner.RunNext(), 0u);   // the pending start begins
    ASSERT_EQ(owner.RunNext(), CAutoHandleLink::kStartDelayMs);
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start", "scan 127.0.0.3", "start"}));
    running = false;
    link.Reply("@TEST_DONE  0042");
    EXPECT_EQ(second.WaitReply(10000, error), "@TEST_DONE  0042") << error;
    EXPECT_EQ(owner.Size(), 0u);
    EXPECT_EQ(link.PendingStart(), std::nullopt);
}

TEST_F(LinkTest, AStartThatBeginsNoRunFreesTheLinkForThePendingCommand)
{
    HandlerClient handler;
    std::string error;
    ASSERT_TRUE(handler.Listen(error)) << error;
    Settings("Port=" + std::to_string(handler.Port()) + "\r\nBindAddress=127.0.0.1\r\n");
    CAutoHandleLink link;
    PostQueue owner;
    link.SetPost(owner.Poster());
    link.SetRunActiveQuery([] { return false; });
    Recorder events;
    Attach(link, events);
    ASSERT_TRUE(handler.SendStartTest(error)) << error;
    ASSERT_EQ(owner.RunNext(), 0u);
    ASSERT_TRUE(handler.SendStartTest(error)) << error;
    ASSERT_EQ(owner.RunNext(2), 0u);
    EXPECT_EQ(link.PendingStart(), "127.0.0.2");
    ASSERT_EQ(owner.RunNext(), CAutoHandleLink::kStartDelayMs);   // Start: no run began
    ASSERT_EQ(owner.RunNext(), 0u);                               // the pending command: Scan
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"scan 127.0.0.2", "start", "scan 127.0.0.2"}));
}
