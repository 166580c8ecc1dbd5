/*
 * Answers the file, SG_IO, sysfs and proc calls of the Linux storage backend from a simulated
 * World instead of a kernel. Open turns a node into a disk number and keeps it in a descriptor
 * table; the other descriptor calls look the disk up there and pass the work to the World, with
 * SgIo translating both ways between sg_io_hdr and the World's requests. The path calls build
 * their text from the current disk list, which Settled refreshes first. Name changes and closes of
 * writable descriptors set a per-disk deadline, until which Flock refuses exclusive locks as if
 * udev were probing. The descriptor table and these deadlines are guarded by mutex_.
 */
#include "sim/SgIoAdapter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include "platform/Clock.h"
#include "sim/SimDrive.h"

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
constexpr uint16_t kDidImmRetry = 0x0c;
constexpr uint16_t kDriverSense = 0x08;

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole text must be one decimal number that fits 32 bits: "12x", an empty text and
// "4294967296" all give no value.
std::optional<uint32_t> Number(std::string_view digits) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// "sdb" -> 1, "sdaa" -> 26: the kernel's disk index behind the name.
std::optional<uint32_t> DiskIndex(std::string_view name) {
    if (name.size() < 3 || name.substr(0, 2) != "sd") return std::nullopt;
    uint32_t index = 0;
    for (char c : name.substr(2)) {
        if (c < 'a' || c > 'z') return std::nullopt;
        // Letters count from 1, not 0, so that "a" and "aa" differ: "aa" runs 1, then 1 * 26 + 1 =
        // 27, and the final minus one makes it 26.
        index = index * 26 + uint32_t(c - 'a' + 1);
    }
    return index - 1;
}

// The "major:minor" text of a node. An sg node's minor is its own number; an sd disk owns 16
// minors, so "/dev/sdb" (index 1) gives "8:16". An sd name that does not parse, an empty one
// included, gives an empty text, which NodeDeviceNumber turns into ENODEV.
std::string DevNumberText(const std::string& node) {
    if (node.starts_with("/dev/sg")) return "21:" + node.substr(7);
    auto index = DiskIndex(std::string_view(node).substr(5));
    return index ? "8:" + std::to_string(*index * 16) : std::string();
}

// The SCSI device folder of a disk, below the sysfs root, as the topology
// writes it for bridges and SATA ports.
std::string ScsiDeviceFolder(const DiskInfo& d) {
    const std::string h = std::to_string(d.host);
    // With host 4 on USB port 1-2 the result is
    // sys/bus/usb/devices/1-2/1-2:1.0/host4/target4:0:0/4:0:0:0. There is no leading slash,
    // because callers put their own root in front.
    const std::string lun = "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
    switch (d.kind) {
        case DiskKind::Bridge: return "sys/bus/usb/devices/" + d.port + "/" + d.port + ":1.0" + lun;
        case DiskKind::SataPort: return "sys/class/ata_port/" + d.port + "/device" + lun;
        case DiskKind::Tester: return "sys/devices/sim/tester" + std::to_string(d.number) + lun;
        default: return "sys/devices/sim/disk" + std::to_string(d.number) + lun;
    }
}

// Whether the disk shows up as a block device. An attached bridge or SATA port without a drive
// does not; tester and plain disks need no drive for it.
bool Listed(const DiskInfo& d) {
    return d.attached && (d.drivePresent || d.kind == DiskKind::Tester || d.kind == DiskKind::Plain);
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

std::vector<DiskInfo> SgIoSystemCalls::Settled() const {
    // A disk back from a drop-off is only back once the world looks at it.
    for (const auto& d : world_->Disks()) {
        uint32_t number = 0;
        world_->Resolve("\\\\.\\PhysicalDrive" + std::to_string(d.number), number);
    }
    // Read a second time, since the Resolve calls may have changed the list taken above.
    // ObserveEvents touches the shared maps and relies on the lock taken here.
    auto disks = world_->Disks();
    std::lock_guard lock(mutex_);
    ObserveEvents(disks);
    return disks;
}

// Compares each disk's name with the one last seen. A disk that vanishes is stored with an empty
// name and starts no window; when it returns, even under its old name, the names differ and the
// window starts. So sdb, gone, sdb counts as one event, at the return.
void SgIoSystemCalls::ObserveEvents(const std::vector<DiskInfo>& disks) const {
    const uint64_t now = qp::TickMs();
    for (const auto& d : disks) {
        const std::string name = Listed(d) ? d.deviceName : std::string();
        auto seen = seenNames_.find(d.number);
        if (seen == seenNames_.end()) {
            seenNames_[d.number] = name;  // there before the adapter: settled long ago
            continue;
        }
        if (seen->second != name && !name.empty()) udevBusyUntil_[d.number] = now + udevWindowMs_;
        seen->second = name;
    }
}

void SgIoSystemCalls::SetUdevWindowMs(uint32_t milliseconds) {
    (void)Settled();  // what is there now is settled
    // Settled takes mutex_ itself, so it has to finish before the lock here. Deadlines are stored
    // as absolute times: those already set keep their old length, and the new window applies to
    // later events.
    std::lock_guard lock(mutex_);
    udevWindowMs_ = milliseconds;
}

// Only the udev window can refuse a lock. Nothing is recorded about who holds one, so two
// descriptors do not exclude each other, and shared locks and unlocks succeed on any open
// descriptor. A refusal comes at once, whether or not the caller asked not to wait.
int SgIoSystemCalls::Flock(int fd, int operation) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    if ((operation & LOCK_EX) == 0) return 0;
    (void)Settled();  // udev sees the events first
    std::lock_guard lock(mutex_);
    auto busy = udevBusyUntil_.find(file->disk);
    if (busy != udevBusyUntil_.end() && qp::TickMs() < busy->second) return -EWOULDBLOCK;
    return 0;
}

// Hands out a copy, so callers can go on using the entry without holding mutex_, even if the
// descriptor is closed meanwhile.
std::optional<SgIoSystemCalls::OpenFile> SgIoSystemCalls::FileOf(int fd) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> SgIoSystemCalls::OpenedNodes() const {
    std::lock_guard lock(mutex_);
    return opened_;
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
        // An sg node names the disk by number, so it is first turned into the disk's present sd
        // name; both kinds of node then go through the same Resolve.
        device = "/dev/" + disk->deviceName;
    } else if (!path.starts_with("/dev/sd")) {
        return -ENOENT;
    }
    uint32_t disk = 0;
    uint32_t error = world_->Resolve(device, disk);
    if (error != qp::kErrorSuccess) return -ErrnoOf(error);
    const bool exclusive = (flags & O_EXCL) != 0;
    std::lock_guard lock(mutex_);
    // O_EXCL conflicts only with another exclusive descriptor of the same disk, even one opened
    // through the other node kind, since disk numbers are compared. A plain open is not held up by
    // an exclusive one.
    if (exclusive && std::any_of(files_.begin(), files_.end(), [&](const auto& f) {
            return f.second.disk == disk && f.second.exclusive;
        }))
        return -EBUSY;
    // Numbers only count up, so a closed descriptor is not mistaken for a later one and gets
    // EBADF.
    int fd = nextFd_++;
    opened_.push_back(path);
    // The access mode is a field, not a flag bit, and O_RDONLY is zero, hence the mask; read-write
    // and write-only both count as writable, which Close needs. The path is kept as opened for
    // NodeDeviceNumber.
    files_[fd] = OpenFile{disk, exclusive, (flags & O_ACCMODE) != O_RDONLY, path};
    return fd;
}

void SgIoSystemCalls::Close(int fd) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return;
    // udev watches for the close of a descriptor opened for writing and
    // probes the disk again.
    if (it->second.writable) udevBusyUntil_[it->second.disk] = qp::TickMs() + udevWindowMs_;
    // The deadline above is taken from this entry, so the erase comes last.
    files_.erase(it);
}

// A negative result means that the ioctl itself failed. Zero means only that the request was
// answered: a time-out, a reset or a CHECK CONDITION also returns zero and is told through the
// header's status fields.
int SgIoSystemCalls::SgIo(int fd, sg_io_hdr& h) {
    ++sgIoCalls_;
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    if (h.interface_id != 'S' || h.cmd_len == 0 || h.cmd_len > 16 || !h.cmdp) return -EINVAL;
    {
        // A block sent shorter than its own length is refused everywhere; a
        // bridge also refuses a 6-, 10- or 12-byte block sent as 16.
        const uint8_t own = qp::storage::CdbLengthOf(h.cmdp);
        auto disk = world_->Disk(file->disk);
        // A 12-byte command sent with cmd_len 16 is thus refused on a bridge but goes through on a
        // SATA port. The refusal is built here, and the World does not see the request.
        if (h.cmd_len < own || (disk && disk->kind == DiskKind::Bridge && h.cmd_len != own)) {
            // Fixed-format sense: ILLEGAL REQUEST with 24h/00h (invalid field in CDB). The
            // additional length of 10 counts the bytes after the first 8, which makes the 18 in
            // all.
            const uint8_t sense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00};
            h.status = 0x02;
            h.masked_status = 0x01;
            h.host_status = kDidOk;
            h.driver_status = 0;
            h.sb_len_wr = 0;
            // Nothing was moved, so the whole length is left over.
            h.resid = int(h.dxfer_len);
            if (h.sbp && h.mx_sb_len) {
                h.sb_len_wr = std::min<uint8_t>(sizeof sense, h.mx_sb_len);
                std::memcpy(h.sbp, sense, h.sb_len_wr);
                h.driver_status = kDriverSense;
            }
            h.info = SG_INFO_CHECK;
            return 0;
        }
    }
    ScsiRequest req;
    std::memcpy(req.cdb, h.cmdp, h.cmd_len);
    req.cdbLength = h.cmd_len;
    switch (h.dxfer_direction) {
        case SG_DXFER_NONE: req.direction = DataDirection::None; break;
        case SG_DXFER_TO_DEV: req.direction = DataDirection::Out; break;
        case SG_DXFER_FROM_DEV: req.direction = DataDirection::In; break;
        default: return -EINVAL;
    }
    // A null buffer is accepted when there is no data phase or its length is zero.
    if (req.direction != DataDirection::None && h.dxfer_len && !h.dxferp) return -EFAULT;
    req.buffer = req.direction == DataDirection::None ? nullptr : static_cast<uint8_t*>(h.dxferp);
    req.length = req.direction == DataDirection::None ? 0 : h.dxfer_len;
    // Milliseconds are rounded up to whole seconds, with one second as the least: 0 and 1000 give
    // 1, 1001 gives 2.
    req.timeoutSeconds = std::max<uint32_t>(1, (h.timeout + 999) / 1000);

    const auto drive = world_->Drive(file->disk);
    // The reset count is taken before and after the command. A general failure alone does not tell
    // whether the link was reset under the request or the request never started; a changed count
    // means DID_RESET, an unchanged one or no drive DID_IMM_RETRY.
    const uint32_t resetsBefore = drive ? drive->Resets() : 0;
    const uint64_t start = qp::TickMs();
    ScsiResult r = world_->Scsi(file->disk, req);
    const bool reset = drive && drive->Resets() != resetsBefore;
    h.duration = uint32_t(qp::TickMs() - start);
    h.status = 0;
    h.masked_status = 0;
    h.msg_status = 0;
    h.host_status = kDidOk;
    h.driver_status = 0;
    h.sb_len_wr = 0;
    // Set to the full length first, so that the early returns below report that no data was moved.
    h.resid = int(req.length);
    h.info = 0;
    switch (r.osError) {
        case qp::kErrorSuccess: break;
        case qp::kErrorSemTimeout: h.host_status = kDidTimeOut; return 0;
        // A request that died in a link reset, or one that never started.
        case qp::kErrorGenFailure: h.host_status = reset ? kDidReset : kDidImmRetry; return 0;
        case qp::kErrorDevNotExist: return -ENODEV;
        case qp::kErrorInvalidParameter: return -EINVAL;
        default: h.host_status = kDidError; return 0;
    }
    h.status = r.scsiStatus;
    h.masked_status = uint8_t(r.scsiStatus >> 1);
    // Bytes asked for but not moved: 4096 asked and 512 moved leave 3584. The inner min keeps the
    // unsigned subtraction from wrapping should the layer report more than was asked.
    h.resid = int(req.length - std::min(req.length, r.transferred));
    if (r.senseLength && h.sbp && h.mx_sb_len) {
        // The sense is cut to the caller's buffer, and sb_len_wr tells how much of it was written.
        // Without sense data or a buffer for it, driver_status stays zero.
        h.sb_len_wr = std::min<uint8_t>(r.senseLength, h.mx_sb_len);
        std::memcpy(h.sbp, r.sense, h.sb_len_wr);
        h.driver_status = kDriverSense;
    }
    if (h.status || h.host_status || h.driver_status) h.info |= SG_INFO_CHECK;
    return 0;
}

// A disk that reports no sectors is answered as a missing medium. The outputs are written only on
// success.
int SgIoSystemCalls::BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    uint64_t sectors = world_->DiskSectors(file->disk);
    if (sectors == 0) return -ENOMEDIUM;
    bytes = sectors * 512;
    sectorSize = 512;
    return 0;
}

// Writes zeros through ATA commands in pieces of at most 256 sectors: 600 sectors go out as 256,
// 256 and 88. It stops at the first failure, with the earlier pieces already written. Offset and
// length must be whole sectors, and a length of zero sends nothing.
int SgIoSystemCalls::WriteZeros(int fd, uint64_t offset, uint32_t length) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    if (offset % 512 || length % 512) return -EINVAL;
    constexpr uint32_t kChunk = 256;   // sectors per WRITE DMA EXT
    std::vector<uint8_t> zeros(std::size_t(kChunk) * 512, 0);
    for (uint64_t lba = offset / 512, left = length / 512; left > 0;) {
        uint32_t n = uint32_t(std::min<uint64_t>(left, kChunk));
        ScsiRequest req;
        // ATA PASS-THROUGH(16), protocol DMA with the extend bit, data to the device, length in
        // sectors taken from the count field. Each LBA register pair holds its high-order byte
        // first, so the address bytes are interleaved: LBA 01020304h puts 01, 04, 00, 03, 00, 02
        // into bytes 7 to 12. A count of 256 is 01, 00 in bytes 5 and 6.
        const uint8_t cdb[16] = {0x85, 0x0D, 0x06, 0, 0, uint8_t(n >> 8), uint8_t(n), uint8_t(lba >> 24), uint8_t(lba),
                                 uint8_t(lba >> 32), uint8_t(lba >> 8), uint8_t(lba >> 40), uint8_t(lba >> 16), 0x40,
                                 0x35, 0};
        std::memcpy(req.cdb, cdb, sizeof cdb);
        req.direction = DataDirection::Out;
        req.buffer = zeros.data();
        req.length = n * 512;
        ScsiResult r = world_->Scsi(file->disk, req);
        if (r.osError != qp::kErrorSuccess) return -ErrnoOf(r.osError);
        // The block does not set CK_COND, so a command that worked is not expected to come back
        // with CHECK CONDITION, and any non-zero status counts as a failure.
        if (r.scsiStatus != 0) return -EIO;
        lba += n;
        left -= n;
    }
    return 0;
}

// Only the descriptor is checked; ListFolder reports no partitions that could change.
int SgIoSystemCalls::RereadPartitions(int fd) { return FileOf(fd) ? 0 : -EBADF; }

int SgIoSystemCalls::NodeDeviceNumber(int fd, uint64_t& rdev) {
    auto file = FileOf(fd);
    if (!file) return -EBADF;
    std::string node = file->node;
    if (node.starts_with("/dev/sd")) {
        // The node as it is now: a disk that came back under another name
        // left this one to whatever holds it next.
        auto disk = world_->Disk(file->disk);
        // An sg node skips this test, because its number belongs to the disk and not to a name
        // that can move.
        if (!disk || "/dev/" + disk->deviceName != node) return -ENODEV;
    }
    const std::string text = DevNumberText(node);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return -ENODEV;
    // Both halves are known to parse: DevNumberText wrote them from numbers, or from sg digits
    // that Open had already accepted.
    rdev = makedev(*Number(std::string_view(text).substr(0, colon)),
                   *Number(std::string_view(text).substr(colon + 1)));
    return 0;
}

std::optional<std::string> SgIoSystemCalls::RealPath(const std::string& path) {
    // <root>/sys/block/<name>/device and <root>/sys/class/scsi_generic/sg<n>/device
    for (std::string_view prefix : {"sys/block/", "sys/class/scsi_generic/"}) {
        const auto at = path.find(prefix);
        if (at == std::string::npos || !EndsWith(path, "/device")) continue;
        const std::string root = path.substr(0, at);
        // The 7 is the length of "/device". For "/sim/sys/block/sdb/device" the prefix is found at
        // 5 and is 10 long, so 25 - 7 - 5 - 10 = 3 characters remain: "sdb".
        const std::string name = path.substr(at + prefix.size(), path.size() - 7 - at - prefix.size());
        for (const auto& d : Settled()) {
            const bool sg = name == "sg" + std::to_string(d.number);
            // The sg entry is found by disk number even while the disk is not listed; the block
            // entry needs a listed disk.
            if ((sg || (name == d.deviceName && Listed(d)))) return root + ScsiDeviceFolder(d);
        }
        return std::nullopt;
    }
    // Any other path counts as its own real path.
    return path;
}

// Paths are matched by their tail or by a part within them, so the root in front does not matter.
// No value means that there is no such file.
std::optional<std::string> SgIoSystemCalls::ReadText(const std::string& path) {
    for (const auto& d : Settled()) {
        const std::string block = "sys/block/" + d.deviceName + "/";
        const std::string sg = "sys/class/scsi_generic/sg" + std::to_string(d.number) + "/dev";
        if (EndsWith(path, sg)) return DevNumberText("/dev/sg" + std::to_string(d.number)) + "\n";
        const auto at = path.find(block);
        if (at != std::string::npos && Listed(d)) {
            const std::string rest = path.substr(at + block.size());
            if (rest == "dev") return DevNumberText("/dev/" + d.deviceName) + "\n";
            if (rest == "device/vendor") return std::string(d.kind == DiskKind::SataPort ? "ATA     \n" : "SIM     \n");
            // The transfer limit follows the connection: 32767 KiB unless the disk is behind a
            // bridge, there 1024 at USB speed 3 and 120 otherwise.
            if (rest == "queue/max_hw_sectors_kb")
                return std::string(d.kind != DiskKind::Bridge ? "32767\n" : d.usbSpeed == 3 ? "1024\n" : "120\n");
        }
        if (d.kind == DiskKind::Bridge) {
            // A simulated bridge's USB identity: vendor 5153, product 1000h + disk.
            const std::string usb = "sys/bus/usb/devices/" + d.port + "/";
            char product[8];
            // Disk 2 gives "1002". MakeLinuxBackendOnSim lists its bridges under the same numbers,
            // so the two must change together.
            std::snprintf(product, sizeof product, "%04x", 0x1000 + d.number);
            if (EndsWith(path, usb + "idVendor")) return std::string("5153\n");
            if (EndsWith(path, usb + "idProduct")) return std::string(product) + "\n";
        }
        if (d.kind == DiskKind::Tester) {
            const std::string usb = "sys/devices/sim/tester" + std::to_string(d.number) + "/";
            if (EndsWith(path, usb + "idVendor")) return std::string("0d7d\n");
            if (EndsWith(path, usb + "idProduct")) return std::string("144f\n");
        }
    }
    // Plain disks are shown with their first partition mounted as the root file system; no other
    // kind appears as mounted.
    if (EndsWith(path, "/self/mounts")) {
        std::string text;
        for (const auto& d : Settled())
            if (d.kind == DiskKind::Plain) text += "/dev/" + d.deviceName + "1 / ext4 rw,relatime 0 0\n";
        return text;
    }
    // The heading line alone: no swap space in use.
    if (EndsWith(path, "/swaps")) return std::string("Filename\tType\tSize\tUsed\tPriority\n");
    return std::nullopt;
}

std::vector<std::string> SgIoSystemCalls::ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (EndsWith(path, "sys/block")) {
        for (const auto& d : Settled())
            if (Listed(d)) names.push_back(d.deviceName);
        return names;
    }
    if (EndsWith(path, "/block")) {
        for (const auto& d : Settled())
            if (Listed(d) && EndsWith(path, "/" + ScsiDeviceFolder(d) + "/block")) return {d.deviceName};
    }
    constexpr std::string_view kSg = "sys/class/scsi_generic/sg";
    if (auto at = path.find(kSg); at != std::string::npos && EndsWith(path, "/device/block")) {
        std::string_view digits = std::string_view(path).substr(at + kSg.size());
        // What follows "sg" is cut at the next slash, so ".../sg2/device/block" leaves "2".
        digits = digits.substr(0, digits.find('/'));
        if (auto n = Number(digits); n && world_->Disk(*n)) names.push_back(world_->Disk(*n)->deviceName);
        return names;
    }
    return names;   // holders, partitions: none
}

std::shared_ptr<qp::storage::Backend> MakeLinuxBackendOnSim(std::shared_ptr<World> world,
                                                            std::shared_ptr<SgIoSystemCalls>* calls) {
    qp::storage::LinuxBackendOptions options;
    // What each simulated bridge's profile takes, as a line lists its bridges.
    for (const auto& d : world->Disks()) {
        // The profiles are read once, here; a bridge added to the world later is not in the
        // options.
        auto profile = world->LayerProfile(d.number);
        if (d.kind != DiskKind::Bridge || !profile) continue;
        options.bridges.push_back({0x5153, uint16_t(0x1000 + d.number), {profile->vendorBlocks, profile->protocol15}});
    }
    // world is moved away here, so the loop that reads it has to come first.
    auto seam = std::make_shared<SgIoSystemCalls>(std::move(world));
    // calls may be null; otherwise the caller shares the same object as the backend and can
    // inspect it or set its udev window.
    if (calls) *calls = seam;
    // No such folder has to exist, because the path calls above answer from the disk list and not
    // from a file system.
    options.sysfsRoot = "/sim";
    options.procRoot = "/sim/proc";
    options.volumeRequests = true;
    return std::make_shared<qp::storage::LinuxBackend>(options, seam);
}

}  // namespace sim
