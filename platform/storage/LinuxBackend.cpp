#include "platform/storage/LinuxBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Trace.h"

namespace qp::storage {
namespace {

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kSenseKeyNoSense = 0x00;
constexpr uint8_t kSenseKeyRecoveredError = 0x01;
constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;

// host_status values of the SCSI mid-layer.
constexpr uint16_t kDidOk = 0x00;
constexpr uint16_t kDidNoConnect = 0x01;
constexpr uint16_t kDidBusBusy = 0x02;
constexpr uint16_t kDidTimeOut = 0x03;
constexpr uint16_t kDidBadTarget = 0x04;
constexpr uint16_t kDidReset = 0x08;
constexpr uint16_t kDidSoftError = 0x0b;
constexpr uint16_t kDidImmRetry = 0x0c;
constexpr uint16_t kDidRequeue = 0x0d;
// driver_status (low nibble).
constexpr uint16_t kDriverBusy = 0x02;
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;

// ATA status register bits.
constexpr uint8_t kAtaStatusErr = 0x01;
constexpr uint8_t kAtaStatusDf = 0x20;

constexpr uint32_t kDefaultTimeoutSeconds = 30;
constexpr uint32_t kMaxTimeoutSeconds = 4'000'000;  // the sg driver's limit in ms fits

class RealCalls final : public SystemCalls {
public:
    int Open(const std::string& path, int flags) override {
        int fd = ::open(path.c_str(), flags);
        return fd >= 0 ? fd : -errno;
    }
    void Close(int fd) override { ::close(fd); }
    int SgIo(int fd, sg_io_hdr& header) override {
        return ::ioctl(fd, SG_IO, &header) == 0 ? 0 : -errno;
    }
    int BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) override {
        int ssz = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return -errno;
        if (::ioctl(fd, BLKSSZGET, &ssz) != 0) return -errno;
        sectorSize = static_cast<uint32_t>(ssz);
        return 0;
    }
    int WriteZeros(int fd, uint64_t offset, uint32_t length) override {
        std::vector<char> zeros(length, 0);
        std::size_t done = 0;
        while (done < zeros.size()) {
            ssize_t n = ::pwrite(fd, zeros.data() + done, zeros.size() - done,
                                 static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            done += static_cast<std::size_t>(n);
        }
        return ::fsync(fd) == 0 ? 0 : -errno;
    }
    int RereadPartitions(int fd) override {
        return ::ioctl(fd, BLKRRPART) == 0 ? 0 : -errno;
    }
    int Flush(int fd) override { return ::fsync(fd) == 0 ? 0 : -errno; }
    int DropCachedPages(int fd) override { return ::ioctl(fd, BLKFLSBUF, 0) == 0 ? 0 : -errno; }
    std::optional<std::string> ReadText(const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(std::move(name));
            }
            ::closedir(dir);
        }
        return names;
    }
};

bool AllLetters(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "sda" -> true, "sda1" -> false.
bool IsWholeScsiDisk(std::string_view name) {
    return name.size() > 2 && name.substr(0, 2) == "sd" && AllLetters(name.substr(2));
}

// A device node named by a mounts/swaps line belongs to the disk when it is the
// disk itself or one of its partitions ("/dev/sdb", "/dev/sdb1").
bool NodeBelongsToDisk(std::string_view node, std::string_view disk) {
    constexpr std::string_view kDev = "/dev/";
    if (node.substr(0, kDev.size()) != kDev) return false;
    node.remove_prefix(kDev.size());
    if (node.substr(0, disk.size()) != disk) return false;
    std::string_view rest = node.substr(disk.size());
    return rest.empty() || AllDigits(rest);
}

std::string JoinPath(const std::string& root, std::string_view rest) {
    if (root.empty() || root == "/") return "/" + std::string(rest);
    return root.back() == '/' ? root + std::string(rest) : root + "/" + std::string(rest);
}

// The platform error of a CHECK CONDITION whose sense key says the ATA
// command did not complete as asked.
uint32_t SenseKeyError(uint8_t key) {
    switch (key) {
    case kSenseKeyIllegalRequest: return kErrorNotSupported;
    case kSenseKeyNotReady: return kErrorNotReady;
    case kSenseKeyUnitAttention: return kErrorGenFailure;
    default: return kErrorIoDevice;
    }
}

// Sense of a buffer, sized by what the device wrote.
std::size_t SenseLength(const sg_io_hdr& header) {
    return std::min<std::size_t>(header.sb_len_wr, sgio::kSenseBufferLength);
}

class LinuxDrive final : public Drive {
public:
    LinuxDrive(std::shared_ptr<SystemCalls> calls, int fd, std::string devicePath,
               uint32_t deviceNumber, bool volumeRequests)
        : calls_(std::move(calls)), fd_(fd), devicePath_(std::move(devicePath)),
          deviceNumber_(deviceNumber), volumeRequests_(volumeRequests) {}
    ~LinuxDrive() override { calls_->Close(fd_); }

    ScsiResult Scsi(const ScsiRequest& request) override {
        sg_io_hdr header{};
        uint8_t sense[sgio::kSenseBufferLength] = {};
        sgio::BuildScsiHeader(request, sense, header);
        int rc = calls_->SgIo(fd_, header);
        return sgio::DecodeScsiResult(rc, header, sense);
    }

    AtaResult Ata(const AtaRequest& given) override {
        AtaRequest request = given;
        if (!request.buffer) request.length = 0;  // no buffer, no data phase
        ScsiRequest scsi;
        sgio::BuildAta16Cdb(request, scsi.cdb);
        scsi.cdbLength = 16;
        scsi.buffer = request.length ? request.buffer : nullptr;
        scsi.length = request.buffer ? request.length : 0;
        scsi.direction = scsi.length == 0                                 ? DataDirection::None
                         : (request.flags & kAtaFlagsDataIn) != 0         ? DataDirection::In
                         : (request.flags & kAtaFlagsDataOut) != 0        ? DataDirection::Out
                                                                          : DataDirection::None;
        if (scsi.direction == DataDirection::None) scsi.length = 0;
        scsi.timeoutSeconds = request.timeoutSeconds;
        sg_io_hdr header{};
        uint8_t sense[sgio::kSenseBufferLength] = {};
        sgio::BuildScsiHeader(scsi, sense, header);
        int rc = calls_->SgIo(fd_, header);
        return sgio::DecodeAtaResult(rc, header, sense,
                                     (request.flags & kAtaFlags48BitCommand) != 0);
    }

    uint32_t GetDeviceNumber(DeviceNumber& out) override {
        out = DeviceNumber{};
        out.deviceNumber = deviceNumber_;
        return kErrorSuccess;
    }

    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        std::memset(out, 0, sizeof out);
        uint64_t bytes = 0;
        uint32_t sectorSize = 0;
        int rc = calls_->BlockDeviceSize(fd_, bytes, sectorSize);
        if (rc != 0) return sgio::ErrnoToError(-rc);
        if (sectorSize == 0) return kErrorInvalidParameter;
        // The platform's record: cylinders, media type (fixed), tracks per
        // cylinder, sectors per track, bytes per sector, then the disk size.
        constexpr uint32_t kTracks = 255, kSectors = 63, kFixedMedia = 12;
        uint64_t cylinders = bytes / (uint64_t{kTracks} * kSectors * sectorSize);
        std::memcpy(out + 0, &cylinders, 8);
        std::memcpy(out + 8, &kFixedMedia, 4);
        std::memcpy(out + 12, &kTracks, 4);
        std::memcpy(out + 16, &kSectors, 4);
        std::memcpy(out + 20, &sectorSize, 4);
        std::memcpy(out + 24, &bytes, 8);
        return kErrorSuccess;
    }

    // The disk was checked to hold no mounted filesystem when it was opened and
    // is held exclusively while open, so lock and dismount have nothing to do
    // beyond the permission check.
    uint32_t LockVolume() override { return VolumeAllowed(); }
    uint32_t DismountVolume() override { return VolumeAllowed(); }
    uint32_t UnlockVolume() override { return VolumeAllowed(); }

    uint32_t DeleteDriveLayout() override {
        if (uint32_t refused = VolumeAllowed()) return refused;
        uint64_t bytes = 0;
        uint32_t sectorSize = 0;
        int rc = calls_->BlockDeviceSize(fd_, bytes, sectorSize);
        if (rc != 0) return sgio::ErrnoToError(-rc);
        // MBR, GPT header and entries at the start; the backup GPT at the end.
        const uint64_t head = uint64_t{34} * sectorSize;
        const uint64_t tail = uint64_t{33} * sectorSize;
        if (bytes < head + tail) return kErrorInvalidParameter;
        if ((rc = calls_->WriteZeros(fd_, 0, static_cast<uint32_t>(head))) != 0 ||
            (rc = calls_->WriteZeros(fd_, bytes - tail, static_cast<uint32_t>(tail))) != 0)
            return sgio::ErrnoToError(-rc);
        calls_->RereadPartitions(fd_);  // a disk without partitions may refuse; the layout is gone
        return kErrorSuccess;
    }

private:
    uint32_t VolumeAllowed() const {
        return volumeRequests_ ? kErrorSuccess : kErrorAccessDenied;
    }

    std::shared_ptr<SystemCalls> calls_;
    int fd_;
    std::string devicePath_;
    uint32_t deviceNumber_;
    bool volumeRequests_;
};

}  // namespace

std::shared_ptr<SystemCalls> RealSystemCalls() {
    static std::shared_ptr<SystemCalls> calls = std::make_shared<RealCalls>();
    return calls;
}

LinuxBackendOptions LinuxBackendOptions::FromEnvironment() {
    LinuxBackendOptions options;
    if (const char* root = std::getenv("QUILLON_SYSFS_ROOT"); root && *root) options.sysfsRoot = root;
    if (const char* volume = std::getenv("QUILLON_LINUX_VOLUME_REQUESTS"))
        options.volumeRequests = std::string_view(volume) == "1";
    return options;
}

LinuxBackend::LinuxBackend(LinuxBackendOptions options, std::shared_ptr<SystemCalls> calls)
    : options_(std::move(options)), calls_(std::move(calls)), claims_(NewClaims()) {}

std::vector<std::string> LinuxBackend::ScsiDisks() const {
    std::vector<std::string> disks;
    for (auto& name : calls_->ListFolder(JoinPath(options_.sysfsRoot, "sys/block")))
        if (IsWholeScsiDisk(name)) disks.push_back(name);
    // sda..sdz, then sdaa..: shorter names first.
    std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return disks;
}

std::optional<std::string> LinuxBackend::DiskOfSgNode(const std::string& sgName) const {
    auto names = calls_->ListFolder(
        JoinPath(options_.sysfsRoot, "sys/class/scsi_generic/" + sgName + "/device/block"));
    for (auto& name : names)
        if (IsWholeScsiDisk(name)) return name;
    return std::nullopt;
}

std::optional<std::string> LinuxBackend::ResolveDevicePath(std::string_view path) const {
    constexpr std::string_view kPhysical = "\\\\.\\PhysicalDrive";
    if (path.substr(0, kPhysical.size()) == kPhysical) {
        std::string_view digits = path.substr(kPhysical.size());
        if (!AllDigits(digits) || digits.size() > 3) return std::nullopt;
        auto disks = ScsiDisks();
        std::size_t n = static_cast<std::size_t>(std::stoi(std::string(digits)));
        if (n >= disks.size()) return std::nullopt;
        return "/dev/" + disks[n];
    }
    constexpr std::string_view kDev = "/dev/";
    if (path.substr(0, kDev.size()) == kDev) {
        std::string_view name = path.substr(kDev.size());
        if (IsWholeScsiDisk(name)) return std::string(path);
        if (name.size() > 2 && name.substr(0, 2) == "sg" && AllDigits(name.substr(2)))
            return std::string(path);
    }
    return std::nullopt;
}

std::optional<std::string> LinuxBackend::RefusalReason(const std::string& devicePath) const {
    std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    if (name.substr(0, 2) == "sg") {
        // An sg node reaches the same disk as its block device: judge that disk.
        auto disk = DiskOfSgNode(name);
        if (!disk) return std::nullopt;  // no block device (a tester or bridge only)
        name = *disk;
    }
    auto usedBy = [&](const std::string& file) -> std::optional<std::string> {
        auto text = calls_->ReadText(JoinPath(options_.procRoot, file));
        if (!text) return std::nullopt;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string node;
            fields >> node;
            if (NodeBelongsToDisk(node, name)) return node;
        }
        return std::nullopt;
    };
    if (auto node = usedBy("self/mounts")) return *node + " is mounted";
    if (auto node = usedBy("swaps")) return *node + " is in use as swap";
    const std::string block = JoinPath(options_.sysfsRoot, "sys/block/" + name);
    if (!calls_->ListFolder(block + "/holders").empty()) return "/dev/" + name + " is held";
    for (auto& entry : calls_->ListFolder(block)) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            AllDigits(std::string_view(entry).substr(name.size())) &&
            !calls_->ListFolder(block + "/" + entry + "/holders").empty())
            return "/dev/" + entry + " is held";
    }
    return std::nullopt;
}

std::unique_ptr<Drive> LinuxBackend::Open(std::string_view path, uint32_t& osError) {
    if (path.size() == 6 && path.substr(0, 4) == "\\\\.\\" && path[5] == ':') return OpenVolume(path[4], osError);
    auto device = ResolveDevicePath(path);
    if (!device) {
        osError = kErrorFileNotFound;
        return nullptr;
    }
    if (auto reason = RefusalReason(*device)) {
        DebugOutput("storage: refusing " + std::string(path) + ": " + *reason);
        osError = kErrorAccessDenied;
        return nullptr;
    }
    const bool isBlock = device->find("/dev/sd") == 0;
    if (!isBlock) {
        // An sg node is not guarded by the kernel's exclusive claim, and a
        // mounts line may name the disk otherwise ("/dev/root", one member of
        // a multi-device filesystem): ask the kernel whether anything holds
        // the block disk behind it.
        // A disk under this program's own volume lock is not probed: the
        // exclusive probe would fail against our claim.
        auto disk = DiskOfSgNode(device->substr(device->rfind('/') + 1));
        if (disk && Claimed("/dev/" + *disk)) disk.reset();
        if (disk) {
            const int probe =
                calls_->Open("/dev/" + *disk, O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
            if (probe == -EBUSY) {
                DebugOutput("storage: refusing " + std::string(path) + ": /dev/" + *disk +
                            " is in use");
                osError = kErrorAccessDenied;
                return nullptr;
            }
            if (probe >= 0) calls_->Close(probe);
        }
    }
    int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
    // Exclusive on a block device: the kernel refuses it while anything has it
    // mounted, even if that happened after the check above.
    // Under this program's volume lock the claim is already ours.
    if (isBlock && !Claimed(*device)) flags |= O_EXCL;
    int fd = calls_->Open(*device, flags);
    if (fd < 0) {
        osError = fd == -EBUSY ? kErrorSharingViolation : sgio::ErrnoToError(-fd);
        return nullptr;
    }
    uint32_t number = 0;
    if (isBlock) {
        auto disks = ScsiDisks();
        auto it = std::find(disks.begin(), disks.end(), device->substr(5));
        number = static_cast<uint32_t>(it - disks.begin());
    }
    osError = kErrorSuccess;
    return std::make_unique<LinuxDrive>(calls_, fd, *device, number, options_.volumeRequests);
}

namespace sgio {

uint32_t ErrnoToError(int error) {
    switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENODEV:
    case ENXIO: return kErrorDevNotExist;
    case EBUSY:
    case EAGAIN:
    case EINTR: return kErrorGenFailure;  // transient: the senders retry it
    case ETIMEDOUT: return kErrorSemTimeout;
    case EINVAL: return kErrorInvalidParameter;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOTTY:
    case EOPNOTSUPP: return kErrorNotSupported;
    case ENOMEDIUM: return kErrorNoMediaInDrive;
    default: return kErrorIoDevice;
    }
}

void BuildScsiHeader(const ScsiRequest& request, uint8_t* sense, sg_io_hdr& header) {
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.cmd_len = std::min<uint8_t>(request.cdbLength, 16);
    header.cmdp = const_cast<unsigned char*>(request.cdb);
    header.mx_sb_len = kSenseBufferLength;
    header.sbp = sense;
    const bool hasData = request.length != 0 && request.buffer != nullptr &&
                         request.direction != DataDirection::None;
    header.dxfer_direction = !hasData                                   ? SG_DXFER_NONE
                             : request.direction == DataDirection::In   ? SG_DXFER_FROM_DEV
                                                                        : SG_DXFER_TO_DEV;
    header.dxfer_len = hasData ? request.length : 0;
    header.dxferp = hasData ? request.buffer : nullptr;
    uint32_t seconds = request.timeoutSeconds ? request.timeoutSeconds : kDefaultTimeoutSeconds;
    header.timeout = std::min(seconds, kMaxTimeoutSeconds) * 1000;
}

std::optional<SenseCode> DecodeSenseCode(const uint8_t* sense, std::size_t length) {
    if (length < 2) return std::nullopt;
    const uint8_t response = sense[0] & 0x7F;
    if (response == 0x72 || response == 0x73) {
        if (length < 4) return std::nullopt;
        return SenseCode{uint8_t(sense[1] & 0x0F), sense[2], sense[3]};
    }
    if (response == 0x70 || response == 0x71) {
        if (length < 3) return std::nullopt;
        SenseCode code{uint8_t(sense[2] & 0x0F), 0, 0};
        if (length >= 14) {
            code.asc = sense[12];
            code.ascq = sense[13];
        }
        return code;
    }
    return std::nullopt;
}

bool DecodeAtaRegisters(const uint8_t* sense, std::size_t length, AtaResult& out) {
    if (length < 8) return false;
    const uint8_t response = sense[0] & 0x7F;
    if (response == 0x72 || response == 0x73) {
        // Walk the descriptors for the ATA Status Return descriptor (09h).
        std::size_t end = std::min<std::size_t>(length, 8u + sense[7]);
        for (std::size_t at = 8; at + 2 <= end;) {
            const uint8_t code = sense[at];
            const std::size_t size = 2u + sense[at + 1];
            if (code == 0x09 && sense[at + 1] >= 0x0C && at + 14 <= end) {
                const uint8_t* d = sense + at;
                out.current = TaskFile{d[3], d[5], d[7], d[9], d[11], d[12], d[13], 0};
                if (d[2] & 0x01) {
                    out.previous = TaskFile{0, d[4], d[6], d[8], d[10], 0, 0, 0};
                } else {
                    out.previous = TaskFile{};
                }
                return true;
            }
            at += size;
        }
        return false;
    }
    if (response == 0x70 || response == 0x71) {
        // Fixed format: the ATA registers only stand there with ASC/ASCQ 00h/1Dh.
        if (length < 14 || sense[12] != 0x00 || sense[13] != 0x1D) return false;
        out.current = TaskFile{sense[3], sense[6], sense[9], sense[10], sense[11], sense[5],
                               sense[4], 0};
        out.previous = TaskFile{};  // the upper bytes are not carried in this form
        return true;
    }
    return false;
}

ScsiResult DecodeScsiResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense) {
    ScsiResult result;
    if (ioctlResult != 0) {
        result.osError = ErrnoToError(-ioctlResult);
        return result;
    }
    const uint16_t host = header.host_status;
    const uint16_t driver = header.driver_status & 0x0F;
    if (host == kDidTimeOut || driver == kDriverTimeout) {
        result.osError = kErrorSemTimeout;
        return result;
    }
    if (host == kDidNoConnect || host == kDidBadTarget) {
        result.osError = kErrorDevNotExist;
        return result;
    }
    if (host == kDidBusBusy || host == kDidReset || host == kDidSoftError || host == kDidImmRetry ||
        host == kDidRequeue || driver == kDriverBusy) {
        result.osError = kErrorGenFailure;
        return result;
    }
    if (host != kDidOk || (driver != 0 && driver != kDriverSense)) {
        result.osError = kErrorIoDevice;
        return result;
    }
    result.scsiStatus = header.status;
    result.senseLength = static_cast<uint8_t>(SenseLength(header));
    std::memcpy(result.sense, sense, result.senseLength);
    const int resid = std::max(header.resid, 0);
    result.transferred = header.dxfer_len > static_cast<unsigned>(resid)
                             ? header.dxfer_len - static_cast<unsigned>(resid)
                             : 0;
    if (result.scsiStatus == kStatusCheckCondition) {
        auto code = DecodeSenseCode(result.sense, result.senseLength);
        // libata (and well-behaved bridges) answer a successful pass-through
        // that asked for its registers with RECOVERED ERROR.
        if (code && code->key == kSenseKeyRecoveredError) result.scsiStatus = kStatusGood;
    }
    return result;
}

void BuildAta16Cdb(const AtaRequest& request, uint8_t (&cdb)[16]) {
    std::memset(cdb, 0, sizeof cdb);
    const bool ext = (request.flags & kAtaFlags48BitCommand) != 0;
    const bool dma = (request.flags & kAtaFlagsUseDma) != 0;
    const bool in = (request.flags & kAtaFlagsDataIn) != 0 && request.length != 0;
    const bool out = (request.flags & kAtaFlagsDataOut) != 0 && request.length != 0;
    // PROTOCOL: 3 non-data, 4 PIO in, 5 PIO out, 6 DMA.
    const uint8_t protocol = !(in || out) ? 3 : dma ? 6 : in ? 4 : 5;
    cdb[0] = 0x85;
    cdb[1] = static_cast<uint8_t>(protocol << 1 | (ext ? 1 : 0));
    // CK_COND always; data: T_DIR, BYT_BLOK, T_LENGTH = sector count field.
    cdb[2] = 0x20;
    if (in || out) cdb[2] |= static_cast<uint8_t>((in ? 0x08 : 0x00) | 0x04 | 0x02);
    const TaskFile& cur = request.current;
    const TaskFile& prev = request.previous;
    cdb[3] = ext ? prev.features : 0;
    cdb[4] = cur.features;
    cdb[5] = ext ? prev.count : 0;
    cdb[6] = cur.count;
    cdb[7] = ext ? prev.lbaLow : 0;   // LBA 31:24
    cdb[8] = cur.lbaLow;              // LBA 7:0
    cdb[9] = ext ? prev.lbaMid : 0;   // LBA 39:32
    cdb[10] = cur.lbaMid;             // LBA 15:8
    cdb[11] = ext ? prev.lbaHigh : 0; // LBA 47:40
    cdb[12] = cur.lbaHigh;            // LBA 23:16
    cdb[13] = cur.device;
    cdb[14] = cur.command;
}

AtaResult DecodeAtaResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense,
                          bool is48Bit) {
    AtaResult result;
    ScsiResult scsi = DecodeScsiResult(ioctlResult, header, sense);
    if (scsi.osError != kErrorSuccess) {
        result.osError = scsi.osError;
        return result;
    }
    auto code = DecodeSenseCode(scsi.sense, scsi.senseLength);
    // Returned registers only mean something for a command that completed:
    // with BUSY or RESERVATION CONFLICT the sense bytes are not the device's.
    const bool completed =
        header.status == kStatusGood || header.status == kStatusCheckCondition;
    if (completed && DecodeAtaRegisters(scsi.sense, scsi.senseLength, result)) {
        if (!is48Bit) result.previous = TaskFile{};
        // A device error shows in the status register, as the platform's ATA
        // pass-through returns it; the call itself succeeded. A failure that
        // only the sense key states (a bridge that aborted the command and
        // returned clean registers) is a failed call, not a success.
        const bool deviceError = (result.current.command & (kAtaStatusErr | kAtaStatusDf)) != 0;
        if (header.status == kStatusCheckCondition && code && code->key != kSenseKeyNoSense &&
            code->key != kSenseKeyRecoveredError && !deviceError)
            result.osError = SenseKeyError(code->key);
        return result;
    }
    if (header.status == kStatusGood) {
        // The device completed the command without error but the path sent no
        // registers back (a bridge that ignores CK_COND): ready, no error.
        result.current.command = 0x50;
        return result;
    }
    if (header.status == kStatusCheckCondition && code) {
        // The sense key says why; NO SENSE or RECOVERED ERROR without the
        // registers we asked for is no success either.
        result.osError = SenseKeyError(code->key);
        return result;
    }
    // BUSY, TASK SET FULL and the like: worth another try.
    result.osError = (header.status == 0x08 || header.status == 0x28) ? kErrorGenFailure
                                                                      : kErrorIoDevice;
    return result;
}

}  // namespace sgio

}  // namespace qp::storage
