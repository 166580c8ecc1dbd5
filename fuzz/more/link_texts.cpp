// Texts that reach the station from outside its own files: a message on the
// handler link (read as the server reads a connection, then its command
// word), the bridge list of QUILLON_USB_BRIDGES, and a line of the flash
// table FlashInfo_s.ini as the Flash ID dialog reads it. Checks: no crash; a
// message passed on is under one read piece and holds no NUL.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/DataProvider.h"
#include "fuzz/FuzzSupport.h"
#include "platform/storage/LinuxBackend.h"
#include "ui/production/AutoHandleLink.h"
#include "ui/production/SlotDialogs.h"

namespace {

void HandlerMessage(qfuzz::DataProvider& in) {
    const std::size_t cap = in.ConsumeIntegralInRange<std::size_t>(1, 4096);
    const std::string stream = in.ConsumeRemainingBytesAsString().substr(0, 65536);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    std::size_t sent = 0;
    while (sent < stream.size()) {
        const ssize_t put = ::send(pair[1], stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) std::abort();
        sent += static_cast<std::size_t>(put);
    }
    ::shutdown(pair[1], SHUT_WR);
    const std::string text = production::CAutoHandleLink::ReceiveMessage(pair[0], 1000, cap);
    ::close(pair[0]);
    ::close(pair[1]);
    qfuzz::Check(text.size() < production::CAutoHandleLink::kReadPiece, "a message longer than one read");
    qfuzz::Check(text.find('\0') == std::string::npos, "a message with a NUL");
    (void)production::HandlerCommandOf(text);
}

void FlashTable(qfuzz::DataProvider& in) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[512]());
    const std::vector<uint8_t> id = in.ConsumeBytes<uint8_t>(8);
    std::copy(id.begin(), id.end(), buffer.get());
    static const std::string path = qfuzz::ScratchFolder() + "/FlashInfo_s.ini";
    qfuzz::WriteFile(path, in.ConsumeRemainingBytesAsString());
    if (production::LookupFlashInfo(buffer.get(), 0, path))
        qfuzz::Check(std::memchr(buffer.get(), 0, 512) != nullptr, "a part name without its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: (void)qp::storage::ParseBridgeRows(in.ConsumeRemainingBytesAsString()); break;
    case 1: HandlerMessage(in); break;
    default: FlashTable(in); break;
    }
    return 0;
}
