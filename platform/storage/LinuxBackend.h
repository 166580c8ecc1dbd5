#pragma once
// The `linux` storage backend: SCSI and ATA pass-through by SG_IO (sg_io_hdr,
// interface 'S') on the block or sg device of a drive.
//
// ATA requests travel as ATA PASS-THROUGH(16) with CK_COND set, so that the
// returned task file comes back in the sense data: the ATA Status Return
// descriptor (09h) of descriptor-format sense, or the fixed-format (70h/71h)
// fields that bridges send. A CHECK CONDITION with RECOVERED ERROR is how
// libata answers a successful pass-through; it is read as success.
//
// Safety: only device texts of the forms the program hands out are opened
// ("\\.\PhysicalDrive<n>" of the tester discovery; the sysfs path of a SCSI
// device, "/dev/sdX" or "/dev/sgN" links of the port mapping), never a disk
// that holds a mounted filesystem,
// active swap or a device-mapper/RAID holder, and block devices are opened
// exclusively so the kernel refuses them while mounted (the block disk behind
// an sg node is probed the same way before the node is opened). Volume
// requests (lock, dismount, unlock, layout deletion) are refused unless the
// options enable them (QUILLON_LINUX_VOLUME_REQUESTS=1).
//
// Identity: the first open of a path text binds it to the disk it names, by
// the disk's canonical sysfs device path (USB port path or ata port, and
// host:channel:target:lun) and its device number. A later open of the text
// finds the disk again through that record, never through the sorted list
// of sdX names, and checks the opened node's device number against it; any
// difference fails with kErrorDeviceChanged ("device changed"). A descriptor
// held open cannot change its disk, so that check runs once per descriptor
// and again only after a reset or a transport error on it, a rebinding step
// or a disk event (Rebind, ForgetMappingBindings, ForgetTesterBindings):
// between them a command costs the SG_IO call and little else.
// "\\.\PhysicalDrive<n>" texts are bound by the tester scan and stay bound
// across port mappings.
//
// Ownership: one descriptor per disk in the process (O_EXCL on a block node,
// flock(LOCK_EX) so udev's probing stays away), kept while a Hold token or a
// drive lives. udev holds a shared lock while it processes an add or change
// event (and after each close of a descriptor opened for writing): the open
// waits for the exclusive lock in short non-blocking tries on the program's
// clock, up to kLockWaitMs, then fails with kErrorLockViolation and a trace
// line naming the disk. Uses from several threads are served one at a time
// per disk; nested uses on one thread pass.
//
// Answers: CK_COND only on non-data ATA commands; the returned registers come
// from descriptor sense (D_SENSE is set on libata disks at first open) or the
// fixed-format fields as a fallback; a reply that should carry registers and
// has none says so (registersReturned false, kErrorRegistersUnavailable for
// return-response requests). Raw controller blocks (08h F2h, READ(6) to any
// standard SAT layer) only reach disks whose USB identity says they take
// them, transfers above the disk's limit are refused, and only what never
// started (busy, task set full, bus busy, immediate retry) comes back as the
// retryable kErrorGenFailure; a reset comes back as kErrorBusReset.
//
// All system calls go through SystemCalls, so tests run the whole request
// building and sense decoding against a fake.
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <scsi/sg.h>

#include "platform/storage/Storage.h"

namespace qp::storage {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    // Each returns 0 (or a file descriptor for Open) on success, -errno on failure.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    virtual int SgIo(int fd, sg_io_hdr& header) = 0;
    virtual int BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) = 0;
    virtual int WriteZeros(int fd, uint64_t offset, uint32_t length) = 0;
    virtual int RereadPartitions(int fd) = 0;
    // Whole text of a small file (procfs, sysfs); nullopt when unreadable.
    virtual std::optional<std::string> ReadText(const std::string& path) = 0;
    // Entry names of a folder (without "." and ".."); empty when unreadable.
    virtual std::vector<std::string> ListFolder(const std::string& path) = 0;
    // A volume's dismount: flush a block device's writes and drop its cached
    // pages (platform/storage/LinuxVolumes.cpp). Defaults do nothing.
    virtual int Flush(int fd) {
        (void)fd;
        return 0;
    }
    virtual int DropCachedPages(int fd) {
        (void)fd;
        return 0;
    }

    // Device number (st_rdev) of an open node. The default is for seams that
    // cannot tell (-ENOSYS): the node check is then skipped, the sysfs checks
    // still hold.
    virtual int NodeDeviceNumber(int fd, uint64_t& rdev) {
        (void)fd;
        rdev = 0;
        return -ENOSYS;
    }
    // Canonical form of a path (links resolved); nullopt when it does not
    // exist. The default takes the text as it stands.
    virtual std::optional<std::string> RealPath(const std::string& path) { return path; }
    // flock(2) on an open descriptor; 0 or -errno.
    virtual int Flock(int fd, int operation) {
        (void)fd;
        (void)operation;
        return 0;
    }
};

// The real calls of this machine.
std::shared_ptr<SystemCalls> RealSystemCalls();

// What a USB bridge or tester carries, keyed by USB vendor:product.
struct BridgeCapabilities {
    bool rawVendorBlocks = false;  // takes 08h F2h blocks itself (the tester board)
    bool returnResponse = false;   // SAT protocol 15
    bool tester = false;           // a tester board: the tester scan may open it
};
std::optional<BridgeCapabilities> KnownBridge(uint16_t vendor, uint16_t product);

struct BridgeRow {
    uint16_t vendor = 0, product = 0;
    BridgeCapabilities capabilities;
};
// "vvvv:pppp[:raw][:rr][:tester]" entries separated by commas (raw: takes
// the controller's blocks; rr: SAT protocol 15; tester: a tester board).
// Malformed entries are left out with a trace line.
std::vector<BridgeRow> ParseBridgeRows(std::string_view text);

struct LinuxBackendOptions {
    std::string sysfsRoot = "/";   // where "sys/block" and "sys/class" are found
    std::string procRoot = "/proc";
    bool volumeRequests = false;   // lock/dismount/unlock/delete layout allowed
    std::vector<BridgeRow> bridges;  // bridges of this line, before the built-in rows

    // QUILLON_SYSFS_ROOT, QUILLON_LINUX_VOLUME_REQUESTS ("1" enables) and
    // QUILLON_USB_BRIDGES (see ParseBridgeRows).
    static LinuxBackendOptions FromEnvironment();
};

// What a disk is, as far as the open path needs to know.
struct DriveIdentity {
    std::string node;         // "/dev/sdc", "/dev/sg2"
    std::string sysfsDevice;  // canonical sysfs path of the SCSI device
    std::string devNumber;    // "8:32", as sysfs gives it
    bool operator==(const DriveIdentity&) const = default;
};


struct OpenDisk;

class LinuxBackend final : public Backend {
public:
    explicit LinuxBackend(LinuxBackendOptions options = LinuxBackendOptions::FromEnvironment(),
                          std::shared_ptr<SystemCalls> calls = RealSystemCalls());

    // How long an open waits for udev (or another program) to let go of the
    // whole-disk lock, and the pause between two tries.
    static constexpr uint32_t kLockWaitMs = 10'000;
    static constexpr uint32_t kLockRetryMs = 20;

    std::string Name() const override { return "linux"; }
    std::unique_ptr<Drive> Open(std::string_view path, uint32_t& osError) override;
    std::shared_ptr<void> Hold(std::string_view path, uint32_t& osError) override;
    void Rebind(std::string_view path) override;
    void ForgetMappingBindings() override;
    void ForgetTesterBindings() override;
    // Only a disk whose USB device above it is a known tester board (a row
    // with `tester`) is a tester candidate; nothing is opened to tell.
    bool MayBeTester(std::string_view path) override;

    // The record a path text is bound to, if it is.
    std::optional<DriveIdentity> BoundIdentity(std::string_view path) const;

    // ---- volumes (platform/storage/LinuxVolumes.cpp)
    // Letters D..Z in disk order for the whole disks with partitions that
    // Open would open. "\\.\E:" opens such a volume without any claim; its
    // lock holds the disk's exclusive descriptor (this program's own
    // per-command opens of that disk use it, and the probe of its sg node is
    // skipped), its dismount flushes, drops the cached pages and lets the
    // hold go, its layout deletion zeroes the partition tables under the
    // hold. Unless the options enable volume requests, all four are refused
    // (access denied) with a trace line. A volume handle must not outlive
    // its backend.
    std::vector<VolumeInfo> ListVolumes() override;
    struct Claims;
    // For the volume requests: holds the disk behind `path` as Hold does and
    // gives its descriptor (the process's one exclusive descriptor of it).
    std::shared_ptr<void> HoldDescriptor(std::string_view path, int& fd, uint32_t& osError);

    // The device node that a path text stands for ("/dev/sdc"), or nullopt when
    // the text is not one of the accepted forms or names no present disk.
    std::optional<std::string> ResolveDevicePath(std::string_view path) const;
    // Why a resolved device must not be touched (mounted, swap, held), or
    // nullopt when it may be opened.
    std::optional<std::string> RefusalReason(const std::string& devicePath) const;

private:
    std::vector<std::string> ScsiDisks() const;  // "sda", "sdb", ... in PhysicalDrive order
    std::optional<std::string> DiskOfSgNode(const std::string& sgName) const;
    std::optional<DriveIdentity> IdentityOfNode(const std::string& name) const;
    std::optional<DriveIdentity> IdentityAtSysfs(const std::string& sysfsDevice) const;
    // The disk a path text stands for now: through its record when bound
    // (binding it when not); kErrorDeviceChanged when the record is not met.
    std::optional<DriveIdentity> Identify(std::string_view path, uint32_t& osError);
    std::shared_ptr<OpenDisk> Acquire(std::string_view path, uint32_t& osError);
    std::shared_ptr<OpenDisk> OpenNew(const DriveIdentity& identity, uint32_t& osError);
    // The held disk of a bound path when nothing since its last check asks
    // for another (mutex_ held).
    std::shared_ptr<OpenDisk> CheckedDisk(std::string_view path) const;
    // Every held disk is checked again at its next use (mutex_ held).
    void DoubtHeldDisks();
    BridgeCapabilities CapabilitiesOf(const DriveIdentity& identity) const;

    std::unique_ptr<Drive> OpenVolume(char letter, uint32_t& osError);
    static std::shared_ptr<Claims> NewClaims();

    LinuxBackendOptions options_;
    std::shared_ptr<SystemCalls> calls_;
    mutable std::mutex mutex_;
    std::map<std::string, DriveIdentity, std::less<>> bound_;
    std::map<std::string, std::weak_ptr<OpenDisk>> open_;
    // One opener per node at a time, so that a wait for the disk's lock
    // holds up only the users of that disk.
    std::map<std::string, std::shared_ptr<std::mutex>> opening_;
    std::shared_ptr<Claims> claims_;
};

// Request building and sense decoding, exposed for the tests.
namespace sgio {

inline constexpr uint8_t kSenseBufferLength = 32;

// Fills an sg_io_hdr for a SCSI request; sense goes to `sense` (kSenseBufferLength).
void BuildScsiHeader(const ScsiRequest& request, uint8_t* sense, sg_io_hdr& header);

// Turns a finished SG_IO (ioctl result 0 or -errno) into the platform result.
ScsiResult DecodeScsiResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense);

// ATA PASS-THROUGH(16) for an ATA request: the protocol follows the opcode
// where the opcode says (DMA opcodes as DMA, PIO opcodes as PIO), the flags
// otherwise; CK_COND only without data.
void BuildAta16Cdb(const AtaRequest& request, uint8_t (&cdb)[16]);

// Turns a finished ATA PASS-THROUGH(16) into the platform's ATA result.
AtaResult DecodeAtaResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense,
                          bool is48Bit);

// Returned registers from sense data: descriptor 09h, or the fixed-format
// fields (with ASC/ASCQ 00h/1Dh, or the ATA information fields of an error
// answered in fixed format). False when the sense carries none.
bool DecodeAtaRegisters(const uint8_t* sense, std::size_t length, AtaResult& out);

struct SenseCode {
    uint8_t key = 0, asc = 0, ascq = 0;
};
std::optional<SenseCode> DecodeSenseCode(const uint8_t* sense, std::size_t length);

uint32_t ErrnoToError(int error);

// A raw controller block (08h F2h ...), READ(6) to a standard SAT layer.
bool IsRawVendorBlock(const uint8_t* cdb);

// Sets D_SENSE in the control mode page of a libata disk (MODE SENSE(10),
// MODE SELECT(10)). False, with a trace line, when the disk keeps fixed format.
bool SetDescriptorSense(SystemCalls& calls, int fd, const std::string& node);

}  // namespace sgio

}  // namespace qp::storage
