// The linux backend against fake system calls: what goes into sg_io_hdr,
// how sense data comes back as registers and errors, and which devices it
// refuses to open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"

namespace qs = qp::storage;

namespace {

// Captures every SG_IO and answers it from a script.
class FakeCalls : public qs::SystemCalls {
public:
    // A copy of one request. The pointers in the copied header still lead to the caller's memory,
    // so the command bytes are copied separately; a test may compare the data pointer later but
    // should not read the sense through it.
    struct Captured {
        sg_io_hdr header;
        std::vector<uint8_t> cdb;
    };

    // Records the try before an error is chosen, so tests see failed opens as well. Errors are
    // stored as positive errno values and returned negated; openError applies to every path and
    // pathOpenErrors to a single one. Descriptors count up from 42, which is why tests expect 42
    // for the first successful open.
    int Open(const std::string& path, int flags) override {
        std::lock_guard lock(mutex);
        opened.push_back(path);
        openFlags.push_back(flags);
        if (openError) return -openError;
        if (auto it = pathOpenErrors.find(path); it != pathOpenErrors.end()) return -it->second;
        const int fd = nextFd++;
        fdPaths[fd] = path;
        return fd;
    }
    // Numbers are not reused after a close, so the closed list tells exactly which open has ended.
    void Close(int fd) override {
        std::lock_guard lock(mutex);
        closed.push_back(fd);
    }
    // Copies cmd_len command bytes before the answer runs, as the answer may change the header.
    // Without an answer the call succeeds and leaves the header as the backend filled it. The
    // answer runs with the mutex held, so it must not call a locking method of this object.
    int SgIo(int fd, sg_io_hdr& header) override {
        std::lock_guard lock(mutex);
        captured.push_back({header, std::vector<uint8_t>(header.cmdp, header.cmdp + header.cmd_len)});
        sgFds.push_back(fd);
        if (answer) return answer(header);
        return 0;
    }
    // A node without an entry answers -ENOSYS, meaning that its number cannot be told. Tests that
    // leave nodeNumbers empty still open their disks, so the backend must not take this answer as
    // a mismatch.
    int NodeDeviceNumber(int fd, uint64_t& rdev) override {
        std::lock_guard lock(mutex);
        auto it = nodeNumbers.find(fdPaths[fd]);
        if (it == nodeNumbers.end()) return -ENOSYS;
        rdev = it->second;
        return 0;
    }
    // Links are tried first; a known folder is its own real path, and other paths do not exist.
    // Like ReadText and ListFolder it counts the call, because one test measures how often the
    // backend goes back to sysfs.
    std::optional<std::string> RealPath(const std::string& path) override {
        ++sysfsReads;
        if (auto it = links.find(path); it != links.end()) return it->second;
        if (folders.count(path)) return path;
        return std::nullopt;
    }
    // Unlocking succeeds at once. A lock is refused with -EWOULDBLOCK until the clock reaches
    // flockBusyUntilMs; from then on flockError decides, and its default of 0 grants the lock.
    int Flock(int fd, int operation) override {
        std::lock_guard lock(mutex);
        flocks.emplace_back(fd, operation);
        if (operation == LOCK_UN) return 0;
        if (qp::TickMs() < flockBusyUntilMs) return -EWOULDBLOCK;
        return -flockError;
    }
    int BlockDeviceSize(int, uint64_t& bytes, uint32_t& sectorSize) override {
        bytes = diskBytes;
        sectorSize = 512;
        return 0;
    }
    // Nothing is written; the ranges are kept so that tests can check what would have been wiped.
    int WriteZeros(int, uint64_t offset, uint32_t length) override {
        zeroed.emplace_back(offset, length);
        return 0;
    }
    int RereadPartitions(int) override { return 0; }
    std::optional<std::string> ReadText(const std::string& path) override {
        ++sysfsReads;
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        ++sysfsReads;
        auto it = folders.find(path);
        return it == folders.end() ? std::vector<std::string>{} : it->second;
    }

    // A disk as sysfs shows it: /sys/block/<name>/{dev,device -> <device>}
    // and <device>/block/<name> (for an sg node the scsi_generic class).
    void AddDisk(const std::string& name, const std::string& device, const std::string& dev) {
        // Generic nodes have a class folder of their own, so sg0 goes below
        // /sys/class/scsi_generic and sda below /sys/block. The name is not added to the
        // /sys/block list here: a test that adds a disk later has to push it there itself.
        const bool sg = name.rfind("sg", 0) == 0;
        const std::string base = (sg ? "/sys/class/scsi_generic/" : "/sys/block/") + name;
        links[base + "/device"] = device;
        files[base + "/dev"] = dev + "\n";
        // The way back from device to name, which lets a device path be turned into a node.
        if (!sg) folders[device + "/block"] = {name};
        else folders[device + "/scsi_generic"] = {name};
        // The bare index creates an empty entry, so that RealPath finds the device folder; once
        // the entry is erased, the device is gone.
        folders[device];
    }
    // Undoes AddDisk for a block disk and also takes the name off the /sys/block list. The device
    // path is read from links, so that entry has to be erased after the two folders that depend on
    // it.
    void RemoveDisk(const std::string& name) {
        const std::string base = "/sys/block/" + name;
        folders.erase(links[base + "/device"] + "/block");
        folders.erase(links[base + "/device"]);
        links.erase(base + "/device");
        files.erase(base + "/dev");
        auto& block = folders["/sys/block"];
        block.erase(std::remove(block.begin(), block.end(), name), block.end());
    }

    // Guards the records written by Open, Close, SgIo, NodeDeviceNumber and Flock, which two
    // threads can enter while they use the same disk.
    std::mutex mutex;
    std::map<std::string, std::string> files;
    // Child names by folder path. An empty list still means that the folder exists, while a
    // missing key means that it does not.
    std::map<std::string, std::vector<std::string>> folders;
    std::map<std::string, std::string> links;
    std::map<std::string, uint64_t> nodeNumbers;  // st_rdev of a node; absent: not told
    std::map<int, std::string> fdPaths;
    std::vector<int> sgFds;
    std::vector<std::pair<int, int>> flocks;
    int flockError = 0;
    uint64_t flockBusyUntilMs = 0;  // another program's shared lock, until then
    std::atomic<int> sysfsReads{0};
    int nextFd = 42;
    // Plays the kernel for SgIo: it may fill in the header and data, and returns 0 or a negative
    // errno.
    std::function<int(sg_io_hdr&)> answer;
    std::vector<Captured> captured;
    std::vector<std::string> opened;
    std::vector<int> openFlags;
    std::vector<int> closed;
    std::vector<std::pair<uint64_t, uint32_t>> zeroed;
    uint64_t diskBytes = 1024ull * 1024 * 1024;
    int openError = 0;
    std::map<std::string, int> pathOpenErrors;
};

// Writes sense bytes into the header's buffer as the kernel would.
std::function<int(sg_io_hdr&)> Reply(uint8_t status, std::vector<uint8_t> sense,
                                     uint16_t host = 0, uint16_t driver = 0) {
    // Captures by copy, because the function is called long after the sense vector passed to Reply
    // is gone.
    return [=](sg_io_hdr& header) {
        header.status = status;
        header.host_status = host;
        // Sense bytes bring the driver status 08h, sense available, with them. An explicit value
        // such as the time-out 06h takes precedence.
        header.driver_status = driver ? driver : (sense.empty() ? 0 : 0x08);
        // The whole vector is copied, so the sense given by a case must not be longer than the
        // buffer the backend offers.
        if (!sense.empty()) std::memcpy(header.sbp, sense.data(), sense.size());
        header.sb_len_wr = static_cast<unsigned char>(sense.size());
        return 0;
    };
}

// Descriptor-format sense with one ATA Status Return descriptor (09h).
std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, bool extend,
                                     uint8_t error, uint16_t count, uint64_t lba, uint8_t device,
                                     uint8_t status) {
    // An 8-byte header with additional length 14, then the 14-byte descriptor. The LBA bytes are
    // not in plain order: each upper byte comes before the lower byte of the same register, so
    // 665544332211h goes out as 44 11 55 22 66 33.
    return {0x72, key, asc, ascq, 0, 0, 0, 14,
            0x09, 0x0C, uint8_t(extend ? 1 : 0), error, uint8_t(count >> 8), uint8_t(count),
            uint8_t(lba >> 24), uint8_t(lba), uint8_t(lba >> 32), uint8_t(lba >> 8),
            uint8_t(lba >> 40), uint8_t(lba >> 16), device, status};
}

// The device path tells where a disk is attached. The system disk sda sits on a SATA port below
// kPci, and sdb, sdc and sdaa sit on USB ports below kUsb.
const std::string kPci = "/sys/devices/pci0000:00/0000:00:1f.2";
const std::string kUsb = "/sys/devices/pci0000:00/0000:00:14.0/usb2";

// Sets up four whole disks, of which sda is in use and the other three are free, and four sg nodes
// with no block disk behind them. Tests change these tables and then open a drive through a
// backend that reads them.
class LinuxBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls = std::make_shared<FakeCalls>();
        // Unsorted and mixed with names that are not whole SCSI disks, loop0, nvme0n1 and sda1, so
        // that both the sorting and the filter have work to do.
        calls->folders["/sys/block"] = {"sdb", "loop0", "sda", "sdaa", "sdc", "nvme0n1", "sda1"};
        calls->AddDisk("sda", kPci + "/ata1/host0/target0:0:0/0:0:0:0", "8:0");
        calls->AddDisk("sdb", kUsb + "/2-1.1/2-1.1:1.0/host3/target3:0:0/3:0:0:0", "8:16");
        calls->AddDisk("sdc", kUsb + "/2-1.2/2-1.2:1.0/host4/target4:0:0/4:0:0:0", "8:32");
        calls->AddDisk("sdaa", kUsb + "/2-1.3/2-1.3:1.0/host5/target5:0:0/5:0:0:0", "65:160");
        // Adding 2 to the pointer skips the letters, so sg1 gets the port 1-1 and the device
        // number 21:1.
        for (const char* sg : {"sg0", "sg1", "sg2", "sg3"})
            calls->AddDisk(sg, kPci + "/usb1/1-" + std::string(sg + 2) + "/host9/target9:0:0/9:0:0:0",
                           "21:" + std::string(sg + 2));
        // The mounted partition sda2 is what makes the whole disk sda count as in use.
        calls->files["/proc/self/mounts"] = "/dev/sda2 / ext4 rw 0 0\nproc /proc proc rw 0 0\n";
        calls->files["/proc/swaps"] = "Filename Type Size Used Priority\n";
    }
    // Each call builds a new backend, so nothing remembered from an earlier open can influence the
    // next one. The error is kept in lastOpenError because a refused open returns a null drive,
    // and tests want to know why.
    std::unique_ptr<qs::Drive> OpenDrive(std::string_view path, bool volume = false) {
        qs::LinuxBackendOptions options;
        options.volumeRequests = volume;
        backend = std::make_unique<qs::LinuxBackend>(options, calls);
        uint32_t error = 0;
        auto drive = backend->Open(path, error);
        lastOpenError = error;
        return drive;
    }

    std::shared_ptr<FakeCalls> calls;
    std::unique_ptr<qs::LinuxBackend> backend;
    uint32_t lastOpenError = 0;
};

TEST_F(LinuxBackendTest, PathTextsResolveOnlyToWholeScsiDisksInDriveOrder) {
    qs::LinuxBackend resolver(qs::LinuxBackendOptions{}, calls);
    struct Case {
        const char* path;
        std::optional<std::string> device;
    } cases[] = {
        {"\\\\.\\PhysicalDrive0", "/dev/sda"},
        {"\\\\.\\PhysicalDrive2", "/dev/sdc"},
        {"\\\\.\\PhysicalDrive3", "/dev/sdaa"},  // sdz comes before sdaa
        {"\\\\.\\PhysicalDrive4", std::nullopt},
        {"\\\\.\\PhysicalDrive", std::nullopt},
        {"\\\\.\\PhysicalDrive1x", std::nullopt},
        {"/dev/sdb", "/dev/sdb"},
        {"/dev/sg3", "/dev/sg3"},
        {"/dev/sdb1", std::nullopt},         // a partition, not a drive
        {"/dev/nvme0n1", std::nullopt},
        {"/dev/../etc/passwd", std::nullopt},
        {"NULL", std::nullopt},
        {"\\\\.\\E:", std::nullopt},
    };
    // Shorter names sort first, so the order is sda, sdb, sdc, sdaa, and PhysicalDrive3 means
    // sdaa. There is no number 4, as the other listed names are not counted. A missing number or
    // trailing characters, as in PhysicalDrive1x, make the text invalid rather than being skipped.
    for (const auto& c : cases) EXPECT_EQ(resolver.ResolveDevicePath(c.path), c.device) << c.path;
}

TEST_F(LinuxBackendTest, RefusesDisksInUseAndNeverOpensThem) {
    // Three kinds of use are covered: sda has a mounted partition, sdc has swap on a partition,
    // and sdb has a partition held by dm-0.
    calls->files["/proc/swaps"] += "/dev/sdc1 partition 1024 0 -2\n";
    calls->folders["/sys/block/sdb"] = {"sdb1", "queue"};
    // The holder belongs to the partition and not to the disk, so it is found only by going
    // through the partitions listed in the disk's folder.
    calls->folders["/sys/block/sdb/sdb1/holders"] = {"dm-0"};
    for (const char* path : {"/dev/sda", "\\\\.\\PhysicalDrive0", "/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ(OpenDrive(path), nullptr) << path;
        EXPECT_EQ(lastOpenError, qp::kErrorAccessDenied) << path;
    }
    // The refusal has to come from the tables alone: even opening a disk in use is already too
    // much.
    EXPECT_TRUE(calls->opened.empty());
}

TEST_F(LinuxBackendTest, SgNodeIsJudgedByItsBlockDisk) {
    // Ties sg0 to sda. The node has no mount of its own, so the use of its block disk has to
    // decide.
    calls->folders["/sys/class/scsi_generic/sg0/device/block"] = {"sda"};
    EXPECT_EQ(OpenDrive("/dev/sg0"), nullptr);
    EXPECT_EQ(lastOpenError, qp::kErrorAccessDenied);
    // A tester board with no block disk behind its sg node may be opened.
    EXPECT_NE(OpenDrive("/dev/sg1"), nullptr);
}

TEST_F(LinuxBackendTest, SgNodeOfADiskTheKernelHoldsIsRefused) {
    // The mounts list names the root disk "/dev/root", so only the kernel's
    // exclusive claim on the block disk tells that it is in use.
    calls->files["/proc/self/mounts"] = "/dev/root / ext4 rw 0 0\n";
    calls->folders["/sys/class/scsi_generic/sg2/device/block"] = {"sdc"};
    // With O_EXCL the kernel answers EBUSY when a file system or another user claims the disk. For
    // an sg node this becomes access denied, while the same errno from opening a disk directly is
    // reported as a sharing violation.
    calls->pathOpenErrors["/dev/sdc"] = EBUSY;
    EXPECT_EQ(OpenDrive("/dev/sg2"), nullptr);
    EXPECT_EQ(lastOpenError, qp::kErrorAccessDenied);
    // Only the probe of the block disk was tried; the sg node itself stayed closed.
    ASSERT_EQ(calls->opened, std::vector<std::string>{"/dev/sdc"});
    EXPECT_TRUE(calls->openFlags[0] & O_EXCL);

    // Free: the probe is closed again and the sg node itself is opened.
    calls->pathOpenErrors.clear();
    calls->opened.clear();
    auto drive = OpenDrive("/dev/sg2");
    EXPECT_NE(drive, nullptr);
    EXPECT_EQ(calls->opened, (std::vector<std::string>{"/dev/sdc", "/dev/sg2"}));
    EXPECT_EQ(calls->closed.size(), 1u) << "the probe, not the drive";
}

TEST_F(LinuxBackendTest, FreeDiskOpensExclusivelyAndClosesWithTheDrive) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(calls->opened, std::vector<std::string>{"/dev/sdb"});
    EXPECT_TRUE(calls->openFlags[0] & O_EXCL);
    EXPECT_EQ(calls->openFlags[0] & O_ACCMODE, O_RDWR);
    qs::DeviceNumber number;
    EXPECT_EQ(drive->GetDeviceNumber(number), qp::kErrorSuccess);
    // sdb is second in disk order, and numbers start at zero.
    EXPECT_EQ(number.deviceNumber, 1u);
    drive.reset();
    // The descriptor lives exactly as long as the drive, since no Hold keeps it open here.
    EXPECT_EQ(calls->closed, std::vector<int>{42});
}

TEST_F(LinuxBackendTest, OpenErrorsMapToPlatformErrors) {
    struct Case {
        int error;
        uint32_t expected;
    } cases[] = {{EBUSY, qp::kErrorSharingViolation},
                 {EACCES, qp::kErrorAccessDenied},
                 {ENOENT, qp::kErrorFileNotFound},
                 {ENXIO, qp::kErrorDevNotExist}};
    for (auto c : cases) {
        // sdb passes the checks for use, so the errno of the open itself decides the result.
        calls->openError = c.error;
        EXPECT_EQ(OpenDrive("/dev/sdb"), nullptr);
        EXPECT_EQ(lastOpenError, c.expected) << c.error;
    }
}

TEST_F(LinuxBackendTest, ScsiRequestFillsHeaderForEachDataPhase) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    uint8_t buffer[512];
    struct Case {
        qs::DataDirection direction;
        uint32_t length;
        int expectedDirection;
        uint32_t expectedLength;
    } cases[] = {
        {qs::DataDirection::In, 512, SG_DXFER_FROM_DEV, 512},
        {qs::DataDirection::Out, 512, SG_DXFER_TO_DEV, 512},
        {qs::DataDirection::None, 512, SG_DXFER_NONE, 0},
        {qs::DataDirection::In, 0, SG_DXFER_NONE, 0},
    };
    // Direction and length decide together. With direction None, or with a length of zero, the
    // header must say SG_DXFER_NONE with length 0 and a null pointer, even though the request
    // names a buffer and perhaps 512 bytes.
    for (auto c : cases) {
        qs::ScsiRequest request;
        const uint8_t cdb[16] = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC};
        std::memcpy(request.cdb, cdb, 16);
        request.direction = c.direction;
        request.buffer = buffer;
        request.length = c.length;
        request.timeoutSeconds = 360;
        drive->Scsi(request);
        const auto& sent = calls->captured.back();
        EXPECT_EQ(sent.header.interface_id, 'S');
        EXPECT_EQ(sent.header.dxfer_direction, c.expectedDirection);
        EXPECT_EQ(sent.header.dxfer_len, c.expectedLength);
        EXPECT_EQ(sent.header.dxferp, c.expectedLength ? buffer : nullptr);
        // The header counts milliseconds, so 360 seconds become 360000.
        EXPECT_EQ(sent.header.timeout, 360'000u);
        EXPECT_EQ(sent.header.cmd_len, 16);
        EXPECT_EQ(sent.cdb, std::vector<uint8_t>(cdb, cdb + 16));
        // Fixed-format sense usually takes 18 bytes; a smaller buffer would cut it off.
        EXPECT_GE(sent.header.mx_sb_len, 18);
    }
}

TEST_F(LinuxBackendTest, CommandLengthIsTheBlocksOwn) {
    calls->files[kUsb + "/2-1.2/idVendor"] = "0d7d\n";  // a tester board: takes controller blocks
    calls->files[kUsb + "/2-1.2/idProduct"] = "144f\n";
    auto drive = OpenDrive("/dev/sdc");
    ASSERT_NE(drive, nullptr);
    struct Case {
        std::vector<uint8_t> cdb;
        int length;
    } cases[] = {
        {{0x12, 0, 0, 0, 0x24}, 6},                       // INQUIRY
        {{0x00}, 6},                                      // TEST UNIT READY
        {{0x5A, 0x08, 0x0A}, 10},                         // MODE SENSE(10)
        {{0xA1, 0x08, 0x0E}, 12},                         // ATA PASS-THROUGH(12)
        {{0x85, 0x08, 0x0E}, 16},                         // ATA PASS-THROUGH(16)
        {{0x9E, 0x10}, 16},                               // READ CAPACITY(16)
        {{0x08, 0xF2, 0xA0}, 16},                         // a tester's controller block
        {{0xC0, 0x01}, 16},                               // vendor-specific
    };
    // Standard opcodes get the length of their group: 12h is sent with 6 bytes, 5Ah with 10, A1h
    // with 12 and 85h with 16. The tester's block starts with 08h, which would mean 6 bytes for an
    // ordinary READ(6), yet it must go out with all 16, as must the vendor opcode C0h.
    for (const auto& c : cases) {
        qs::ScsiRequest request;
        std::copy(c.cdb.begin(), c.cdb.end(), request.cdb);
        drive->Scsi(request);
        EXPECT_EQ(calls->captured.back().header.cmd_len, c.length) << int(c.cdb[0]);
    }
    // A caller that filled fewer bytes than the block's length is not read past.
    qs::ScsiRequest shortRequest;
    // The opcode asks for 16 bytes, but cdbLength says that only 12 were filled, and the smaller
    // number wins.
    shortRequest.cdb[0] = 0x85;
    shortRequest.cdbLength = 12;
    drive->Scsi(shortRequest);
    EXPECT_EQ(calls->captured.back().header.cmd_len, 12);
}

TEST_F(LinuxBackendTest, ScsiStatusSenseAndTransportFailures) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    // Fixed-format sense: key 05h, illegal request, with code 20h, invalid opcode.
    const std::vector<uint8_t> illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
    const std::vector<uint8_t> recovered =
        DescriptorSense(0x01, 0x00, 0x1D, false, 0, 1, 0, 0x40, 0x50);
    struct Case {
        const char* what;
        std::function<int(sg_io_hdr&)> answer;
        uint32_t osError;
        uint8_t status;
    } cases[] = {
        {"good", Reply(0, {}), 0, 0},
        {"check condition", Reply(2, illegal), 0, 2},
        {"recovered error is success", Reply(2, recovered), 0, 0},
        {"busy never started: retried", Reply(8, {}), qp::kErrorGenFailure, 0},
        {"task set full never started: retried", Reply(0x28, {}), qp::kErrorGenFailure, 0},
        {"ioctl EIO", [](sg_io_hdr&) { return -EIO; }, qp::kErrorIoDevice, 0},
        {"ioctl EBUSY retried as gen failure", [](sg_io_hdr&) { return -EBUSY; },
         qp::kErrorGenFailure, 0},
        {"host time-out", Reply(0, {}, 0x03), qp::kErrorSemTimeout, 0},
        {"driver time-out", Reply(0, {}, 0, 0x06), qp::kErrorSemTimeout, 0},
        {"device gone", Reply(0, {}, 0x01), qp::kErrorDevNotExist, 0},
        {"bus busy never started: retried", Reply(0, {}, 0x02), qp::kErrorGenFailure, 0},
        {"immediate retry", Reply(0, {}, 0x0C), qp::kErrorGenFailure, 0},
        {"bus reset: may have run, not retried", Reply(0, {}, 0x08), qp::kErrorBusReset, 0},
        {"soft error after a reset", Reply(0, {}, 0x0B), qp::kErrorBusReset, 0},
        {"host error", Reply(0, {}, 0x07), qp::kErrorIoDevice, 0},
    };
    // What matters is whether the command can have run. Busy answers mean that it never started,
    // so they give the general failure that may be retried. After a reset it may have run, so that
    // has an error of its own. The SCSI status is passed on only for a real check condition: a
    // recovered error turns status 2 into 0, and busy leaves 0 as well.
    for (auto& c : cases) {
        calls->answer = c.answer;
        qs::ScsiRequest request;
        auto result = drive->Scsi(request);
        EXPECT_EQ(result.osError, c.osError) << c.what;
        EXPECT_EQ(result.scsiStatus, c.status) << c.what;
    }
}

TEST_F(LinuxBackendTest, AtaRequestBecomesAtaPassThrough16CheckConditionOnlyWithoutData) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    uint8_t buffer[4096];
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t length;
        qs::TaskFile previous, current;
        std::vector<uint8_t> cdb;  // SAT ATA PASS-THROUGH(16) field by field
        int direction;
    } cases[] = {
        {"identify, PIO in",
         qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataIn, 512, {},
         {0, 1, 0, 0, 0, 0xA0, 0xEC, 0},
         {0x85, 4 << 1, 0x08 | 0x04 | 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0},
         SG_DXFER_FROM_DEV},
        {"vendor write, PIO out",
         qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataOut, 512, {},
         {0x25, 1, 0x11, 0x22, 0x33, 0xA0, 0x31, 0},
         {0x85, 5 << 1, 0x04 | 0x02, 0, 0x25, 0, 1, 0, 0x11, 0, 0x22, 0, 0x33, 0xA0, 0x31, 0},
         SG_DXFER_TO_DEV},
        {"read DMA ext, 48-bit",
         qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataIn | qs::kAtaFlagsUseDma |
             qs::kAtaFlags48BitCommand,
         4096, {0, 0x00, 0x34, 0x12, 0x00, 0x40, 0x25, 0},
         {0, 0x08, 0x9A, 0x78, 0x56, 0x40, 0x25, 0},
         {0x85, 6 << 1 | 1, 0x08 | 0x04 | 0x02, 0, 0, 0x00, 0x08, 0x34, 0x9A, 0x12, 0x78,
          0x00, 0x56, 0x40, 0x25, 0},
         SG_DXFER_FROM_DEV},
        {"non-data",
         qs::kAtaFlagsDrdyRequired, 0, {},
         {0, 0, 0, 0, 0, 0xA0, 0xE7, 0},
         {0x85, 3 << 1, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xE7, 0},
         SG_DXFER_NONE},
    };
    for (auto& c : cases) {
        // The same clean registers answer each round, because only the request that was sent is
        // under test.
        calls->answer = Reply(2, DescriptorSense(1, 0, 0x1D, false, 0, 0, 0, 0xA0, 0x50));
        qs::AtaRequest request;
        request.flags = c.flags;
        request.previous = c.previous;
        request.current = c.current;
        request.buffer = c.length ? buffer : nullptr;
        request.length = c.length;
        request.timeoutSeconds = 30;
        drive->Ata(request);
        const auto& sent = calls->captured.back();
        // Byte 1 is the protocol shifted left by one, plus bit 0 for a 48-bit command: DMA gives 6
        // << 1 | 1 = 13. Byte 2 has CK_COND, 20h, only in the non-data case. The 48-bit case also
        // shows the register pairs, upper byte first: LBA low is sent as 34h 9Ah.
        EXPECT_EQ(sent.cdb, c.cdb) << c.what;
        EXPECT_EQ(sent.header.dxfer_direction, c.direction) << c.what;
        EXPECT_EQ(sent.header.dxfer_len, c.length) << c.what;
    }
}

TEST_F(LinuxBackendTest, ReturnedRegistersFromDescriptorAndFixedSense) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    struct Case {
        const char* what;
        std::vector<uint8_t> sense;
        bool is48;
        qs::TaskFile current, previous;
    } cases[] = {
        {"libata success, descriptor 09h",
         DescriptorSense(0x01, 0x00, 0x1D, false, 0x00, 0x0001, 0x332211, 0xA0, 0x50), false,
         {0x00, 0x01, 0x11, 0x22, 0x33, 0xA0, 0x50, 0}, {}},
        {"device error in the status register",
         DescriptorSense(0x0B, 0x00, 0x00, false, 0x04, 0x0000, 0, 0xA0, 0x51), false,
         {0x04, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x51, 0}, {}},
        {"48-bit with EXTEND",
         DescriptorSense(0x01, 0x00, 0x1D, true, 0, 0x0208, 0x665544332211, 0x40, 0x50), true,
         {0, 0x08, 0x11, 0x22, 0x33, 0x40, 0x50, 0}, {0, 0x02, 0x44, 0x55, 0x66, 0, 0, 0}},
        {"fixed format from a bridge",
         {0x70, 0, 0x01, 0x00, 0x50, 0xE0, 0x01, 10, 0x00, 0x11, 0x22, 0x33, 0x00, 0x1D}, false,
         {0x00, 0x01, 0x11, 0x22, 0x33, 0xE0, 0x50, 0}, {}},
        {"the sg3 test buffer: other descriptor first is skipped",
         {0x72, 0x00, 0x04, 0x01, 0, 0, 0, 18, 0x02, 0x02, 0, 0,  // sense-key specific
          0x09, 0x0C, 0x01, 0x00, 0x11, 0x22, 0x66, 0x33, 0x77, 0x44, 0x88, 0x55, 0x01, 0x02},
         true,
         {0x00, 0x22, 0x33, 0x44, 0x55, 0x01, 0x02, 0}, {0, 0x11, 0x66, 0x77, 0x88, 0, 0, 0}},
    };
    // A 48-bit answer is split over both task files: count 0208h gives 02h in previous and 08h in
    // current. Fixed format keeps error, status, device and count in bytes 3 to 6 and the LBA in
    // bytes 9 to 11. Other descriptors in front of type 09h have to be stepped over by their
    // length.
    for (auto& c : cases) {
        calls->answer = Reply(2, c.sense);
        qs::AtaRequest request;
        if (c.is48) request.flags |= qs::kAtaFlags48BitCommand;
        auto result = drive->Ata(request);
        // Status 51h with error 04h is also an answer from the drive, so the request counts as
        // delivered and the caller has to judge the registers.
        EXPECT_EQ(result.osError, qp::kErrorSuccess) << c.what;
        const auto& r = result.current;
        // Widened to int so that a mismatch is printed as numbers and not as characters.
        EXPECT_EQ((std::vector<int>{r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device,
                                    r.command}),
                  (std::vector<int>{c.current.features, c.current.count, c.current.lbaLow,
                                    c.current.lbaMid, c.current.lbaHigh, c.current.device,
                                    c.current.command}))
            << c.what;
        const auto& p = result.previous;
        // Features, device and command are left out, since the returned descriptor has no upper
        // byte for them.
        EXPECT_EQ((std::vector<int>{p.count, p.lbaLow, p.lbaMid, p.lbaHigh}),
                  (std::vector<int>{c.previous.count, c.previous.lbaLow, c.previous.lbaMid,
                                    c.previous.lbaHigh}))
            << c.what;
    }
}

TEST_F(LinuxBackendTest, AtaWithoutRegistersIsNeverASilentSuccess) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    struct Case {
        const char* what;
        std::function<int(sg_io_hdr&)> answer;
        uint32_t osError;
        uint8_t status;
    } cases[] = {
        {"pass-through not supported",
         Reply(2, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00}),
         qp::kErrorNotSupported, 0},
        {"recovered but no descriptor", Reply(2, {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0}),
         qp::kErrorIoDevice, 0},
        {"unit attention is retried", Reply(2, {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0}),
         qp::kErrorGenFailure, 0},
        {"good without registers: completed without error, said so", Reply(0, {}), 0, 0x50},
        {"time-out", Reply(0, {}, 0x03), qp::kErrorSemTimeout, 0},
    };
    // No case delivers registers, so registersReturned must be false even for the one success.
    // There the command register is set to 50h, ready and without error, because a good status
    // says as much. In the failures it stays 0, so it does not look like a finished command.
    for (auto& c : cases) {
        calls->answer = c.answer;
        auto result = drive->Ata(qs::AtaRequest{});
        EXPECT_EQ(result.osError, c.osError) << c.what;
        EXPECT_EQ(result.current.command, c.status) << c.what;
        EXPECT_FALSE(result.registersReturned) << c.what;
    }
}

// Clean registers never turn a failure into a success: the sense key or the
// SCSI status may be the only place where a reply says the command failed.
TEST_F(LinuxBackendTest, AtaFailureStatedOnlyBySenseKeyOrStatusIsNoSuccess) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    // Error 00h and status 50h look like success whatever the key says.
    const auto clean = [](uint8_t key) {
        return DescriptorSense(key, 0x00, 0x00, false, 0x00, 0x0001, 0, 0xA0, 0x50);
    };
    struct Case {
        const char* what;
        uint8_t scsiStatus;
        std::vector<uint8_t> sense;
        uint32_t osError;
    } cases[] = {
        {"aborted command, registers clean", 2, clean(0x0B), qp::kErrorIoDevice},
        {"hardware error, registers clean", 2, clean(0x04), qp::kErrorIoDevice},
        {"vendor-specific key, registers clean", 2, clean(0x09), qp::kErrorIoDevice},
        {"unit attention, registers clean", 2, clean(0x06), qp::kErrorGenFailure},
        {"not ready, registers clean", 2, clean(0x02), qp::kErrorNotReady},
        {"reservation conflict with stale sense", 0x18, clean(0x01), qp::kErrorIoDevice},
        {"busy with stale sense", 0x08, clean(0x01), qp::kErrorGenFailure},
        {"libata success still succeeds", 2, clean(0x01), qp::kErrorSuccess},
        {"no sense with registers succeeds", 2, clean(0x00), qp::kErrorSuccess},
    };
    // Registers count as success only with key 00h or 01h under a check condition. Key 0Bh is
    // accepted elsewhere with status 51h, because those registers tell of the error themselves;
    // here they hide it. A different SCSI status beats the sense: busy with key 01h is still busy.
    for (auto& c : cases) {
        calls->answer = Reply(c.scsiStatus, c.sense);
        auto result = drive->Ata(qs::AtaRequest{});
        EXPECT_EQ(result.osError, c.osError) << c.what;
    }
}

TEST_F(LinuxBackendTest, VolumeRequestsStayOffUnlessEnabled) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->LockVolume(), qp::kErrorAccessDenied);
    EXPECT_EQ(drive->DismountVolume(), qp::kErrorAccessDenied);
    EXPECT_EQ(drive->DeleteDriveLayout(), qp::kErrorAccessDenied);
    // The error code alone would not prove that the disk was left untouched.
    EXPECT_TRUE(calls->zeroed.empty());

    auto enabled = OpenDrive("/dev/sdb", true);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->LockVolume(), qp::kErrorSuccess);
    EXPECT_EQ(enabled->DeleteDriveLayout(), qp::kErrorSuccess);
    // Both copies of a GPT are covered: 34 sectors at the start for the protective MBR, header and
    // table, and 33 at the end for the backup. On this 1 GiB disk that is 17408 bytes at 0 and
    // 16896 bytes at 1073724928.
    ASSERT_EQ(calls->zeroed.size(), 2u);
    EXPECT_EQ(calls->zeroed[0], (std::pair<uint64_t, uint32_t>{0, 34 * 512}));
    EXPECT_EQ(calls->zeroed[1], (std::pair<uint64_t, uint32_t>{calls->diskBytes - 33 * 512, 33 * 512}));
}

TEST_F(LinuxBackendTest, GeometryFromTheBlockDeviceSize) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    // Laid out like DISK_GEOMETRY_EX: the sector size is at offset 20 and the disk size in bytes
    // at 24. The values are copied out because a byte array need not be aligned for a 64-bit read.
    uint8_t geometry[40];
    ASSERT_EQ(drive->GetGeometryEx(geometry), qp::kErrorSuccess);
    uint64_t size = 0;
    uint32_t bytesPerSector = 0;
    std::memcpy(&size, geometry + 24, 8);
    std::memcpy(&bytesPerSector, geometry + 20, 4);
    EXPECT_EQ(size, calls->diskBytes);
    EXPECT_EQ(bytesPerSector, 512u);
}

// ---- Drive identity ---------------------------------------------------------

class DriveIdentityTest : public LinuxBackendTest {
protected:
    // One backend serves the whole test, unlike in OpenDrive, so it remembers which disk a path
    // text was bound to at its first use.
    void SetUp() override {
        LinuxBackendTest::SetUp();
        backend = std::make_unique<qs::LinuxBackend>(qs::LinuxBackendOptions{}, calls);
    }
    // Opens and releases at once, as the command object does per try.
    std::optional<std::string> OpenNode(std::string_view path) {
        uint32_t error = 0;
        // Cleared so that an empty list afterwards proves that this try opened nothing.
        calls->opened.clear();
        auto drive = backend->Open(path, error);
        lastOpenError = error;
        if (!drive) return std::nullopt;
        // The last entry is the node itself, since an sg node may be preceded by a probe of its
        // block disk. The drive is destroyed on return, so each call is a complete open and
        // release.
        return calls->opened.back();
    }
};

TEST_F(DriveIdentityTest, MiddleDiskRemovedNeverShiftsAPhysicalDriveOntoAnother) {
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive1"), "/dev/sdb");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive2"), "/dev/sdc");
    calls->RemoveDisk("sdb");
    // The sorted names would now make PhysicalDrive1 sdc: the record says otherwise.
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive1"), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
    // sdc has moved up to second place in the list, but the text bound to it still finds it under
    // number 2.
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive2"), "/dev/sdc");
}

TEST_F(DriveIdentityTest, NameReusedByAnotherDeviceIsDeviceChanged) {
    EXPECT_EQ(OpenNode("/dev/sdc"), "/dev/sdc");
    // sdc left; a bridge on another port came up and got the free name.
    calls->RemoveDisk("sdc");
    // The new disk has the same name and even the same number, 8:32. Only the port and the SCSI
    // host in its device path show that it is a different one.
    calls->AddDisk("sdc", kUsb + "/2-1.4/2-1.4:1.0/host7/target7:0:0/7:0:0:0", "8:32");
    calls->folders["/sys/block"].push_back("sdc");
    // The name exists and could be opened, so the refusal rests on the record made by the first
    // open.
    EXPECT_EQ(OpenNode("/dev/sdc"), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
    EXPECT_TRUE(calls->opened.empty()) << "nothing of the other disk was opened";
}

TEST_F(DriveIdentityTest, SdzThenSdaaKeepTheirSlots) {
    // Added before the first open, so the order bound is sda, sdb, sdc, sdz, sdaa. When sdz goes,
    // sdaa becomes fourth in the list but must keep number 4, and number 3 must fail instead of
    // reaching it.
    calls->AddDisk("sdz", kUsb + "/2-2.1/2-2.1:1.0/host30/target30:0:0/30:0:0:0", "65:144");
    calls->folders["/sys/block"].push_back("sdz");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive3"), "/dev/sdz");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive4"), "/dev/sdaa");
    calls->RemoveDisk("sdz");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive4"), "/dev/sdaa");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive3"), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
}

TEST_F(DriveIdentityTest, SgNodeWhoseDiskChangedIsRefused) {
    EXPECT_EQ(OpenNode("/dev/sg1"), "/dev/sg1");
    // The second open is checked against the record of the first, and an unchanged node has to
    // pass.
    EXPECT_EQ(OpenNode("/dev/sg1"), "/dev/sg1");
    // The node keeps its name while its device link leads elsewhere, as when another board gets
    // the freed sg number.
    calls->links["/sys/class/scsi_generic/sg1/device"] = kPci + "/usb1/1-7/host12/target12:0:0/12:0:0:0";
    // Makes the new target exist, so that the refusal is due to the change and not to a missing
    // device.
    calls->folders[kPci + "/usb1/1-7/host12/target12:0:0/12:0:0:0"];
    EXPECT_EQ(OpenNode("/dev/sg1"), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
}

TEST_F(DriveIdentityTest, OpenedNodeMustCarryTheRecordedDeviceNumber) {
    calls->nodeNumbers["/dev/sdb"] = makedev(8, 16);
    EXPECT_EQ(OpenNode("/dev/sdb"), "/dev/sdb");
    // The node was re-created for another disk between the sysfs reads and the open.
    calls->nodeNumbers["/dev/sdc"] = makedev(8, 48);
    // sysfs gives 8:32 for sdc, but the opened descriptor says 8:48. The reads before the open all
    // agree with each other, so only a check made on the descriptor itself can notice this.
    EXPECT_EQ(OpenNode("/dev/sdc"), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
}

TEST_F(DriveIdentityTest, SysfsLinkOfThePortMappingFindsItsDiskAndOnlyThatDisk) {
    const std::string link = kUsb + "/2-1.2/2-1.2:1.0/host4/target4:0:0/4:0:0:0";
    // A device path is accepted as a path text and leads to the disk's node.
    EXPECT_EQ(OpenNode(link), "/dev/sdc");
    // A folder above the disk, or a path that climbs out, is no link.
    EXPECT_EQ(OpenNode(kUsb + "/2-1.2"), std::nullopt);
    EXPECT_EQ(OpenNode(link + "/../../../4:0:0:0"), std::nullopt);
    // The bridge was re-plugged: a new SCSI host, so the old place is empty.
    calls->RemoveDisk("sdc");
    // The port is still 2-1.2, but the host number went from 4 to 8, so the path in the old text
    // no longer exists. The backend does not look for another disk on the same port by itself.
    calls->AddDisk("sdd", kUsb + "/2-1.2/2-1.2:1.0/host8/target8:0:0/8:0:0:0", "8:48");
    calls->folders["/sys/block"].push_back("sdd");
    EXPECT_EQ(OpenNode(link), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
}

TEST_F(DriveIdentityTest, RebindFollowsADiskThatReattachedOnItsPort) {
    // libata detached and re-added the disk on ata1 after its identity changed.
    const std::string port = kPci + "/ata1/host0/target0:0:0/0:0:0:0";
    // Frees sda, which the fixture marks as mounted, so that the disk on the SATA port can be
    // opened.
    calls->files["/proc/self/mounts"] = "";
    EXPECT_EQ(OpenNode(port), "/dev/sda");
    calls->RemoveDisk("sda");
    // The device path is the same as before; the name and the device number 8:80 are new.
    calls->AddDisk("sdf", port, "8:80");
    calls->folders["/sys/block"].push_back("sdf");
    // The same port is not proof enough: name and number differ from the record, so the open is
    // refused until the caller asks for a new binding.
    EXPECT_EQ(OpenNode(port), std::nullopt);
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
    // Tells the backend that this change was expected. The next open may then bind the text to the
    // disk found there now.
    backend->Rebind(port);
    EXPECT_EQ(OpenNode(port), "/dev/sdf");
    EXPECT_EQ(backend->BoundIdentity(port)->devNumber, "8:80");
}

// ---- One owner per disk -----------------------------------------------------

TEST_F(DriveIdentityTest, OneDescriptorPerDiskLockedAgainstOtherPrograms) {
    uint32_t error = 0;
    // Holds the descriptor between commands. Later opens of the same disk share it, so the three
    // opens below add neither an open call nor a second lock.
    auto hold = backend->Hold("/dev/sdb", error);
    ASSERT_NE(hold, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(backend->Open("/dev/sdb", error), nullptr);
    EXPECT_EQ(calls->opened, std::vector<std::string>{"/dev/sdb"});
    ASSERT_EQ(calls->flocks.size(), 1u);
    // LOCK_NB makes the call return at once when another program has the lock, so the backend
    // keeps control of how long it waits.
    EXPECT_EQ(calls->flocks[0].second, LOCK_EX | LOCK_NB);
    EXPECT_TRUE(calls->closed.empty()) << "held between commands";
    hold.reset();
    EXPECT_EQ(calls->closed, std::vector<int>{42});

    // A refusal for a reason other than a busy lock: the open fails although the node itself could
    // be opened.
    calls->flockError = EACCES;
    EXPECT_EQ(backend->Open("/dev/sdc", error), nullptr);
    EXPECT_EQ(error, qp::kErrorAccessDenied);
}

// udev holds a shared lock on the whole disk while it processes the disk's
// add or change event: the open waits for it, within a bound.
TEST_F(DriveIdentityTest, OpenWaitsForUdevsLockWithinABound) {
    qp::SetTimeScaleForTesting(0);
    struct Case {
        const char* what;
        uint32_t busyMs;
        uint32_t error;
    } cases[] = {
        {"a 60 ms window", 60, qp::kErrorSuccess},
        {"a 500 ms window", 500, qp::kErrorSuccess},
        {"held 20 s", 20'000, qp::kErrorLockViolation},
    };
    for (const auto& c : cases) {
        // Taken from the clock that the fake Flock reads, so the lock frees itself busyMs later.
        calls->flockBusyUntilMs = qp::TickMs() + c.busyMs;
        // Both lists are cleared so that the counts below belong to this case alone.
        calls->opened.clear();
        calls->closed.clear();
        const uint64_t start = qp::TickMs();
        std::vector<std::string> trace;
        qp::SetDebugOutputSink([&](std::string_view line) { trace.emplace_back(line); });
        // Starts with an arbitrary value, so an error that is never written cannot pass for
        // success.
        uint32_t error = 99;
        auto drive = backend->Open("/dev/sdc", error);
        // The sink refers to the local trace, so it has to be removed before the round ends.
        qp::SetDebugOutputSink(nullptr);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(drive != nullptr, c.error == qp::kErrorSuccess) << c.what;
        const uint64_t waited = qp::TickMs() - start;
        // The wait lasts at least as long as the lock is busy, up to the bound kLockWaitMs, and
        // may pass the bound by less than 100 ms. The 20 s case therefore gives up at the bound
        // with a lock violation.
        EXPECT_GE(waited, std::min<uint64_t>(c.busyMs, qs::LinuxBackend::kLockWaitMs)) << c.what;
        EXPECT_LT(waited, qs::LinuxBackend::kLockWaitMs + 100) << c.what;
        if (c.error != qp::kErrorSuccess) {
            EXPECT_EQ(calls->closed.size(), 1u) << "the descriptor is not kept without its lock";
            EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
                return line.find("/dev/sdc is still locked") != std::string::npos;
            })) << c.what;
        }
        // No command may reach the disk while the lock is in doubt, nor as a side effect of the
        // open.
        EXPECT_TRUE(calls->captured.empty()) << c.what;
    }
}

// The descriptor held for a slot is checked against its record once, and
// again only when something gives cause: no sysfs walk per command.
TEST_F(DriveIdentityTest, HeldDescriptorIsCheckedOnceAndAgainOnlyWithCause) {
    uint32_t error = 0;
    auto hold = backend->Hold("\\\\.\\PhysicalDrive2", error);
    ASSERT_NE(hold, nullptr);
    // One command as a caller sends it: open by text, run, release. The hold above keeps the
    // descriptor open in between. Without an argument the answer is reset to plain success, so the
    // special answer of a case affects a single command.
    const auto command = [&](std::function<int(sg_io_hdr&)> answer = nullptr) {
        calls->answer = std::move(answer);
        auto drive = backend->Open("\\\\.\\PhysicalDrive2", error);
        if (!drive) return false;
        qs::AtaRequest request;
        request.current.command = 0xE5;
        drive->Ata(request);
        return true;
    };
    // Returns the number of sysfs reads made by the second of three commands. The first brings the
    // answer that may give cause, then between can add a cause of its own. The third must read
    // nothing more, because the check has just been made. Above zero means that the record was
    // checked again.
    const auto walks = [&](std::function<void()> between, std::function<int(sg_io_hdr&)> answer = nullptr) {
        EXPECT_TRUE(command(std::move(answer)));  // the answer that may give cause
        between();
        const int before = calls->sysfsReads;
        EXPECT_TRUE(command());
        const int after = calls->sysfsReads;
        EXPECT_TRUE(command());
        EXPECT_EQ(calls->sysfsReads, after) << "checked once, then trusted";
        return after - before;
    };
    const auto nothing = [] {};
    struct Case {
        const char* what;
        std::function<void()> between;
        std::function<int(sg_io_hdr&)> answer;
        bool walked;
    } cases[] = {
        {"plain commands", nothing, nullptr, false},
        {"a device error (ABRT)", nothing,
         Reply(0x02, DescriptorSense(0x0B, 0x00, 0x00, false, 0x04, 0, 0, 0xA0, 0x51)), false},
        {"a reset under the command", nothing, Reply(0x00, {}, 0x08), true},
        {"a time-out", nothing, Reply(0x00, {}, 0x03), true},
        {"the call failed", nothing, [](sg_io_hdr&) { return -EIO; }, true},
        {"a unit attention", nothing, Reply(0x02, {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00}), true},
        {"a new port mapping", [&] { backend->ForgetMappingBindings(); }, nullptr, true},
        {"a tester scan", [&] { backend->ForgetTesterBindings(); }, nullptr, true},
        {"a rebinding step", [&] { backend->Rebind("/dev/sdb"); }, nullptr, true},
    };
    // An ABRT with registers comes from the same disk and gives no cause. A reset, a time-out, a
    // failed call or a unit attention could mean that the disk was exchanged. A change of bindings
    // counts as well, even a Rebind of the text of another disk.
    for (const auto& c : cases) {
        EXPECT_EQ(walks(c.between, c.answer) > 0, c.walked) << c.what;
    }
    // Checking again is not opening again: an unchanged disk keeps its descriptor and thereby its
    // lock.
    EXPECT_EQ(calls->opened, std::vector<std::string>{"/dev/sdc"}) << "one descriptor throughout";
}

// A port mapping lets only its own link texts bind anew; the tester scan's
// PhysicalDrive numbers keep their disks until the next scan.
TEST_F(DriveIdentityTest, PortMappingNeverRebindsAPhysicalDrive) {
    const std::string link = kUsb + "/2-1.3/2-1.3:1.0/host5/target5:0:0/5:0:0:0";
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive1"), "/dev/sdb");
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive2"), "/dev/sdc");
    EXPECT_EQ(OpenNode(link), "/dev/sdaa");
    calls->RemoveDisk("sdb");
    // The list is now sda, sdc, sdaa, so binding number 1 afresh would give sdc. Forgetting the
    // mapping must touch link texts alone and leave the numbers as they are.
    backend->ForgetMappingBindings();
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive1"), std::nullopt) << "never the next disk in the list";
    EXPECT_EQ(lastOpenError, qp::kErrorDeviceChanged);
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive2"), "/dev/sdc");
    // The link text did lose its binding, and binds to the same disk again because that disk has
    // not moved.
    EXPECT_EQ(OpenNode(link), "/dev/sdaa");
    // The next tester scan binds the numbers to the disks listed then.
    backend->ForgetTesterBindings();
    EXPECT_EQ(OpenNode("\\\\.\\PhysicalDrive1"), "/dev/sdc");
}

// Only a disk below a tester board's USB identity is offered to the scan.
TEST_F(DriveIdentityTest, OnlyTesterBoardsAreTesterCandidates) {
    calls->files[kUsb + "/2-1.1/idVendor"] = "0d7d\n";
    calls->files[kUsb + "/2-1.1/idProduct"] = "144f\n";
    calls->files[kUsb + "/2-1.2/idVendor"] = "152d\n";
    calls->files[kUsb + "/2-1.2/idProduct"] = "0578\n";
    // Decided from the USB identity found above the disk's SCSI device. A SATA disk has none, and
    // the identity on port 2-1.2 is that of a bridge.
    EXPECT_FALSE(backend->MayBeTester("\\\\.\\PhysicalDrive0")) << "a SATA port";
    EXPECT_TRUE(backend->MayBeTester("\\\\.\\PhysicalDrive1"));
    EXPECT_FALSE(backend->MayBeTester("\\\\.\\PhysicalDrive2")) << "a bridge";
    EXPECT_FALSE(backend->MayBeTester("\\\\.\\PhysicalDrive9")) << "no disk";
    // The question must be answered without opening a node, as it is also asked about disks in
    // use, such as sda here.
    EXPECT_TRUE(calls->opened.empty());
    qs::LinuxBackendOptions options;
    // With this row the same identity counts as a tester, so the disk refused above is offered.
    options.bridges = qs::ParseBridgeRows("152d:0578:raw:tester");
    qs::LinuxBackend other(options, calls);
    EXPECT_TRUE(other.MayBeTester("\\\\.\\PhysicalDrive2"));
}

// A disk no longer listed has no place in the disk order: no device number
// another disk could also get.
TEST_F(DriveIdentityTest, UnlistedDiskHasNoDeviceNumber) {
    uint32_t error = 0;
    auto drive = backend->Open("/dev/sdc", error);
    ASSERT_NE(drive, nullptr);
    qs::DeviceNumber number;
    EXPECT_EQ(drive->GetDeviceNumber(number), qp::kErrorSuccess);
    EXPECT_EQ(number.deviceNumber, 2u);
    calls->RemoveDisk("sdc");
    // The drive is still open, yet its place is looked up anew. Returning the old number 2 would
    // be wrong, since the order is now sda, sdb, sdaa and number 2 belongs to sdaa.
    EXPECT_EQ(drive->GetDeviceNumber(number), qp::kErrorDevNotExist);
}

TEST_F(DriveIdentityTest, TwoThreadsOnOneDiskTakeTurnsInsteadOfFailing) {
    uint32_t error = 0;
    auto first = backend->Open("/dev/sdb", error);
    ASSERT_NE(first, nullptr);
    // The same thread may nest (a step that opens while it holds a use).
    ASSERT_NE(backend->Open("/dev/sdb", error), nullptr);
    // Atomic because it is read while the other thread may be writing it. secondError needs no
    // such care, as it is read after the join.
    std::atomic<bool> secondIn{false};
    uint32_t secondError = 99;
    std::thread other([&] {
        uint32_t e = 0;
        // Waits here until the first thread gives up its use; it must neither fail as busy nor get
        // in at the same time.
        auto second = backend->Open("/dev/sdb", e);
        secondError = e;
        secondIn = second != nullptr;
    });
    // Gives the other thread time to reach the wait. If it starts later than that, the check below
    // still holds, so a slow machine cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondIn) << "the second user waits for its turn";
    first.reset();
    other.join();
    EXPECT_TRUE(secondIn);
    EXPECT_EQ(secondError, qp::kErrorSuccess);
    // The waiting thread went on with the same descriptor, so the node was opened once for all
    // three uses.
    EXPECT_EQ(calls->opened, std::vector<std::string>{"/dev/sdb"});
}

// ---- Answers of libata and bridges ------------------------------------------

// libata's answers byte for byte: a successful non-data command with CK_COND,
// an aborted command in fixed format (D_SENSE clear, the default), and the
// same abort after D_SENSE=1.
TEST_F(LinuxBackendTest, LibataAnswersDecodeToTheSameRegisters) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    struct Case {
        const char* what;
        std::vector<uint8_t> sense;
        uint32_t osError;
        qs::TaskFile current;
    } cases[] = {
        {"success, descriptor",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00,
          0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x50},
         qp::kErrorSuccess, {0x00, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0x50, 0}},
        {"aborted, fixed format",
         {0x70, 0x00, 0x0B, 0x04, 0x51, 0xA0, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00},
         qp::kErrorSuccess, {0x04, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x51, 0}},
        {"aborted, descriptor after D_SENSE=1",
         {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x04, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x51},
         qp::kErrorSuccess, {0x04, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x51, 0}},
        {"fixed format without ATA information: no registers",
         {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         qp::kErrorIoDevice, {}},
    };
    // The two abort forms must give equal registers: fixed format has error 04h in byte 3, status
    // 51h in byte 4 and device A0h in byte 5. In the last case these bytes are zero. A status of
    // 00h is taken as no status at all, so the result is an I/O error and not a success.
    for (auto& c : cases) {
        calls->answer = Reply(2, c.sense);
        qs::AtaRequest request;
        request.current = {0, 0, 0, 0, 0, 0xA0, 0xE5, 0};
        auto result = drive->Ata(request);
        EXPECT_EQ(result.osError, c.osError) << c.what;
        // Without returned registers there is nothing to compare.
        if (c.osError != qp::kErrorSuccess) continue;
        const auto& r = result.current;
        EXPECT_EQ((std::vector<int>{r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device,
                                    r.command}),
                  (std::vector<int>{c.current.features, c.current.count, c.current.lbaLow,
                                    c.current.lbaMid, c.current.lbaHigh, c.current.device,
                                    c.current.command}))
            << c.what;
        EXPECT_TRUE(result.registersReturned) << c.what;
    }
}

TEST_F(LinuxBackendTest, LibataDiskGetsDescriptorSenseAtFirstOpen) {
    // The vendor text ATA is how a disk served by libata is recognised; the blanks and the line
    // end are part of what sysfs gives.
    calls->files["/sys/block/sdb/device/vendor"] = "ATA     \n";
    std::vector<uint8_t> selected;
    // Plays the disk's control page: it answers MODE SENSE and keeps the data that MODE SELECT
    // sends back.
    calls->answer = [&](sg_io_hdr& header) {
        const uint8_t* cdb = header.cmdp;
        auto* data = static_cast<uint8_t*>(header.dxferp);
        if (cdb[0] == 0x5A) {  // MODE SENSE(10) of the control page: D_SENSE clear
            // Eight header bytes, then page 0Ah with its ten parameter bytes. In 8Ah the top bit
            // only says that the page can be saved. D_SENSE is bit 2 of the byte after the page
            // length, so 02h has it clear.
            const uint8_t page[20] = {0, 18, 0, 0, 0, 0, 0, 0, 0x8A, 0x0A, 0x02, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
            std::memcpy(data, page, sizeof page);
            // Reports how many of the requested bytes were not delivered, so that only the 20
            // valid ones are used.
            header.resid = int(header.dxfer_len) - int(sizeof page);
        } else if (cdb[0] == 0x55) {
            selected.assign(data, data + header.dxfer_len);
        }
        return 0;
    };
    ASSERT_NE(OpenDrive("/dev/sdb"), nullptr);
    ASSERT_EQ(calls->captured.size(), 2u);
    EXPECT_EQ(calls->captured[1].cdb, (std::vector<uint8_t>{0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}));
    // The sensed page comes back with three changes: the data length in byte 1 is 0, as it is
    // reserved in MODE SELECT, 8Ah has lost its top bit and become 0Ah, and 02h has become 06h,
    // which sets D_SENSE. The other bytes must be kept, or the disk's other settings would change.
    EXPECT_EQ(selected, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0A, 0x06, 0, 0, 0,
                                              0xFF, 0xFF, 0, 0, 0, 0}));
    // A disk that is not libata's is left as it is.
    calls->captured.clear();
    ASSERT_NE(OpenDrive("/dev/sdc"), nullptr);
    EXPECT_TRUE(calls->captured.empty());
}

TEST_F(LinuxBackendTest, RawControllerBlocksOnlyReachATesterBoard) {
    // The first byte equals the opcode of READ(6), so an ordinary disk would carry out a read at
    // whatever address the following bytes happen to form.
    const uint8_t page[16] = {0x08, 0xF2, 0xA0};
    uint8_t buffer[528];
    qs::ScsiRequest request;
    std::memcpy(request.cdb, page, sizeof page);
    request.direction = qs::DataDirection::In;
    request.buffer = buffer;
    request.length = sizeof buffer;
    auto bridge = OpenDrive("/dev/sdb");
    ASSERT_NE(bridge, nullptr);
    // Refused before anything is sent, since no answer from the bridge could show that it had
    // misunderstood the block.
    EXPECT_EQ(bridge->Scsi(request).osError, qp::kErrorNotSupported);
    EXPECT_TRUE(calls->captured.empty()) << "READ(6) never reaches a SAT layer";
    bridge.reset();

    // The tester board: its USB identity two levels above the SCSI device.
    calls->files[kUsb + "/2-1.2/idVendor"] = "0d7d\n";
    calls->files[kUsb + "/2-1.2/idProduct"] = "144f\n";
    auto tester = OpenDrive("/dev/sdc");
    ASSERT_NE(tester, nullptr);
    // The same request passes once the USB identity names a tester board.
    EXPECT_EQ(tester->Scsi(request).osError, qp::kErrorSuccess);
    ASSERT_EQ(calls->captured.size(), 1u);
    EXPECT_EQ(calls->captured[0].cdb[2], 0xA0);
}

TEST_F(LinuxBackendTest, ReturnResponseBecomesCheckConditionWhereThePathLacksIt) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    // ATA PASS-THROUGH(12) with 1Eh in byte 1, which is protocol 15, return response information:
    // it asks for the registers of the previous command.
    const uint8_t cardDetect[16] = {0xA1, 0x1E, 0x2E, 0, 1};
    uint8_t record[16];
    qs::ScsiRequest request;
    std::memcpy(request.cdb, cardDetect, sizeof cardDetect);
    request.direction = qs::DataDirection::In;
    request.buffer = record;
    request.length = 14;
    struct Case {
        const char* what;
        std::function<int(sg_io_hdr&)> answer;
        uint32_t osError;
        uint8_t state;
    } cases[] = {
        {"recovered error with registers", Reply(2, DescriptorSense(1, 0, 0x1D, false, 0, 0xFF, 0, 0xA0, 0x50)), 0, 0x50},
        {"no sense with registers", Reply(2, DescriptorSense(0, 0, 0x1D, false, 0, 0xFF, 0, 0xA0, 0x00)), 0, 0x00},
        {"bridge ignores CK_COND", Reply(0, {}), qp::kErrorRegistersUnavailable, 0},
        {"recovered without the 00h/1Dh code", Reply(2, DescriptorSense(1, 0, 0, false, 0, 0, 0, 0xA0, 0x50)),
         qp::kErrorRegistersUnavailable, 0},
        {"aborted", Reply(2, DescriptorSense(0x0B, 0, 0, false, 4, 0, 0, 0xA0, 0x51)), qp::kErrorIoDevice, 0},
    };
    // The request is replaced by a command of its own, so success needs registers in the sense,
    // with key 00h or 01h and the code 00h/1Dh. A good status without sense shows that the bridge
    // ignored CK_COND, which has its own error because the registers are not to be had this way.
    for (auto& c : cases) {
        calls->captured.clear();
        // Fills the record with a value that no case expects, so a byte that was not written
        // shows, even where the expected state is 00h.
        std::memset(record, 0xEE, sizeof record);
        calls->answer = c.answer;
        auto result = drive->Scsi(request);
        EXPECT_EQ(result.osError, c.osError) << c.what;
        ASSERT_EQ(calls->captured.size(), 1u);
        // What goes out is a non-data command, protocol 3 shifted to 06h, with CK_COND 20h and
        // E5h, CHECK POWER MODE. It moves no data, so the registers must come back through the
        // sense bytes.
        EXPECT_EQ(calls->captured[0].cdb,
                  (std::vector<uint8_t>{0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0xE5, 0, 0}))
            << c.what;
        EXPECT_EQ(calls->captured[0].header.dxfer_direction, SG_DXFER_NONE);
        if (c.osError == 0) {
            // The record has the layout of the ATA status descriptor: type 09h first and the
            // status register in byte 13.
            EXPECT_EQ(record[0], 0x09) << c.what;
            EXPECT_EQ(record[13], c.state) << c.what;
        }
    }
}

TEST_F(LinuxBackendTest, TransfersAboveTheDiskLimitAreRefusedNotSent) {
    calls->files["/sys/block/sdb/queue/max_hw_sectors_kb"] = "120\n";
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    // A vendor read: its sectors are the controller's business, it cannot go
    // in pieces.
    std::vector<uint8_t> buffer(256 * 512);
    qs::AtaRequest request;
    request.flags |= qs::kAtaFlagsDataIn;
    request.current = {0x13, 0, 0, 0, 0, 0xE0, 0x21, 0};
    request.buffer = buffer.data();
    // The limit of 120 KiB is 240 sectors of 512 bytes, so this length just fits and 241 sectors
    // do not.
    request.length = 240 * 512;
    EXPECT_EQ(drive->Ata(request).osError, qp::kErrorSuccess);
    request.length = 241 * 512;
    EXPECT_EQ(drive->Ata(request).osError, qp::kErrorInvalidParameter);
    // One request in total, which is the 240-sector one; the longer one was refused before
    // sending.
    EXPECT_EQ(calls->captured.size(), 1u);
}

// Reads and writes of contiguous sectors above the disk's limit go in pieces
// of the limit, each with its own LBA, count and part of the buffer.
TEST_F(LinuxBackendTest, SectorTransfersAboveTheDiskLimitGoInPieces) {
    calls->files["/sys/block/sdb/queue/max_hw_sectors_kb"] = "120\n";  // 240 sectors
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> buffer(2048 * 512);
    struct Piece {
        uint64_t lba;
        uint32_t sectors;
    };
    // Decodes the blocks captured from the given index on. Bit 0 of byte 1 marks the 48-bit form,
    // whose LBA and count are spread over byte pairs. In the 28-bit form LBA bits 24 to 27 are the
    // low half of the device byte, and a count of 0 stands for 256 sectors.
    const auto pieces = [&](std::size_t from) {
        std::vector<Piece> out;
        for (std::size_t i = from; i < calls->captured.size(); ++i) {
            const auto& c = calls->captured[i].cdb;
            if (c[0] == 0x85 && (c[1] & 1))
                out.push_back({uint64_t(c[11]) << 40 | uint64_t(c[9]) << 32 | uint64_t(c[7]) << 24 |
                                   uint64_t(c[12]) << 16 | uint64_t(c[10]) << 8 | c[8],
                               uint32_t(c[5]) << 8 | c[6]});
            else if (c[0] == 0x85)
                out.push_back({uint64_t(c[13] & 0x0F) << 24 | uint64_t(c[12]) << 16 | uint64_t(c[10]) << 8 | c[8],
                               c[6] ? c[6] : 256u});
            // The place in the buffer must follow the LBA: a piece that starts 240 sectors after
            // the first has to point 122880 bytes further on.
            EXPECT_EQ(calls->captured[i].header.dxferp, buffer.data() + (out.back().lba - out.front().lba) * 512);
            EXPECT_EQ(calls->captured[i].header.dxfer_len, out.back().sectors * 512);
        }
        return out;
    };

    // The ATA request: WRITE DMA EXT of 2048 sectors at LBA 0x0100_0100.
    qs::AtaRequest write;
    write.flags = qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataOut | qs::kAtaFlags48BitCommand | qs::kAtaFlagsUseDma;
    write.current = {0, 0x00, 0x00, 0x01, 0x00, 0x40, 0x35, 0};
    // Upper bytes of the same registers: 08h over 00h makes the count 0800h, 2048 sectors, and 01h
    // over LBA low gives 01000100h.
    write.previous = {0, 0x08, 0x01, 0x00, 0x00, 0, 0, 0};
    write.buffer = buffer.data();
    write.length = 2048 * 512;
    EXPECT_EQ(drive->Ata(write).osError, qp::kErrorSuccess);
    auto sent = pieces(0);
    // Eight pieces of 240 sectors make 1920, which leaves 128 for the ninth.
    ASSERT_EQ(sent.size(), 9u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].lba, 0x01000100ull + i * 240) << i;
        EXPECT_EQ(sent[i].sectors, i + 1 < sent.size() ? 240u : 2048u - 8 * 240) << i;
    }

    // The same as a SCSI request (a bridge's ATA PASS-THROUGH(16)), 28-bit
    // READ DMA of 256 sectors (count 0) at LBA 0x0ABCDEF0.
    const std::size_t before = calls->captured.size();
    qs::ScsiRequest read;
    // The device byte EAh carries the top LBA digit A in its low half; with BCh, DEh and F0h that
    // makes 0ABCDEF0h.
    const uint8_t cdb[16] = {0x85, 0x0C, 0x0E, 0, 0, 0, 0x00, 0, 0xF0, 0, 0xDE, 0, 0xBC, 0xEA, 0xC8, 0};
    std::memcpy(read.cdb, cdb, sizeof cdb);
    read.direction = qs::DataDirection::In;
    read.buffer = buffer.data();
    read.length = 256 * 512;
    calls->answer = [](sg_io_hdr& h) {
        h.resid = 0;
        return 0;
    };
    auto result = drive->Scsi(read);
    EXPECT_EQ(result.osError, qp::kErrorSuccess);
    // The caller sees one transfer: the 240 and 16 sectors of the two pieces are added up to
    // 131072 bytes.
    EXPECT_EQ(result.transferred, 256u * 512u);
    sent = pieces(before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].lba, 0x0ABCDEF0u);
    EXPECT_EQ(sent[1].lba, 0x0ABCDEF0u + 240);
    EXPECT_EQ(sent[1].sectors, 16u);
    EXPECT_EQ(calls->captured.back().cdb[13], 0xEA) << "the device byte keeps its upper bits";

    // A piece that fails ends the transfer with its answer.
    const std::size_t third = calls->captured.size();
    calls->answer = Reply(0x00, {}, 0x03);  // a time-out
    EXPECT_EQ(drive->Ata(write).osError, qp::kErrorSemTimeout);
    // The first piece timed out, so the other eight must not be sent after it.
    EXPECT_EQ(calls->captured.size() - third, 1u);
}

TEST_F(LinuxBackendTest, DataInWithNothingMovedIsNoAnswer) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    uint8_t buffer[512];
    calls->answer = [](sg_io_hdr& header) {
        // A residue equal to the full length means that no byte arrived, although the status is
        // good.
        header.resid = int(header.dxfer_len);
        return 0;
    };
    qs::AtaRequest request;
    request.flags |= qs::kAtaFlagsDataIn;
    request.current = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
    request.buffer = buffer;
    request.length = sizeof buffer;
    // Success would let the caller take the old content of its buffer for the drive's answer.
    EXPECT_EQ(drive->Ata(request).osError, qp::kErrorIoDevice);
}

TEST_F(LinuxBackendTest, ProtocolFollowsTheOpcodeAndShortRepliesUseASector) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    uint8_t buffer[512];
    struct Case {
        const char* what;
        uint8_t command;
        bool dmaFlag;
        uint8_t protocol;
    } cases[] = {
        {"READ DMA EXT without the DMA flag", 0x25, false, 6},
        {"READ SECTORS with the DMA flag", 0x20, true, 4},
        {"vendor read with the DMA flag", 0x21, true, 6},
        {"vendor read without", 0x21, false, 4},
    };
    // For standard opcodes the protocol is fixed, whatever the flag says: 25h is DMA, 6, and 20h
    // is PIO in, 4. For the vendor read 21h the opcode tells nothing, so the flag chooses.
    for (auto& c : cases) {
        qs::AtaRequest request;
        request.flags = qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataIn |
                        (c.dmaFlag ? qs::kAtaFlagsUseDma : 0);
        request.current = {0, 1, 0, 0, 0, 0xA0, c.command, 0};
        request.buffer = buffer;
        request.length = sizeof buffer;
        drive->Ata(request);
        // Bit 0 is the 48-bit mark, so it is shifted out to leave the protocol number.
        EXPECT_EQ(calls->captured.back().cdb[1] >> 1, c.protocol) << c.what;
    }
    // A 16-byte reply of a one-sector command: the drive sends 512 bytes.
    calls->answer = [](sg_io_hdr& header) {
        // Fills as many bytes as the header asks for, just as a drive would. Handing over the
        // 16-byte buffer itself with a length of 512 would overrun it.
        std::memset(header.dxferp, 0x5A, header.dxfer_len);
        return 0;
    };
    uint8_t reply[16] = {};
    uint8_t guard[16] = {};
    qs::AtaRequest request;
    request.flags = qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataIn;
    request.current = {0, 1, 0, 0, 0, 0x40, 0x60, 0};
    request.buffer = reply;
    request.length = sizeof reply;
    EXPECT_EQ(drive->Ata(request).osError, qp::kErrorSuccess);
    // The drive sends a whole sector for this command, so 512 bytes are requested into other
    // memory and the first 16 are then passed on to the caller.
    EXPECT_EQ(calls->captured.back().header.dxfer_len, 512u);
    EXPECT_EQ(reply[15], 0x5A);
    EXPECT_EQ(guard[0], 0);
}

}  // namespace

// ---------------------------------------------------------------- volumes

namespace {

// Adds the two calls of a dismount to the fake. They record the descriptor, so a test can check
// that both work on the disk that was claimed.
class VolumeCalls : public FakeCalls {
public:
    int Flush(int fd) override {
        flushed.push_back(fd);
        return 0;
    }
    int DropCachedPages(int fd) override {
        dropped.push_back(fd);
        return 0;
    }
    std::vector<int> flushed, dropped;
};

// Has the same four disks as the other fixture, but with the partition entries from which volume
// letters are made. sda is mounted and sdc has no partitions, so two volumes remain. Debug output
// is collected, because a refusal has to explain itself there.
class LinuxVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls = std::make_shared<VolumeCalls>();
        calls->folders["/sys/block"] = {"sdb", "sda", "sdaa", "sdc"};
        calls->folders["/sys/block/sda"] = {"sda1", "sda2", "queue"};   // the system disk
        calls->folders["/sys/block/sdb"] = {"sdb1", "holders", "queue"};
        calls->folders["/sys/block/sdc"] = {"queue"};                 // no partitions
        calls->folders["/sys/block/sdaa"] = {"sdaa1", "sdaa2"};
        calls->AddDisk("sda", kPci + "/ata1/host0/target0:0:0/0:0:0:0", "8:0");
        calls->AddDisk("sdb", kUsb + "/2-1.1/2-1.1:1.0/host3/target3:0:0/3:0:0:0", "8:16");
        calls->AddDisk("sdc", kUsb + "/2-1.2/2-1.2:1.0/host4/target4:0:0/4:0:0:0", "8:32");
        calls->AddDisk("sdaa", kUsb + "/2-1.3/2-1.3:1.0/host5/target5:0:0/5:0:0:0", "65:160");
        calls->files["/proc/self/mounts"] = "/dev/sda2 / ext4 rw 0 0\n";
        calls->files["/proc/swaps"] = "Filename Type Size Used Priority\n";
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        qp::SetDebugOutputSink([this](std::string_view text) { trace += std::string(text) + "\n"; });
    }
    void TearDown() override { qp::SetDebugOutputSink({}); }
    // The setting is fixed when the backend is built, so each test chooses it here. The backend
    // stays in the fixture, as later opens must go through the same one to see its locks.
    qs::LinuxBackend& Backend(bool enabled) {
        qs::LinuxBackendOptions options;
        options.volumeRequests = enabled;
        backend = std::make_unique<qs::LinuxBackend>(options, calls);
        return *backend;
    }
    // Counts tries, including those that failed, as Open records both. The path and flag lists
    // grow together, so the same index belongs to one call. Opens without O_EXCL are left out,
    // because only exclusive ones make a claim.
    int ExclusiveOpens(const std::string& path) const {
        int n = 0;
        for (std::size_t i = 0; i < calls->opened.size(); ++i)
            n += calls->opened[i] == path && (calls->openFlags[i] & O_EXCL) != 0;
        return n;
    }

    std::shared_ptr<VolumeCalls> calls;
    std::unique_ptr<qs::LinuxBackend> backend;
    std::string trace;
};

TEST_F(LinuxVolumeTest, LettersFromDInDiskOrderForPartitionedDisksItWouldOpen) {
    // Letters skip the disks without a volume, but disk numbers do not: sdaa is the second volume
    // and gets E, yet its number is 3, the same as in PhysicalDrive3.
    const auto volumes = Backend(false).ListVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].letter, 'D');
    EXPECT_EQ(volumes[0].diskNumber, 1u);  // sdb; sda is mounted, sdc has no partitions
    EXPECT_EQ(volumes[1].letter, 'E');
    EXPECT_EQ(volumes[1].diskNumber, 3u);  // sdaa
    EXPECT_FALSE(volumes[0].cdRom);

    uint32_t error = 0;
    // The letter is accepted in lower case as well.
    auto volume = backend->Open("\\\\.\\e:", error);
    ASSERT_NE(volume, nullptr);
    qs::DeviceNumber number;
    ASSERT_EQ(volume->GetDeviceNumber(number), qp::kErrorSuccess);
    EXPECT_EQ(number.deviceNumber, 3u);
    EXPECT_TRUE(calls->opened.empty());  // a volume opens without any claim
    EXPECT_EQ(backend->Open("\\\\.\\F:", error), nullptr);
    EXPECT_EQ(error, qp::kErrorFileNotFound);
}

TEST_F(LinuxVolumeTest, RequestsAreRefusedUnlessEnabledWithATraceNamingTheSetting) {
    uint32_t error = 0;
    auto volume = Backend(false).Open("\\\\.\\D:", error);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->LockVolume(), qp::kErrorAccessDenied);
    EXPECT_EQ(volume->DismountVolume(), qp::kErrorAccessDenied);
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorAccessDenied);
    EXPECT_EQ(volume->DeleteDriveLayout(), qp::kErrorAccessDenied);
    // The requests are refused before any node is opened, so the disk sees nothing of them.
    EXPECT_TRUE(calls->opened.empty());
    EXPECT_TRUE(calls->zeroed.empty());
    EXPECT_NE(trace.find("QUILLON_LINUX_VOLUME_REQUESTS=1"), std::string::npos) << trace;
}

TEST_F(LinuxVolumeTest, LockHoldsTheClaimAndOwnCommandsSkipTheExclusiveOpen) {
    uint32_t error = 0;
    auto volume = Backend(true).Open("\\\\.\\D:", error);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->LockVolume(), qp::kErrorSuccess);
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 1);

    // A command of this program on the locked disk: no second exclusive open.
    auto disk = backend->Open("/dev/sdb", error);
    ASSERT_NE(disk, nullptr);
    // An exclusive open would fail here against the program's own claim, so the backend has to
    // know that the claim is its own.
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 1);
    disk.reset();
    // Another handle of the same volume cannot take the lock.
    auto other = backend->Open("\\\\.\\D:", error);
    ASSERT_NE(other, nullptr);
    // The lock belongs to the handle that took it. A second handle is refused even within the same
    // program.
    EXPECT_EQ(other->LockVolume(), qp::kErrorAccessDenied);

    // Dismount: flush, drop the cached pages, release the claim.
    ASSERT_EQ(volume->DismountVolume(), qp::kErrorSuccess);
    // 42 is the descriptor of the claim, the first one opened in this test, so flush and drop act
    // on the locked disk.
    EXPECT_EQ(calls->flushed, std::vector<int>{42});
    EXPECT_EQ(calls->dropped, std::vector<int>{42});
    // Unlock still succeeds after the dismount and ends the lock, so a second unlock finds nothing
    // to release.
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorSuccess);
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorNotLocked);
    disk = backend->Open("/dev/sdb", error);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 2);  // the claim is gone: commands open exclusively again
}

TEST_F(LinuxVolumeTest, LockOfADiskInUseIsRefusedAndHoldsNothing) {
    calls->pathOpenErrors["/dev/sdb"] = EBUSY;
    uint32_t error = 0;
    auto volume = Backend(true).Open("\\\\.\\D:", error);
    ASSERT_NE(volume, nullptr);
    // The disk is busy, and the caller gets the same error as for a request that is switched off.
    EXPECT_EQ(volume->LockVolume(), qp::kErrorAccessDenied);
    calls->pathOpenErrors.clear();
    auto disk = backend->Open("/dev/sdb", error);
    ASSERT_NE(disk, nullptr);
    // One try came from the failed lock and one from this command. A claim wrongly remembered
    // after the failure would have let the command skip its own exclusive open, and the count
    // would be 1.
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 2);
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorNotLocked);
}

TEST_F(LinuxVolumeTest, LayoutDeletionZeroesBothEndsUnderTheClaim) {
    uint32_t error = 0;
    auto volume = Backend(true).Open("\\\\.\\E:", error);
    ASSERT_NE(volume, nullptr);
    // No lock was taken before, so the deletion makes the claim itself, for as long as it writes.
    ASSERT_EQ(volume->DeleteDriveLayout(), qp::kErrorSuccess);
    EXPECT_EQ(ExclusiveOpens("/dev/sdaa"), 1);
    ASSERT_EQ(calls->zeroed.size(), 2u);
    EXPECT_EQ(calls->zeroed[0], (std::pair<uint64_t, uint32_t>{0, 34 * 512}));
    // The end range is worked out from the size of the disk: 33 sectors before its last byte.
    EXPECT_EQ(calls->zeroed[1], (std::pair<uint64_t, uint32_t>{calls->diskBytes - 33 * 512, 33 * 512}));
    EXPECT_EQ(calls->closed.size(), 1u);  // the claim went with the deletion
}

}  // namespace
