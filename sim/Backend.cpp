// The `sim` storage backend: drives opened by path text are disks of a world.
#include <cstring>

#include "sim/SimDrive.h"
#include "sim/World.h"

namespace sim {
namespace {

using namespace qp::storage;

// UNIT ATTENTION 29h in descriptor or fixed sense.
bool ResetAttention(const ScsiResult& r) {
    const uint8_t format = r.sense[0] & 0x7F;
    if (format == 0x72 && r.senseLength >= 4) return (r.sense[1] & 0x0F) == 0x06 && r.sense[2] == 0x29;
    if (format == 0x70 && r.senseLength >= 14) return (r.sense[2] & 0x0F) == 0x06 && r.sense[12] == 0x29;
    return false;
}

class SimDiskHandle final : public Drive {
public:
    SimDiskHandle(std::shared_ptr<World> world, uint32_t number) : world_(std::move(world)), number_(number) {}

    // The platform's storage stack takes a bridge's unit attention after a
    // reset (29h) and sends the command again, which had not run.
    ScsiResult Scsi(const ScsiRequest& request) override {
        ScsiResult r = world_->Scsi(number_, request);
        if (r.osError == qp::kErrorSuccess && r.scsiStatus == 0x02 && ResetAttention(r))
            r = world_->Scsi(number_, request);
        return r;
    }
    AtaResult Ata(const AtaRequest& request) override { return world_->Ata(number_, request); }

    uint32_t GetDeviceNumber(DeviceNumber& out) override {
        out = DeviceNumber{};
        out.deviceNumber = number_;
        return qp::kErrorSuccess;
    }

    // Extended geometry: cylinders (8), media type (4), tracks per cylinder (4),
    // sectors per track (4), bytes per sector (4), disk size in bytes (8).
    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        std::memset(out, 0, sizeof out);
        uint64_t sectors = world_->DiskSectors(number_);
        if (sectors == 0) return qp::kErrorNotReady;
        auto put = [&out](int at, int width, uint64_t v) {
            for (int i = 0; i < width; ++i) out[at + i] = uint8_t(v >> (8 * i));
        };
        constexpr uint64_t kTracks = 255, kSectorsPerTrack = 63;
        put(0, 8, sectors / (kTracks * kSectorsPerTrack));
        put(8, 4, 12);   // fixed media
        put(12, 4, kTracks);
        put(16, 4, kSectorsPerTrack);
        put(20, 4, 512);
        put(24, 8, sectors * 512);
        return qp::kErrorSuccess;
    }

    // The simulated disks carry no file systems: volume requests succeed.
    uint32_t LockVolume() override { return qp::kErrorSuccess; }
    uint32_t DismountVolume() override { return qp::kErrorSuccess; }
    uint32_t UnlockVolume() override { return qp::kErrorSuccess; }
    uint32_t DeleteDriveLayout() override { return qp::kErrorSuccess; }

private:
    std::shared_ptr<World> world_;
    uint32_t number_;
};

// A volume ("\\.\E:") of the world's [Volumes]: its device number is its
// disk's, and the volume requests act on it (sim/Volumes.h).
class SimVolumeHandle final : public Drive {
public:
    SimVolumeHandle(std::shared_ptr<World> world, SimVolume volume) : world_(std::move(world)), volume_(volume) {}
    ~SimVolumeHandle() override { world_->Volumes().Release(this); }  // closing a handle drops its lock

    // A volume carries no pass-through.
    ScsiResult Scsi(const ScsiRequest&) override {
        ScsiResult r;
        r.osError = qp::kErrorInvalidFunction;
        return r;
    }
    AtaResult Ata(const AtaRequest&) override {
        AtaResult r;
        r.osError = qp::kErrorInvalidFunction;
        return r;
    }
    uint32_t GetDeviceNumber(DeviceNumber& out) override {
        out = DeviceNumber{};
        out.deviceType = volume_.cdRom ? 2 : 7;  // FILE_DEVICE_CD_ROM, FILE_DEVICE_DISK
        out.deviceNumber = volume_.disk;
        return qp::kErrorSuccess;
    }
    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        std::memset(out, 0, sizeof out);
        return qp::kErrorInvalidFunction;
    }
    uint32_t LockVolume() override { return world_->Volumes().Lock(volume_.letter, this); }
    uint32_t DismountVolume() override { return qp::kErrorSuccess; }
    uint32_t UnlockVolume() override { return world_->Volumes().Unlock(volume_.letter, this); }
    // The partition tables at both ends of the disk: the first 34 and the last 33 sectors.
    uint32_t DeleteDriveLayout() override {
        auto drive = world_->Drive(volume_.disk);
        const uint64_t sectors = world_->DiskSectors(volume_.disk);
        if (!drive || sectors < 34 + 33) return qp::kErrorNotReady;
        std::vector<uint8_t> zeros(34 * 512, 0);
        for (const auto& [lba, count] : {std::pair<uint64_t, uint16_t>{0, 34}, {sectors - 33, 33}}) {
            AtaInput in;
            in.command = 0x35;  // WRITE DMA EXT
            in.ext = true;
            in.count = count;
            in.lba = lba;
            in.device = 0x40;
            if (drive->Execute(in, DataPhase::Out, zeros.data(), uint32_t(count) * 512).status != kStatusReady)
                return qp::kErrorIoDevice;
        }
        return qp::kErrorSuccess;
    }

private:
    std::shared_ptr<World> world_;
    SimVolume volume_;
};

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::shared_ptr<World> world) : world_(std::move(world)) {}
    std::string Name() const override { return "sim"; }
    std::unique_ptr<Drive> Open(std::string_view path, uint32_t& osError) override {
        uint32_t number = 0;
        if (const auto letter = VolumeLetter(path)) {
            const auto volume = world_->Volumes().Find(*letter);
            if (!volume) {
                osError = qp::kErrorFileNotFound;
                return nullptr;
            }
            // A volume goes with its disk (a pulled drive, a disk that fails to open).
            osError = world_->Resolve("\\\\.\\PhysicalDrive" + std::to_string(volume->disk), number);
            if (osError != qp::kErrorSuccess) return nullptr;
            return std::make_unique<SimVolumeHandle>(world_, *volume);
        }
        osError = world_->Resolve(path, number);
        if (osError != qp::kErrorSuccess) return nullptr;
        return std::make_unique<SimDiskHandle>(world_, number);
    }

    std::vector<VolumeInfo> ListVolumes() override { return world_->Volumes().List(); }

private:
    std::shared_ptr<World> world_;
};

}  // namespace

std::shared_ptr<Backend> MakeBackend(std::shared_ptr<World> world) {
    return std::make_shared<SimBackend>(std::move(world));
}

std::shared_ptr<World> InstallSimulation(const std::string& sysfsFolder, std::string& error) {
    auto world = World::LoadFromEnvironment(error);
    if (!world) return nullptr;
    if (!sysfsFolder.empty() && !world->KeepSysfsTree(sysfsFolder, error)) return nullptr;
    InstallBackend(MakeBackend(world));
    return world;
}

}  // namespace sim
