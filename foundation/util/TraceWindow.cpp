/*
 * Each SendTraceText overload reduces its argument to narrow text and passes it to SendToViewer,
 * which packs one fixed-size record and sends it as a single datagram to the path from
 * TraceWindowEndpoint. Path and socket are made anew for each call, so a viewer started later
 * still gets the lines that follow. Failures return silently, so a caller cannot learn whether a
 * line arrived.
 */
#include "foundation/util/TraceWindow.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Format.h"

namespace {

constexpr const char* kViewerClass = "TMainFrame";
constexpr const char* kViewerTitle = "TRACE Window";

// A slash left in would name a subfolder; "TRACE Window" becomes "TRACE_Window".
std::string EndpointName(std::string text) {
    for (char& c : text)
        if (c == ' ' || c == '/') c = '_';
    return text;
}

void SendToViewer(const std::string& text) {
    const std::string endpoint = TraceWindowEndpoint();
    sockaddr_un address{};
    // The path needs room for its NUL too, hence >= and the + 1 in the copy below.
    if (endpoint.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, endpoint.c_str(), endpoint.size() + 1);

    // 256-byte text buffer: at most 255 characters and the ending NUL.
    char record[8 + 256] = {};
    const uint32_t tag = 0;
    const uint32_t count = kTraceTextBytes;
    std::memcpy(record, &tag, 4);
    std::memcpy(record + 4, &count, 4);
    // Longer text is cut; shorter text leaves the zeros of the initializer behind it.
    std::memcpy(record + 8, text.data(), std::min<size_t>(text.size(), kTraceTextBytes));

    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // No viewer: the send fails and the line is dropped without a word.
    (void)sendto(fd, record, kTraceRecordSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
    close(fd);
}

}  // namespace

std::string TraceWindowEndpoint() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    return folder + "/" + EndpointName(kViewerClass) + "." + EndpointName(kViewerTitle) + ".trace";
}

// The cast shows negatives as their bit pattern: -1 gives 0xffffffff.
void SendTraceText(int32_t value) { SendToViewer(qp::Format("0x%x", static_cast<unsigned>(value))); }

void SendTraceText(const char* text) { SendToViewer(text != nullptr ? text : ""); }

void SendTraceText(const wchar_t* text) {
    std::string ansi;
    // A null pointer skips the loop and sends an empty line.
    for (const wchar_t* c = text; c != nullptr && *c != L'\0'; ++c)
        ansi += static_cast<unsigned>(*c) <= 0xFF ? static_cast<char>(*c) : '?';
    SendToViewer(ansi);
}

void SendTraceText(const std::string& text) { SendToViewer(text); }
