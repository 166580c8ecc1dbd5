#pragma once
// Simulated volumes (drive letters), only where the world file names them:
//
//   [Volumes]
//   E = 1               ; volume E lives on disk 1
//   G = 1 CDROM         ; a CD-ROM letter whose device number is disk 1's
//   F = 2 LockRefused   ; a volume that refuses its lock (a file is open on it)
//
// "\\.\E:" opens a volume handle (sim/Backend.cpp). A lock is held by one
// handle until it unlocks or closes; a second lock is refused. Deleting the
// layout clears the disk's first 34 and last 33 sectors (partition tables
// at both ends).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Storage.h"

namespace sim {

struct SimVolume {
    char letter = 0;
    uint32_t disk = 0;
    bool cdRom = false;
    bool lockRefused = false;
};

class VolumeTable {
public:
    // The [Volumes] section of a world file; false with a message when malformed.
    bool Load(std::string_view file, std::string& error);

    std::vector<qp::storage::Backend::VolumeInfo> List() const;
    std::optional<SimVolume> Find(char letter) const;

    // Lock state, by the handle that holds it.
    uint32_t Lock(char letter, const void* owner);
    uint32_t Unlock(char letter, const void* owner);
    void Release(const void* owner);
    bool Locked(char letter) const;

private:
    mutable std::mutex mutex_;
    std::vector<SimVolume> volumes_;
    std::vector<std::pair<char, const void*>> locks_;
};

// The letter of a volume path "\\.\E:" (upper case), or nullopt for another text.
std::optional<char> VolumeLetter(std::string_view path);

}  // namespace sim
