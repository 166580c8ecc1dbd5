// Standard ATA commands of the simulated drive, one handler each.
#include <algorithm>

#include "sim/Bytes.h"
#include "sim/SimDriveCmd.h"

namespace sim {
namespace {
constexpr uint64_t kDdrBase = 0x60000000;   // controller address of the DRAM window
}  // namespace

std::span<const SimDrive::HandlerEntry> SimDrive::AtaHandlers() {
    static const HandlerEntry table[] = {
        {0xEC, &SimDrive::AtaIdentify},
        {0xC8, &SimDrive::AtaReadSectors},   // READ DMA (DRAM when no firmware runs)
        {0x20, &SimDrive::AtaReadSectors},   // READ SECTORS
        {0x25, &SimDrive::AtaReadSectors},   // READ DMA EXT
        {0x24, &SimDrive::AtaReadSectors},   // READ SECTORS EXT
        {0xCA, &SimDrive::AtaWriteSectors},  // WRITE DMA
        {0x30, &SimDrive::AtaWriteSectors},  // WRITE SECTORS
        {0x35, &SimDrive::AtaWriteSectors},  // WRITE DMA EXT
        {0x34, &SimDrive::AtaWriteSectors},  // WRITE SECTORS EXT
        {0xE7, &SimDrive::AtaFlush},
        {0xEA, &SimDrive::AtaFlush},
        {0xE0, &SimDrive::AtaStandbyOrApKey},
        {0xE5, &SimDrive::AtaCheckPowerMode},
        {0xB0, &SimDrive::AtaSmart},
        {0xF1, &SimDrive::AtaSecuritySetPassword},
        {0xF2, &SimDrive::AtaSecurityUnlock},
        {0xF3, &SimDrive::AtaSecurityErasePrepare},
        {0xF4, &SimDrive::AtaSecurityEraseUnit},
        {0xF5, &SimDrive::AtaSecurityFreezeLock},
        {0xF6, &SimDrive::AtaSecurityDisablePassword},
        {0x92, &SimDrive::AtaDownloadMicrocode},
        {0xEF, &SimDrive::AtaSetFeatures},
        // The controller's own 48-bit queries, as a tester's query blocks
        // arrive on ATA pass-through (code in the command register).
        {0x05, &SimDrive::AtaDevSlpPin},
        {0x06, &SimDrive::AtaDevSlpFeature},
        {0x60, &SimDrive::AtaIcFirmwareName},
        {0xF8, &SimDrive::AtaReadNativeMax},
        {0xF9, &SimDrive::AtaSetMax},
    };
    return table;
}

AtaOutput SimDrive::AtaIdentify(Cmd& c) {
    BuildIdentify(c.Reply(512));
    return Ok();
}

// User data while firmware runs; without firmware the 28-bit DMA pair reaches
// the controller's DRAM, which is how the DDR test reads and writes it.
AtaOutput SimDrive::AtaReadSectors(Cmd& c) { return Transfer(c, false); }
AtaOutput SimDrive::AtaWriteSectors(Cmd& c) { return Transfer(c, true); }

AtaOutput SimDrive::Transfer(Cmd& c, bool write) {
    uint32_t n = c.TransferSectors();
    uint64_t lba = c.Lba();
    std::size_t bytes = std::size_t(n) * 512;
    if (!RunsFirmware()) {
        uint64_t ddrSectors = (uint64_t(1) << profile_.ddrSizeCode) * 2048;
        if (c.in.command != (write ? 0xCA : 0xC8) || lba + n > ddrSectors) return Abort();
        if (write)
            ram_.WriteBytes(kDdrBase + lba * 512, c.Data(bytes));
        else
            ram_.ReadBytes(kDdrBase + lba * 512, c.Reply(bytes));
        // A weak DRAM cell: the first byte of that sector reads flipped.
        if (!write && profile_.ddrFlipSector >= lba && profile_.ddrFlipSector < lba + n)
            c.Reply(bytes)[(profile_.ddrFlipSector - lba) * 512] ^= 0xFF;
        return Ok();
    }
    if (securityLocked_) return Abort();
    if (lba + n > UserSectors()) {
        AtaOutput out = Abort();
        out.error = kErrorIdNotFound;
        return out;
    }
    if (write) {
        data_.Write(lba, c.Data(bytes));
        return Ok();
    }
    auto reply = c.Reply(bytes);
    data_.Read(lba, reply);
    for (const auto& f : faults_) {
        if (f.kind != FaultKind::Unc || f.lba < lba || f.lba >= lba + n) continue;
        // An uncorrectable sector: the sectors before it reached the host,
        // the LBA registers name it.
        AtaOutput out = Abort();
        out.error = kErrorUncorrectable;
        out.lba = f.lba;
        out.moved = uint32_t((f.lba - lba) * 512);
        return out;
    }
    FlipReadBytes(lba, n, reply);
    return Ok();
}

// FlipByte faults: what the host reads differs from the medium (a bad path
// or cache), so a copy-compare must see it.
void SimDrive::FlipReadBytes(uint64_t lba, uint32_t sectors, std::span<uint8_t> reply) {
    for (auto& f : faults_) {
        if (f.kind != FaultKind::FlipByte || f.lba < lba || f.lba >= lba + sectors) continue;
        if (!f.Fire(-1, 0)) continue;
        const std::size_t at = std::size_t(f.lba - lba) * 512 + f.value;
        if (at < reply.size()) reply[at] ^= 0xFF;
    }
}

AtaOutput SimDrive::AtaFlush(Cmd&) { return Ok(); }

// CHECK POWER MODE: FFh in the count, the drive is active.
AtaOutput SimDrive::AtaCheckPowerMode(Cmd&) {
    AtaOutput out = Ok();
    out.count = 0xFF;
    return out;
}

// E0h is both STANDBY IMMEDIATE and the controller's unlock: the unlock
// carries the signature in count, LBA low, mid, high and device.
AtaOutput SimDrive::AtaStandbyOrApKey(Cmd& c) {
    const AtaInput& in = c.in;
    bool registersClear = in.count == 0 && (in.lba & 0xFFFFFF) == 0;
    if (registersClear) {   // standby: nothing to keep spinning
        if (FaultFires(FaultKind::StandbyFail, in)) return Abort();
        return Ok();
    }
    bool key = in.features == 0 && (in.count & 0xFF) == apKey_[0] && in.LbaLow() == apKey_[1] &&
               in.LbaMid() == apKey_[2] && in.LbaHigh() == apKey_[3] && in.device == apKey_[4];
    if (!key) return Abort();
    unlocked_ = true;
    AtaOutput out = Ok();
    out.count = 1;   // keys enabled
    out.lba = 1;
    out.device = in.device;
    return out;
}

AtaOutput SimDrive::AtaSmart(Cmd& c) {
    if (c.in.LbaMid() != 0x4F || c.in.LbaHigh() != 0xC2 || !RunsFirmware()) return Abort();
    switch (c.in.features & 0xFF) {
        case 0xD0:
            BuildSmartData(c.Reply(512));
            return Ok();
        case 0xD8:
        case 0xD9:
            return Ok();
        case 0xDA: {
            AtaOutput out = Ok();
            out.lba = HasFault(FaultKind::SmartThreshold) ? 0x2CF400 : 0xC24F00;
            return out;
        }
        default:
            return Abort();
    }
}

// SET FEATURES: DEVSLP only in its standard form (10h enable / 90h disable,
// count 09h); 01h and 00h are no DEVSLP requests and are refused.
AtaOutput SimDrive::AtaSetFeatures(Cmd& c) {
    uint8_t sub = uint8_t(c.in.features);
    uint8_t count = uint8_t(c.in.count);
    if ((sub == 0x10 || sub == 0x90) && count == 0x09) {
        if (!profile_.devSlpSupported) return Abort();
        if (sub == 0x10 && FaultFires(FaultKind::NoEffect, c.in)) return Ok();
        devSlpEnabled_ = sub == 0x10;
        return Ok();
    }
    switch (sub) {
        case 0x02:   // write cache on
        case 0x82:
        case 0x03:   // transfer mode
            return Ok();
        default:
            return Abort();
    }
}

AtaOutput SimDrive::AtaDevSlpPin(Cmd& c) {
    uint8_t v = uint8_t(c.in.count);
    if (v != 1 && v != 2) return Abort();
    devSlpPin_ = v == 1;
    return Ok();
}

AtaOutput SimDrive::AtaDevSlpFeature(Cmd& c) {
    uint8_t v = uint8_t(c.in.count);
    if (v > 1 || !profile_.devSlpSupported) return Abort();
    if (FaultFires(FaultKind::NoEffect, c.in)) return Ok();
    devSlpEnabled_ = v == 1;
    return Ok();
}

AtaOutput SimDrive::AtaIcFirmwareName(Cmd& c) {
    auto reply = c.Reply(16);
    bytes::PutAtaText(reply, 0, 8, NameOf(code_));
    return Ok();
}

// READ NATIVE MAX ADDRESS (28-bit): the last native LBA in LBA 23..0 and the
// device register's low nibble, capped at the 28-bit range.
AtaOutput SimDrive::AtaReadNativeMax(Cmd& c) {
    if (c.in.ext) return Abort();
    const uint64_t last = std::min<uint64_t>(NativeSectors() - 1, 0x0FFFFFFF);
    AtaOutput out = Ok();
    out.lba = last & 0xFFFFFF;
    out.device = uint8_t(0x40 | (last >> 24));
    nativeMaxRead_ = true;
    return out;
}

// SET MAX ADDRESS (28-bit): aborted unless READ NATIVE MAX ADDRESS came just
// before; a maximum past the native one is not found (IDNF). Count bit 0
// keeps the maximum over power cycles.
AtaOutput SimDrive::AtaSetMax(Cmd& c) {
    if (c.in.ext || !setMaxArmed_) return Abort();
    const uint64_t lba = c.Lba();
    if (lba >= NativeSectors()) {
        AtaOutput out = Abort();
        out.error = kErrorIdNotFound;
        return out;
    }
    maxAddress_ = lba;
    hpaSet_ = true;
    hpaKept_ = (c.in.count & 1) != 0;
    return Ok();
}

}  // namespace sim
