/*
 * Checks the records SendTraceText sends by playing the viewer at the other end of a Unix datagram
 * socket. The fixture sets XDG_RUNTIME_DIR to the test's folder, and the viewer must be bound
 * before anything is sent. Reads do not wait, since a local datagram is already queued when the
 * send returns.
 */
#include "foundation/util/TraceWindow.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

// A trace viewer listening where SendTraceText looks for it.
class TraceViewer {
public:
    TraceViewer() {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = TraceWindowEndpoint();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A constructor cannot return a failure, so the result is kept and tests ask Bound()
        // first.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TraceViewer() {
        close(fd_);
        // Closing the socket leaves its file behind, and a later bind to the same path would fail.
        unlink(TraceWindowEndpoint().c_str());
    }
    bool Bound() const { return bound_; }
    bool Empty() {
        char byte;
        // This takes a waiting record off the queue, so Next() could not read it afterwards.
        return recv(fd_, &byte, 1, MSG_DONTWAIT) < 0;
    }

    // The text of the next record; fails the test on a malformed record.
    std::string Next() {
        // Larger than a record, so that an oversized one shows up as a wrong length.
        char record[1024];
        const ssize_t got = recv(fd_, record, sizeof record, MSG_DONTWAIT);
        EXPECT_EQ(got, static_cast<ssize_t>(kTraceRecordSize));
        if (got != static_cast<ssize_t>(kTraceRecordSize)) return "<none>";
        uint32_t tag = 1, count = 0;
        std::memcpy(&tag, record, 4);
        std::memcpy(&count, record + 4, 4);
        EXPECT_EQ(tag, 0u);
        // The count is 255 however short the text is; the real end is found by the terminator.
        EXPECT_EQ(count, 255u);
        return std::string(record + 8, strnlen(record + 8, kTraceTextBytes));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class TraceWindowTest : public qtest::TempFolderTest {
protected:
    qtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", Folder().string()};
};

TEST_F(TraceWindowTest, EachFormReachesTheViewer) {
    TraceViewer viewer;
    ASSERT_TRUE(viewer.Bound());
    SendTraceText(255);
    EXPECT_EQ(viewer.Next(), "0xff");
    SendTraceText(-1);
    EXPECT_EQ(viewer.Next(), "0xffffffff");
    SendTraceText("plain text");
    EXPECT_EQ(viewer.Next(), "plain text");
    SendTraceText(L"wide \u00e9\u4e2d");
    EXPECT_EQ(viewer.Next(), "wide \xe9?");
    SendTraceText(std::string("a string"));
    EXPECT_EQ(viewer.Next(), "a string");
}

TEST_F(TraceWindowTest, LongTextIsCutTo255Characters) {
    TraceViewer viewer;
    ASSERT_TRUE(viewer.Bound());
    const std::string text(300, 'x');
    SendTraceText(text);
    EXPECT_EQ(viewer.Next(), std::string(255, 'x'));
}

TEST_F(TraceWindowTest, NoViewerMeansNothingSentAndNoFailure) {
    SendTraceText("nobody listens");
    SendTraceText(static_cast<const char*>(nullptr));
    // Bound only after both sends, so an empty queue shows that nothing was held back for a late
    // viewer.
    TraceViewer late;
    ASSERT_TRUE(late.Bound());
    EXPECT_TRUE(late.Empty());
}

TEST(TraceWindowEndpointName, NamedAfterClassAndTitle) {
    qtest::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(TraceWindowEndpoint(), "/tmp/TMainFrame.TRACE_Window.trace");
}

}  // namespace
