// Volume operations: the slot's volume (drive letter) found by its disk
// number, locked, dismounted and unlocked; the disk's partition layout
// deleted through it. The only steps that talk to the storage layer's volume
// requests directly; none leaves a code or a report line (the stations log
// and decide).
#include <cstring>

#include "device/SsdDevice.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Trace.h"
#include "platform/storage/Storage.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"
#include "transport/TransportMode.h"

namespace {

// The platform's logical-drive bit mask (bit 0 = A) and drive types.
uint32_t LogicalDriveMask(const std::vector<qp::storage::Backend::VolumeInfo>& volumes) {
    uint32_t mask = 0;
    for (const auto& v : volumes) {
        if (v.letter >= 'A' && v.letter <= 'Z') mask |= 1u << (v.letter - 'A');
    }
    return mask;
}

bool IsCdRom(const std::vector<qp::storage::Backend::VolumeInfo>& volumes, char letter) {
    for (const auto& v : volumes) {
        if (v.letter == letter) return v.cdRom;
    }
    return false;
}

}  // namespace

bool CSsdDevice::FindDriveLetter(uint32_t mask, int32_t diskNumber, char& letter) {
    const auto backend = qp::storage::InstalledBackend();
    if (!backend) return false;
    const auto volumes = backend->ListVolumes();
    // A, B and C are never considered.
    mask >>= 3;
    for (char candidate = 'D'; candidate <= 'Z' && mask != 0; ++candidate, mask >>= 1) {
        if ((mask & 1) == 0 || IsCdRom(volumes, candidate)) continue;
        uint32_t osError = qp::kErrorSuccess;
        const auto volume = backend->Open(qp::Format("\\\\.\\%c:", candidate), osError);
        if (!volume) continue;
        qp::storage::DeviceNumber number;
        if (volume->GetDeviceNumber(number) != qp::kErrorSuccess) continue;
        if (static_cast<int64_t>(number.deviceNumber) == diskNumber) {
            letter = candidate;
            return true;
        }
    }
    return false;
}

// Steps 1..3 of both requests: the disk number of the slot's mapping entry,
// its letter, and the volume opened into m_VolumeHandle. A handle still held
// (a layout deletion before a lock) is closed first.
bool CSsdDevice::OpenSlotVolume() {
    m_VolumeHandle.reset();
    if (m_DeviceIndex < 1 || static_cast<std::size_t>(m_DeviceIndex) > ROOT_MAPPING_MAX) return false;
    // The link this object's commands use, not the record as it is now.
    std::string path = CurrentTransportMode() == TransportMode::Tester ? ProgramMappingLink(m_DeviceIndex - 1)
                                                                       : m_pCommand->BoundPath(m_DeviceIndex);
    if (path == "NULL") path.clear();
    int32_t number = -1;
    if (path.empty() || !GetStorageDeviceNumber(path, number)) return false;
    const auto backend = qp::storage::InstalledBackend();
    if (!backend) return false;
    char letter = 0;
    if (!FindDriveLetter(LogicalDriveMask(backend->ListVolumes()), number, letter)) return false;
    uint32_t osError = qp::kErrorSuccess;
    m_VolumeHandle = backend->Open(qp::Format("\\\\.\\%c:", letter), osError);
    return m_VolumeHandle != nullptr;
}

bool CSsdDevice::LockVolume() {
    if (!OpenSlotVolume()) return false;
    if (m_VolumeHandle->LockVolume() == qp::kErrorSuccess) return true;
    m_VolumeHandle.reset();
    return false;
}

bool CSsdDevice::DismountVolume() {
    if (!m_VolumeHandle) return false;
    if (m_VolumeHandle->DismountVolume() != qp::kErrorSuccess) return false;
    if (m_VolumeHandle->UnlockVolume() != qp::kErrorSuccess) return false;
    m_VolumeHandle.reset();
    return true;
}

bool CSsdDevice::DeleteDriveLayout() {
    if (!OpenSlotVolume()) return false;
    if (m_VolumeHandle->DeleteDriveLayout() == qp::kErrorSuccess) return true;
    m_VolumeHandle.reset();
    return false;
}
