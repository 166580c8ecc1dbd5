#include "sim/SgIoAdapter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>

#include "platform/Clock.h"

namespace sim {
namespace {

using qp::storage::DataDirection;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

// host_status and driver_status values of the SCSI mid-layer.
constexpr uint16_t kDidOk = 0x00;
constexpr uint16_t kDidTimeOut = 0x03;
constexpr uint16_t kDidError = 0x07;
constexpr uint16_t kDidReset = 0x08;
constexpr uint16_t kDriverSense = 0x08;

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<uint32_t> Number(std::string_view digits) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

int ErrnoOf(uint32_t error) {
    switch (error) {
        case qp::kErrorFileNotFound: return ENOENT;
        case qp::kErrorAccessDenied: return EACCES;
        case qp::kErrorDevNotExist: return ENODEV;
        case qp::kErrorInvalidParameter: return EINVAL;
        default: return EIO;
    }
}

}  // namespace

std::optional<SgIoSystemCalls::OpenFile> SgIoSystemCalls::FileOf(int fd) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

int SgIoSystemCalls::OpenFiles() const {
    std::lock_guard lock(mutex_);
    return int(files_.size());
}

int SgIoSystemCalls::Open(const std::string& path, int flags) {
    std::string device = path;
    if (path.starts_with("/dev/sg")) {
        auto n = Number(std::string_view(path).substr(7));
        if (!n) return -ENOENT;
        auto disk = world_->Disk(*n);
        if (!disk) return -ENOENT;
        device = "/dev/" + disk->deviceName;
    } else if (!path.starts_with("/dev/sd")) {
        return -ENOENT;
    }
    uint32_t disk = 0;
    uint32_t error = world_->Resolve(device, disk);
    if (error != qp::kErrorSuccess) return -ErrnoOf(error);
    const bool exclusive = (flags & O_EXCL) != 0;
    std::lock_guard lock(mutex_);
    if (exclusive && std::any_of(files_.begin(), files_.end(), [&](const auto& f) {
            return f.second.disk == disk && f.second.exclusive;
        }))
        return -EBUSY;
    int fd = nextFd_++;
    files_[fd] = OpenFile{disk, exclusive};
    return fd;
}

void SgIoSystemCalls::Close(int fd) {
    std::lock_guard lock(mutex_);
    files_.erase(fd);
}

int SgIoSystemCalls::SgIo(int fd, sg_io_hdr& h) {
    ++sgIoCalls_;
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    if (h.interface_id != 'S' || h.cmd_len == 0 || h.cmd_len > 16 || !h.cmdp) return -EINVAL;
    ScsiRequest req;
    std::memcpy(req.cdb, h.cmdp, h.cmd_len);
    req.cdbLength = h.cmd_len;
    switch (h.dxfer_direction) {
        case SG_DXFER_NONE: req.direction = DataDirection::None; break;
        case SG_DXFER_TO_DEV: req.direction = DataDirection::Out; break;
        case SG_DXFER_FROM_DEV: req.direction = DataDirection::In; break;
        default: return -EINVAL;
    }
    if (req.direction != DataDirection::None && h.dxfer_len && !h.dxferp) return -EFAULT;
    req.buffer = req.direction == DataDirection::None ? nullptr : static_cast<uint8_t*>(h.dxferp);
    req.length = req.direction == DataDirection::None ? 0 : h.dxfer_len;
    req.timeoutSeconds = std::max<uint32_t>(1, (h.timeout + 999) / 1000);

    const uint64_t start = qp::TickMs();
    ScsiResult r = world_->Scsi(file->disk, req);
    h.duration = uint32_t(qp::TickMs() - start);
    h.status = 0;
    h.masked_status = 0;
    h.msg_status = 0;
    h.host_status = kDidOk;
    h.driver_status = 0;
    h.sb_len_wr = 0;
    h.resid = int(req.length);
    h.info = 0;
    switch (r.osError) {
        case qp::kErrorSuccess: break;
        case qp::kErrorSemTimeout: h.host_status = kDidTimeOut; return 0;
        case qp::kErrorGenFailure: h.host_status = kDidReset; return 0;
        case qp::kErrorDevNotExist: return -ENODEV;
        case qp::kErrorInvalidParameter: return -EINVAL;
        default: h.host_status = kDidError; return 0;
    }
    h.status = r.scsiStatus;
    h.masked_status = uint8_t(r.scsiStatus >> 1);
    h.resid = int(req.length - std::min(req.length, r.transferred));
    if (r.senseLength && h.sbp && h.mx_sb_len) {
        h.sb_len_wr = std::min<uint8_t>(r.senseLength, h.mx_sb_len);
        std::memcpy(h.sbp, r.sense, h.sb_len_wr);
        h.driver_status = kDriverSense;
    }
    if (h.status || h.host_status || h.driver_status) h.info |= SG_INFO_CHECK;
    return 0;
}

int SgIoSystemCalls::BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    uint64_t sectors = world_->DiskSectors(file->disk);
    if (sectors == 0) return -ENOMEDIUM;
    bytes = sectors * 512;
    sectorSize = 512;
    return 0;
}

int SgIoSystemCalls::WriteZeros(int fd, uint64_t offset, uint32_t length) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    if (offset % 512 || length % 512) return -EINVAL;
    constexpr uint32_t kChunk = 256;   // sectors per WRITE DMA EXT
    std::vector<uint8_t> zeros(std::size_t(kChunk) * 512, 0);
    for (uint64_t lba = offset / 512, left = length / 512; left > 0;) {
        uint32_t n = uint32_t(std::min<uint64_t>(left, kChunk));
        ScsiRequest req;
        const uint8_t cdb[16] = {0x85, 0x0D, 0x06, 0, 0, uint8_t(n >> 8), uint8_t(n), uint8_t(lba >> 24), uint8_t(lba),
                                 uint8_t(lba >> 32), uint8_t(lba >> 8), uint8_t(lba >> 40), uint8_t(lba >> 16), 0x40,
                                 0x35, 0};
        std::memcpy(req.cdb, cdb, sizeof cdb);
        req.direction = DataDirection::Out;
        req.buffer = zeros.data();
        req.length = n * 512;
        ScsiResult r = world_->Scsi(file->disk, req);
        if (r.osError != qp::kErrorSuccess) return -ErrnoOf(r.osError);
        if (r.scsiStatus != 0) return -EIO;
        lba += n;
        left -= n;
    }
    return 0;
}

int SgIoSystemCalls::RereadPartitions(int fd) { return FileOf(fd) ? 0 : -EBADF; }

std::optional<std::string> SgIoSystemCalls::ReadText(const std::string& path) {
    if (EndsWith(path, "/self/mounts")) {
        std::string text;
        for (const auto& d : world_->Disks())
            if (d.kind == DiskKind::Plain) text += "/dev/" + d.deviceName + "1 / ext4 rw,relatime 0 0\n";
        return text;
    }
    if (EndsWith(path, "/swaps")) return std::string("Filename\tType\tSize\tUsed\tPriority\n");
    return std::nullopt;
}

std::vector<std::string> SgIoSystemCalls::ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (EndsWith(path, "sys/block")) {
        for (const auto& d : world_->Disks())
            if (d.drivePresent || d.kind == DiskKind::Tester || d.kind == DiskKind::Plain)
                names.push_back(d.deviceName);
        return names;
    }
    constexpr std::string_view kSg = "sys/class/scsi_generic/sg";
    if (auto at = path.find(kSg); at != std::string::npos && EndsWith(path, "/device/block")) {
        std::string_view digits = std::string_view(path).substr(at + kSg.size());
        digits = digits.substr(0, digits.find('/'));
        if (auto n = Number(digits); n && world_->Disk(*n)) names.push_back(world_->Disk(*n)->deviceName);
        return names;
    }
    return names;   // holders, partitions: none
}

std::shared_ptr<qp::storage::Backend> MakeLinuxBackendOnSim(std::shared_ptr<World> world,
                                                            std::shared_ptr<SgIoSystemCalls>* calls) {
    auto seam = std::make_shared<SgIoSystemCalls>(std::move(world));
    if (calls) *calls = seam;
    qp::storage::LinuxBackendOptions options;
    options.sysfsRoot = "/sim";
    options.procRoot = "/sim/proc";
    options.volumeRequests = true;
    return std::make_shared<qp::storage::LinuxBackend>(options, seam);
}

}  // namespace sim
