#pragma once
// CAutoHandleLink: the production page's TCP link to an automatic handler.
//
// The handler connects to MPToolSetting.ini [TCPIP] "Port" and sends one text:
// a lead-in character of any value, "START_TEST", a blank and an argument
// (letters compared in upper case). The page then runs Scan and, 2 s later,
// Start; when the run ends it connects back to the sender at the same port
// number and sends "@TEST_DONE" with the results of slots 1 to 16.
//
// Threads: one server thread accepts and reads one connection at a time and
// hands every START_TEST to the owner's thread through the post function
// (the window posts to the GUI thread); Scan, Start and the reply all run
// there, never on the server thread. One run at a time: a START_TEST that
// arrives during a run (or between its Scan and Start) is kept as the one
// pending start, with its sender, and runs when the run ends; a further one
// while one is pending is dropped with a trace line. Each START_TEST that
// starts a run gets its own reply, sent to its own sender.
//
// Receiving is bounded: each connection has a deadline in all (not per read)
// and a cap on the bytes read, so a silent or endless sender cannot hold the
// one server thread. [TCPIP] "BindAddress" (empty: any local address) and
// "AllowedPeer" (empty: anyone; set: other senders are closed unread) limit
// who may start a run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace production {

class CAutoHandleLink {
public:
    using Callback = std::function<void()>;
    // Runs `work` on the owner's thread `delayMs` program milliseconds from
    // now (the caller scales nothing; the poster applies the time scale).
    using Post = std::function<void(std::function<void()> work, uint32_t delayMs)>;

    static constexpr std::size_t kReadPiece = 512;
    static constexpr uint32_t kReceiveDeadlineMs = 5000;
    static constexpr std::size_t kReceiveCap = 64 * 1024;
    static constexpr uint32_t kReplyTimeoutMs = 5000;
    static constexpr uint32_t kStartDelayMs = 2000;
    static constexpr uint32_t kRetryMs = 200;
    static constexpr const char* kDefaultPort = "7000";

    CAutoHandleLink();
    virtual ~CAutoHandleLink();
    CAutoHandleLink(const CAutoHandleLink&) = delete;
    CAutoHandleLink& operator=(const CAutoHandleLink&) = delete;

    // Stores both callbacks and starts the server thread; a server already
    // running is stopped and joined first.
    void StartServer(Callback start, Callback scan);
    // Closes the listening socket and joins the server thread; commands
    // already posted to the owner's thread and the pending start are dropped.
    void CloseListenSocket();
    bool Serving() const;
    // The port the server listens on (0: none); with [TCPIP] "Port" 0 the
    // system's choice.
    int ListenPort() const;

    // The text of one connection: runs a START_TEST as the class comment says.
    void OnMessage(std::string_view text);
    // Sends `text` whole to `address` at [TCPIP] "Port"; false when it could
    // not be delivered (the caller's logs keep the results).
    bool SendToPeer(const std::string& address, std::string_view text);
    // The end of a run: an empty text does nothing; otherwise the text goes
    // to the sender of the START_TEST that started the run (nothing when the
    // run had none), that sender is forgotten, and a pending start runs.
    void Reply(std::string_view text);

    // ---- owner's seams
    // How work reaches the owner's thread; default: at once on the calling
    // thread (after the program-clock wait).
    void SetPost(Post post);
    // True while a run of the page is going on (whoever started it).
    void SetRunActiveQuery(std::function<bool()> query);
    // True while neither Scan nor Start may run now although no run is going
    // on (a message box is open, the page's set-up has not finished): a
    // START_TEST then stays the pending start and is tried again every
    // kRetryMs until it may run; a Start due after its Scan waits likewise.
    void SetStartBlockedQuery(std::function<bool()> query);
    // Receive limits; tests shorten the deadline.
    void SetReceiveLimits(uint32_t deadlineMs, std::size_t cap);
    // Run by Reply on the owner's thread for every end of run it is told of:
    // `beforeReply` before the text goes out, `afterReply` after it.
    void SetReplyHooks(Callback beforeReply, Callback afterReply);

    // ---- state, for the page and the tests
    // Sender of the last connection ("%d.%d.%d.%d"; "" none).
    std::string PeerAddress() const;
    // Sender the next reply goes to ("" none).
    std::string ReplyAddress() const;
    std::optional<std::string> PendingStart() const;

    // Reads one connection as the server does: 512-byte reads, a read of
    // exactly 512 bytes clearing the buffer, the deadline and the cap.
    // Returns the text passed on (empty when nothing usable came). Readable
    // `wakeFd` (-1: none) ends the reading at once.
    static std::string ReceiveMessage(int fd, uint32_t deadlineMs, std::size_t cap, int wakeFd = -1);

private:
    void ServerLoop(int listenFd);
    void StartTest(const std::string& sender);
    void BeginRun(const std::string& sender);
    void PostStart(uint64_t id, uint32_t delayMs);
    void RunPost(std::function<void()> work, uint32_t delayMs);
    bool RunActive();
    bool StartBlocked();
    void RetryPendingLater();

    mutable std::mutex m_Lock;
    Callback m_Start;
    Callback m_Scan;
    Post m_Post;
    std::function<bool()> m_RunActive;
    std::function<bool()> m_StartBlocked;
    bool m_RetryPosted = false;           // a retry of the pending start is on its way
    Callback m_BeforeReply;
    Callback m_AfterReply;
    bool m_Closed = false;                // closed by CloseListenSocket: posted commands are dropped
    uint32_t m_DeadlineMs = kReceiveDeadlineMs;
    std::size_t m_Cap = kReceiveCap;

    std::thread m_Server;
    int m_ListenFd = -1;
    int m_WakeFd[2] = {-1, -1};   // closing the listener wakes the server
    int m_Port = 0;

    std::string m_Peer;                   // last connection's sender
    std::string m_ReplyTo;                // sender of the run's START_TEST
    bool m_HandlerRunOpen = false;        // from a START_TEST's Scan to its reply
    uint64_t m_RunId = 0;
    std::optional<std::string> m_Pending;
};

// "%d.%d.%d.%d" of an IPv4 address in network order.
std::string FormatIpv4(uint32_t networkOrder);
// Upper case; the command between the lead-in character and the first
// blank; "" when there is no blank or it is the first character.
std::string HandlerCommandOf(std::string_view text);

}  // namespace production
