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
//                        after a link reset) and duration come back;
//                        a disk that dropped off gives ENODEV
//   BlockDeviceSize      the disk's capacity, 512-byte sectors
//   WriteZeros           WRITE DMA EXT of zeros through the disk's SAT layer
//   ReadText, ListFolder "<root>/sys/block" (every present disk),
//                        "<root>/sys/class/scsi_generic/sg<n>/device/block",
//                        "/proc/self/mounts" (the world's plain system disk 0
//                        holds the root filesystem), "/proc/swaps" (empty),
//                        holders folders (empty)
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

    int SgIoCalls() const { return sgIoCalls_; }
    int OpenFiles() const;

private:
    struct OpenFile {
        uint32_t disk = 0;
        bool exclusive = false;
    };
    std::optional<OpenFile> FileOf(int fd) const;

    std::shared_ptr<World> world_;
    mutable std::mutex mutex_;
    std::map<int, OpenFile> files_;
    int nextFd_ = 100;
    std::atomic<int> sgIoCalls_{0};
};

// The `linux` backend running on a simulated world (volume requests allowed,
// as the sim backend allows them).
std::shared_ptr<qp::storage::Backend> MakeLinuxBackendOnSim(std::shared_ptr<World> world,
                                                            std::shared_ptr<SgIoSystemCalls>* calls = nullptr);

}  // namespace sim
