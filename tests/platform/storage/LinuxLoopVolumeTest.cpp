// A real layout deletion by the linux backend's volume path on a loop device
// this test makes: the backend's system calls are the real ones, except that
// the disk "/dev/sdb" is the loop device and sysfs and the mount table are
// described by the test. Skipped without root or loop devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/storage/LinuxBackend.h"
#include "tests/support/TempFolder.h"

namespace qs = qp::storage;

namespace {

// Runs DeleteDriveLayout through a LinuxBackend on a loop device, then reads the image file behind
// it to see which sectors became zero. LoopCalls sits between backend and kernel: it maps
// "/dev/sdb" to the loop node, passes size, write and flush calls through, and answers sysfs and
// mount lookups with fixed text describing one disk with one partition. The image is filled with a
// non-zero byte before it is attached, and the volume is closed before the image is read back.
class LoopCalls : public qs::SystemCalls {
public:
    LoopCalls(std::shared_ptr<qs::SystemCalls> real, std::string loop) : real_(std::move(real)), loop_(std::move(loop)) {}
    int Open(const std::string& path, int flags) override {
        if (path != "/dev/sdb") return -ENOENT;  // nothing else of this machine is touched
        return real_->Open(loop_, flags);
    }
    void Close(int fd) override { real_->Close(fd); }
    // SCSI pass-through is refused with the error an unsupported ioctl gives, so size and writes
    // have to go through the block device calls.
    int SgIo(int, sg_io_hdr&) override { return -ENOTTY; }
    int BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) override {
        return real_->BlockDeviceSize(fd, bytes, sectorSize);
    }
    int WriteZeros(int fd, uint64_t offset, uint32_t length) override { return real_->WriteZeros(fd, offset, length); }
    int RereadPartitions(int fd) override { return real_->RereadPartitions(fd); }
    int Flush(int fd) override { return real_->Flush(fd); }
    int DropCachedPages(int fd) override { return real_->DropCachedPages(fd); }
    // Empty text means the table exists and lists nothing, so no mount or swap area is in use;
    // nullopt means the path cannot be read at all.
    std::optional<std::string> ReadText(const std::string& path) override {
        if (path == "/proc/self/mounts" || path == "/proc/swaps") return std::string();
        if (path == "/sys/block/sdb/dev") return std::string("8:16\n");  // the disk's identity for the backend
        return std::nullopt;
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        if (path == "/sys/block") return {"sdb"};
        if (path == "/sys/block/sdb/device/block") return {"sdb"};
        if (path == "/sys/block/sdb") return {"sdb1"};
        return {};
    }

private:
    std::shared_ptr<qs::SystemCalls> real_;
    std::string loop_;
};

// Returns what the command prints, without trailing newlines and spaces. The exit status is
// dropped and a failed popen gives an empty string, so callers have to judge success by the text.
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

TEST(LinuxLoopVolumeTest, LayoutDeletionZeroesTheEndsOfARealBlockDevice) {
    qtest::ScopedTempFolder folder;
    constexpr std::size_t kSize = 4 << 20;
    const std::string image = (folder.Path() / "disk.img").string();
    {
        // The inner scope closes the stream, which puts all 4 MiB in the file before losetup
        // attaches it.
        std::ofstream out(image, std::ios::binary);
        const std::string marked(kSize, '\xA5');
        out.write(marked.data(), static_cast<std::streamsize>(marked.size()));
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
    const std::string loop = Shell("losetup --find --show " + image + " 2>/dev/null");
    // rfind from position 0 is a prefix test; a failed losetup leaves an empty string here because
    // its error text is discarded.
    if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no loop device available";
    // Detaches on every way out, including the early return of a failed ASSERT. Being declared
    // before the backend and the volume, it is destroyed after them, when their descriptors no
    // longer need the device.
    struct Detach {
        std::string device;
        ~Detach() { Shell("losetup --detach " + device); }
    } detach{loop};

    qs::LinuxBackendOptions options;
    options.volumeRequests = true;
    qs::LinuxBackend backend(options, std::make_shared<LoopCalls>(qs::RealSystemCalls(), loop));
    uint32_t error = 0;
    auto volume = backend.Open("\\\\.\\D:", error);
    ASSERT_NE(volume, nullptr) << error;
    ASSERT_EQ(volume->DeleteDriveLayout(), qp::kErrorSuccess);
    EXPECT_EQ(volume->LockVolume(), qp::kErrorSuccess);
    EXPECT_EQ(volume->DismountVolume(), qp::kErrorSuccess);
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorSuccess);
    volume.reset();

    std::ifstream in(image, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), kSize);
    // The first 34 sectors, bytes 0 to 17407, must be zero, and the sector right after them must
    // still hold the fill byte, so one sector too many is caught as well.
    EXPECT_EQ(data.substr(0, 34 * 512), std::string(34 * 512, '\0'));
    EXPECT_EQ(data.substr(34 * 512, 512), std::string(512, '\xA5'));
    // The tail is one sector shorter than the head: zeros start at 4194304 - 33 * 512 = 4177408,
    // and the sector before that must be untouched.
    EXPECT_EQ(data.substr(kSize - 34 * 512, 512), std::string(512, '\xA5'));
    EXPECT_EQ(data.substr(kSize - 33 * 512), std::string(33 * 512, '\0'));
}

}  // namespace
