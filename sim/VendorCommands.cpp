// The MV5180 controller's vendor commands: ATA 21h (read) and 31h (write)
// with the operation in the features register. One handler per operation.
// Nothing is answered before the AP key has opened the controller.
#include <algorithm>

#include "sim/Bytes.h"
#include "sim/SimDriveCmd.h"

namespace sim {
namespace {
constexpr uint32_t kRegisterRequest = 0x33;   // DirectWriteSram LBA high: names a register
constexpr uint32_t kCrcGood = 0x55AA55AA;
constexpr uint8_t kBodyTaken = 0xBB;          // LBA high after a firmware piece was accepted
constexpr uint32_t kBodyPieceSectors = 128;   // a whole firmware body piece
constexpr uint32_t kDramWindow = 0x60000000;  // DRAM as the controller addresses it
constexpr uint32_t kDramPiece = 0x10000;
constexpr uint32_t kMaxCrcRange = 16u << 20;  // a longer range is no PRAM section
constexpr std::size_t kPramSections = 7;      // the seed begins with 7 {address, length} entries
constexpr std::size_t kLoadedSections = 6;    // section 6 is the info code, not loaded into RAM

// The controller's CRC-32: polynomial 04C11DB7h, most significant bit first,
// start value FFFFFFFFh, no final inversion.
uint32_t Crc32Msb(uint32_t crc, std::span<const uint8_t> bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    return crc;
}
}  // namespace

// ---- the burner-code load: seed, delivered ranges, CRC ----

void SimDrive::ForgetPramLoad() {
    pramSeeded_ = false;
    pramTable_ = {};
    loadRanges_.clear();
    pramCrcFailed_ = false;
}

// Bytes IspProgramPram put into RAM at `at`, inside the range the last
// DirectWriteSram announced. A PramSpoil fault spoils the first byte of its
// section once that byte has arrived.
void SimDrive::NoteDelivery(const Cmd& c, uint32_t at, std::span<const uint8_t> bytes, bool firstOfRange) {
    if (!pramSeeded_ || bytes.empty()) return;
    LoadRange& range = loadRanges_[sramAddress_];
    if (firstOfRange || range.length != sramLength_) range = LoadRange{sramLength_, 0, 0xFFFFFFFFu};
    range.received += uint32_t(bytes.size());
    range.crc = Crc32Msb(range.crc, bytes);
    for (auto& f : faults_) {
        if (f.kind != FaultKind::PramSpoil || f.part >= kLoadedSections) continue;
        const auto [address, length] = pramTable_[f.part];
        if (length == 0 || address < at || uint64_t(address) >= uint64_t(at) + bytes.size()) continue;
        if (!f.Fire(c.in.command, uint8_t(c.in.features))) continue;
        uint8_t byte = 0;
        ram_.ReadBytes(address, std::span<uint8_t>(&byte, 1));
        byte ^= 0xFF;
        ram_.WriteBytes(address, std::span<const uint8_t>(&byte, 1));
    }
}

// The range is covered, end to end, by announced ranges that arrived whole.
bool SimDrive::RangeReceivedWhole(uint32_t address, uint32_t length) const {
    if (length == 0) return false;
    uint64_t at = address;
    const uint64_t end = uint64_t(address) + length;
    while (at < end) {
        auto it = loadRanges_.find(uint32_t(at));
        if (it == loadRanges_.end() || it->second.length == 0 || it->second.received < it->second.length ||
            at + it->second.length > end)
            return false;
        at += it->second.length;
    }
    return true;
}

// RAM still holds what arrived in each range that makes up the section.
bool SimDrive::RangeCrcAgrees(uint32_t address, uint32_t length) const {
    uint64_t at = address;
    const uint64_t end = uint64_t(address) + length;
    while (at < end) {
        const LoadRange& range = loadRanges_.at(uint32_t(at));
        if (RamCrc(uint32_t(at), range.length) != range.crc) return false;
        at += range.length;
    }
    return true;
}

uint32_t SimDrive::RamCrc(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> bytes(length);
    ram_.ReadBytes(address, bytes);
    return Crc32Msb(0xFFFFFFFFu, bytes);
}

// Every present section of the seed's table arrived whole and no CRC check
// of this load failed.
bool SimDrive::BurnerLoadComplete() const {
    if (!pramSeeded_ || pramCrcFailed_) return false;
    bool any = false;
    for (std::size_t i = 0; i < kLoadedSections; ++i) {
        const auto [address, length] = pramTable_[i];
        if (length == 0) continue;
        if (!RangeReceivedWhole(address, length)) return false;
        any = true;
    }
    return any;
}

std::span<const SimDrive::HandlerEntry> SimDrive::VendorReads() {
    static const HandlerEntry table[] = {
        {0x28, &SimDrive::VrSystemInfoSelector},
        {0x14, &SimDrive::VrFlashId},
        {0x15, &SimDrive::VrScanAllFlashId},
        {0x16, &SimDrive::VrUniqueId},
        {0x12, &SimDrive::VrDirectReadSram},
        {0x13, &SimDrive::VrSystemInfo},
        {0x76, &SimDrive::VrBadBlockCount},     // all
        {0x77, &SimDrive::VrBadBlockAddress},
        {0x78, &SimDrive::VrBadBlockCount},     // later
        {0x79, &SimDrive::VrBadBlockAddress},
        {0x7A, &SimDrive::VrBadBlockCount},     // early
        {0x7B, &SimDrive::VrBadBlockAddress},
        {0x7C, &SimDrive::VrBadBlockCount},     // early, as the burner found them
        {0x7F, &SimDrive::VrReadBbt},
        {0x47, &SimDrive::VrRead3rdBbt},
        {0x83, &SimDrive::VrDebugInfo},
        {0x30, &SimDrive::VrCheckCrc},
        {0x31, &SimDrive::VrIspVerifyFlash},
        {0xA8, &SimDrive::VrMaxBadPerPlane},
        {0x07, &SimDrive::VrPreFormatResult},
        {0x61, &SimDrive::VrRead4ByteReg},
        {0x46, &SimDrive::VrEraseIspCode},
        {0x50, &SimDrive::VrRdtLog},
        {0x51, &SimDrive::VrRdtLog},
        {0x52, &SimDrive::VrRdtLog},
        {0x54, &SimDrive::VrRdtLog},
        {0x29, &SimDrive::VrInfoCode},
    };
    return table;
}

std::span<const SimDrive::HandlerEntry> SimDrive::VendorWrites() {
    static const HandlerEntry table[] = {
        {0x24, &SimDrive::VwDirectWriteSram},
        {0x70, &SimDrive::VwScanBadParameter},
        {0x81, &SimDrive::VwWriteBbt},
        {0x48, &SimDrive::VwWrite3rdBbt},
        {0x60, &SimDrive::VwWrite4ByteReg},
        {0x05, &SimDrive::VwUnlockFrozen},
        {0x02, &SimDrive::VwResetSmart},
        {0x52, &SimDrive::VwDetectThermalSensor},
        {0x80, &SimDrive::VwSendSeed},
        {0x82, &SimDrive::VwSendBinfile},
        {0x40, &SimDrive::VwProgramPram},
        {0x41, &SimDrive::VwProgramFlash},
        {0xBD, &SimDrive::VwProgramPramICode},
        {0xBE, &SimDrive::VwVerifyPramICode},
        {0x06, &SimDrive::VwPreFormatOption},
        {0x08, &SimDrive::VwPreFormat},
        {0x25, &SimDrive::VwWriteInfoBlock},
        {0x29, &SimDrive::VwInfoCode},
        {0x27, &SimDrive::VwCutEfuse},
        {0xCC, &SimDrive::VwKeepAlive},
        {0x21, &SimDrive::VwCacheWriteFlash},
        {0xAB, &SimDrive::VwScanSdll},
        {0xAA, &SimDrive::VwScanSdllPara},
        {0x0F, &SimDrive::VwJumpToBoot},
        {0x26, &SimDrive::VwEraseAll},
        {0x01, &SimDrive::VwResetCard},
    };
    return table;
}

namespace {

// Which running code takes a vendor operation. Operations not listed are
// taken by every code (register and SRAM access, identity, the jump and the
// card reset, the info code, the flash IDs, the bad-block reports ...).
enum : uint8_t { kInBoot = 1, kInBurner = 2, kInFirmware = 4 };
struct OperationCodes {
    uint8_t command, op, codes;
};
constexpr OperationCodes kRunsIn[] = {
    // PRAM load of the burner code and its checks: boot ROM.
    {0x31, 0x40, kInBoot},               // IspProgramPram
    {0x21, 0x30, kInBoot},               // VenderCheckCrc (of the PRAM sections)
    // VenderSendSeed: the PRAM head in the boot ROM; the flash image's head
    // in the burner (a programming session) and in the firmware (the head
    // that the read-back of the firmware in flash is compared with).
    {0x31, 0x80, kInBoot | kInBurner | kInFirmware},
    // Flash ISP, erase, scan, bad-block table and pre-format: the burner.
    {0x31, 0x82, kInBurner},             // VenderSendBinfile
    {0x31, 0x41, kInBurner},             // IspProgramFlash
    {0x21, 0x31, kInBurner | kInFirmware},  // IspVerifyFlash: the firmware reads its own code back too
    {0x31, 0xBD, kInBurner},             // IspProgramPramICode
    {0x31, 0xBE, kInBurner},             // IspVerifyPramICode
    {0x31, 0x26, kInBurner},             // EraseAllBlock
    {0x31, 0x70, kInBurner},             // SetScanBadParameter
    {0x31, 0x81, kInBurner},             // WriteBbt
    {0x21, 0x7F, kInBurner | kInFirmware},  // ReadBbt: the firmware reads its table too
    {0x31, 0x06, kInBurner},             // SetPreFormatOption
    {0x31, 0x08, kInBurner},             // PreFormat
    {0x21, 0x07, kInBurner},             // GetPreFormatResult
    // The firmware's own: SMART reset, frozen-state unlock, burn-in logs.
    {0x31, 0x02, kInFirmware},           // ResetSmart
    {0x31, 0x05, kInFirmware},           // VendorUnlockFrozen
    {0x21, 0x50, kInFirmware},           // burn-in logs
    {0x21, 0x51, kInFirmware},
    {0x21, 0x52, kInFirmware},
    {0x21, 0x54, kInFirmware},
};

}  // namespace

bool SimDrive::RunsIn(uint8_t command, uint8_t op) const {
    if (!profile_.enforceRunningCode) return true;
    uint8_t mine = code_ == RunningCode::Boot ? kInBoot : code_ == RunningCode::Burner ? kInBurner : kInFirmware;
    for (const auto& e : kRunsIn)
        if (e.command == command && e.op == op) return (e.codes & mine) != 0;
    return true;
}

AtaOutput SimDrive::Vendor(Cmd& c) {
    if (!unlocked_) return Abort();
    if (!RunsIn(c.in.command, uint8_t(c.in.features))) return Abort();
    const HandlerEntry* e = Find(c.in.command == 0x21 ? VendorReads() : VendorWrites(), uint8_t(c.in.features));
    return e ? (this->*(e->handler))(c) : Abort();
}

// ---- reads ----

AtaOutput SimDrive::VrSystemInfoSelector(Cmd& c) {
    uint32_t sel = c.in.LbaLow();
    auto reply = c.Reply(std::size_t(std::max(1u, c.VendorSectors())) * 512);
    if (sel == 0) {
        std::copy(infoBlock_.begin(), infoBlock_.end(), reply.begin());
    } else if (sel == 1) {
        BuildSmartEntryPage(reply.first(512));
    } else if (auto it = infoSelectors_.find(sel); it != infoSelectors_.end()) {
        std::copy_n(it->second.begin(), std::min(it->second.size(), reply.size()), reply.begin());
    }
    return Ok();
}

AtaOutput SimDrive::VrFlashId(Cmd& c) {
    BuildFlashIdEntry(c.in.LbaHigh(), c.Reply(512).first(8));
    return Ok();
}

AtaOutput SimDrive::VrScanAllFlashId(Cmd& c) {
    auto reply = c.Reply(512);
    if (!profile_.scanAllByChannel) {
        for (uint32_t ce = 0; ce < 64; ++ce) BuildFlashIdEntry(ce, reply.subspan(ce * 8, 8));
        return Ok();
    }
    // Logical CE i answers at the i-th present CE number of the channel
    // masks (channel x 8 + CE); every other entry reads zeros.
    std::fill(reply.begin(), reply.end(), 0);
    uint32_t logical = 0;
    for (uint32_t channel = 0; channel < profile_.channelCeMask.size(); ++channel) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (!(profile_.channelCeMask[channel] >> bit & 1)) continue;
            BuildFlashIdEntry(logical++, reply.subspan((channel * 8 + bit) * 8, 8));
        }
    }
    return Ok();
}

AtaOutput SimDrive::VrUniqueId(Cmd& c) {
    uint32_t ce = c.in.LbaHigh();
    if (ce >= profile_.ceCount || int32_t(ce) == profile_.uniqueIdFailCe) return Abort();
    BuildUniqueId(ce, uint32_t(c.in.LbaLow()) | uint32_t(c.in.LbaMid()) << 8, c.Reply(512));
    return Ok();
}

// After an SDLL scan the SRAM holds its result block; otherwise the read
// returns controller memory at the address the last DirectWriteSram named.
AtaOutput SimDrive::VrDirectReadSram(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto reply = c.Reply(std::size_t(n) * 512);
    if (scanResultPending_) {
        BuildScanWindowResult(reply.first(512));
        return Ok();
    }
    ram_.ReadBytes(sramAddress_, reply);
    // DramWrong: one byte of that DRAM piece reads back wrong.
    if (sramAddress_ >= kDramWindow && (sramAddress_ - kDramWindow) % kDramPiece == 0) {
        const uint32_t piece = (sramAddress_ - kDramWindow) / kDramPiece;
        for (auto& f : faults_)
            if (f.kind == FaultKind::DramWrong && f.part == piece && f.Fire(c.in.command, uint8_t(c.in.features)))
                reply[reply.size() / 2] ^= 0x01;
    }
    return Ok();
}

AtaOutput SimDrive::VrSystemInfo(Cmd& c) {
    auto reply = c.Reply(std::size_t(std::max(1u, c.VendorSectors())) * 512);
    BuildSystemInfo(reply.first(512));
    return Ok();
}

AtaOutput SimDrive::VrBadBlockCount(Cmd& c) {
    uint8_t op = uint8_t(c.in.features);
    BuildBadBlockCounts(op != 0x78, op == 0x76 || op == 0x78, c.Reply(512));
    return Ok();
}

AtaOutput SimDrive::VrBadBlockAddress(Cmd& c) {
    uint8_t op = uint8_t(c.in.features);
    uint32_t n = std::max(1u, c.VendorSectors());
    BuildBadBlockAddresses(op != 0x79, op == 0x77 || op == 0x79, c.Reply(std::size_t(n) * 512));
    return Ok();
}

// Selector in LBA low, map sector in LBA mid/high (sim/BbtTable.h).
AtaOutput SimDrive::VrReadBbt(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    return bbtTable_.Read(c.in.LbaLow(), c.Offset16(), c.Reply(std::size_t(n) * 512)) ? Ok() : Abort();
}

AtaOutput SimDrive::VrRead3rdBbt(Cmd& c) {
    uint32_t n = c.VendorSectors();
    uint32_t ce = c.in.LbaLow();
    if (n == 0 || ce >= 64) return Abort();
    auto it = thirdPartyBbt_.find(ce);
    // A flash without the maker's table has nothing to read until one is written.
    if (it == thirdPartyBbt_.end() && !profile_.bbt.thirdPartyBbt) return Abort();
    auto reply = c.Reply(std::size_t(n) * 512);
    if (it != thirdPartyBbt_.end()) it->second.Read(c.Offset16(), reply);
    return Ok();
}

AtaOutput SimDrive::VrDebugInfo(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto reply = c.Reply(std::size_t(n) * 512);
    switch (c.in.LbaLow()) {
        case 0: BuildSmartDebugInfo(reply.first(512)); break;
        case 1: std::copy(infoBlock_.begin(), infoBlock_.end(), reply.begin()); break;
        default: return Abort();
    }
    return Ok();
}

// The range named by the last DirectWriteSram is good when it is a section
// of the seed's table, arrived whole since the seed, and RAM still holds
// what arrived. Otherwise the answer is the CRC of RAM over the range, and
// the load no longer starts the burner code.
AtaOutput SimDrive::VrCheckCrc(Cmd& c) {
    auto reply = c.Reply(std::size_t(std::max(1u, c.VendorSectors())) * 512);
    if (sramLength_ == 0) return Abort();
    if (sramLength_ > kMaxCrcRange) {
        pramCrcFailed_ = true;
        bytes::PutLe32(reply, 8, 0);
        return Ok();
    }
    bool inTable = false;
    for (std::size_t i = 0; i < kLoadedSections; ++i)
        if (pramTable_[i].first == sramAddress_ && pramTable_[i].second == sramLength_) inTable = true;
    const bool good = pramSeeded_ && inTable && RangeReceivedWhole(sramAddress_, sramLength_) &&
                      RangeCrcAgrees(sramAddress_, sramLength_);
    if (!good) pramCrcFailed_ = true;
    bytes::PutLe32(reply, 8, good ? kCrcGood : RamCrc(sramAddress_, sramLength_));
    return Ok();
}

// LBA high 0: the head the programming session began with; 1: body piece
// (LBA mid) as it went to flash.
AtaOutput SimDrive::VrIspVerifyFlash(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto reply = c.Reply(std::size_t(n) * 512);
    const std::vector<uint8_t>* source = nullptr;
    if (c.in.LbaHigh() == 0) {
        source = &flashHead_;
    } else if (auto it = flashPieces_.find(c.in.LbaMid()); it != flashPieces_.end()) {
        source = &it->second;
    }
    if (!source || source->empty()) return Abort();
    std::copy_n(source->begin(), std::min(source->size(), reply.size()), reply.begin());
    AtaOutput out = Ok();
    if (c.in.LbaHigh() == 0) {
        // The header read-back: the controller compares the flash head with
        // the seed just received.
        out.lba = uint64_t(flashHead_ == seedImage_ ? kBodyTaken : 0) << 16;
        return out;
    }
    for (auto& f : faults_)
        if (f.kind == FaultKind::FlashReadFlip && f.part == c.in.LbaMid() && f.Fire(c.in.command, uint8_t(c.in.features)))
            reply[reply.size() / 2] ^= 0x01;
    out.lba = uint64_t(kBodyTaken) << 16;
    return out;
}

AtaOutput SimDrive::VrMaxBadPerPlane(Cmd& c) {
    auto reply = c.Reply(512);
    std::map<uint64_t, uint32_t> perPlane;
    uint32_t planes = std::max<uint32_t>(1, profile_.planes);
    for (auto [ce, blk] : earlyBad_) ++perPlane[uint64_t(ce) << 32 | (blk % planes)];
    if (c.in.LbaMid() == 1)
        for (auto [ce, blk] : laterBad_) ++perPlane[uint64_t(ce) << 32 | (blk % planes)];
    uint32_t most = 0;
    for (auto& [key, count] : perPlane) most = std::max(most, count);
    bytes::PutLe16(reply, 0, most);
    return Ok();
}

AtaOutput SimDrive::VrPreFormatResult(Cmd& c) {
    auto reply = c.Reply(512);
    std::copy(preFormatResult_.begin(), preFormatResult_.end(), reply.begin());
    return Ok();
}

AtaOutput SimDrive::VrRead4ByteReg(Cmd& c) {
    uint32_t length = c.in.LbaMid();
    if (length != 1 && length != 2 && length != 4) return Abort();
    auto reply = c.Reply(512);
    uint32_t value = ReadRegister(registerAddress_);
    if (length < 4) value &= (1u << (8 * length)) - 1;
    bytes::PutLe32(reply, 0, registerAddress_);
    bytes::PutLe32(reply, 4, value);
    return Ok();
}

// Erases the firmware held in flash (the programming that follows writes
// the new one); the code running now and the info code block stay.
AtaOutput SimDrive::VrEraseIspCode(Cmd& c) {
    c.Reply(512);
    flashImage_ = FlashImage::None;
    flashHead_.clear();
    flashPieces_.clear();
    return Ok();
}

// Burn-in logs. The temperature/time log (51h) and the special-test log
// (54h) answer the built-in burn-in's logs, or else the profile's fixture
// logs, from the start sector in LBA mid/high; a read past the log the drive
// holds (the temperature log's sectors, the special-test log's whole 16 KiB
// units) is aborted. The bad-block (50h) and SDR (52h) logs answer empty
// sectors when the drive holds none.
AtaOutput SimDrive::VrRdtLog(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    // Each log, the unit its size is reported in, and what the drive reads
    // behind the records within that unit: the bad-block log is padded with
    // blanks (20h), the SDR log reads as erased flash.
    // A drive without a bad-block or SDR log answers their reads with empty
    // sectors.
    struct Log {
        uint8_t op;
        std::size_t unit;
        uint8_t fill;
        bool emptyReads;
    };
    Log log{0, 512, 0, true};
    switch (uint8_t(c.in.features)) {
        case 0x50: log = {0x50, kRdtLogUnit, 0x20, true}; break;
        case 0x51: log = {0x51, 512, 0, false}; break;
        case 0x52: log = {0x52, 512, 0xFF, true}; break;
        case 0x54: log = {0x54, kRdtLogUnit, 0, false}; break;
        default: break;
    }
    auto reply = c.Reply(std::size_t(n) * 512);
    if (log.op == 0) return Ok();
    const std::vector<uint8_t> bytes = RdtLogOf(log.op);
    if (bytes.empty() && log.emptyReads) return Ok();
    const std::size_t held = (bytes.size() + log.unit - 1) / log.unit * log.unit;
    const std::size_t from = std::size_t(c.Offset16()) * 512;
    if (from + reply.size() > held) return Abort();
    std::fill(reply.begin(), reply.end(), log.fill);
    if (from < bytes.size())
        std::copy_n(bytes.begin() + std::ptrdiff_t(from), std::min(reply.size(), bytes.size() - from), reply.begin());
    return Ok();
}

AtaOutput SimDrive::VrInfoCode(Cmd& c) {
    if (c.in.LbaLow() != 0) return Abort();
    auto reply = c.Reply(512);
    std::copy(infoCode_.begin(), infoCode_.end(), reply.begin());
    return Ok();
}

// ---- writes ----

AtaOutput SimDrive::VwDirectWriteSram(Cmd& c) {
    auto block = c.Data(512);
    if (c.in.LbaHigh() == kRegisterRequest) {
        registerAddress_ = bytes::GetLe32(block, 0);
        return Ok();
    }
    sramAddress_ = bytes::GetLe32(block, 0);
    sramLength_ = bytes::GetLe32(block, 4);
    sramWritten_ = 0;
    scanResultPending_ = false;
    return Ok();
}

AtaOutput SimDrive::VwScanBadParameter(Cmd& c) {
    auto block = c.Data(512);
    std::copy(block.begin(), block.end(), scanBadParameter_.begin());
    return Ok();
}

AtaOutput SimDrive::VwWriteBbt(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    // A TableWriteFlip fault stores the write of its area with one byte inverted.
    const bool record = c.Offset16() == bbtTable_.MpInfoSector() && n == 1;
    const bool map = c.Offset16() + n <= bbtTable_.MapSectors();
    for (auto& f : faults_) {
        if (f.kind != FaultKind::TableWriteFlip || !(f.part == 1 ? record : map) || f.value >= data.size()) continue;
        if (!f.Fire(c.in.command, uint8_t(c.in.features))) continue;
        std::vector<uint8_t> spoiled(data.begin(), data.end());
        spoiled[f.value] = uint8_t(~spoiled[f.value]);
        return bbtTable_.Write(c.in.LbaLow(), c.Offset16(), spoiled) ? Ok() : Abort();
    }
    return bbtTable_.Write(c.in.LbaLow(), c.Offset16(), data) ? Ok() : Abort();
}

AtaOutput SimDrive::VwWrite3rdBbt(Cmd& c) {
    uint32_t n = c.VendorSectors();
    uint32_t ce = c.in.LbaLow();
    if (n == 0 || ce >= 64) return Abort();
    thirdPartyBbt_[ce].Write(c.Offset16(), c.Data(std::size_t(n) * 512));
    return Ok();
}

AtaOutput SimDrive::VwWrite4ByteReg(Cmd& c) {
    uint32_t length = c.in.LbaMid();
    if (length != 1 && length != 2 && length != 4) return Abort();
    auto block = c.Data(512);
    uint32_t address = bytes::GetLe32(block, 0);
    uint32_t value = bytes::GetLe32(block, 4);
    uint32_t mask = length == 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1;
    registers_[address] = (registers_[address] & ~mask) | (value & mask);
    return Ok();
}

AtaOutput SimDrive::VwUnlockFrozen(Cmd& c) {
    c.Data(512);
    if (FaultFires(FaultKind::NoEffect, c.in)) return Ok();
    securityFrozen_ = false;
    return Ok();
}

AtaOutput SimDrive::VwResetSmart(Cmd& c) {
    c.Data(512);
    powerCycles_ = 0;
    AtaOutput done = Ok();
    done.status = profile_.resetSmartEndStatus;
    StartBusy(profile_.resetSmartMs, done);
    return Ok();
}

// Thermal sensor detection: the position in the device register's low four
// bits; LBA low 1 when a sensor answers there.
AtaOutput SimDrive::VwDetectThermalSensor(Cmd& c) {
    c.Data(512);
    AtaOutput out = Ok();
    out.lba = (c.in.device & 0x0F) == profile_.thermalSensorPosition ? 1 : 0;
    return out;
}

AtaOutput SimDrive::VwSendSeed(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    pieces_.clear();
    seedImage_.clear();
    bodyInOrder_ = true;
    bodyClosed_ = false;
    nextBodyPiece_ = 0;
    // In the boot ROM the seed is the PRAM code's head: a new burner load.
    if (code_ == RunningCode::Boot) {
        ForgetPramLoad();
        pramSeeded_ = true;
        for (std::size_t i = 0; i < kPramSections && 8 * i + 8 <= data.size(); ++i)
            pramTable_[i] = {bytes::GetLe32(data, 8 * i), bytes::GetLe32(data, 8 * i + 4)};
        return Ok();
    }
    // The burner takes it as the head of a flash image: the body CRC of an
    // empty body holds. The firmware takes it the same way, though only the
    // header read-back can follow it there (the body and the programming are
    // the burner's).
    seedImage_.assign(data.begin(), data.end());
    AtaOutput out = Ok();
    out.lba = uint64_t(kBodyTaken) << 16;
    return out;
}

AtaOutput SimDrive::VwSendBinfile(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0 || seedImage_.empty()) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    const uint32_t index = c.in.LbaMid();
    pieces_[index].assign(data.begin(), data.end());
    // The controller's running CRC of the body holds only while the pieces
    // come in order from index 0, each whole (a shorter piece ends the body).
    if (bodyClosed_ || index != nextBodyPiece_) bodyInOrder_ = false;
    if (n < kBodyPieceSectors) bodyClosed_ = true;
    nextBodyPiece_ = index + 1;
    for (auto& f : faults_)
        if (f.kind == FaultKind::BodyCrcSpoil && index >= f.part && f.Fire(c.in.command, uint8_t(c.in.features)))
            bodyInOrder_ = false;
    AtaOutput out = Ok();
    out.lba = uint64_t(bodyInOrder_ ? kBodyTaken : 0) << 16;
    return out;
}

AtaOutput SimDrive::VwProgramPram(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0 || sramLength_ == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    uint32_t room = sramLength_ > sramWritten_ ? sramLength_ - sramWritten_ : 0;
    uint32_t take = std::min<uint32_t>(room, uint32_t(data.size()));
    const uint32_t at = sramAddress_ + sramWritten_;
    ram_.WriteBytes(at, data.first(take));
    NoteDelivery(c, at, data.first(take), sramWritten_ == 0);
    sramWritten_ += take;
    return Ok();
}

// Commits the body received since the seed to flash; the drive then works
// on its own for a while.
AtaOutput SimDrive::VwProgramFlash(Cmd& c) {
    c.Data(512);
    if (seedImage_.empty()) return Abort();   // a code of the head alone has no body pieces
    flashHead_ = seedImage_;
    flashPieces_ = pieces_;
    // The seed and the pieces are the normal code alone: the burner knows the
    // burn-in firmware from the burn-in pre-format that came before it.
    const bool burnIn = burnInFormatted_;
    // The old image is gone from the first page written; the new one counts
    // only once the programming time has passed (Finish).
    flashImage_ = FlashImage::None;
    programming_ = burnIn ? FlashImage::BurnIn : FlashImage::Normal;
    AtaOutput done = Ok();
    done.lba = uint64_t(kBodyTaken) << 16;
    StartBusy(profile_.programFlashMs, done);
    return done;
}

AtaOutput SimDrive::VwProgramPramICode(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    auto& piece = icodePieces_[c.in.LbaHigh()];
    piece.assign(data.begin(), data.end());
    for (auto& f : faults_)
        if (f.kind == FaultKind::ICodeWrong && f.part == c.in.LbaHigh() && f.Fire(c.in.command, uint8_t(c.in.features)))
            piece[0] ^= 0xFF;
    return Ok();
}

AtaOutput SimDrive::VwVerifyPramICode(Cmd& c) {
    uint32_t n = c.VendorSectors();
    auto it = icodePieces_.find(c.in.LbaHigh());
    if (n == 0 || it == icodePieces_.end()) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    return std::equal(data.begin(), data.end(), it->second.begin(), it->second.end()) ? Ok() : Abort();
}

AtaOutput SimDrive::VwPreFormatOption(Cmd& c) {
    auto block = c.Data(512);
    std::copy(block.begin(), block.end(), ceMapBlock_.begin());
    return Ok();
}

AtaOutput SimDrive::VwWriteInfoBlock(Cmd& c) {
    uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    uint32_t sel = c.in.LbaLow();
    if (sel == 0)
        std::copy_n(data.begin(), 512, infoBlock_.begin());
    else
        infoSelectors_[sel].assign(data.begin(), data.end());
    return Ok();
}

AtaOutput SimDrive::VwInfoCode(Cmd& c) {
    if (c.in.LbaLow() != 1) return Abort();
    auto block = c.Data(512);
    std::copy(block.begin(), block.end(), infoCode_.begin());
    return Ok();
}

// Blows a fuse for good: LBA low 0 disables the UART, 1 the JTAG port.
AtaOutput SimDrive::VwCutEfuse(Cmd& c) {
    c.Data(512);
    uint32_t which = c.in.LbaLow();
    if (which > 1) return Abort();
    registers_[0x04002440] |= which == 0 ? 2u : 1u;
    return Ok();
}

// Keep-alive answers the registers of the last operation, so the result byte
// of a finished erase stays readable for a host that polls with it.
AtaOutput SimDrive::VwKeepAlive(Cmd& c) {
    c.Data(512);
    AtaOutput out = last_;
    out.status = kStatusReady;
    out.error = 0;
    return out;
}

// A channel, bank and die the flash has (banks per channel = CEs / channels).
bool SimDrive::InGeometry(uint32_t channel, uint32_t bank, uint32_t die) const {
    const uint32_t channels = profile_.channels;
    const uint32_t banks = channels ? profile_.ceCount / channels : 0;
    return channel < channels && bank < banks && die < profile_.diesPerCe;
}

// Cache write: LBA mid the channel, LBA high the bank, LBA low the die.
AtaOutput SimDrive::VwCacheWriteFlash(Cmd& c) {
    if (c.VendorSectors() == 0 || !InGeometry(c.in.LbaMid(), c.in.LbaHigh(), c.in.LbaLow())) return Abort();
    c.Data(std::size_t(c.VendorSectors()) * 512);
    return Ok();
}

// SDLL scan of one bank (LBA high) and die (LBA low) on every channel, at the
// duty the REB duty register holds; needs the parameter block first.
AtaOutput SimDrive::VwScanSdll(Cmd& c) {
    if (c.VendorSectors() == 0 || !sdllReceived_ || !InGeometry(0, c.in.LbaHigh(), c.in.LbaLow())) return Abort();
    c.Data(std::size_t(c.VendorSectors()) * 512);
    scanDuty_ = ScanDuty();
    scanBank_ = c.in.LbaHigh();
    scanDie_ = c.in.LbaLow();
    scanResultPending_ = true;
    return Ok();
}

// The pad and drive parameters of the scan (two sectors). A drive whose
// profile names failing CEs refuses them and reports those CEs afterwards.
AtaOutput SimDrive::VwScanSdllPara(Cmd& c) {
    if (c.VendorSectors() != 2) return Abort();
    auto block = c.Data(1024);
    if (profile_.sdllFailCes != 0) {
        sdllError_ = true;
        return Abort();
    }
    std::copy(block.begin(), block.end(), sdllParameters_.begin());
    sdllReceived_ = true;
    return Ok();
}

// Restarts the controller: boot code when forced, the burner when its load
// since the seed is complete and passed every CRC check, else the firmware
// in flash, else boot code. The restarted controller is locked again.
// JumpStatus51: the restart fails, the code stays and the status reads 51h.
AtaOutput SimDrive::VwJumpToBoot(Cmd& c) {
    c.Data(512);
    const bool failed = FaultFires(FaultKind::JumpStatus51, c.in);
    if (!failed) {
        seedImage_.clear();   // a flash programming session does not survive the restart
        pieces_.clear();
        burnInFormatted_ = false;
    }
    if (failed)
        jumpFailed_ = true;
    else if (registers_[0x04000044] == 2)
        code_ = RunningCode::Boot;
    else if (BurnerLoadComplete())
        code_ = RunningCode::Burner;
    else if (flashImage_ == FlashImage::Normal)
        code_ = RunningCode::Flash;
    else if (flashImage_ == FlashImage::BurnIn)
        code_ = RunningCode::BurnIn;
    else
        code_ = RunningCode::Boot;
    ForgetPramLoad();
    unlocked_ = false;
    scanResultPending_ = false;
    ++resets_;
    StartBurnInIfDue();
    StartBusy(profile_.jumpReadyMs);
    return Ok();
}

// Reset of the card: the controller restarts as after power-on (RAM lost,
// locked, code chosen from flash) without counting a power cycle.
AtaOutput SimDrive::VwResetCard(Cmd& c) {
    c.Data(512);
    uint32_t cycles = powerCycles_;
    PowerOnState(0);
    powerCycles_ = cycles;
    return Ok();
}

// Erase of all blocks: accepted at once, then busy. Afterwards LBA low holds
// the result byte (0 good) and the status 50h, or 51h when it failed. With
// the polling flag (LBA low 1) the host polls for the end: a failed erase
// then also ends ready (50h) and only the result byte tells. The profile's
// EraseEndStatus replaces the end status (00h/FFh: the drive stops answering).
namespace {
constexpr uint32_t kEraseBuildsTable = 0x10;  // erase type: rebuild the bad-block table only
}  // namespace

AtaOutput SimDrive::VwEraseAll(Cmd& c) {
    c.Data(512);
    const bool polling = c.in.LbaLow() == 1;
    AtaOutput done = Ok();
    if (FaultFires(FaultKind::EraseFail, c.in)) {
        uint8_t result = 1;
        for (const auto& f : faults_)
            if (f.kind == FaultKind::EraseFail) result = uint8_t(f.value);
        if (!polling) {
            done.status = kStatusError;
            done.error = kErrorAbort;
        }
        done.lba = result;
    } else {
        data_.Clear();
        // Erasing every block takes the firmware's blocks too: the next
        // power-on or reset comes up on the boot ROM. Rebuilding the
        // bad-block table (type bit 10h) erases nothing of it.
        if (!(c.in.LbaHigh() & kEraseBuildsTable)) flashImage_ = FlashImage::None;
    }
    if (profile_.eraseEndStatus != kStatusReady) done.status = profile_.eraseEndStatus;
    StartBusy(profile_.eraseMs, done);
    return Ok();
}

}  // namespace sim
