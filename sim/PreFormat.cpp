// The pre-format (31h/08h): the firmware formats the drive inside the
// command and leaves its verdict in the result sector (21h/07h). The MP form
// (LBA high 2, two sectors) carries the InfoBlock and the SMART attribute
// slots; the burn-in form (LBA high 0, one sector) the burn-in settings
// record. The drive judges each from its own state; the codes are listed in
// sim/README.md ("Pre-format").
#include <algorithm>

#include "sim/Bytes.h"
#include "sim/SimDriveCmd.h"

namespace sim {
namespace {

constexpr uint8_t kSuccess = 0xFF;
constexpr uint8_t kTooFewGoodBlocks = 12;
constexpr uint8_t kUnknownForm = 0x20;
constexpr uint8_t kNoInfoBlockMark = 0x21;
constexpr uint8_t kNoSmartSlot = 0x22;
constexpr uint8_t kNoRdtMark = 0x30;
constexpr uint8_t kTooManyLoops = 0x31;
constexpr uint32_t kMaxLoops = 30;
constexpr std::size_t kInfoBlockLba = 100;     // ulSSDSize_LBA
constexpr std::size_t kFwNameEnable = 78;
constexpr std::size_t kFwName = 79;

// Bits a field needs to hold 0 .. count - 1.
uint8_t WidthFor(uint64_t count) {
    uint8_t w = 0;
    while (w < 32 && (uint64_t(1) << w) < count) ++w;
    return w;
}

}  // namespace

uint64_t SimDrive::GoodBlockSectors() const {
    const uint64_t all = uint64_t(profile_.ceCount) * profile_.blocksPerCe;
    if (all == 0) return 0;
    const uint64_t bad = std::min<uint64_t>(all, earlyBad_.size() + laterBad_.size());
    const uint64_t raw = all * profile_.pagesPerBlock * profile_.pageSectors;
    return raw / all * (all - bad);
}

// Code 12: the CEs holding bad blocks and the first two bad blocks, packed
// page first, then the block within its die, the die and the CE.
void SimDrive::FailAddressResult(const BbtTable::BlockList& bad) {
    const uint32_t dies = std::max<uint32_t>(1, profile_.diesPerCe);
    const uint32_t blocksPerDie = std::max<uint32_t>(1, profile_.blocksPerCe / dies);
    const uint8_t ceW = WidthFor(profile_.ceCount), dieW = WidthFor(dies), blockW = WidthFor(blocksPerDie),
                  pageW = WidthFor(profile_.pagesPerBlock);
    preFormatResult_[2] = ceW;
    preFormatResult_[3] = dieW;
    preFormatResult_[4] = blockW;
    preFormatResult_[5] = pageW;
    uint32_t ceMask = 0;
    for (auto [ce, blk] : bad)
        if (ce < 16) ceMask |= 1u << ce;
    bytes::PutLe16(preFormatResult_, 6, ceMask);
    for (std::size_t i = 0; i < 2; ++i) {
        uint64_t address = 0xFFFFFFFFu;
        if (i < bad.size()) {
            const auto [ce, blk] = bad[i];
            const uint32_t page = 0;
            address = page | uint64_t(blk % blocksPerDie) << pageW | uint64_t(blk / blocksPerDie) << (pageW + blockW) |
                      uint64_t(ce) << (pageW + blockW + dieW);
        }
        bytes::PutLe32(preFormatResult_, 8 + 4 * i, uint32_t(address));
    }
}

uint8_t SimDrive::JudgeMpPayload(std::span<const uint8_t> payload) {
    if (!bytes::StartsWith(payload, "Morvek")) return kNoInfoBlockMark;
    bool anySlot = false;
    for (std::size_t i = 0; i < 32; ++i) anySlot = anySlot || payload[512 + 16 * i] != 0;
    if (!anySlot) return kNoSmartSlot;
    uint64_t wanted = bytes::GetLe32(payload, kInfoBlockLba);
    if (wanted == 0) wanted = profile_.capacitySectors;
    if (wanted > GoodBlockSectors()) {
        BbtTable::BlockList bad(earlyBad_);
        bad.insert(bad.end(), laterBad_.begin(), laterBad_.end());
        std::sort(bad.begin(), bad.end());
        FailAddressResult(bad);
        return kTooFewGoodBlocks;
    }
    return kSuccess;
}

// "RDT" and loop counts (bytes 8..11 and 12..15) the burn-in firmware runs.
uint8_t SimDrive::JudgeRdtRecord(std::span<const uint8_t> record) const {
    if (!bytes::StartsWith(record, "RDT")) return kNoRdtMark;
    if (bytes::GetLe32(record, 8) > kMaxLoops || bytes::GetLe32(record, 12) > kMaxLoops) return kTooManyLoops;
    return kSuccess;
}

// The result is cleared, the drive works for PreFormatMs inside the command
// and then judges. A forced result (PreFormatResult fault) replaces the
// judgement; nothing of the payload is kept then. The verdict and what the
// format keeps are committed at the end of the work: a reset or power loss
// before then (a host time-out's link reset included) leaves the result
// cleared and the old InfoBlock.
AtaOutput SimDrive::VwPreFormat(Cmd& c) {
    const uint32_t n = c.VendorSectors();
    if (n == 0) return Abort();
    auto data = c.Data(std::size_t(n) * 512);
    preFormatResult_.fill(0);
    bytes::PutLe32(preFormatResult_, 8, 0xFFFFFFFFu);
    bytes::PutLe32(preFormatResult_, 12, 0xFFFFFFFFu);
    const bool mp = c.in.LbaHigh() == 2 && n == 2;
    const bool rdt = c.in.LbaHigh() == 0 && n == 1;
    uint8_t code = mp ? JudgeMpPayload(data) : rdt ? JudgeRdtRecord(data) : kUnknownForm;
    // The burner programs the burn-in firmware only after a burn-in form it
    // kept; any other pre-format prepares the drive for the normal firmware.
    burnInFormatted_ = false;
    PendingPreFormat pending;
    if (const Fault* f = FiredFault(FaultKind::PreFormatResult, c.in)) {
        code = uint8_t(f->value);
        std::copy(f->widths.begin(), f->widths.end(), preFormatResult_.begin() + 2);
        bytes::PutLe16(preFormatResult_, 6, f->ceMask);
        bytes::PutLe32(preFormatResult_, 8, f->addresses[0]);
        bytes::PutLe32(preFormatResult_, 12, f->addresses[1]);
    } else if (code == kSuccess) {
        pending.keepMp = mp;
        pending.keepRdt = !mp;
        pending.payload.assign(data.begin(), data.end());
    }
    pending.code = code;
    preFormatPending_ = std::move(pending);
    AtaOutput out = Ok();
    out.workMs = profile_.preFormatMs;
    if (out.workMs == 0) CommitPreFormat();
    return out;
}

void SimDrive::CommitPreFormat() {
    if (!preFormatPending_) return;
    PendingPreFormat p = std::move(*preFormatPending_);
    preFormatPending_.reset();
    if (p.keepMp) {
        std::copy_n(p.payload.begin(), 512, infoBlock_.begin());
        smartArray_.assign(p.payload.begin() + 512, p.payload.begin() + 1024);
        preFormatFwName_.clear();
        if (infoBlock_[kFwNameEnable] == '3') preFormatFwName_ = bytes::GetAtaText(infoBlock_, kFwName, 8);
    } else if (p.keepRdt) {
        rdtSettings_ = std::move(p.payload);
        burnIn_.reset();   // the next run of the burn-in firmware burns in anew
        burnInFormatted_ = true;
    }
    preFormatResult_[0] = p.code;
}

}  // namespace sim
