/*
 * Listens on a TCP port, turns a START_TEST text into a scan and a delayed start, and connects
 * back to the sender with the results. ServerLoop reads a connection through ReceiveMessage and
 * gives the text to OnMessage, which posts StartTest; from there BeginRun and PostStart lead to
 * the start callback, and Reply ends the cycle and lets a waiting start in. m_Lock guards the
 * state shared by the server thread and the owner's thread, and is released before a callback, a
 * post or the join. m_RunId changes with each run, so posted work can tell that its run is over.
 */
#include "ui/production/AutoHandleLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Trace.h"

namespace production {

namespace {

constexpr const char* kSection = "TCPIP";

using SteadyClock = std::chrono::steady_clock;

void Trace(const std::string& line)
{
    qp::DebugOutput("HandlerLink: " + line + "\n");
}

// [TCPIP] "Port": at most 7 characters, decimal. Nullopt when the text is no
// port number.
std::optional<int> ReadPort()
{
    const std::string text = qp::Trim(qp::IniReadString(kSection, "Port", CAutoHandleLink::kDefaultPort, 8,
                                                         kToolSettingPath));
    // More than five characters cannot be a port without leading zeros, and the limit also keeps
    // the sum below from overflowing an int: the largest value is 99999.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Builds the number digit by digit: "7000" gives 7, 70, 700 and 7000.
        port = port * 10 + (c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return port;
}

std::string ReadSetting(const char* key)
{
    return qp::Trim(qp::IniReadString(kSection, key, "", 64, kToolSettingPath));
}

// Milliseconds left until `deadline` (0 when past), for poll().
int MsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // A past deadline must give 0, because poll takes a negative timeout as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marking the descriptor as gone lets CloseListenSocket run again without closing a number
    // that the system has since given to another file.
    fd = -1;
}

}  // namespace

std::string FormatIpv4(uint32_t networkOrder)
{
    // In host order the first part of the address is the top byte, whatever the machine's byte
    // order.
    const uint32_t a = ntohl(networkOrder);
    return qp::Format("%d.%d.%d.%d", static_cast<int>((a >> 24) & 0xFF), static_cast<int>((a >> 16) & 0xFF),
                      static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
}

std::string HandlerCommandOf(std::string_view text)
{
    std::string upper(text);
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 can have as plain char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t blank = upper.find(' ');
    if (blank == std::string::npos || blank == 0)
        return {};
    // For "xSTART_TEST 1" the blank is at 11, so ten characters from index 1 give "START_TEST". A
    // blank at index 1 gives an empty command.
    return upper.substr(1, blank - 1);
}

CAutoHandleLink::CAutoHandleLink() = default;

CAutoHandleLink::~CAutoHandleLink()
{
    CloseListenSocket();
}

void CAutoHandleLink::SetPost(Post post)
{
    std::lock_guard lock(m_Lock);
    m_Post = std::move(post);
}

void CAutoHandleLink::SetRunActiveQuery(std::function<bool()> query)
{
    std::lock_guard lock(m_Lock);
    m_RunActive = std::move(query);
}

void CAutoHandleLink::SetReceiveLimits(uint32_t deadlineMs, std::size_t cap)
{
    std::lock_guard lock(m_Lock);
    m_DeadlineMs = deadlineMs;
    m_Cap = cap;
}

void CAutoHandleLink::SetReplyHooks(Callback beforeReply, Callback afterReply)
{
    std::lock_guard lock(m_Lock);
    m_BeforeReply = std::move(beforeReply);
    m_AfterReply = std::move(afterReply);
}

void CAutoHandleLink::StartServer(Callback start, Callback scan)
{
    // Must come before m_Closed is cleared below, since closing sets it. It also joins the old
    // thread, so two server loops never share the descriptors.
    CloseListenSocket();
    {
        std::lock_guard lock(m_Lock);
        m_Start = std::move(start);
        m_Scan = std::move(scan);
        m_Closed = false;
    }
    const std::optional<int> port = ReadPort();
    if (!port) {
        Trace("[TCPIP] Port is no port number; the link is off");
        return;
    }
    const std::string bindText = ReadSetting("BindAddress");
    in_addr bindAddress{};
    bindAddress.s_addr = htonl(INADDR_ANY);
    // inet_pton returns 1 only for a valid address. A bad setting stops the start here instead of
    // falling back to listening on all local addresses.
    if (!bindText.empty() && inet_pton(AF_INET, bindText.c_str(), &bindAddress) != 1) {
        Trace("[TCPIP] BindAddress \"" + bindText + "\" is no IPv4 address; the link is off");
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Trace(qp::Format("socket failed (errno %d)", errno));
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(*port));
    address.sin_addr = bindAddress;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        Trace(qp::Format("bind or listen on port %d failed (errno %d); the link is off", *port, errno));
        ::close(fd);
        return;
    }
    // Asks the system for the port really bound, which differs from the setting when that is 0.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        Trace(qp::Format("pipe failed (errno %d)", errno));
        ::close(fd);
        return;
    }
    // Held until the thread object is stored. ServerLoop takes the same lock before it reads
    // m_WakeFd, so it cannot see the pipe before both ends are set.
    std::lock_guard lock(m_Lock);
    m_ListenFd = fd;
    m_WakeFd[0] = wake[0];
    m_WakeFd[1] = wake[1];
    m_Port = ntohs(bound.sin_port);
    m_Server = std::thread([this, fd] { ServerLoop(fd); });
}

void CAutoHandleLink::CloseListenSocket()
{
    std::thread server;
    {
        std::lock_guard lock(m_Lock);
        // Without a running server the pipe is -1 and nothing is written, so closing a link that
        // was never started does no harm.
        if (m_WakeFd[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_WakeFd[1], &byte, 1);
        }
        server = std::move(m_Server);
        m_Closed = true;
        m_Pending.reset();
        m_HandlerRunOpen = false;
        // A Start still waiting in PostStart compares its id with this one and gives up; a posted
        // StartTest or retry sees m_Closed instead.
        ++m_RunId;
    }
    // Joined without the lock, because the server thread takes it while it handles a connection
    // and would otherwise never finish.
    if (server.joinable())
        server.join();
    // The descriptors are closed only after the join: the server thread polls them until it ends,
    // and a closed number could be reused for something else.
    std::lock_guard lock(m_Lock);
    CloseFd(m_ListenFd);
    CloseFd(m_WakeFd[0]);
    CloseFd(m_WakeFd[1]);
    m_Port = 0;
}

bool CAutoHandleLink::Serving() const
{
    std::lock_guard lock(m_Lock);
    return m_ListenFd >= 0;
}

int CAutoHandleLink::ListenPort() const
{
    std::lock_guard lock(m_Lock);
    return m_Port;
}

std::string CAutoHandleLink::PeerAddress() const
{
    std::lock_guard lock(m_Lock);
    return m_Peer;
}

std::string CAutoHandleLink::ReplyAddress() const
{
    std::lock_guard lock(m_Lock);
    return m_ReplyTo;
}

std::optional<std::string> CAutoHandleLink::PendingStart() const
{
    std::lock_guard lock(m_Lock);
    return m_Pending;
}

std::string CAutoHandleLink::ReceiveMessage(int fd, uint32_t deadlineMs, std::size_t cap, int wakeFd)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(deadlineMs);
    char buffer[kReadPiece];
    std::size_t total = 0;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(p, wakeFd >= 0 ? 2 : 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake byte is left in the pipe, so it stays readable and ends the poll in ServerLoop
        // as well.
        if (ready > 0 && wakeFd >= 0 && p[1].revents)
            return {};   // the link is closing
        if (ready <= 0) {
            Trace("a sender sent no complete message before the deadline; closed");
            return {};
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};   // a failed read leaves the buffer empty
        // Counts all bytes of the connection, dropped pieces included. With the default cap of
        // 65536, the 128th full piece of 512 bytes ends the reading.
        total += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) == sizeof buffer) {
            // A full piece is dropped and the next read is the message.
            if (total >= cap) {
                Trace(qp::Format("a sender sent more than %d bytes; the rest is dropped", static_cast<int>(cap)));
                return {};
            }
            continue;
        }
        // A sender that closes without sending gives n = 0 and so an empty text, which OnMessage
        // ignores.
        return std::string(buffer, static_cast<std::size_t>(n)).c_str();   // the text up to a NUL
    }
}

void CAutoHandleLink::ServerLoop(int listenFd)
{
    int wakeFd = -1;
    {
        std::lock_guard lock(m_Lock);
        wakeFd = m_WakeFd[0];
    }
    for (;;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // No timeout: the thread sleeps until a connection or the wake byte arrives.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents)
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        int client = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (client < 0) {
            // These errors concern one attempt or one connection, so the loop goes on listening.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            break;
        }
        const std::string peer = FormatIpv4(from.sin_addr.s_addr);
        // Read anew for each connection. The comparison is on text, so the setting has to be
        // written just as FormatIpv4 writes an address, with no leading zeros.
        const std::string allowed = ReadSetting("AllowedPeer");
        if (!allowed.empty() && peer != allowed) {
            Trace("a message from " + peer + " is refused ([TCPIP] AllowedPeer is " + allowed + ")");
            ::close(client);
            continue;
        }
        uint32_t deadlineMs = 0;
        std::size_t cap = 0;
        {
            // The limits are copied so that the lock is not held during the read, which can last
            // until the deadline.
            std::lock_guard lock(m_Lock);
            deadlineMs = m_DeadlineMs;
            cap = m_Cap;
        }
        const std::string text = ReceiveMessage(client, deadlineMs, cap, wakeFd);
        {
            std::lock_guard lock(m_Lock);
            // Stored before OnMessage, which takes the sender of the command from here.
            m_Peer = peer;
        }
        ::close(client);
        // The connection is already closed at this point; the results later travel over a new one
        // that SendToPeer opens.
        OnMessage(text);
    }
}

void CAutoHandleLink::OnMessage(std::string_view text)
{
    if (HandlerCommandOf(text) != "START_TEST")
        return;
    std::string sender;
    {
        std::lock_guard lock(m_Lock);
        sender = m_Peer;
    }
    // The sender is captured by value, because a later connection may overwrite m_Peer before the
    // posted work runs.
    RunPost([this, sender] { StartTest(sender); }, 0);
}

void CAutoHandleLink::RunPost(std::function<void()> work, uint32_t delayMs)
{
    Post post;
    {
        std::lock_guard lock(m_Lock);
        // Copied and then called without the lock. With no post function the work runs right here
        // and takes m_Lock itself, which would deadlock on a mutex that is not recursive.
        post = m_Post;
    }
    if (post) {
        post(std::move(work), delayMs);
        return;
    }
    if (delayMs)
        qp::SleepMs(delayMs);
    work();
}

void CAutoHandleLink::SetStartBlockedQuery(std::function<bool()> query)
{
    std::lock_guard lock(m_Lock);
    m_StartBlocked = std::move(query);
}

bool CAutoHandleLink::StartBlocked()
{
    std::function<bool()> query;
    {
        std::lock_guard lock(m_Lock);
        query = m_StartBlocked;
    }
    return query && query();
}

// On the owner's thread: the pending start runs once nothing holds it; a run
// that holds it hands it on at its reply instead.
void CAutoHandleLink::RetryPendingLater()
{
    {
        std::lock_guard lock(m_Lock);
        // One retry on its way is enough, as it looks at m_Pending only when it runs.
        if (m_RetryPosted)
            return;
        m_RetryPosted = true;
    }
    RunPost(
        [this] {
            {
                std::lock_guard lock(m_Lock);
                // Cleared before the checks, so that the call further down can post the next retry
                // while the start is still blocked.
                m_RetryPosted = false;
                if (m_Closed || !m_Pending || m_HandlerRunOpen)
                    return;
            }
            if (RunActive())
                return;
            if (StartBlocked()) {
                RetryPendingLater();
                return;
            }
            std::optional<std::string> next;
            {
                std::lock_guard lock(m_Lock);
                // Takes the start and empties the slot in one step under the lock, so it cannot be
                // started twice. StartTest puts it back if something holds it again.
                next = std::exchange(m_Pending, std::nullopt);
            }
            if (next)
                StartTest(*next);
        },
        kRetryMs);
}

bool CAutoHandleLink::RunActive()
{
    std::function<bool()> query;
    {
        std::lock_guard lock(m_Lock);
        query = m_RunActive;
    }
    return query && query();
}

// On the owner's thread.
void CAutoHandleLink::StartTest(const std::string& sender)
{
    // Both queries lock m_Lock themselves, so they are asked before the lock below is taken. The
    // blocked query is skipped during a run, whose end releases the pending start anyway.
    const bool busy = RunActive();
    const bool blocked = !busy && StartBlocked();
    {
        std::lock_guard lock(m_Lock);
        if (m_Closed)
            return;
        if (busy || blocked || m_HandlerRunOpen) {
            if (m_Pending) {
                Trace("START_TEST from " + sender + " ignored: a start is already waiting for the run to end");
            } else {
                m_Pending = sender;
                Trace("START_TEST from " + sender +
                      (blocked && !m_HandlerRunOpen ? " waits for the page (a message box or its set-up)"
                                                    : " waits for the run to end"));
            }
            // Whoever holds the start decides who wakes it: a run does so in Reply, while a mere
            // block has no such end and needs the retry below.
            if (!blocked || m_HandlerRunOpen)
                return;
        }
    }
    if (blocked) {
        RetryPendingLater();
        return;
    }
    BeginRun(sender);
}

void CAutoHandleLink::BeginRun(const std::string& sender)
{
    uint64_t id = 0;
    Callback scan;
    {
        std::lock_guard lock(m_Lock);
        // Set before Scan runs, so that a START_TEST arriving between here and the reply becomes
        // pending instead of beginning a second run.
        m_HandlerRunOpen = true;
        m_ReplyTo = sender;
        id = ++m_RunId;
        scan = m_Scan;
    }
    if (scan)
        scan();
    PostStart(id, kStartDelayMs);
}

void CAutoHandleLink::PostStart(uint64_t id, uint32_t delayMs)
{
    RunPost(
        [this, id] {
            Callback start;
            {
                std::lock_guard lock(m_Lock);
                // The id no longer matches after a reply, a close or a newer run; this Start then
                // belongs to nothing and is dropped.
                if (m_RunId != id || !m_HandlerRunOpen)
                    return;
                start = m_Start;
            }
            // A Start inside an open message box or an unfinished set-up
            // would run on half-set-up folders: it waits for them.
            if (StartBlocked()) {
                // Keeps the same id, so the waiting Start can still be cancelled between tries.
                // Scan is not repeated.
                PostStart(id, kRetryMs);
                return;
            }
            if (start)
                start();
            // A Start that began no run (no drive, no parameter file...) ends
            // nothing: free the link for the next command.
            if (RunActive())
                return;
            std::optional<std::string> next;
            {
                std::lock_guard lock(m_Lock);
                // Checked again because the start callback ran without the lock: if Reply was
                // called meanwhile, it has already closed the run and taken the pending start.
                if (m_RunId != id || !m_HandlerRunOpen)
                    return;
                m_HandlerRunOpen = false;
                Trace("START_TEST: Start began no run");
                next = std::exchange(m_Pending, std::nullopt);
            }
            if (next)
                RunPost([this, sender = *next] { StartTest(sender); }, 0);
        },
        delayMs);
}

void CAutoHandleLink::Reply(std::string_view text)
{
    if (text.empty())
        return;
    std::string target;
    std::optional<std::string> next;
    Callback before, after;
    {
        std::lock_guard lock(m_Lock);
        before = m_BeforeReply;
        after = m_AfterReply;
    }
    if (before)
        before();
    {
        std::lock_guard lock(m_Lock);
        // Emptying the sender means a later run started by the operator sends no reply to this
        // handler.
        target = std::exchange(m_ReplyTo, std::string());
        m_HandlerRunOpen = false;
        ++m_RunId;
        next = std::exchange(m_Pending, std::nullopt);
    }
    // Sent without the lock, as connecting and sending may take up to kReplyTimeoutMs.
    if (!target.empty() && !SendToPeer(target, text))
        Trace("the reply to " + target + " was not delivered; the run's logs keep the results");
    if (after)
        after();
    if (next)
        RunPost([this, sender = *next] { StartTest(sender); }, 0);
}

bool CAutoHandleLink::SendToPeer(const std::string& address, std::string_view text)
{
    const std::optional<int> port = ReadPort();
    in_addr peer{};
    if (!port || address.empty() || inet_pton(AF_INET, address.c_str(), &peer) != 1)
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(*port));
    to.sin_addr = peer;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    // The socket is non-blocking, so connect normally reports EINPROGRESS and the wait below is
    // bounded by the deadline instead of the system's own timeout.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS;
    if (ok) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // poll also reports a socket whose connection failed, so SO_ERROR has to confirm that it
        // is really connected.
        ok = ::poll(&p, 1, MsLeft(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
             error == 0;
    }
    std::size_t sent = 0;
    while (ok && sent < text.size()) {
        // send may take only part of the text, hence the offset. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return instead of a SIGPIPE, which by default ends the
        // process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            // Uses the same deadline as the connect, so a slow receiver does not get a fresh
            // timeout for each piece.
            ok = ::poll(&p, 1, MsLeft(deadline)) == 1;
            continue;
        }
        ok = false;
    }
    if (ok)
        ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return ok;
}

}  // namespace production
