#pragma once
// HandlerClient: the automatic handler's side of the handler link, for one
// host. The page replies to the sender's address at its own port number, so
// the handler listens on another loopback address (127.0.0.2) at that port
// and sends its command from there to the page (127.0.0.1, the page bound to
// it by [TCPIP] "BindAddress"). Used by quillon-handler and the tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace production {

class HandlerClient {
public:
    static constexpr const char* kHandlerAddress = "127.0.0.2";
    static constexpr const char* kPageAddress = "127.0.0.1";
    static constexpr const char* kStartCommand = "#START_TEST 1";

    HandlerClient() = default;
    ~HandlerClient();
    HandlerClient(const HandlerClient&) = delete;
    HandlerClient& operator=(const HandlerClient&) = delete;

    // Listens on `address`:`port` (0: a free port, then Port() tells it).
    bool Listen(std::string& error, const std::string& address = kHandlerAddress, int port = 0);
    int Port() const { return m_Port; }
    const std::string& Address() const { return m_Address; }

    // Connects from the listening address to `to`:Port() and sends `text`
    // whole, then closes.
    bool Send(std::string_view text, std::string& error, const std::string& to = kPageAddress) const;
    bool SendStartTest(std::string& error, const std::string& to = kPageAddress) const
    {
        return Send(kStartCommand, error, to);
    }
    // Waits up to `timeoutMs` real milliseconds for one connection and reads
    // it to its end (within the same time). Nullopt on time-out, with the
    // reason in `error`.
    std::optional<std::string> WaitReply(uint32_t timeoutMs, std::string& error);

private:
    int m_ListenFd = -1;
    int m_Port = 0;
    std::string m_Address;
};

}  // namespace production
