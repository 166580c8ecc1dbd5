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
// Safety: only device texts of the two forms the program hands out are opened
// ("\\.\PhysicalDrive<n>" of the tester discovery, "/dev/sdX" or "/dev/sgN"
// links of the port mapping), never a disk that holds a mounted filesystem,
// active swap or a device-mapper/RAID holder, and block devices are opened
// exclusively so the kernel refuses them while mounted (the block disk behind
// an sg node is probed the same way before the node is opened). Volume
// requests (lock, dismount, unlock, layout deletion) are refused unless the
// options enable them (QUILLON_LINUX_VOLUME_REQUESTS=1).
//
// All system calls go through SystemCalls, so tests run the whole request
// building and sense decoding against a fake.
#include <cstdint>
#include <memory>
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
};

// The real calls of this machine.
std::shared_ptr<SystemCalls> RealSystemCalls();

struct LinuxBackendOptions {
    std::string sysfsRoot = "/";   // where "sys/block" and "sys/class" are found
    std::string procRoot = "/proc";
    bool volumeRequests = false;   // lock/dismount/unlock/delete layout allowed

    // QUILLON_SYSFS_ROOT and QUILLON_LINUX_VOLUME_REQUESTS ("1" enables).
    static LinuxBackendOptions FromEnvironment();
};

class LinuxBackend final : public Backend {
public:
    explicit LinuxBackend(LinuxBackendOptions options = LinuxBackendOptions::FromEnvironment(),
                          std::shared_ptr<SystemCalls> calls = RealSystemCalls());

    std::string Name() const override { return "linux"; }
    std::unique_ptr<Drive> Open(std::string_view path, uint32_t& osError) override;

    // ---- volumes (platform/storage/LinuxVolumes.cpp)
    // Letters D..Z in disk order for the whole disks with partitions that
    // Open would open. "\\.\E:" opens such a volume without any claim; its
    // lock takes the disk's exclusive claim (this program's own per-command
    // opens of that disk then go without O_EXCL), its dismount flushes, drops
    // the cached pages and releases the claim, its layout deletion zeroes the
    // partition tables under the claim. Unless the options enable volume
    // requests, all four are refused (access denied) with a trace line.
    std::vector<VolumeInfo> ListVolumes() override;
    struct Claims;

    // The device node that a path text stands for ("/dev/sdc"), or nullopt when
    // the text is not one of the accepted forms or names no present disk.
    std::optional<std::string> ResolveDevicePath(std::string_view path) const;
    // Why a resolved device must not be touched (mounted, swap, held), or
    // nullopt when it may be opened.
    std::optional<std::string> RefusalReason(const std::string& devicePath) const;

private:
    std::vector<std::string> ScsiDisks() const;  // "sda", "sdb", ... in PhysicalDrive order
    std::optional<std::string> DiskOfSgNode(const std::string& sgName) const;

    std::unique_ptr<Drive> OpenVolume(char letter, uint32_t& osError);
    bool Claimed(const std::string& devicePath) const;
    static std::shared_ptr<Claims> NewClaims();

    LinuxBackendOptions options_;
    std::shared_ptr<SystemCalls> calls_;
    std::shared_ptr<Claims> claims_;
};

// Request building and sense decoding, exposed for the tests.
namespace sgio {

inline constexpr uint8_t kSenseBufferLength = 32;

// Fills an sg_io_hdr for a SCSI request; sense goes to `sense` (kSenseBufferLength).
void BuildScsiHeader(const ScsiRequest& request, uint8_t* sense, sg_io_hdr& header);

// Turns a finished SG_IO (ioctl result 0 or -errno) into the platform result.
ScsiResult DecodeScsiResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense);

// ATA PASS-THROUGH(16) for an ATA request, CK_COND set.
void BuildAta16Cdb(const AtaRequest& request, uint8_t (&cdb)[16]);

// Turns a finished ATA PASS-THROUGH(16) into the platform's ATA result.
AtaResult DecodeAtaResult(int ioctlResult, const sg_io_hdr& header, const uint8_t* sense,
                          bool is48Bit);

// Returned registers from sense data: descriptor 09h or the fixed-format
// fields. False when the sense carries none.
bool DecodeAtaRegisters(const uint8_t* sense, std::size_t length, AtaResult& out);

struct SenseCode {
    uint8_t key = 0, asc = 0, ascq = 0;
};
std::optional<SenseCode> DecodeSenseCode(const uint8_t* sense, std::size_t length);

uint32_t ErrnoToError(int error);

}  // namespace sgio

}  // namespace qp::storage
