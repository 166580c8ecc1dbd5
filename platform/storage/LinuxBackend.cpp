#include "platform/storage/LinuxBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/Clock.h"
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
constexpr uint8_t kSenseKeyAbortedCommand = 0x0B;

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

constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusTaskSetFull = 0x28;
constexpr uint8_t kOpcodeAta12 = 0xA1;
constexpr uint8_t kOpcodeAta16 = 0x85;
constexpr uint8_t kProtocolReturnResponse = 15;
constexpr uint8_t kAtaCheckPowerMode = 0xE5;
constexpr uint32_t kSector = 512;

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
    int NodeDeviceNumber(int fd, uint64_t& rdev) override {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return -errno;
        rdev = info.st_rdev;
        return 0;
    }
    std::optional<std::string> RealPath(const std::string& path) override {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return std::nullopt;
        return std::string(resolved);
    }
    int Flock(int fd, int operation) override {
        return ::flock(fd, operation) == 0 ? 0 : -errno;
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

// "sda", "sdb", ... "sdz", "sdaa", ...: the whole SCSI disks of sysfs in
// PhysicalDrive order.
std::vector<std::string> ListScsiDisks(SystemCalls& calls, const std::string& sysfsRoot) {
    std::vector<std::string> disks;
    for (auto& name : calls.ListFolder(JoinPath(sysfsRoot, "sys/block")))
        if (IsWholeScsiDisk(name)) disks.push_back(name);
    // sda..sdz, then sdaa..: shorter names first.
    std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return disks;
}

// Sense of a buffer, sized by what the device wrote.
std::size_t SenseLength(const sg_io_hdr& header) {
    return std::min<std::size_t>(header.sb_len_wr, sgio::kSenseBufferLength);
}

}  // namespace

// One disk opened by this process: its descriptor, what was learnt at the
// first open, and the turn of its users.
struct OpenDisk {
    OpenDisk(std::shared_ptr<SystemCalls> systemCalls, int descriptor, DriveIdentity disk)
        : calls(std::move(systemCalls)), fd(descriptor), identity(std::move(disk)) {}
    ~OpenDisk() {
        calls->Flock(fd, LOCK_UN);
        calls->Close(fd);
    }

    // A use of the disk: waits while another thread uses it; the same thread
    // may nest.
    bool BeginUse() {
        std::unique_lock lock(useMutex);
        const auto me = std::this_thread::get_id();
        if (useDepth > 0 && useOwner == me) {
            ++useDepth;
            return true;
        }
        if (!useFree.wait_for(lock, kUseWait, [&] { return useDepth == 0; })) return false;
        useOwner = me;
        useDepth = 1;
        return true;
    }
    void EndUse() {
        {
            std::lock_guard lock(useMutex);
            if (--useDepth > 0) return;
        }
        useFree.notify_one();
    }

    // Longer than the longest command time-out of the parameter files.
    static constexpr std::chrono::minutes kUseWait{15};

    // A reply that says the path itself was in trouble (the call failed, a
    // reset, a time-out, the device gone, a unit attention): the descriptor
    // is checked against its record again before its next use.
    void NoteAnswer(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense) {
        bool trouble = ioctlResult != 0 || header.host_status != 0 ||
                       ((header.driver_status & 0x0F) != 0 && (header.driver_status & 0x0F) != kDriverSense);
        if (!trouble && header.status == kStatusCheckCondition) {
            auto code = sgio::DecodeSenseCode(sense, SenseLength(header));
            trouble = code && code->key == kSenseKeyUnitAttention;
        }
        if (trouble) checked = false;
    }

    std::shared_ptr<SystemCalls> calls;
    const int fd;
    const DriveIdentity identity;
    std::string sysfsRoot;          // where its place in the disk order is read
    // The identity was checked on this descriptor and nothing since asks for
    // another check.
    std::atomic<bool> checked{false};
    uint32_t maxTransferBytes = 0;  // 0: unknown
    bool libata = false;
    BridgeCapabilities capabilities;
    // What the path refused once and SAT lets us say otherwise: ATA
    // PASS-THROUGH(12) goes as (16), UDMA protocols as DMA.
    std::atomic<bool> widen12{false};
    std::atomic<bool> noUdma{false};

    std::mutex useMutex;
    std::condition_variable useFree;
    std::thread::id useOwner;
    int useDepth = 0;
};

namespace {

// Reads and writes of contiguous sectors: a transfer above the disk's limit
// can go as several requests, each with its own LBA and count.
bool IsSectorTransfer(uint8_t command, bool ext) {
    switch (command) {
    case 0x25: case 0x35: case 0x24: case 0x34: return ext;   // DMA / PIO EXT
    case 0xC8: case 0xCA: case 0x20: case 0x30: return !ext;  // DMA / PIO, 28-bit
    default: return false;
    }
}

// The sectors a count field stands for (0: the field's whole range).
uint32_t SectorsOfCount(uint32_t count, bool ext) { return count != 0 ? count : ext ? 65536u : 256u; }

// ATA PASS-THROUGH protocol field of a SAT block (12 or 16 bytes).
bool IsAtaPassThrough(const uint8_t* cdb) {
    return cdb[0] == kOpcodeAta12 || cdb[0] == kOpcodeAta16;
}
uint8_t SatProtocol(const uint8_t* cdb) { return (cdb[1] >> 1) & 0x0F; }

class LinuxDrive final : public Drive {
public:
    LinuxDrive(std::shared_ptr<OpenDisk> disk, bool volumeRequests)
        : disk_(std::move(disk)), calls_(disk_->calls), fd_(disk_->fd),
          volumeRequests_(volumeRequests) {}
    ~LinuxDrive() override { disk_->EndUse(); }

    ScsiResult Scsi(const ScsiRequest& request) override {
        if (sgio::IsRawVendorBlock(request.cdb) && !disk_->capabilities.rawVendorBlocks) {
            // To libata and any standard SAT layer this is READ(6): it would
            // read sectors, not reach the controller.
            DebugOutput("storage: " + disk_->identity.node +
                        " does not take raw controller blocks; refused");
            ScsiResult refused;
            refused.osError = kErrorNotSupported;
            return refused;
        }
        if (auto split = SplitScsi(request)) return *split;
        if (auto refused = OverLimit(request.length)) return *refused;
        if (IsAtaPassThrough(request.cdb) && SatProtocol(request.cdb) == kProtocolReturnResponse &&
            !disk_->capabilities.returnResponse)
            return ReturnResponseByCheckCondition(request);
        sg_io_hdr header{};
        uint8_t sense[sgio::kSenseBufferLength] = {};
        sgio::BuildScsiHeader(request, sense, header);
        int rc = Send(header, sense);
        ScsiResult result = sgio::DecodeScsiResult(rc, header, sense);
        if (result.osError == kErrorSuccess && result.scsiStatus == kStatusCheckCondition &&
            (IsAtaPassThrough(request.cdb) || sgio::IsRawVendorBlock(request.cdb)) && AbortedByThePath(result)) {
            // ABORTED COMMAND without the drive's error in the registers: the
            // bridge gave up on the command (its own timer) and reset its link
            // to the drive. The command may have run; the caller must not take
            // this for the drive's refusal and send it again.
            DebugOutput("storage: " + disk_->identity.node + ": the bridge aborted the command; it may have run");
            result.osError = kErrorIoDevice;
        }
        return result;
    }

    AtaResult Ata(const AtaRequest& given) override {
        if (auto split = SplitAta(given)) return *split;
        AtaRequest request = given;
        if (!request.buffer) request.length = 0;  // no buffer, no data phase
        const bool in = (request.flags & kAtaFlagsDataIn) != 0;
        const bool out = (request.flags & kAtaFlagsDataOut) != 0;
        if (!in && !out) request.length = 0;
        // A reply shorter than the sector the command moves goes through a
        // sector-sized buffer: the drive sends whole sectors.
        std::vector<uint8_t> bounce;
        uint8_t* buffer = request.buffer;
        uint32_t length = request.length;
        if (length % kSector != 0) {
            const uint32_t sectors = std::max<uint32_t>(request.current.count, 1);
            length = std::max(sectors * kSector, (length / kSector + 1) * kSector);
            bounce.assign(length, 0);
            if (out) std::memcpy(bounce.data(), request.buffer, request.length);
            buffer = bounce.data();
        }
        if (auto refused = OverLimit(length)) {
            AtaResult result;
            result.osError = refused->osError;
            return result;
        }
        ScsiRequest scsi;
        AtaRequest sized = request;
        sized.length = length;
        sgio::BuildAta16Cdb(sized, scsi.cdb);
        scsi.cdbLength = 16;
        scsi.buffer = length ? buffer : nullptr;
        scsi.length = length;
        scsi.direction = length == 0 ? DataDirection::None
                         : in        ? DataDirection::In
                                     : DataDirection::Out;
        scsi.timeoutSeconds = request.timeoutSeconds;
        sg_io_hdr header{};
        uint8_t sense[sgio::kSenseBufferLength] = {};
        sgio::BuildScsiHeader(scsi, sense, header);
        int rc = Send(header, sense);
        AtaResult result = sgio::DecodeAtaResult(rc, header, sense,
                                                 (request.flags & kAtaFlags48BitCommand) != 0);
        if (!bounce.empty() && in && result.osError == kErrorSuccess)
            std::memcpy(request.buffer, bounce.data(), request.length);
        return result;
    }

    // The disk's place in the disk order now (the order volumes are
    // numbered in); a disk that is not listed has no number.
    uint32_t GetDeviceNumber(DeviceNumber& out) override {
        out = DeviceNumber{};
        const std::string& node = disk_->identity.node;
        if (node.find("/dev/sd") != 0) return kErrorSuccess;  // an sg node: disk 0, as before
        const auto disks = ListScsiDisks(*calls_, disk_->sysfsRoot);
        const auto it = std::find(disks.begin(), disks.end(), std::string_view(node).substr(5));
        if (it == disks.end()) {
            DebugOutput("storage: " + node + " is not listed; it has no device number");
            return kErrorDevNotExist;
        }
        out.deviceNumber = static_cast<uint32_t>(it - disks.begin());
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
    // One SG_IO on the disk, and again only where the answer says the command
    // never ran: a unit attention after a reset (29h: power on, reset; the
    // next command then runs), and a pass-through form the path refused that
    // SAT lets us send in another form (ATA PASS-THROUGH(12) as (16), a UDMA
    // protocol as DMA); what the path refused is remembered for the disk.
    int Send(sg_io_hdr& header, uint8_t* sense) {
        uint8_t cdb[16] = {};
        std::memcpy(cdb, header.cmdp, std::min<std::size_t>(header.cmd_len, sizeof cdb));
        unsigned char* const given = header.cmdp;
        header.cmdp = cdb;
        const auto widen = [&] {
            if (cdb[0] != kOpcodeAta12) return;
            uint8_t wide[16] = {kOpcodeAta16, uint8_t(cdb[1] & 0xFE), cdb[2], 0, cdb[3], 0, cdb[4], 0,
                                cdb[5], 0, cdb[6], 0, cdb[7], cdb[8], cdb[9], cdb[11]};
            std::memcpy(cdb, wide, sizeof wide);
            header.cmd_len = 16;
        };
        const auto asDma = [&] {
            const uint8_t protocol = IsAtaPassThrough(cdb) ? SatProtocol(cdb) : 0;
            if (protocol == 10 || protocol == 11) cdb[1] = uint8_t((cdb[1] & 0xE1) | (6 << 1));
        };
        if (disk_->widen12) widen();
        if (disk_->noUdma) asDma();
        int rc = 0;
        for (int attempt = 0;; ++attempt) {
            std::memset(sense, 0, sgio::kSenseBufferLength);
            rc = calls_->SgIo(fd_, header);
            disk_->NoteAnswer(rc, header, sense);
            if (rc != 0 || header.host_status != 0 || header.status != kStatusCheckCondition || attempt == 3) break;
            const auto code = sgio::DecodeSenseCode(sense, SenseLength(header));
            if (!code) break;
            const uint8_t protocol = IsAtaPassThrough(cdb) ? SatProtocol(cdb) : 0;
            if (code->key == kSenseKeyUnitAttention && code->asc == 0x29) {
                char ascq[4];
                std::snprintf(ascq, sizeof ascq, "%02X", code->ascq);
                DebugOutput("storage: " + disk_->identity.node + " was reset (unit attention 29h/" + ascq +
                            "h); the command had not run and goes again");
            } else if (code->key == kSenseKeyIllegalRequest && code->asc == 0x20 && code->ascq == 0 &&
                       cdb[0] == kOpcodeAta12) {
                DebugOutput("storage: " + disk_->identity.node +
                            " refuses ATA PASS-THROUGH(12); sent as (16) from now on");
                disk_->widen12 = true;
                widen();
            } else if (code->key == kSenseKeyIllegalRequest && code->asc == 0x24 && code->ascq == 0 &&
                       (protocol == 10 || protocol == 11)) {
                DebugOutput("storage: " + disk_->identity.node + " refuses the UDMA protocols; DMA from now on");
                disk_->noUdma = true;
                asDma();
            } else {
                break;
            }
        }
        header.cmdp = given;
        return rc;
    }

    static bool AbortedByThePath(const ScsiResult& result) {
        const auto code = sgio::DecodeSenseCode(result.sense, result.senseLength);
        if (!code || code->key != kSenseKeyAbortedCommand) return false;
        AtaResult registers;
        return !sgio::DecodeAtaRegisters(result.sense, result.senseLength, registers) ||
               (registers.current.command & (kAtaStatusErr | kAtaStatusDf)) == 0;
    }

    uint32_t VolumeAllowed() const {
        return volumeRequests_ ? kErrorSuccess : kErrorAccessDenied;
    }

    // A read or write of more sectors than the disk takes in one request:
    // pieces of the limit, in order, each on its part of the buffer; the
    // first that fails ends it with its answer.
    template <class Send>
    static bool SendPieces(uint32_t total, uint32_t perPiece, Send send) {
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(perPiece, total - done);
            if (!send(done, n)) return false;
            done += n;
        }
        return true;
    }

    std::optional<AtaResult> SplitAta(const AtaRequest& request) {
        const uint32_t limit = disk_->maxTransferBytes;
        const bool ext = (request.flags & kAtaFlags48BitCommand) != 0;
        const bool data = (request.flags & (kAtaFlagsDataIn | kAtaFlagsDataOut)) != 0;
        if (limit < kSector || !data || !request.buffer || request.length <= limit ||
            !IsSectorTransfer(request.current.command, ext))
            return std::nullopt;
        const TaskFile& cur = request.current;
        const TaskFile& prev = request.previous;
        const uint32_t total = SectorsOfCount(ext ? uint32_t(prev.count) << 8 | cur.count : cur.count, ext);
        if (uint64_t(total) * kSector != request.length) return std::nullopt;  // not what it says: refused below
        const uint64_t lba = ext ? uint64_t(prev.lbaHigh) << 40 | uint64_t(prev.lbaMid) << 32 |
                                       uint64_t(prev.lbaLow) << 24 | uint64_t(cur.lbaHigh) << 16 |
                                       uint64_t(cur.lbaMid) << 8 | cur.lbaLow
                                 : uint64_t(cur.device & 0x0F) << 24 | uint64_t(cur.lbaHigh) << 16 |
                                       uint64_t(cur.lbaMid) << 8 | cur.lbaLow;
        AtaResult last;
        SendPieces(total, limit / kSector, [&](uint32_t done, uint32_t n) {
            AtaRequest piece = request;
            const uint64_t at = lba + done;
            piece.buffer = request.buffer + std::size_t(done) * kSector;
            piece.length = n * kSector;
            piece.current.count = uint8_t(n);
            piece.current.lbaLow = uint8_t(at);
            piece.current.lbaMid = uint8_t(at >> 8);
            piece.current.lbaHigh = uint8_t(at >> 16);
            if (ext) {
                piece.previous.count = uint8_t(n >> 8);
                piece.previous.lbaLow = uint8_t(at >> 24);
                piece.previous.lbaMid = uint8_t(at >> 32);
                piece.previous.lbaHigh = uint8_t(at >> 40);
            } else {
                piece.current.device = uint8_t((cur.device & 0xF0) | ((at >> 24) & 0x0F));
            }
            last = Ata(piece);
            return last.osError == kErrorSuccess && (last.current.command & (kAtaStatusErr | kAtaStatusDf)) == 0;
        });
        return last;
    }

    std::optional<ScsiResult> SplitScsi(const ScsiRequest& request) {
        const uint32_t limit = disk_->maxTransferBytes;
        const uint8_t* c = request.cdb;
        if (limit < kSector || !request.buffer || request.length <= limit ||
            request.direction == DataDirection::None || !IsAtaPassThrough(c) ||
            SatProtocol(c) == kProtocolReturnResponse)
            return std::nullopt;
        const bool sixteen = c[0] == kOpcodeAta16;
        const bool ext = sixteen && (c[1] & 0x01) != 0;
        const uint8_t command = sixteen ? c[14] : c[9];
        if (!IsSectorTransfer(command, ext)) return std::nullopt;
        uint32_t count = 0;
        uint64_t lba = 0;
        if (sixteen) {
            count = ext ? uint32_t(c[5]) << 8 | c[6] : c[6];
            lba = ext ? uint64_t(c[11]) << 40 | uint64_t(c[9]) << 32 | uint64_t(c[7]) << 24 |
                            uint64_t(c[12]) << 16 | uint64_t(c[10]) << 8 | c[8]
                      : uint64_t(c[13] & 0x0F) << 24 | uint64_t(c[12]) << 16 | uint64_t(c[10]) << 8 | c[8];
        } else {
            count = c[4];
            lba = uint64_t(c[8] & 0x0F) << 24 | uint64_t(c[7]) << 16 | uint64_t(c[6]) << 8 | c[5];
        }
        const uint32_t total = SectorsOfCount(count, ext);
        if (uint64_t(total) * kSector != request.length) return std::nullopt;
        ScsiResult last;
        uint32_t moved = 0;
        SendPieces(total, limit / kSector, [&](uint32_t done, uint32_t n) {
            ScsiRequest piece = request;
            uint8_t* p = piece.cdb;
            const uint64_t at = lba + done;
            piece.buffer = request.buffer + std::size_t(done) * kSector;
            piece.length = n * kSector;
            if (sixteen) {
                p[6] = uint8_t(n);
                p[8] = uint8_t(at);
                p[10] = uint8_t(at >> 8);
                p[12] = uint8_t(at >> 16);
                if (ext) {
                    p[5] = uint8_t(n >> 8);
                    p[7] = uint8_t(at >> 24);
                    p[9] = uint8_t(at >> 32);
                    p[11] = uint8_t(at >> 40);
                } else {
                    p[13] = uint8_t((c[13] & 0xF0) | ((at >> 24) & 0x0F));
                }
            } else {
                p[4] = uint8_t(n);
                p[5] = uint8_t(at);
                p[6] = uint8_t(at >> 8);
                p[7] = uint8_t(at >> 16);
                p[8] = uint8_t((c[8] & 0xF0) | ((at >> 24) & 0x0F));
            }
            last = Scsi(piece);
            moved += last.transferred;
            return last.osError == kErrorSuccess && last.scsiStatus == kStatusGood;
        });
        last.transferred = moved;
        return last;
    }

    // A transfer above what the disk's queue takes in one request would fail
    // as if the drive had failed: refuse it with a clear message instead.
    std::optional<ScsiResult> OverLimit(uint32_t length) const {
        const uint32_t limit = disk_->maxTransferBytes;
        if (limit == 0 || length <= limit) return std::nullopt;
        DebugOutput("storage: " + disk_->identity.node + ": a transfer of " +
                    std::to_string(length) + " bytes exceeds the disk's limit of " +
                    std::to_string(limit) + " bytes; refused");
        ScsiResult refused;
        refused.osError = kErrorInvalidParameter;
        return refused;
    }

    // SAT protocol 15 (return response information) where the path lacks it
    // (libata, most bridges): the same registers are asked as a non-data
    // command with CK_COND, and the ATA status return descriptor is handed
    // back in the data buffer as protocol 15 would.
    ScsiResult ReturnResponseByCheckCondition(const ScsiRequest& request) {
        ScsiRequest probe;
        probe.cdb[0] = kOpcodeAta12;
        probe.cdb[1] = 3 << 1;  // non-data
        probe.cdb[2] = 0x20;    // CK_COND
        std::memcpy(probe.cdb + 3, request.cdb + 3, 6);  // features .. device
        probe.cdb[9] = request.cdb[9] != 0 ? request.cdb[9] : kAtaCheckPowerMode;
        if (request.cdb[9] == 0) probe.cdb[3] = probe.cdb[4] = 0;
        probe.cdbLength = 12;
        probe.timeoutSeconds = request.timeoutSeconds;
        sg_io_hdr header{};
        uint8_t sense[sgio::kSenseBufferLength] = {};
        sgio::BuildScsiHeader(probe, sense, header);
        const int rc = Send(header, sense);
        ScsiResult result = sgio::DecodeScsiResult(rc, header, sense);
        if (result.osError != kErrorSuccess) return result;
        AtaResult registers;
        const auto code = sgio::DecodeSenseCode(result.sense, result.senseLength);
        const bool accepted = header.status == kStatusCheckCondition && code &&
                              (code->key == kSenseKeyNoSense ||
                               code->key == kSenseKeyRecoveredError) &&
                              code->asc == 0x00 && code->ascq == 0x1D;
        if (!accepted || !sgio::DecodeAtaRegisters(result.sense, result.senseLength, registers)) {
            result.osError = header.status == kStatusCheckCondition && code &&
                                     code->key != kSenseKeyNoSense &&
                                     code->key != kSenseKeyRecoveredError
                                 ? kErrorIoDevice
                                 : kErrorRegistersUnavailable;
            return result;
        }
        const TaskFile& r = registers.current;
        const uint8_t descriptor[14] = {0x09, 0x0C, 0,      r.features, 0, r.count,  0,
                                        r.lbaLow, 0, r.lbaMid, 0, r.lbaHigh, r.device, r.command};
        if (request.buffer && request.direction == DataDirection::In) {
            const uint32_t n = std::min<uint32_t>(request.length, sizeof descriptor);
            std::memcpy(request.buffer, descriptor, n);
            result.transferred = n;
        }
        result.scsiStatus = kStatusGood;
        return result;
    }

    std::shared_ptr<OpenDisk> disk_;
    std::shared_ptr<SystemCalls> calls_;
    int fd_;
    bool volumeRequests_;
};

// The token of Hold: keeps the disk's descriptor, takes no turn.
struct HoldToken {
    std::shared_ptr<OpenDisk> disk;
};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::optional<uint64_t> ParseDevNumber(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
    const std::string major = text.substr(0, colon), minor = text.substr(colon + 1);
    if (!AllDigits(major) || !AllDigits(minor) || major.size() > 9 || minor.size() > 9)
        return std::nullopt;
    return makedev(std::stoul(major), std::stoul(minor));
}

std::optional<uint16_t> ParseHex4(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string t = Trimmed(*text);
    if (t.size() != 4 || !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
        return std::nullopt;
    return static_cast<uint16_t>(std::stoul(t, nullptr, 16));
}

// A sysfs link text as the port mapping hands it out: "/sys/..." without
// any ".." or "." component.
bool IsSysfsDeviceLink(std::string_view path) {
    if (path.substr(0, 5) != "/sys/") return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        const std::string_view part = path.substr(at, next - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = next + 1;
    }
    return true;
}

}  // namespace

std::shared_ptr<SystemCalls> RealSystemCalls() {
    static std::shared_ptr<SystemCalls> calls = std::make_shared<RealCalls>();
    return calls;
}

std::optional<BridgeCapabilities> KnownBridge(uint16_t vendor, uint16_t product) {
    struct Row {
        uint16_t vendor, product;
        BridgeCapabilities capabilities;
    };
    // The tester board forwards the controller's blocks itself and answers the
    // return-response form. Bridges proven to take more go here.
    static constexpr Row kRows[] = {
        {0x0D7D, 0x144F, {true, true, true}},
    };
    for (const Row& row : kRows)
        if (row.vendor == vendor && row.product == product) return row.capabilities;
    return std::nullopt;
}

std::vector<BridgeRow> ParseBridgeRows(std::string_view text) {
    std::vector<BridgeRow> rows;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string entry = Trimmed(std::string(text.substr(0, comma)));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const std::size_t colon = entry.find(':', at);
            parts.push_back(entry.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        BridgeRow row;
        auto vendor = parts.size() >= 2 ? ParseHex4(parts[0]) : std::nullopt;
        auto product = parts.size() >= 2 ? ParseHex4(parts[1]) : std::nullopt;
        bool valid = vendor && product;
        for (std::size_t i = 2; valid && i < parts.size(); ++i) {
            if (parts[i] == "raw") row.capabilities.rawVendorBlocks = true;
            else if (parts[i] == "rr") row.capabilities.returnResponse = true;
            else if (parts[i] == "tester") row.capabilities.tester = true;
            else valid = false;
        }
        if (!valid) {
            DebugOutput("storage: USB bridge entry \"" + entry + "\" is not vvvv:pppp[:raw][:rr][:tester]; left out");
            continue;
        }
        row.vendor = *vendor;
        row.product = *product;
        rows.push_back(row);
    }
    return rows;
}

LinuxBackendOptions LinuxBackendOptions::FromEnvironment() {
    LinuxBackendOptions options;
    if (const char* bridges = std::getenv("QUILLON_USB_BRIDGES")) options.bridges = ParseBridgeRows(bridges);
    if (const char* root = std::getenv("QUILLON_SYSFS_ROOT"); root && *root) options.sysfsRoot = root;
    if (const char* volume = std::getenv("QUILLON_LINUX_VOLUME_REQUESTS"))
        options.volumeRequests = std::string_view(volume) == "1";
    return options;
}

LinuxBackend::LinuxBackend(LinuxBackendOptions options, std::shared_ptr<SystemCalls> calls)
    : options_(std::move(options)), calls_(std::move(calls)), claims_(NewClaims()) {}

std::vector<std::string> LinuxBackend::ScsiDisks() const {
    return ListScsiDisks(*calls_, options_.sysfsRoot);
}

std::optional<std::string> LinuxBackend::DiskOfSgNode(const std::string& sgName) const {
    auto names = calls_->ListFolder(
        JoinPath(options_.sysfsRoot, "sys/class/scsi_generic/" + sgName + "/device/block"));
    for (auto& name : names)
        if (IsWholeScsiDisk(name)) return name;
    return std::nullopt;
}

std::optional<DriveIdentity> LinuxBackend::IdentityOfNode(const std::string& name) const {
    const bool sg = name.substr(0, 2) == "sg";
    const std::string base =
        JoinPath(options_.sysfsRoot, (sg ? "sys/class/scsi_generic/" : "sys/block/") + name);
    auto device = calls_->RealPath(base + "/device");
    auto dev = calls_->ReadText(base + "/dev");
    if (!device || !dev) return std::nullopt;
    DriveIdentity identity{"/dev/" + name, *device, Trimmed(*dev)};
    if (!ParseDevNumber(identity.devNumber)) return std::nullopt;
    return identity;
}

std::optional<DriveIdentity> LinuxBackend::IdentityAtSysfs(const std::string& sysfsDevice) const {
    for (auto& name : calls_->ListFolder(sysfsDevice + "/block")) {
        if (!IsWholeScsiDisk(name)) continue;
        auto identity = IdentityOfNode(name);
        // The disk's own device link must lead back here: a name that moved
        // to another device between the two reads is no answer.
        if (identity && identity->sysfsDevice == sysfsDevice) return identity;
        return std::nullopt;
    }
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
    if (IsSysfsDeviceLink(path)) {
        for (auto& name : calls_->ListFolder(JoinPath(options_.sysfsRoot, path.substr(1)) + "/block"))
            if (IsWholeScsiDisk(name)) return "/dev/" + name;
        return std::nullopt;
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

std::optional<DriveIdentity> LinuxBackend::BoundIdentity(std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = bound_.find(path);
    if (it == bound_.end()) return std::nullopt;
    return it->second;
}

namespace {
bool IsPhysicalDriveText(std::string_view path) {
    constexpr std::string_view kPhysical = "\\\\.\\PhysicalDrive";
    return path.substr(0, kPhysical.size()) == kPhysical;
}
}  // namespace

void LinuxBackend::DoubtHeldDisks() {
    for (auto& [node, held] : open_)
        if (auto disk = held.lock()) disk->checked = false;
}

void LinuxBackend::Rebind(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (auto it = bound_.find(path); it != bound_.end()) bound_.erase(it);
    DoubtHeldDisks();
}

void LinuxBackend::ForgetMappingBindings() {
    std::lock_guard lock(mutex_);
    std::erase_if(bound_, [](const auto& entry) { return !IsPhysicalDriveText(entry.first); });
    DoubtHeldDisks();
}

void LinuxBackend::ForgetTesterBindings() {
    std::lock_guard lock(mutex_);
    std::erase_if(bound_, [](const auto& entry) { return IsPhysicalDriveText(entry.first); });
    DoubtHeldDisks();
}

bool LinuxBackend::MayBeTester(std::string_view path) {
    auto device = ResolveDevicePath(path);
    if (!device) return false;
    auto identity = IdentityOfNode(device->substr(5));
    return identity && CapabilitiesOf(*identity).tester;
}

std::optional<DriveIdentity> LinuxBackend::Identify(std::string_view path, uint32_t& osError) {
    std::optional<DriveIdentity> bound;
    {
        std::lock_guard lock(mutex_);
        if (auto it = bound_.find(path); it != bound_.end()) bound = it->second;
    }
    if (bound) {
        // Found again through the record: the disk at the recorded sysfs
        // place, with the recorded device number (and, for a node text, the
        // same node name).
        auto now = bound->node.find("/dev/sg") == 0 ? IdentityOfNode(bound->node.substr(5))
                                                    : IdentityAtSysfs(bound->sysfsDevice);
        if (!now || *now != *bound) {
            DebugOutput("storage: device changed: " + std::string(path) + " was " + bound->node +
                        " (" + bound->devNumber + ") at " + bound->sysfsDevice + ", now " +
                        (now ? now->node + " (" + now->devNumber + ")" : std::string("gone")));
            osError = kErrorDeviceChanged;
            return std::nullopt;
        }
        return now;
    }
    auto device = ResolveDevicePath(path);
    if (!device) {
        osError = kErrorFileNotFound;
        return std::nullopt;
    }
    auto identity = IdentityOfNode(device->substr(5));
    if (!identity) {
        osError = kErrorFileNotFound;
        return std::nullopt;
    }
    if (IsSysfsDeviceLink(path)) {
        // The link must be the disk's own device place, not a folder above it.
        auto place = calls_->RealPath(JoinPath(options_.sysfsRoot, path.substr(1)));
        if (!place || *place != identity->sysfsDevice) {
            osError = kErrorFileNotFound;
            return std::nullopt;
        }
    }
    std::lock_guard lock(mutex_);
    bound_.emplace(std::string(path), *identity);
    return identity;
}

BridgeCapabilities LinuxBackend::CapabilitiesOf(const DriveIdentity& identity) const {
    // The USB device above the SCSI device: the first folder upwards with
    // idVendor and idProduct (at most a few levels; a SATA port has none).
    std::string dir = identity.sysfsDevice;
    for (int level = 0; level < 10 && dir.size() > 1; ++level) {
        auto vendor = ParseHex4(calls_->ReadText(dir + "/idVendor"));
        auto product = ParseHex4(calls_->ReadText(dir + "/idProduct"));
        if (vendor && product) {
            for (const BridgeRow& row : options_.bridges)
                if (row.vendor == *vendor && row.product == *product) return row.capabilities;
            return KnownBridge(*vendor, *product).value_or(BridgeCapabilities{});
        }
        const std::size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash);
    }
    return {};
}

std::shared_ptr<OpenDisk> LinuxBackend::OpenNew(const DriveIdentity& identity, uint32_t& osError) {
    const std::string& node = identity.node;
    if (auto reason = RefusalReason(node)) {
        DebugOutput("storage: refusing " + node + ": " + *reason);
        osError = kErrorAccessDenied;
        return nullptr;
    }
    const bool isBlock = node.find("/dev/sd") == 0;
    if (!isBlock) {
        // An sg node is not guarded by the kernel's exclusive claim, and a
        // mounts line may name the disk otherwise ("/dev/root", one member of
        // a multi-device filesystem): ask the kernel whether anything holds
        // the block disk behind it.
        // The block disk that this process itself holds (a volume lock, a
        // slot's hold) is ours: probing it exclusively would refuse our own node.
        auto disk = DiskOfSgNode(node.substr(node.rfind('/') + 1));
        if (disk) {
            std::lock_guard lock(mutex_);
            auto held = open_.find("/dev/" + *disk);
            if (held != open_.end() && !held->second.expired()) disk.reset();
        }
        if (disk) {
            const int probe =
                calls_->Open("/dev/" + *disk, O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
            if (probe == -EBUSY) {
                DebugOutput("storage: refusing " + node + ": /dev/" + *disk + " is in use");
                osError = kErrorAccessDenied;
                return nullptr;
            }
            if (probe >= 0) calls_->Close(probe);
        }
    }
    int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
    // Exclusive on a block device: the kernel refuses it while anything has it
    // mounted, even if that happened after the check above.
    if (isBlock) flags |= O_EXCL;
    const int fd = calls_->Open(node, flags);
    if (fd < 0) {
        osError = fd == -EBUSY ? kErrorSharingViolation : sgio::ErrnoToError(-fd);
        return nullptr;
    }
    // The whole-disk lock keeps udev's probing (and any other program that
    // follows the same rule) away while this process works on the disk.
    // udev holds it shared while it processes the disk's add or change
    // event, which follows every arrival, re-add and close after writing:
    // wait for it, within a bound.
    const uint64_t start = TickMs();
    int rc = calls_->Flock(fd, LOCK_EX | LOCK_NB);
    while ((rc == -EWOULDBLOCK || rc == -EINTR) && TickMs() - start < kLockWaitMs) {
        SleepMs(kLockRetryMs);
        rc = calls_->Flock(fd, LOCK_EX | LOCK_NB);
    }
    if (rc != 0) {
        calls_->Close(fd);
        if (rc == -EWOULDBLOCK || rc == -EINTR) {
            DebugOutput("storage: " + node + " is still locked by another program (udev probing it?) after " +
                        std::to_string(kLockWaitMs / 1000) + " s; not opened");
            osError = kErrorLockViolation;
        } else {
            osError = sgio::ErrnoToError(-rc);
        }
        return nullptr;
    }
    auto disk = std::make_shared<OpenDisk>(calls_, fd, identity);
    disk->sysfsRoot = options_.sysfsRoot;
    const std::string name = node.substr(5);
    if (isBlock) {
        const std::string base = JoinPath(options_.sysfsRoot, "sys/block/" + name);
        if (auto kb = calls_->ReadText(base + "/queue/max_hw_sectors_kb")) {
            const std::string t = Trimmed(*kb);
            if (AllDigits(t) && t.size() < 8) disk->maxTransferBytes = uint32_t(std::stoul(t)) * 1024;
        }
        auto vendor = calls_->ReadText(base + "/device/vendor");
        disk->libata = vendor && Trimmed(*vendor) == "ATA";
    }
    disk->capabilities = CapabilitiesOf(identity);
    if (disk->libata) sgio::SetDescriptorSense(*calls_, fd, node);
    return disk;
}

std::shared_ptr<OpenDisk> LinuxBackend::CheckedDisk(std::string_view path) const {
    auto bound = bound_.find(path);
    if (bound == bound_.end()) return nullptr;
    auto held = open_.find(bound->second.node);
    if (held == open_.end()) return nullptr;
    auto disk = held->second.lock();
    if (!disk || !disk->checked || disk->identity != bound->second) return nullptr;
    return disk;
}

std::shared_ptr<OpenDisk> LinuxBackend::Acquire(std::string_view path, uint32_t& osError) {
    {
        // A held descriptor stays its disk's: once checked, it needs no
        // sysfs walk until something gives cause to doubt it.
        std::lock_guard lock(mutex_);
        if (auto disk = CheckedDisk(path)) {
            osError = kErrorSuccess;
            return disk;
        }
    }
    auto identity = Identify(path, osError);
    if (!identity) return nullptr;
    const auto heldFor = [&]() -> std::shared_ptr<OpenDisk> {
        std::shared_ptr<OpenDisk> held;
        if (auto it = open_.find(identity->node); it != open_.end()) held = it->second.lock();
        if (held && held->identity != *identity) held.reset();  // an old descriptor of another disk
        return held;
    };
    std::shared_ptr<OpenDisk> disk;
    std::shared_ptr<std::mutex> gate;
    {
        std::lock_guard lock(mutex_);
        disk = heldFor();
        if (!disk) {
            auto& slot = opening_[identity->node];
            if (!slot) slot = std::make_shared<std::mutex>();
            gate = slot;
        }
    }
    if (!disk) {
        // The open may wait for udev: other disks' users go on meanwhile.
        std::lock_guard opening(*gate);
        {
            std::lock_guard lock(mutex_);
            disk = heldFor();  // another user of the disk opened it meanwhile
        }
        if (!disk) {
            disk = OpenNew(*identity, osError);
            if (!disk) return nullptr;
            std::lock_guard lock(mutex_);
            open_[identity->node] = disk;
        }
    }
    // The descriptor must be the node the record names: a node re-created
    // for another disk between the sysfs reads and the open is caught here.
    uint64_t rdev = 0;
    const int rc = calls_->NodeDeviceNumber(disk->fd, rdev);
    if (rc == 0 && rdev != ParseDevNumber(identity->devNumber).value_or(~uint64_t{0})) {
        DebugOutput("storage: device changed: " + identity->node + " is not " +
                    identity->devNumber);
        osError = kErrorDeviceChanged;
        return nullptr;
    }
    if (rc != 0 && rc != -ENOSYS) {
        osError = sgio::ErrnoToError(-rc);
        return nullptr;
    }
    disk->checked = true;
    osError = kErrorSuccess;
    return disk;
}

std::shared_ptr<void> LinuxBackend::HoldDescriptor(std::string_view path, int& fd, uint32_t& osError) {
    auto disk = Acquire(path, osError);
    if (!disk) return nullptr;
    fd = disk->fd;
    return std::make_shared<HoldToken>(HoldToken{std::move(disk)});
}

std::shared_ptr<void> LinuxBackend::Hold(std::string_view path, uint32_t& osError) {
    auto disk = Acquire(path, osError);
    if (!disk) return nullptr;
    return std::make_shared<HoldToken>(HoldToken{std::move(disk)});
}

std::unique_ptr<Drive> LinuxBackend::Open(std::string_view path, uint32_t& osError) {
    if (path.size() == 6 && path.substr(0, 4) == "\\\\.\\" && path[5] == ':') return OpenVolume(path[4], osError);
    auto disk = Acquire(path, osError);
    if (!disk) return nullptr;
    if (!disk->BeginUse()) {
        osError = kErrorSharingViolation;
        return nullptr;
    }
    return std::make_unique<LinuxDrive>(std::move(disk), options_.volumeRequests);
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
    // The block's own length: some bridges refuse a 6- or 12-byte block
    // sent as 16.
    header.cmd_len = std::min<uint8_t>({request.cdbLength, CdbLengthOf(request.cdb), uint8_t{16}});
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
        // Fixed format: error, status, device and count in the information
        // field, LBA in the command-specific field. They stand there with
        // ASC/ASCQ 00h/1Dh (ATA PASS-THROUGH INFORMATION AVAILABLE), and in
        // libata's fixed-format answer to a failed pass-through, where the
        // status byte shows the device's error (ERR or DF).
        if (length < 14) return false;
        const bool informationAvailable = sense[12] == 0x00 && sense[13] == 0x1D;
        const bool deviceError = (sense[4] & (kAtaStatusErr | kAtaStatusDf)) != 0;
        if (!informationAvailable && !deviceError) return false;
        out.current = TaskFile{sense[3], sense[6], sense[9], sense[10], sense[11], sense[5],
                               sense[4], 0};
        out.previous = TaskFile{};  // the upper bytes are not carried in this form
        return true;
    }
    return false;
}

bool IsRawVendorBlock(const uint8_t* cdb) { return cdb[0] == 0x08 && cdb[1] == 0xF2; }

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
    // Never started: worth another try as it stands.
    if (host == kDidBusBusy || host == kDidImmRetry || driver == kDriverBusy ||
        header.status == kStatusBusy || header.status == kStatusTaskSetFull) {
        result.osError = kErrorGenFailure;
        return result;
    }
    // The command may have run and the drive may have been reset under it
    // (a vendor unlock gone): the step must learn it, not send it again.
    if (host == kDidReset || host == kDidSoftError || host == kDidRequeue) {
        result.osError = kErrorBusReset;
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
    // GOOD with nothing read is no answer: the caller's buffer would pass
    // for one.
    if (result.scsiStatus == kStatusGood && header.dxfer_direction == SG_DXFER_FROM_DEV &&
        header.dxfer_len != 0 && result.transferred == 0) {
        DebugOutput("storage: the drive answered GOOD but sent none of the " +
                    std::to_string(header.dxfer_len) + " bytes asked for");
        result.osError = kErrorIoDevice;
    }
    return result;
}

namespace {

// Opcodes whose protocol is fixed by the command set; anything else (vendor
// commands) goes as the caller's flags say.
enum class OpcodeProtocol { Unknown, Dma, Pio };
OpcodeProtocol ProtocolOfOpcode(uint8_t command) {
    switch (command) {
    case 0xC8: case 0xCA: case 0x25: case 0x35: case 0x3D: case 0xC7: case 0xCC:
    case 0x06: case 0x47: case 0x57: case 0x93: case 0xE9: case 0xEB:
        return OpcodeProtocol::Dma;
    case 0x20: case 0x24: case 0x30: case 0x34: case 0xC4: case 0xC5: case 0x29: case 0x39:
    case 0xEC: case 0xB0: case 0xF1: case 0xF2: case 0xF4: case 0xF6: case 0x92: case 0x2F:
    case 0x3F: case 0xE4: case 0xE8:
        return OpcodeProtocol::Pio;
    default: return OpcodeProtocol::Unknown;
    }
}

}  // namespace

void BuildAta16Cdb(const AtaRequest& request, uint8_t (&cdb)[16]) {
    std::memset(cdb, 0, sizeof cdb);
    const bool ext = (request.flags & kAtaFlags48BitCommand) != 0;
    const bool in = (request.flags & kAtaFlagsDataIn) != 0 && request.length != 0;
    const bool out = (request.flags & kAtaFlagsDataOut) != 0 && request.length != 0;
    const OpcodeProtocol byOpcode = ProtocolOfOpcode(request.current.command);
    const bool dma = byOpcode == OpcodeProtocol::Dma   ? true
                     : byOpcode == OpcodeProtocol::Pio ? false
                                                       : (request.flags & kAtaFlagsUseDma) != 0;
    // PROTOCOL: 3 non-data, 4 PIO in, 5 PIO out, 6 DMA.
    const uint8_t protocol = !(in || out) ? 3 : dma ? 6 : in ? 4 : 5;
    cdb[0] = 0x85;
    cdb[1] = static_cast<uint8_t>(protocol << 1 | (ext ? 1 : 0));
    // CK_COND only without data (libata and bridges mishandle it with data);
    // data: T_DIR, BYT_BLOK, T_LENGTH = sector count field.
    if (in || out) {
        cdb[2] = static_cast<uint8_t>((in ? 0x08 : 0x00) | 0x04 | 0x02);
    } else {
        cdb[2] = 0x20;
    }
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
        result.registersReturned = false;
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
        // Completed without error, but no registers came back: for a data
        // command (no CK_COND asked) that is the normal answer; a non-data
        // command asked for them (a bridge that ignores CK_COND). Either way
        // the status below is made up, and says so.
        result.current.command = 0x50;
        result.registersReturned = false;
        return result;
    }
    if (header.status == kStatusCheckCondition && code) {
        // The sense key says why; NO SENSE or RECOVERED ERROR without the
        // registers we asked for is no success either.
        result.osError = SenseKeyError(code->key);
        result.registersReturned = false;
        return result;
    }
    result.osError = kErrorIoDevice;
    result.registersReturned = false;
    return result;
}

// Errors in descriptor format from now on, so that every answer of the disk
// carries the ATA status return descriptor: D_SENSE in the control mode page.
bool SetDescriptorSense(SystemCalls& calls, int fd, const std::string& node) {
    uint8_t page[36] = {};
    ScsiRequest sense;
    const uint8_t modeSense10[10] = {0x5A, 0x08, 0x0A, 0, 0, 0, 0, 0, sizeof page, 0};
    std::memcpy(sense.cdb, modeSense10, sizeof modeSense10);
    sense.cdbLength = 10;
    sense.direction = DataDirection::In;
    sense.buffer = page;
    sense.length = sizeof page;
    sense.timeoutSeconds = 10;
    const auto run = [&](const ScsiRequest& request) {
        sg_io_hdr header{};
        uint8_t senseBytes[kSenseBufferLength] = {};
        BuildScsiHeader(request, senseBytes, header);
        const int rc = calls.SgIo(fd, header);
        const ScsiResult result = DecodeScsiResult(rc, header, senseBytes);
        return result.osError == kErrorSuccess && result.scsiStatus == kStatusGood;
    };
    // Header of 8 bytes (no block descriptors asked), then page 0Ah.
    const std::size_t blockDescriptors = std::size_t(page[6]) << 8 | page[7];
    if (!run(sense) || blockDescriptors != 0 || (page[8] & 0x3F) != 0x0A || page[9] < 10) {
        DebugOutput("storage: " + node + ": control mode page not read; fixed-format sense stays");
        return false;
    }
    if (page[10] & 0x04) return true;  // already set
    uint8_t select[20] = {};
    std::memcpy(select + 8, page + 8, 12);
    select[8] &= 0x3F;   // PS is reserved in MODE SELECT
    select[10] |= 0x04;  // D_SENSE
    ScsiRequest write;
    const uint8_t modeSelect10[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, sizeof select, 0};
    std::memcpy(write.cdb, modeSelect10, sizeof modeSelect10);
    write.cdbLength = 10;
    write.direction = DataDirection::Out;
    write.buffer = select;
    write.length = sizeof select;
    write.timeoutSeconds = 10;
    if (!run(write)) {
        DebugOutput("storage: " + node + ": D_SENSE not set; fixed-format sense stays");
        return false;
    }
    return true;
}

}  // namespace sgio

}  // namespace qp::storage
