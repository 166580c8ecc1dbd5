// The ATA security feature set and DOWNLOAD MICROCODE of the simulated drive,
// as ACS defines them.
#include <algorithm>

#include "sim/Bytes.h"
#include "sim/SimDriveCmd.h"

namespace sim {
namespace {
constexpr uint32_t kPasswordAttempts = 5;    // wrong passwords before the count expires
constexpr uint32_t kMicrocodeMaxSectors = 4096;   // the controller's image buffer (2 MiB)
constexpr uint32_t kMicrocodeSegmentMax = 128;    // sectors per segment (IDENTIFY word 235)
}  // namespace

// The password of a security command's data block (bytes 2..33) against the
// one set; a wrong one counts toward the expired state.
bool SimDrive::PasswordMatches(std::span<const uint8_t> block) {
    if (std::equal(password_.begin(), password_.end(), block.begin() + 2)) return true;
    ++wrongPasswords_;
    return false;
}

AtaOutput SimDrive::AtaSecuritySetPassword(Cmd& c) {
    auto block = c.Data(512);
    if (securityFrozen_ || securityLocked_) return Abort();
    std::copy(block.begin() + 2, block.begin() + 34, password_.begin());
    securityEnabled_ = true;
    return Ok();
}

AtaOutput SimDrive::AtaSecurityUnlock(Cmd& c) {
    auto block = c.Data(512);
    if (securityFrozen_ || wrongPasswords_ >= kPasswordAttempts) return Abort();
    if (!securityEnabled_) return Ok();
    if (!PasswordMatches(block)) return Abort();
    securityLocked_ = false;
    return Ok();
}

AtaOutput SimDrive::AtaSecurityErasePrepare(Cmd&) {
    if (securityFrozen_) return Abort();
    erasePrepared_ = true;
    return Ok();
}

// Completes only when the erase is done (the host waits for it); a reset or
// power loss before that aborts it with the password still set.
AtaOutput SimDrive::AtaSecurityEraseUnit(Cmd& c) {
    auto block = c.Data(512);
    bool prepared = erasePrepared_;
    erasePrepared_ = false;
    if (securityFrozen_ || !prepared || wrongPasswords_ >= kPasswordAttempts) return Abort();
    if (securityEnabled_ && !PasswordMatches(block)) return Abort();
    securityErasing_ = true;
    AtaOutput done = Ok();
    done.status = profile_.securityEraseEndStatus;
    StartBusy(profile_.securityEraseMs, done);
    AtaOutput out = Ok();
    out.completesWhenReady = true;
    return out;
}

AtaOutput SimDrive::AtaSecurityFreezeLock(Cmd&) {
    if (securityLocked_) return Abort();
    securityFrozen_ = true;
    return Ok();
}

AtaOutput SimDrive::AtaSecurityDisablePassword(Cmd& c) {
    auto block = c.Data(512);
    if (securityFrozen_ || securityLocked_ || wrongPasswords_ >= kPasswordAttempts) return Abort();
    if (!securityEnabled_) return Ok();
    if (!PasswordMatches(block)) return Abort();
    securityEnabled_ = false;
    password_.fill(0);
    return Ok();
}

// DOWNLOAD MICROCODE with offsets (subcommand 03h): segments in order, the
// count register says 1 (more wanted) or 2 (done: the new code is active).
// The image's header tells its size (512 + PRAM size at bytes 7..10 + code
// size at bytes 14..17, little-endian); the segment that completes it
// activates it.
AtaOutput SimDrive::AtaDownloadMicrocode(Cmd& c) {
    if ((c.in.features & 0xFF) != 0x03) return Abort();
    uint32_t sectors = (c.in.count & 0xFF) | uint32_t(c.in.LbaLow()) << 8;
    uint32_t offset = c.Offset16();
    if (sectors == 0 || sectors > kMicrocodeSegmentMax || offset + sectors > kMicrocodeMaxSectors) return Abort();
    auto piece = c.Data(std::size_t(sectors) * 512);
    if (offset == 0) {   // a new download starts
        microcodeComplete_ = false;
        microcode_.clear();
        microcodeNext_ = 0;
        microcodeSize_ = 0;
    }
    if (offset != microcodeNext_) {
        microcodeNext_ = 0;   // out of order: the download starts over
        return Abort();
    }
    std::size_t end = std::size_t(offset + sectors) * 512;
    if (microcode_.size() < end) microcode_.resize(end, 0);
    std::copy(piece.begin(), piece.end(), microcode_.begin() + std::size_t(offset) * 512);
    microcodeNext_ = offset + sectors;
    if (offset == 0 && microcode_.size() >= 512 && microcode_[510] == 0x55 && microcode_[511] == 0xAA)
        microcodeSize_ = 512 + std::size_t(bytes::GetBe32(microcode_, 7)) + bytes::GetBe32(microcode_, 14);
    AtaOutput out = Ok();
    out.count = 1;
    if (microcodeSize_ != 0 && end >= microcodeSize_) {
        ++microcodeActivations_;
        microcodeComplete_ = true;
        microcodeNext_ = 0;
        out.count = 2;
    }
    return out;
}

// At power-on (or a card reset) after a complete download: an image that
// passes the drive's own checks ("PS", 55h AAh, 512 + P + N within the bytes
// received, a normal code of at least its 16 KiB head) becomes the firmware
// in flash, laid out as the flash programming lays it (the normal code's
// head, then its body in 64 KiB pieces); anything else is dropped.
void SimDrive::InstallMicrocode() {
    const bool complete = microcodeComplete_;
    microcodeComplete_ = false;
    std::vector<uint8_t> image;
    image.swap(microcode_);
    microcodeNext_ = 0;
    microcodeSize_ = 0;
    if (!complete || image.size() < 512 || image[0] != 'P' || image[1] != 'S' || image[510] != 0x55 ||
        image[511] != 0xAA)
        return;
    const std::size_t pram = bytes::GetBe32(image, 7), normal = bytes::GetBe32(image, 14);
    constexpr std::size_t kHead = 32 * 512, kPiece = 128 * 512;
    if (pram > image.size() || normal > image.size() || 512 + pram + normal > image.size() ||
        image.size() - (512 + pram + normal) >= 512 || normal < kHead)
        return;
    const std::size_t codeAt = 512 + pram;
    flashHead_.assign(image.begin() + codeAt, image.begin() + codeAt + kHead);
    flashPieces_.clear();
    const std::size_t bodyBytes = (normal / 512) * 512 - kHead;
    for (std::size_t at = 0, i = 0; at < bodyBytes; at += kPiece, ++i) {
        const std::size_t take = std::min(kPiece, bodyBytes - at);
        auto from = image.begin() + codeAt + kHead + at;
        flashPieces_[uint32_t(i)].assign(from, from + take);
    }
    const bool burnIn = image.size() >= 100 && image[97] == 'R' && image[98] == 'D' && image[99] == 'T';
    flashImage_ = burnIn ? FlashImage::BurnIn : FlashImage::Normal;
}

uint32_t SimDrive::MicrocodeActivations() const {
    std::lock_guard lock(mutex_);
    return microcodeActivations_;
}

}  // namespace sim
