#pragma once
// The system calls of the `linux` storage backend (qp::storage::SystemCalls),
// answered by a simulated world, so that the backend's own request building,
// SG_IO header handling, sense decoding and safety checks run end to end
// against simulated bridges, SATA ports and testers:
//
//   Open("/dev/sd<x>" | "/dev/sg<n>")  a disk of the world (ENOENT when it is
//                        absent or pulled; O_EXCL twice on one disk: EBUSY)
//   SgIo                 the CDB, direction, buffer and time-out go to the
//                        disk's target; status, sense (sb_len_wr), resid,
//                        host status (DID_TIME_OUT after a time-out, DID_RESET
//                        after a link reset, DID_IMM_RETRY for a request that
//                        never started) and duration come back;
//                        a disk that dropped off gives ENODEV
//   BlockDeviceSize      the disk's capacity, 512-byte sectors
//   WriteZeros           WRITE DMA EXT of zeros through the disk's SAT layer
//   Flock                udev's shared lock: after each add of a disk (it
//                        appears, or comes back under a new name) and each
//                        close of a descriptor opened for writing, LOCK_EX
//                        is refused (EWOULDBLOCK) for the udev window
//                        (SetUdevWindowMs; 0, the default, models none)
//   ReadText, ListFolder "<root>/sys/block" (every present disk),
//                        "<root>/sys/class/scsi_generic/sg<n>/device/block",
//                        "/proc/self/mounts" (the world's plain system disk 0
//                        holds the root filesystem), "/proc/swaps" (empty),
//                        holders folders (empty)
//   Identity             what the backend binds a path to: for each disk
//                        "sys/block/<name>/{dev,device}" and the scsi_generic
//                        class entries; the device link resolves (RealPath)
//                        to the SCSI device folder the topology writes
//                        (below the USB port or the ata port, host n + 2;
//                        testers and plain disks below sys/devices/sim), whose
//                        "block" lists the disk's current name; device numbers
//                        follow the name (8:16*index) as the kernel's do; a
//                        tester's USB identity (0d7d:144f) stands above it;
//                        SATA ports read vendor "ATA"; the transfer limit is
//                        that of the bus (USB 2 120 KB, USB 3 1 MB); a bridge
//                        reads as USB 5153:<1000h + disk>, listed to the
//                        backend with what its profile takes (controller
//                        blocks, protocol 15)
//
// Counters let a test see what reached the seam.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/LinuxBackend.h"
#include "sim/World.h"

namespace sim {

class SgIoSystemCalls final : public qp::storage::SystemCalls {
public:
    explicit SgIoSystemCalls(std::shared_ptr<World> world) : world_(std::move(world)) {}

    int Open(const std::string& path, int flags) override;
    void Close(int fd) override;
    int SgIo(int fd, sg_io_hdr& header) override;
    int BlockDeviceSize(int fd, uint64_t& bytes, uint32_t& sectorSize) override;
    int WriteZeros(int fd, uint64_t offset, uint32_t length) override;
    int RereadPartitions(int fd) override;
    std::optional<std::string> ReadText(const std::string& path) override;
    std::vector<std::string> ListFolder(const std::string& path) override;
    int NodeDeviceNumber(int fd, uint64_t& rdev) override;
    std::optional<std::string> RealPath(const std::string& path) override;
    int Flock(int fd, int operation) override;

    // How long udev keeps a disk locked after its add or change event.
    void SetUdevWindowMs(uint32_t milliseconds);

    int SgIoCalls() const { return sgIoCalls_; }
    int OpenFiles() const;
    // Every node opened so far, in order.
    std::vector<std::string> OpenedNodes() const;

private:
    struct OpenFile {
        uint32_t disk = 0;
        bool exclusive = false;
        bool writable = false;
        std::string node;  // "/dev/sdb", "/dev/sg2" as opened
    };
    std::optional<OpenFile> FileOf(int fd) const;
    std::vector<DiskInfo> Settled() const;
    // udev's view: a disk listed under a name it did not have before is an
    // add event, and starts the udev window (mutex_ held).
    void ObserveEvents(const std::vector<DiskInfo>& disks) const;

    std::shared_ptr<World> world_;
    mutable std::mutex mutex_;
    std::map<int, OpenFile> files_;
    int nextFd_ = 100;
    std::vector<std::string> opened_;
    uint32_t udevWindowMs_ = 0;
    mutable std::map<uint32_t, std::string> seenNames_;  // disk -> listed name ("" when not listed)
    mutable std::map<uint32_t, uint64_t> udevBusyUntil_;
    std::atomic<int> sgIoCalls_{0};
};

// The `linux` backend running on a simulated world (volume requests allowed,
// as the sim backend allows them).
std::shared_ptr<qp::storage::Backend> MakeLinuxBackendOnSim(std::shared_ptr<World> world,
                                                            std::shared_ptr<SgIoSystemCalls>* calls = nullptr);

}  // namespace sim
