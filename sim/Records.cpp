// Every record the simulated drive answers with, built in one place each,
// byte by byte from the documented layouts.
#include <algorithm>

#include "sim/Bytes.h"
#include "sim/SimDrive.h"

namespace sim {
namespace {

using bytes::PutLe16;
using bytes::PutLe32;

constexpr uint32_t kFuseEnable = 0x04002400;
constexpr uint32_t kRebDuty = 0x04002180;        // bits 8..11: the read-enable duty of the scan
constexpr uint16_t kErrorFlashOverdrive = 4;     // firmware error ID: pads and drive could not be set
constexpr bool IsFuseWord(uint32_t a) { return a == 0x04002440 || a == 0x0400247C || a == 0x040024BC; }

void SetBit(std::span<uint8_t> out, std::size_t byte, int bit) { out[byte] |= uint8_t(1u << bit); }

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

bool SimDrive::InfoBlockValid() const {
    return bytes::StartsWith(infoBlock_, "Morvek") || bytes::StartsWith(infoBlock_, "VaZeRe");
}

// After the MP flow wrote an InfoBlock, the firmware presents the capacity,
// serial number and model it holds.
uint64_t SimDrive::NativeSectors() const {
    if (RunsFirmware() && InfoBlockValid()) {
        uint32_t lba = bytes::GetLe32(infoBlock_, 100);
        if (lba) return lba;
    }
    return profile_.capacitySectors;
}

uint64_t SimDrive::UserSectors() const {
    const uint64_t native = NativeSectors();
    return hpaSet_ ? std::min(native, maxAddress_ + 1) : native;
}

std::string SimDrive::SerialText() const {
    if (profile_.blankSerial) return std::string();
    if (RunsFirmware() && InfoBlockValid()) {
        std::string s = bytes::GetAtaText(infoBlock_, 18, 20);
        if (!s.empty() && s.find_first_not_of(' ') != std::string::npos) return s;
    }
    return profile_.serial;
}

std::string SimDrive::ModelText() const {
    if (RunsFirmware() && InfoBlockValid()) {
        std::string s = bytes::GetAtaText(infoBlock_, 38, 40);
        if (!s.empty() && s.find_first_not_of(' ') != std::string::npos) return s;
    }
    return profile_.model;
}

std::string SimDrive::NameOf(RunningCode code) const {
    switch (code) {
        case RunningCode::Boot: return profile_.bootName;
        case RunningCode::Burner: return profile_.burnerName;
        case RunningCode::Flash: return preFormatFwName_.empty() ? profile_.firmwareName : preFormatFwName_;
        case RunningCode::BurnIn: return profile_.burnInName;
    }
    return {};
}

uint64_t SimDrive::CapacitySectors() const {
    std::lock_guard lock(mutex_);
    return UserSectors();
}

std::string SimDrive::SerialNumber() const {
    std::lock_guard lock(mutex_);
    return SerialText();
}

// Fuse words read as zero unless the host enabled fuse reading first.
uint32_t SimDrive::ReadRegister(uint32_t address) const {
    if (IsFuseWord(address)) {
        auto en = registers_.find(kFuseEnable);
        if (en == registers_.end() || en->second != 3) return 0;
    }
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

// IDENTIFY DEVICE: 256 little-endian words.
void SimDrive::BuildIdentify(std::span<uint8_t> out) const {
    auto word = [&](int w, uint32_t v) { PutLe16(out, std::size_t(w) * 2, v); };
    uint64_t sectors = UserSectors();
    word(0, 0x0040);
    word(1, 16383);
    word(3, 16);
    word(6, 63);
    bytes::PutAtaText(out, 20, 20, SerialText());
    bytes::PutAtaText(out, 46, 8, NameOf(code_));
    bytes::PutAtaText(out, 54, 40, ModelText());
    word(47, 0x8001);
    word(49, 0x0F00);
    word(53, 0x0007);
    PutLe32(out, 120, uint32_t(std::min<uint64_t>(sectors, 0x0FFFFFFF)));
    word(63, 0x0407);
    word(64, 0x0003);
    word(75, 31);
    word(76, 0x0100 | profile_.sataCapabilities);
    word(77, profile_.sataCurrentSpeed);
    word(78, profile_.devSlpSupported ? 0x0100 : 0);
    word(79, devSlpEnabled_ ? 0x0100 : 0);
    word(80, 0x03F0);
    word(82, 0x746B);
    word(83, 0x7401);   // bit 0: DOWNLOAD MICROCODE
    word(84, 0x4000);
    word(85, uint16_t(0x7469 | (securityEnabled_ ? 0x0002 : 0)));   // bit 1: security enabled
    word(86, 0xB401);
    word(87, 0x4000);
    word(88, 0x407F);
    word(89, profile_.securityEraseUnits);
    PutLe32(out, 200, uint32_t(sectors));
    PutLe32(out, 204, uint32_t(sectors >> 32));
    uint32_t security = 0x0001;   // supported
    if (securityEnabled_) security |= 0x0002;
    if (securityLocked_) security |= 0x0004;
    if (securityFrozen_) security |= 0x0008;
    // Attempts exhausted, by wrong passwords or by the profile.
    if (wrongPasswords_ >= 5 || profile_.securityCountExpired) security |= 0x0010;
    word(128, security);
    // The burn-in firmware's status byte: start and end marks.
    if (code_ == RunningCode::BurnIn) out[282] = BurnInStatus();
    word(119, 0x4010);   // bit 4: DOWNLOAD MICROCODE with offsets supported
    word(120, 0x4010);   // ... and enabled
    word(234, 1);        // segment size in 512-byte units: at least
    word(235, 128);      // ... and at most
    // Integrity word: signature A5h and a checksum making all bytes sum to 0.
    out[510] = 0xA5;
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = uint8_t(sum + out[i]);
    out[511] = uint8_t(-sum);
}

// The controller's system-information sector.
void SimDrive::BuildSystemInfo(std::span<uint8_t> out) const {
    const DriveProfile& p = profile_;
    out[0] = p.ceCount;
    out[2] = p.channels;
    out[3] = p.ddrSizeCode;
    out[6] = p.diesPerCe;
    PutLe32(out, 28, p.blocksPerCe);
    PutLe32(out, 40, p.pageSectors);
    bytes::PutText(out, 201, 2, p.dashVersion);
    PutLe32(out, 208, p.blocksPerPlane);
    PutLe32(out, 212, p.sizeFactor);
    if (p.planes == 2) SetBit(out, 228, 1);
    if (p.planes == 4) SetBit(out, 232, 7);
    switch (p.pageKb) {
        case 2: SetBit(out, 229, 6); break;
        case 4: SetBit(out, 228, 2); break;
        case 8: SetBit(out, 228, 3); break;
        default: SetBit(out, 231, 5); break;
    }
    if (p.cell == "SLC") SetBit(out, 229, 3);
    else if (p.cell == "MLC") SetBit(out, 229, 4);
    else SetBit(out, 229, 5);
    out[244] = 1;   // flash interface of the last scan
    out[245] = 5;   // flash clock level of the last scan
    PutLe32(out, 252, sdllError_ ? p.sdllFailCes : p.errorInfo);
    PutLe16(out, 256, sdllError_ ? kErrorFlashOverdrive : p.errorId);
    PutLe32(out, 312, p.ddrTestSectors);
    out[328] = p.channelCeMask[0];
    out[329] = p.channelCeMask[1];
    bbtTable_.FillSystemInfo(out);
    PutLe32(out, 16, p.sysInfo16);
    PutLe16(out, 204, p.sysInfo204);
    PutLe32(out, 216, p.secondSizeBlocks);
    if (p.interfaceFlagA) SetBit(out, 222, 2);
    if (p.interfaceFlagB) SetBit(out, 225, 7);
    if (p.b0kb) SetBit(out, 226, 6);
    if (p.flashNotSupported) SetBit(out, 230, 4);
    if (p.dpsTable) SetBit(out, 233, 0);
    out[310] = p.sysInfo310;
    PutLe32(out, 332, p.foreignBbtParam2);
    out[361] = p.dieSizeCode;
    out[362] = p.foreignBbt;
    out[365] = burnIn_ ? uint8_t(burnIn_->cellLoops) : p.rdtLoops;
    out[366] = burnIn_ ? uint8_t(burnIn_->slcLoops) : p.rdtFastPageLoops;
    PutLe16(out, 464, p.stlLogSize);
    // Burn-in log sizes: temperature/time records (8 bytes each, the end
    // record and the MpInfo included) and the special-test log in 16 KiB units.
    PutLe32(out, 320, uint32_t(RdtLogOf(0x51).size() / 8));
    PutLe32(out, 368, uint32_t((RdtLogOf(0x54).size() + kRdtLogUnit - 1) / kRdtLogUnit));
    // The bad-block log in 16 KiB units, the SDR log in 8-byte records.
    PutLe32(out, 316, uint32_t((RdtLogOf(0x50).size() + kRdtLogUnit - 1) / kRdtLogUnit));
    PutLe32(out, 324, uint32_t(RdtLogOf(0x52).size() / 8));
    for (auto [at, value] : p.systemInfoBytes) out[at] = value;   // last: a garbled sector as given
}

// SMART READ DATA: 12-byte attributes from offset 2 (ID, flags, value,
// worst, six raw bytes), checksum in the last byte.
void SimDrive::BuildSmartData(std::span<uint8_t> out) const {
    struct Attr {
        uint8_t id;
        uint64_t raw;
    };
    const Attr attrs[] = {
        {0x01, 0}, {0x05, earlyBad_.size() + laterBad_.size()}, {0x09, 10}, {0x0C, powerCycles_},
        {0xC2, profile_.temperatureC}, {0xC2, profile_.secondTemperatureC},
    };
    // The temperature entries the profile asks for (none, one or two).
    const std::size_t count = 4 + profile_.temperatureEntries;
    PutLe16(out, 0, 0x0010);
    std::size_t at = 2;
    for (std::size_t n = 0; n < count; ++n) {
        const Attr& a = attrs[n];
        out[at] = a.id;
        PutLe16(out, at + 1, 0x0032);
        out[at + 3] = 100;
        out[at + 4] = 100;
        for (int i = 0; i < 6; ++i) out[at + 5 + i] = uint8_t(a.raw >> (8 * i));
        at += 12;
    }
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = uint8_t(sum + out[i]);
    out[511] = uint8_t(-sum);
}

// The firmware's SMART entry page (system information selector 1): 16 bytes
// per attribute, as the MP pre-format gave them.
void SimDrive::BuildSmartEntryPage(std::span<uint8_t> out) const {
    if (smartArray_.size() >= 512) {
        std::copy_n(smartArray_.begin(), 512, out.begin());
        return;
    }
    const uint8_t ids[] = {0x01, 0x05, 0x09, 0x0C, 0xC2};
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        out[i * 16] = ids[i];
        out[i * 16 + 1] = ids[i] == 0xC2 ? 0x00 : 0x32;
    }
    if (profile_.smartProtectModeEntry < 30) {
        const std::size_t at = std::size_t{profile_.smartProtectModeEntry} * 16;
        if (out[at] == 0) out[at] = 0xE0;   // an entry past the defaults needs an ID to count
        PutLe16(out, at + 8, 0x0702);
    }
}

// Debug SMART block: 9-byte entries (ID, eight raw bytes), ID 0 ends.
void SimDrive::BuildSmartDebugInfo(std::span<uint8_t> out) const {
    const std::pair<uint8_t, uint64_t> entries[] = {
        {0x09, 10}, {0x0C, powerCycles_}, {0xC2, profile_.temperatureC}, {0x05, earlyBad_.size() + laterBad_.size()}};
    std::size_t at = 0;
    for (auto [id, raw] : entries) {
        out[at] = id;
        for (int i = 0; i < 8; ++i) out[at + 1 + i] = uint8_t(raw >> (8 * i));
        at += 9;
    }
}

void SimDrive::BuildFlashIdEntry(uint32_t ce, std::span<uint8_t> out) const {
    std::fill(out.begin(), out.end(), 0);
    if (ce >= profile_.ceCount || (ce < 64 && (profile_.noFlashCes >> ce) & 1)) return;
    std::copy_n(profile_.flashId.begin(), std::min<std::size_t>(8, out.size()), out.begin());
    for (const auto& f : faults_)
        if (f.kind == FaultKind::WrongFlashId && (f.ce < 0 || uint32_t(f.ce) == ce)) out[1] ^= 0x10;
}

// Result of the last SDLL scan: 16-bit delay settings per channel, AAAAh =
// none, for the duty the scan ran at and its bank and die; then the current
// settings.
void SimDrive::BuildScanWindowResult(std::span<uint8_t> out) const {
    int32_t values[8] = {100, 300, 120, 320, 100, 300, 120, 320};
    for (const auto& o : profile_.scanResults) {
        if ((o.duty >= 0 && uint32_t(o.duty) != scanDuty_) || (o.bank >= 0 && uint32_t(o.bank) != scanBank_) ||
            (o.die >= 0 && uint32_t(o.die) != scanDie_))
            continue;
        for (int i = 0; i < 8; ++i)
            if (o.values[i] >= 0) values[i] = o.values[i];
    }
    for (int i = 0; i < 8; ++i) PutLe16(out, std::size_t(i) * 2, uint32_t(values[i]));
    for (int i = 0; i < 4; ++i) PutLe16(out, 16 + std::size_t(i) * 2, profile_.scanCurrent[i]);
}

uint32_t SimDrive::ScanDuty() const {
    auto it = registers_.find(kRebDuty);
    return it == registers_.end() ? 0 : (it->second >> 8) & 0xF;
}

// Bad-block counts: a 16-bit count per CE at 2 × CE.
void SimDrive::BuildBadBlockCounts(bool early, bool later, std::span<uint8_t> out) const {
    std::array<uint32_t, 64> counts{};
    if (early) for (auto [ce, blk] : earlyBad_) if (ce < 64) ++counts[ce];
    if (later) for (auto [ce, blk] : laterBad_) if (ce < 64) ++counts[ce];
    for (std::size_t ce = 0; ce < 64; ++ce) PutLe16(out, ce * 2, counts[ce]);
}

// Bad-block addresses: (CE, block) pairs of 16-bit values, FFFFh FFFFh ends.
void SimDrive::BuildBadBlockAddresses(bool early, bool later, std::span<uint8_t> out) const {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    if (early) list.insert(list.end(), earlyBad_.begin(), earlyBad_.end());
    if (later) list.insert(list.end(), laterBad_.begin(), laterBad_.end());
    std::sort(list.begin(), list.end());
    std::size_t at = 0;
    for (auto [ce, blk] : list) {
        if (at + 8 > out.size()) break;
        PutLe16(out, at, ce);
        PutLe16(out, at + 2, blk);
        at += 4;
    }
    PutLe16(out, at, 0xFFFF);
    PutLe16(out, at + 2, 0xFFFF);
}

void SimDrive::BuildUniqueId(uint32_t ce, uint32_t value, std::span<uint8_t> out) const {
    uint64_t a = Mix(seed_ ^ (uint64_t(ce) << 40) ^ value);
    uint64_t b = Mix(a);
    for (int i = 0; i < 8; ++i) {
        out[i] = uint8_t(a >> (8 * i));
        out[8 + i] = uint8_t(b >> (8 * i));
    }
}

}  // namespace sim
