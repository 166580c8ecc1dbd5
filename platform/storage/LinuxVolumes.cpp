// Volumes of the `linux` backend. Linux has no drive letters: the backend
// hands them out itself, D..Z in disk order, to the whole disks that carry
// partitions and that it would open at all (nothing mounted, no swap, no
// holder). A volume handle claims nothing when it opens; its lock is the
// disk's exclusive claim (O_EXCL on the block device), which the kernel
// refuses while anything has the disk or a partition mounted, and which
// keeps other programs from mounting it meanwhile.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>

#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"

namespace qp::storage {

// The disks this program holds under a volume lock: device path -> the hold
// on the disk's descriptor and the handle that took it.
struct LinuxBackend::Claims {
    struct Claim {
        std::shared_ptr<void> hold;
        int fd = -1;
        const void* owner = nullptr;
    };
    std::mutex mutex;
    std::map<std::string, Claim> held;
};

namespace {

constexpr const char* kEnableText = "QUILLON_LINUX_VOLUME_REQUESTS=1";

std::string UnderRoot(const std::string& root, const std::string& rest) {
    if (root.empty() || root == "/") return "/" + rest;
    return root.back() == '/' ? root + rest : root + "/" + rest;
}

class LinuxVolumeHandle final : public Drive {
public:
    LinuxVolumeHandle(LinuxBackend& backend, std::shared_ptr<SystemCalls> calls,
                      std::shared_ptr<LinuxBackend::Claims> claims, std::string devicePath, uint32_t number,
                      char letter, bool allowed)
        : backend_(backend), calls_(std::move(calls)), claims_(std::move(claims)), device_(std::move(devicePath)),
          number_(number), letter_(letter), allowed_(allowed) {}
    ~LinuxVolumeHandle() override { ReleaseClaim(); }

    ScsiResult Scsi(const ScsiRequest&) override {
        ScsiResult r;
        r.osError = kErrorInvalidFunction;
        return r;
    }
    AtaResult Ata(const AtaRequest&) override {
        AtaResult r;
        r.osError = kErrorInvalidFunction;
        return r;
    }
    uint32_t GetDeviceNumber(DeviceNumber& out) override {
        out = DeviceNumber{};
        out.deviceNumber = number_;
        return kErrorSuccess;
    }
    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        std::fill(std::begin(out), std::end(out), uint8_t{0});
        return kErrorInvalidFunction;
    }

    uint32_t LockVolume() override {
        if (!allowed_) return Refuse("lock");
        if (uint32_t error = TakeClaim()) return error;
        locked_ = true;
        return kErrorSuccess;
    }

    uint32_t DismountVolume() override {
        if (!allowed_) return Refuse("dismount");
        int fd = ClaimFd();
        std::shared_ptr<void> temporary;
        if (fd < 0) {
            uint32_t error = kErrorSuccess;
            temporary = backend_.HoldDescriptor(device_, fd, error);
            if (!temporary) return error == kErrorSharingViolation ? kErrorAccessDenied : error;
        }
        int rc = calls_->Flush(fd);
        if (rc == 0) rc = calls_->DropCachedPages(fd);
        if (rc != 0) return Error(-rc);
        ReleaseClaim();
        return kErrorSuccess;
    }

    uint32_t UnlockVolume() override {
        if (!allowed_) return Refuse("unlock");
        if (!locked_) return kErrorNotLocked;
        locked_ = false;
        ReleaseClaim();
        return kErrorSuccess;
    }

    // The partition tables at both ends (MBR and primary GPT, backup GPT),
    // zeroed under the claim; the kernel then re-reads the (empty) table.
    uint32_t DeleteDriveLayout() override {
        if (!allowed_) return Refuse("delete the layout of");
        const bool hadClaim = ClaimFd() >= 0;
        if (uint32_t error = TakeClaim()) return error;
        const int fd = ClaimFd();
        uint64_t bytes = 0;
        uint32_t sectorSize = 0;
        int rc = calls_->BlockDeviceSize(fd, bytes, sectorSize);
        uint32_t result = kErrorSuccess;
        if (rc != 0) {
            result = Error(-rc);
        } else if (bytes < uint64_t{67} * sectorSize || sectorSize == 0) {
            result = kErrorInvalidParameter;
        } else if ((rc = calls_->WriteZeros(fd, 0, 34 * sectorSize)) != 0 ||
                   (rc = calls_->WriteZeros(fd, bytes - uint64_t{33} * sectorSize, 33 * sectorSize)) != 0) {
            result = Error(-rc);
        } else {
            calls_->RereadPartitions(fd);  // a disk without partitions may refuse; the layout is gone
        }
        if (!hadClaim) ReleaseClaim();
        return result;
    }

private:
    uint32_t Refuse(const char* what) const {
        DebugOutput(std::string("storage: refusing to ") + what + " volume " + letter_ + ": (" + device_ +
                    "): volume requests are off; " + kEnableText + " enables them");
        return kErrorAccessDenied;
    }
    static uint32_t Error(int error) { return error == EBUSY ? kErrorAccessDenied : sgio::ErrnoToError(error); }

    int ClaimFd() const {
        std::lock_guard lock(claims_->mutex);
        auto it = claims_->held.find(device_);
        return it != claims_->held.end() && it->second.owner == this ? it->second.fd : -1;
    }
    // The disk's exclusive descriptor, held for this handle: the kernel refuses
    // it while anything (a mount, another program) has the disk.
    uint32_t TakeClaim() {
        std::lock_guard lock(claims_->mutex);
        if (auto it = claims_->held.find(device_); it != claims_->held.end())
            return it->second.owner == this ? kErrorSuccess : kErrorAccessDenied;
        LinuxBackend::Claims::Claim claim;
        uint32_t error = kErrorSuccess;
        claim.hold = backend_.HoldDescriptor(device_, claim.fd, error);
        if (!claim.hold) return error == kErrorSharingViolation ? kErrorAccessDenied : error;
        claim.owner = this;
        claims_->held[device_] = std::move(claim);
        return kErrorSuccess;
    }
    void ReleaseClaim() {
        std::shared_ptr<void> hold;  // let go outside the lock
        std::lock_guard lock(claims_->mutex);
        auto it = claims_->held.find(device_);
        if (it == claims_->held.end() || it->second.owner != this) return;
        hold = std::move(it->second.hold);
        claims_->held.erase(it);
    }

    LinuxBackend& backend_;
    std::shared_ptr<SystemCalls> calls_;
    std::shared_ptr<LinuxBackend::Claims> claims_;
    std::string device_;
    uint32_t number_;
    char letter_;
    bool allowed_;
    bool locked_ = false;
};

}  // namespace

std::vector<Backend::VolumeInfo> LinuxBackend::ListVolumes() {
    std::vector<VolumeInfo> volumes;
    const std::vector<std::string> disks = ScsiDisks();
    char letter = 'D';
    for (std::size_t i = 0; i < disks.size() && letter <= 'Z'; ++i) {
        const std::string& name = disks[i];
        const auto entries = calls_->ListFolder(UnderRoot(options_.sysfsRoot, "sys/block/" + name));
        const bool partitioned = std::any_of(entries.begin(), entries.end(), [&name](const std::string& e) {
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                   std::all_of(e.begin() + static_cast<std::ptrdiff_t>(name.size()), e.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
        });
        if (!partitioned || RefusalReason("/dev/" + name)) continue;
        volumes.push_back({letter++, static_cast<uint32_t>(i), false});
    }
    return volumes;
}

std::unique_ptr<Drive> LinuxBackend::OpenVolume(char letter, uint32_t& osError) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::vector<std::string> disks = ScsiDisks();
    for (const VolumeInfo& volume : ListVolumes()) {
        if (volume.letter != letter) continue;
        osError = kErrorSuccess;
        return std::make_unique<LinuxVolumeHandle>(*this, calls_, claims_, "/dev/" + disks[volume.diskNumber],
                                                   volume.diskNumber, letter, options_.volumeRequests);
    }
    osError = kErrorFileNotFound;
    return nullptr;
}

std::shared_ptr<LinuxBackend::Claims> LinuxBackend::NewClaims() { return std::make_shared<Claims>(); }


}  // namespace qp::storage
