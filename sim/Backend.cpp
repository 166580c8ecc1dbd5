// The `sim` storage backend: drives opened by path text are disks of a world.
#include <cstring>

#include "sim/World.h"

namespace sim {
namespace {

using namespace qp::storage;

class SimDiskHandle final : public Drive {
public:
    SimDiskHandle(std::shared_ptr<World> world, uint32_t number) : world_(std::move(world)), number_(number) {}

    ScsiResult Scsi(const ScsiRequest& request) override { return world_->Scsi(number_, request); }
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

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::shared_ptr<World> world) : world_(std::move(world)) {}
    std::string Name() const override { return "sim"; }
    std::unique_ptr<Drive> Open(std::string_view path, uint32_t& osError) override {
        uint32_t number = 0;
        osError = world_->Resolve(path, number);
        if (osError != qp::kErrorSuccess) return nullptr;
        return std::make_unique<SimDiskHandle>(world_, number);
    }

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
