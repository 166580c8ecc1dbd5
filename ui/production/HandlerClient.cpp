/*
 * Holds one listening TCP socket and uses its address and port for both directions of a text
 * exchange. Send binds a fresh socket to the listening address and connects to the peer at the
 * same port number; WaitReply then accepts a connection on the listening socket and reads it to
 * its end. Listen has to succeed first, because the other two report an error while no socket is
 * held. Failures come back as false or nullopt with a text in `error`.
 */
#include "ui/production/HandlerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace production {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because a negative time would make poll wait without limit; a deadline already past
// gives a poll that returns at once.
int MsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool MakeAddress(const std::string& text, int port, sockaddr_in& out, std::string& error)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, text.c_str(), &out.sin_addr) != 1) {
        error = "\"" + text + "\" is no IPv4 address";
        return false;
    }
    return true;
}

// Reads errno, so it has to run before a later call such as close can change it.
std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

HandlerClient::~HandlerClient()
{
    if (m_ListenFd >= 0)
        ::close(m_ListenFd);
}

bool HandlerClient::Listen(std::string& error, const std::string& address, int port)
{
    sockaddr_in local{};
    if (!MakeAddress(address, port, local, error))
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemError("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0) {
        error = SystemError(("listen on " + address).c_str());
        ::close(fd);
        return false;
    }
    // Port 0 lets the system pick a port, so the real number is read back from the socket.
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // The earlier socket goes only once the new one listens, so a failed call leaves the object as
    // it was.
    if (m_ListenFd >= 0)
        ::close(m_ListenFd);
    m_ListenFd = fd;
    m_Port = ntohs(local.sin_port);
    m_Address = address;
    return true;
}

bool HandlerClient::Send(std::string_view text, std::string& error, const std::string& to) const
{
    if (m_ListenFd < 0) {
        error = "not listening";
        return false;
    }
    // Source port 0 takes any free port, as the listener itself occupies m_Port on this address.
    sockaddr_in from{}, peer{};
    if (!MakeAddress(m_Address, 0, from, error) || !MakeAddress(to, m_Port, peer, error))
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemError("socket");
        return false;
    }
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    if (!ok)
        error = SystemError("bind");
    if (ok && ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = SystemError(("connect to " + to).c_str());
        ok = false;
    }
    std::size_t sent = 0;
    // send may take only part of the text, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the process.
    while (ok && sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = SystemError("send");
            ok = false;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> HandlerClient::WaitReply(uint32_t timeoutMs, std::string& error)
{
    if (m_ListenFd < 0) {
        error = "not listening";
        return std::nullopt;
    }
    // One deadline covers both the wait for the connection and the reading; a retry after EINTR
    // gets only the time left.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{m_ListenFd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, MsLeft(deadline));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        error = "no reply within " + std::to_string(timeoutMs) + " ms";
        return std::nullopt;
    }
    const int client = ::accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        error = SystemError("accept");
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd c{client, POLLIN, 0};
        ready = ::poll(&c, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::close(client);
            error = "the reply did not end within " + std::to_string(timeoutMs) + " ms";
            return std::nullopt;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    // A peer that closes without sending gives an empty string, which differs from nullopt.
    return text;
}

}  // namespace production
