// The linux backend on a real block device: a loop device stands in for a
// drive (sysfs is the live one, renamed to the disk the backend opens), so the
// exclusive open, the whole-disk lock, the device-number check and the turns
// of two users run against the kernel. Skips where loop devices cannot be set
// up (no root, no loop driver).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/storage/LinuxBackend.h"
#include "tests/support/TempFolder.h"

namespace qs = qp::storage;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The real calls, with the loop device shown to the backend as the disk sdq.
class LoopCalls final : public qs::SystemCalls {
public:
    explicit LoopCalls(std::string loop) : loop_(std::move(loop)), name_(loop_.substr(5)) {}

    int Open(const std::string& path, int flags) override {
        return real_->Open(path == "/dev/sdq" ? loop_ : path, flags);
    }
    void Close(int fd) override { real_->Close(fd); }
    int SgIo(int fd, sg_io_hdr& header) override { return real_->SgIo(fd, header); }
    int BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) override {
        return real_->BlockDeviceSize(fd, bytes, sectorSize);
    }
    int WriteZeros(int fd, uint64_t offset, uint32_t length) override {
        return real_->WriteZeros(fd, offset, length);
    }
    int RereadPartitions(int fd) override { return real_->RereadPartitions(fd); }
    std::optional<std::string> ReadText(const std::string& path) override {
        return real_->ReadText(Live(path));
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        if (path == "/sys/block") return {"sdq"};
        if (path == Device() + "/block") return {"sdq"};
        return real_->ListFolder(Live(path));
    }
    int NodeDeviceNumber(int fd, uint64_t& rdev) override { return real_->NodeDeviceNumber(fd, rdev); }
    std::optional<std::string> RealPath(const std::string& path) override {
        if (path == "/sys/block/sdq/device") return Device();
        return real_->RealPath(Live(path));
    }
    int Flock(int fd, int operation) override { return real_->Flock(fd, operation); }

private:
    // A loop device has no SCSI device folder: its own sysfs folder stands in.
    std::string Device() const { return "/sys/devices/virtual/block/" + name_; }
    std::string Live(const std::string& path) const {
        const std::string fake = "/sys/block/sdq";
        return path.compare(0, fake.size(), fake) == 0 ? "/sys/block/" + name_ + path.substr(fake.size())
                                                       : path;
    }

    std::shared_ptr<qs::SystemCalls> real_ = qs::RealSystemCalls();
    std::string loop_;
    std::string name_;
};

class LoopDeviceTest : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        const std::string image = (Folder() / "disk.img").string();
        {
            std::ofstream out(image, std::ios::binary);
            out.seekp(8 * 1024 * 1024 - 1);
            out.put('\0');
        }
        loop = Shell("losetup --find --show " + image + " 2>/dev/null");
        if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no loop device could be set up";
        calls = std::make_shared<LoopCalls>(loop);
        qs::LinuxBackendOptions options;
        backend = std::make_unique<qs::LinuxBackend>(options, calls);
    }
    void TearDown() override {
        backend.reset();
        if (!loop.empty()) Shell("losetup -d " + loop + " 2>/dev/null");
    }

    std::string loop;
    std::shared_ptr<LoopCalls> calls;
    std::unique_ptr<qs::LinuxBackend> backend;
};

TEST_F(LoopDeviceTest, TwoUsersOfOneDiskTakeTurnsInsteadOfBeingRefused) {
    // What the kernel does to a second exclusive opener, in the same process too.
    const int first = ::open(loop.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    ASSERT_GE(first, 0);
    const int second = ::open(loop.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    EXPECT_LT(second, 0);
    EXPECT_EQ(errno, EBUSY);
    ::close(first);

    uint32_t error = 0;
    auto user = backend->Open("/dev/sdq", error);
    ASSERT_NE(user, nullptr) << "error " << error;
    // Another program meets the whole-disk lock (a plain open still works).
    const int other = ::open(loop.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);

    std::atomic<bool> secondIn{false};
    uint32_t secondError = 99;
    std::thread worker([&] {
        uint32_t e = 0;
        auto next = backend->Open("/dev/sdq", e);
        secondError = e;
        secondIn = next != nullptr;
        if (next) {
            uint8_t geometry[40];
            EXPECT_EQ(next->GetGeometryEx(geometry), qp::kErrorSuccess);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondIn) << "the second user waits for the first";
    user.reset();
    worker.join();
    EXPECT_TRUE(secondIn);
    EXPECT_EQ(secondError, qp::kErrorSuccess);

    // All users gone: the descriptor and its lock are released.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(LoopDeviceTest, TheOpenedNodeIsCheckedAgainstItsDeviceNumber) {
    uint32_t error = 0;
    ASSERT_NE(backend->Open("/dev/sdq", error), nullptr) << "error " << error;
    auto bound = backend->BoundIdentity("/dev/sdq");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->devNumber, Shell("cat /sys/block/" + loop.substr(5) + "/dev"));
}

}  // namespace
