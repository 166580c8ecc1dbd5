/*
 * Keeps the simulated drive letters named in a world file and the locks that handles hold on them.
 * Load fills the volume list, List and Find hand out copies, and Lock, Unlock and Release work on
 * a separate list of letter and owner pairs. One mutex guards both lists.
 */
#include "sim/Volumes.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/Ini.h"
#include "platform/Text.h"

namespace sim {

// Accepts exactly six characters: the four of the prefix, a letter and a colon. "\\.\e:" gives
// 'E'; a digit in the letter's place or a trailing backslash gives nullopt.
std::optional<char> VolumeLetter(std::string_view path) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    if (path.size() != kPrefix.size() + 2 || path.substr(0, kPrefix.size()) != kPrefix || path.back() != ':')
        return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[kPrefix.size()])));
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return letter;
}

bool VolumeTable::Load(std::string_view file, std::string& error) {
    // Entries gather in a local list that replaces the table only after the last one has parsed,
    // so a malformed section leaves the old volumes in place.
    std::vector<SimVolume> loaded;
    for (const std::string& key : qp::IniKeyNames("Volumes", file)) {
        const std::string name = qp::Trim(key);
        if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
            error = "[Volumes] " + name + ": a volume is one letter";
            return false;
        }
        SimVolume v;
        v.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        std::istringstream words(qp::IniReadString("Volumes", name, "", 256, file));
        std::string word;
        bool haveDisk = false;
        while (words >> word) {
            if (!haveDisk) {
                // At most three digits get through, so stoul can neither throw nor overflow.
                if (word.empty() || !std::all_of(word.begin(), word.end(), ::isdigit) || word.size() > 3) break;
                v.disk = static_cast<uint32_t>(std::stoul(word));
                haveDisk = true;
            } else if (qp::EqualsNoCase(word, "CDROM")) {
                v.cdRom = true;
            } else if (qp::EqualsNoCase(word, "LockRefused")) {
                v.lockRefused = true;
            } else {
                // An unknown word clears haveDisk, so the check below the loop reports it like a
                // missing number.
                haveDisk = false;
                break;
            }
        }
        if (!haveDisk) {
            error = "[Volumes] " + name + ": needs a disk number, then CDROM or LockRefused";
            return false;
        }
        loaded.push_back(v);
    }
    std::lock_guard lock(mutex_);
    volumes_ = std::move(loaded);
    return true;
}

std::vector<qp::storage::Backend::VolumeInfo> VolumeTable::List() const {
    std::lock_guard lock(mutex_);
    std::vector<qp::storage::Backend::VolumeInfo> out;
    for (const auto& v : volumes_) out.push_back({v.letter, v.disk, v.cdRom});
    return out;
}

std::optional<SimVolume> VolumeTable::Find(char letter) const {
    std::lock_guard lock(mutex_);
    for (const auto& v : volumes_)
        if (v.letter == letter) return v;
    return std::nullopt;
}

// An owner that asks again for its own lock succeeds without a second entry, so one Unlock frees
// it. An unlisted letter is refused like a LockRefused volume.
uint32_t VolumeTable::Lock(char letter, const void* owner) {
    std::lock_guard lock(mutex_);
    auto v = std::find_if(volumes_.begin(), volumes_.end(), [&](const SimVolume& x) { return x.letter == letter; });
    if (v == volumes_.end() || v->lockRefused) return qp::kErrorAccessDenied;
    for (const auto& held : locks_)
        if (held.first == letter) return held.second == owner ? qp::kErrorSuccess : qp::kErrorAccessDenied;
    locks_.emplace_back(letter, owner);
    return qp::kErrorSuccess;
}

// Letter and owner must both match: a handle can't free another handle's lock.
uint32_t VolumeTable::Unlock(char letter, const void* owner) {
    std::lock_guard lock(mutex_);
    auto held = std::find(locks_.begin(), locks_.end(), std::pair<char, const void*>(letter, owner));
    if (held == locks_.end()) return qp::kErrorNotLocked;
    locks_.erase(held);
    return qp::kErrorSuccess;
}

void VolumeTable::Release(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(locks_, [owner](const auto& held) { return held.second == owner; });
}

bool VolumeTable::Locked(char letter) const {
    std::lock_guard lock(mutex_);
    return std::any_of(locks_.begin(), locks_.end(), [letter](const auto& held) { return held.first == letter; });
}

}  // namespace sim
