// The linux backend against fake system calls: what goes into sg_io_hdr,
// how sense data comes back as registers and errors, and which devices it
// refuses to open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <fcntl.h>

#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"

namespace qs = qp::storage;

namespace {

// Captures every SG_IO and answers it from a script.
class FakeCalls : public qs::SystemCalls {
public:
    struct Captured {
        sg_io_hdr header;
        std::vector<uint8_t> cdb;
    };

    int Open(const std::string& path, int flags) override {
        opened.push_back(path);
        openFlags.push_back(flags);
        if (openError) return -openError;
        if (auto it = pathOpenErrors.find(path); it != pathOpenErrors.end()) return -it->second;
        return 42;
    }
    void Close(int fd) override { closed.push_back(fd); }
    int SgIo(int fd, sg_io_hdr& header) override {
        captured.push_back({header, std::vector<uint8_t>(header.cmdp, header.cmdp + header.cmd_len)});
        if (answer) return answer(header);
        return 0;
    }
    int BlockDeviceSize(int, uint64_t& bytes, uint32_t& sectorSize) override {
        bytes = diskBytes;
        sectorSize = 512;
        return 0;
    }
    int WriteZeros(int, uint64_t offset, uint32_t length) override {
        zeroed.emplace_back(offset, length);
        return 0;
    }
    int RereadPartitions(int) override { return 0; }
    std::optional<std::string> ReadText(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        auto it = folders.find(path);
        return it == folders.end() ? std::vector<std::string>{} : it->second;
    }

    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::string>> folders;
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
    return [=](sg_io_hdr& header) {
        header.status = status;
        header.host_status = host;
        header.driver_status = driver ? driver : (sense.empty() ? 0 : 0x08);
        if (!sense.empty()) std::memcpy(header.sbp, sense.data(), sense.size());
        header.sb_len_wr = static_cast<unsigned char>(sense.size());
        return 0;
    };
}

// Descriptor-format sense with one ATA Status Return descriptor (09h).
std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, bool extend,
                                     uint8_t error, uint16_t count, uint64_t lba, uint8_t device,
                                     uint8_t status) {
    return {0x72, key, asc, ascq, 0, 0, 0, 14,
            0x09, 0x0C, uint8_t(extend ? 1 : 0), error, uint8_t(count >> 8), uint8_t(count),
            uint8_t(lba >> 24), uint8_t(lba), uint8_t(lba >> 32), uint8_t(lba >> 8),
            uint8_t(lba >> 40), uint8_t(lba >> 16), device, status};
}

class LinuxBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls = std::make_shared<FakeCalls>();
        calls->folders["/sys/block"] = {"sdb", "loop0", "sda", "sdaa", "sdc", "nvme0n1", "sda1"};
        calls->files["/proc/self/mounts"] = "/dev/sda2 / ext4 rw 0 0\nproc /proc proc rw 0 0\n";
        calls->files["/proc/swaps"] = "Filename Type Size Used Priority\n";
    }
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
    for (const auto& c : cases) EXPECT_EQ(resolver.ResolveDevicePath(c.path), c.device) << c.path;
}

TEST_F(LinuxBackendTest, RefusesDisksInUseAndNeverOpensThem) {
    calls->files["/proc/swaps"] += "/dev/sdc1 partition 1024 0 -2\n";
    calls->folders["/sys/block/sdb"] = {"sdb1", "queue"};
    calls->folders["/sys/block/sdb/sdb1/holders"] = {"dm-0"};
    for (const char* path : {"/dev/sda", "\\\\.\\PhysicalDrive0", "/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ(OpenDrive(path), nullptr) << path;
        EXPECT_EQ(lastOpenError, qp::kErrorAccessDenied) << path;
    }
    EXPECT_TRUE(calls->opened.empty());
}

TEST_F(LinuxBackendTest, SgNodeIsJudgedByItsBlockDisk) {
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
    calls->pathOpenErrors["/dev/sdc"] = EBUSY;
    EXPECT_EQ(OpenDrive("/dev/sg2"), nullptr);
    EXPECT_EQ(lastOpenError, qp::kErrorAccessDenied);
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
    EXPECT_EQ(number.deviceNumber, 1u);
    drive.reset();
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
    for (auto c : cases) {
        qs::ScsiRequest request;
        const uint8_t cdb[16] = {0x08, 0xF2, 0x71, 0x01, 0xEC};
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
        EXPECT_EQ(sent.header.timeout, 360'000u);
        EXPECT_EQ(sent.header.cmd_len, 16);
        EXPECT_EQ(sent.cdb, std::vector<uint8_t>(cdb, cdb + 16));
        EXPECT_GE(sent.header.mx_sb_len, 18);
    }
}

TEST_F(LinuxBackendTest, ScsiStatusSenseAndTransportFailures) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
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
        {"busy status passes through", Reply(8, {}), 0, 8},
        {"ioctl EIO", [](sg_io_hdr&) { return -EIO; }, qp::kErrorIoDevice, 0},
        {"ioctl EBUSY retried as gen failure", [](sg_io_hdr&) { return -EBUSY; },
         qp::kErrorGenFailure, 0},
        {"host time-out", Reply(0, {}, 0x03), qp::kErrorSemTimeout, 0},
        {"driver time-out", Reply(0, {}, 0, 0x06), qp::kErrorSemTimeout, 0},
        {"device gone", Reply(0, {}, 0x01), qp::kErrorDevNotExist, 0},
        {"bus reset", Reply(0, {}, 0x08), qp::kErrorGenFailure, 0},
        {"host error", Reply(0, {}, 0x07), qp::kErrorIoDevice, 0},
    };
    for (auto& c : cases) {
        calls->answer = c.answer;
        qs::ScsiRequest request;
        auto result = drive->Scsi(request);
        EXPECT_EQ(result.osError, c.osError) << c.what;
        EXPECT_EQ(result.scsiStatus, c.status) << c.what;
    }
}

TEST_F(LinuxBackendTest, AtaRequestBecomesAtaPassThrough16WithCheckCondition) {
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
         {0x85, 4 << 1, 0x20 | 0x08 | 0x04 | 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0},
         SG_DXFER_FROM_DEV},
        {"vendor write, PIO out",
         qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataOut, 512, {},
         {0x25, 1, 0x11, 0x22, 0x33, 0xA0, 0x31, 0},
         {0x85, 5 << 1, 0x20 | 0x04 | 0x02, 0, 0x25, 0, 1, 0, 0x11, 0, 0x22, 0, 0x33, 0xA0, 0x31, 0},
         SG_DXFER_TO_DEV},
        {"read DMA ext, 48-bit",
         qs::kAtaFlagsDrdyRequired | qs::kAtaFlagsDataIn | qs::kAtaFlagsUseDma |
             qs::kAtaFlags48BitCommand,
         4096, {0, 0x00, 0x34, 0x12, 0x00, 0x40, 0x25, 0},
         {0, 0x08, 0x9A, 0x78, 0x56, 0x40, 0x25, 0},
         {0x85, 6 << 1 | 1, 0x20 | 0x08 | 0x04 | 0x02, 0, 0, 0x00, 0x08, 0x34, 0x9A, 0x12, 0x78,
          0x00, 0x56, 0x40, 0x25, 0},
         SG_DXFER_FROM_DEV},
        {"non-data",
         qs::kAtaFlagsDrdyRequired, 0, {},
         {0, 0, 0, 0, 0, 0xA0, 0xE7, 0},
         {0x85, 3 << 1, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xE7, 0},
         SG_DXFER_NONE},
    };
    for (auto& c : cases) {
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
    for (auto& c : cases) {
        calls->answer = Reply(2, c.sense);
        qs::AtaRequest request;
        if (c.is48) request.flags |= qs::kAtaFlags48BitCommand;
        auto result = drive->Ata(request);
        EXPECT_EQ(result.osError, qp::kErrorSuccess) << c.what;
        const auto& r = result.current;
        EXPECT_EQ((std::vector<int>{r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device,
                                    r.command}),
                  (std::vector<int>{c.current.features, c.current.count, c.current.lbaLow,
                                    c.current.lbaMid, c.current.lbaHigh, c.current.device,
                                    c.current.command}))
            << c.what;
        const auto& p = result.previous;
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
        {"good without registers: completed without error", Reply(0, {}), 0, 0x50},
        {"time-out", Reply(0, {}, 0x03), qp::kErrorSemTimeout, 0},
    };
    for (auto& c : cases) {
        calls->answer = c.answer;
        auto result = drive->Ata(qs::AtaRequest{});
        EXPECT_EQ(result.osError, c.osError) << c.what;
        EXPECT_EQ(result.current.command, c.status) << c.what;
    }
}

// Clean registers never turn a failure into a success: the sense key or the
// SCSI status may be the only place where a reply says the command failed.
TEST_F(LinuxBackendTest, AtaFailureStatedOnlyBySenseKeyOrStatusIsNoSuccess) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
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
    EXPECT_TRUE(calls->zeroed.empty());

    auto enabled = OpenDrive("/dev/sdb", true);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->LockVolume(), qp::kErrorSuccess);
    EXPECT_EQ(enabled->DeleteDriveLayout(), qp::kErrorSuccess);
    ASSERT_EQ(calls->zeroed.size(), 2u);
    EXPECT_EQ(calls->zeroed[0], (std::pair<uint64_t, uint32_t>{0, 34 * 512}));
    EXPECT_EQ(calls->zeroed[1], (std::pair<uint64_t, uint32_t>{calls->diskBytes - 33 * 512, 33 * 512}));
}

TEST_F(LinuxBackendTest, GeometryFromTheBlockDeviceSize) {
    auto drive = OpenDrive("/dev/sdb");
    ASSERT_NE(drive, nullptr);
    uint8_t geometry[40];
    ASSERT_EQ(drive->GetGeometryEx(geometry), qp::kErrorSuccess);
    uint64_t size = 0;
    uint32_t bytesPerSector = 0;
    std::memcpy(&size, geometry + 24, 8);
    std::memcpy(&bytesPerSector, geometry + 20, 4);
    EXPECT_EQ(size, calls->diskBytes);
    EXPECT_EQ(bytesPerSector, 512u);
}

}  // namespace

// ---------------------------------------------------------------- volumes

namespace {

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

class LinuxVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls = std::make_shared<VolumeCalls>();
        calls->folders["/sys/block"] = {"sdb", "sda", "sdaa", "sdc"};
        calls->folders["/sys/block/sda"] = {"sda1", "sda2", "queue"};   // the system disk
        calls->folders["/sys/block/sdb"] = {"sdb1", "holders", "queue"};
        calls->folders["/sys/block/sdc"] = {"queue"};                 // no partitions
        calls->folders["/sys/block/sdaa"] = {"sdaa1", "sdaa2"};
        calls->files["/proc/self/mounts"] = "/dev/sda2 / ext4 rw 0 0\n";
        calls->files["/proc/swaps"] = "Filename Type Size Used Priority\n";
        qp::SetDebugOutputSink([this](std::string_view text) { trace += std::string(text) + "\n"; });
    }
    void TearDown() override { qp::SetDebugOutputSink({}); }
    qs::LinuxBackend& Backend(bool enabled) {
        qs::LinuxBackendOptions options;
        options.volumeRequests = enabled;
        backend = std::make_unique<qs::LinuxBackend>(options, calls);
        return *backend;
    }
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
    const auto volumes = Backend(false).ListVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].letter, 'D');
    EXPECT_EQ(volumes[0].diskNumber, 1u);  // sdb; sda is mounted, sdc has no partitions
    EXPECT_EQ(volumes[1].letter, 'E');
    EXPECT_EQ(volumes[1].diskNumber, 3u);  // sdaa
    EXPECT_FALSE(volumes[0].cdRom);

    uint32_t error = 0;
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
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 1);
    disk.reset();
    // Another handle of the same volume cannot take the lock.
    auto other = backend->Open("\\\\.\\D:", error);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->LockVolume(), qp::kErrorAccessDenied);

    // Dismount: flush, drop the cached pages, release the claim.
    ASSERT_EQ(volume->DismountVolume(), qp::kErrorSuccess);
    EXPECT_EQ(calls->flushed, std::vector<int>{42});
    EXPECT_EQ(calls->dropped, std::vector<int>{42});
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
    EXPECT_EQ(volume->LockVolume(), qp::kErrorAccessDenied);
    calls->pathOpenErrors.clear();
    auto disk = backend->Open("/dev/sdb", error);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(ExclusiveOpens("/dev/sdb"), 2);
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorNotLocked);
}

TEST_F(LinuxVolumeTest, LayoutDeletionZeroesBothEndsUnderTheClaim) {
    uint32_t error = 0;
    auto volume = Backend(true).Open("\\\\.\\E:", error);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->DeleteDriveLayout(), qp::kErrorSuccess);
    EXPECT_EQ(ExclusiveOpens("/dev/sdaa"), 1);
    ASSERT_EQ(calls->zeroed.size(), 2u);
    EXPECT_EQ(calls->zeroed[0], (std::pair<uint64_t, uint32_t>{0, 34 * 512}));
    EXPECT_EQ(calls->zeroed[1], (std::pair<uint64_t, uint32_t>{calls->diskBytes - 33 * 512, 33 * 512}));
    EXPECT_EQ(calls->closed.size(), 1u);  // the claim went with the deletion
}

}  // namespace
