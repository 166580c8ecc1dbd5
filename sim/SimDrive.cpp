#include "sim/SimDrive.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "sim/Bytes.h"
#include "sim/SimDriveCmd.h"

namespace sim {

SimDrive::SimDrive(DriveProfile profile, std::array<uint8_t, 5> apKey, uint64_t seed, std::vector<Fault> faults)
    : profile_(std::move(profile)), apKey_(apKey), seed_(seed), faults_(std::move(faults)),
      code_(profile_.initialCode), flashImage_(profile_.flashImage) {
    securityFrozen_ = profile_.securityFrozen;
    securityEnabled_ = securityLocked_ = profile_.securityLocked;
    bbtTable_.Build(profile_, faults_);
    FillThirdPartyBbt();
    // Fuse words and identity registers as the part leaves the wafer test.
    uint64_t s = seed_ * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    auto next = [&s](uint32_t range) {
        s ^= s >> 29;
        s *= 0xBF58476D1CE4E5B9ull;
        s ^= s >> 32;
        return uint32_t(1 + s % (range - 1));   // never zero
    };
    const uint32_t ranges[7] = {64, 128, 32, 64, 64, 64, 64};
    uint32_t id[7];
    for (int i = 0; i < 7; ++i) {
        const uint32_t drawn = next(ranges[i]);
        id[i] = profile_.dieId[i] >= 0 ? uint32_t(profile_.dieId[i]) : drawn;
    }
    const uint32_t y = id[0], x = id[1], wafer = id[2], lot4 = id[3], lot3 = id[4], lot2 = id[5], lot1 = id[6];
    registers_[0x0400247C] = y | x << 6 | wafer << 13 | lot4 << 18 | lot3 << 24 | (lot2 & 3) << 30;
    registers_[0x040024BC] = (lot2 >> 2) | lot1 << 4 | uint32_t(profile_.icVariant & 3) << 16;
    registers_[0x04002440] = (profile_.jtagDisabled ? 1u : 0u) | (profile_.uartDisabled ? 2u : 0u) |
                             (profile_.trimGoodDie ? 1u << 16 : 0u);
    registers_[0x0400303E] = profile_.ctlVersion;
    registers_[0x04002180] = 0x00000500;
    registers_[0x04002184] = 0x00000500;
    if (code_ == RunningCode::BurnIn && flashImage_ == FlashImage::Normal) flashImage_ = FlashImage::BurnIn;
    if (HasFault(FaultKind::SelfBurnIn)) stuckBusy_ = true;
}

bool SimDrive::HasFault(FaultKind kind) const {
    return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.kind == kind; });
}

bool SimDrive::FaultFires(FaultKind kind, const AtaInput& in) {
    bool fired = false;
    for (auto& f : faults_)
        if (f.kind == kind && f.Fire(in.command, uint8_t(in.features))) fired = true;
    return fired;
}

const Fault* SimDrive::FiredFault(FaultKind kind, const AtaInput& in) {
    const Fault* fired = nullptr;
    for (auto& f : faults_)
        if (f.kind == kind && f.Fire(in.command, uint8_t(in.features)) && !fired) fired = &f;
    return fired;
}

// The 3rd-party table as the drive leaves the factory: per present CE, at
// its map position (CE number b, or (b AND 7) x 2 + (b >> 3) on two
// channels), one entry per block (40h good, 80h early bad) in 512-byte
// sectors of "MVBT", 500 entries, the block count, 0, the bad count and the
// sum of bytes 0..509; each sector followed by its complement.
void SimDrive::FillThirdPartyBbt() {
    if (!profile_.bbt.thirdPartyBbt) return;  // a drive whose flash came without the table
    // The sector's 16-bit block count bounds what the factory writes.
    const uint32_t blocks = std::min<uint32_t>(profile_.blocksPerCe, 0xFFFF);
    const uint32_t sectors = (blocks + 499) / 500;
    BbtTable::BlockList early, later;
    bbtTable_.BadLists(early, later);
    const auto& numbers = bbtTable_.CeNumbers();
    for (uint32_t ce = 0; ce < numbers.size(); ++ce) {
        if (numbers[ce] < 0) continue;
        const uint32_t b = uint32_t(numbers[ce]);
        const uint32_t position = bbtTable_.Channels() == 2 ? (b & 7) * 2 + (b >> 3) : b;
        std::vector<uint8_t> entries(blocks, 0x40);
        for (const auto& [badCe, block] : early)
            if (badCe == ce && block < blocks) entries[block] = 0x80;
        std::vector<uint8_t> area(std::size_t(sectors) * 2 * 512, 0);
        for (uint32_t s = 0; s < sectors; ++s) {
            uint8_t* sector = area.data() + std::size_t(s) * 1024;
            std::memcpy(sector, "MVBT", 4);
            uint32_t bad = 0;
            for (uint32_t j = 0; j < 500 && s * 500 + j < blocks; ++j) {
                sector[4 + j] = entries[s * 500 + j];
                bad += entries[s * 500 + j] == 0x80;
            }
            bytes::PutLe16(std::span<uint8_t>(sector, 512), 504, uint16_t(profile_.blocksPerCe));
            bytes::PutLe16(std::span<uint8_t>(sector, 512), 508, uint16_t(bad));
            uint32_t sum = 0;
            for (int i = 0; i < 510; ++i) sum += sector[i];
            bytes::PutLe16(std::span<uint8_t>(sector, 512), 510, uint16_t(sum));
            for (int i = 0; i < 512; ++i) sector[512 + i] = uint8_t(0xFF - sector[i]);
        }
        thirdPartyBbt_[position].Write(0, area);
    }
}

void SimDrive::AddFault(Fault fault) {
    std::lock_guard lock(mutex_);
    if (fault.kind == FaultKind::BadBlocks) bbtTable_.Mark(fault);
    if (fault.kind == FaultKind::SelfBurnIn) stuckBusy_ = true;
    faults_.push_back(std::move(fault));
}

void SimDrive::StartBusy(uint32_t ms, AtaOutput final) {
    busyUntil_ = qp::TickMs() + ms;
    busyPending_ = true;
    afterBusy_ = final;
    if (ms > 0 && HasFault(FaultKind::StuckBusy)) stuckBusy_ = true;
}

bool SimDrive::Working() {
    if (stuckBusy_) return true;
    if (qp::TickMs() < busyUntil_) return true;
    if (busyPending_) {
        busyPending_ = false;
        last_ = afterBusy_;
        Finish();
    }
    return false;
}

void SimDrive::Finish() {
    if (programming_) {
        flashImage_ = *programming_;
        programming_.reset();
    }
    if (securityErasing_) {
        securityErasing_ = false;
        data_.Clear();
        securityEnabled_ = false;
        securityLocked_ = false;
        password_.fill(0);
    }
}

bool SimDrive::Busy() const {
    std::lock_guard lock(mutex_);
    return powered_ && (stuckBusy_ || qp::TickMs() < busyUntil_);
}

uint64_t SimDrive::ReadyAt() const {
    std::lock_guard lock(mutex_);
    uint64_t now = qp::TickMs();
    if (!powered_ || stuckBusy_) return UINT64_MAX;
    return std::max(now, busyUntil_);
}

AtaOutput SimDrive::Ok() const { return AtaOutput{}; }

AtaOutput SimDrive::Abort() const {
    AtaOutput out;
    out.status = kStatusError;
    out.error = kErrorAbort;
    return out;
}

AtaOutput SimDrive::Registers() {
    std::lock_guard lock(mutex_);
    if (!powered_) return AtaOutput{0, 0, 0, 0, 0, false};
    if (!Working()) {
        AtaOutput r = last_;
        if (jumpFailed_) r.status = kStatusError;             // the restart failed
        if (devSlpPin_ && devSlpEnabled_) r.status = 0x00;   // asleep: the link is down
        return r;
    }
    AtaOutput r = last_;
    r.status = kStatusBusy;
    if (stuckBusy_ && HasFault(FaultKind::SelfBurnIn)) {
        // The self burn-in code shows its signature in LBA low and count.
        r.lba = 0xAB;
        r.count = 0xCD;
    }
    return r;
}

AtaOutput SimDrive::Execute(const AtaInput& in, DataPhase phase, uint8_t* data, uint32_t length, bool padDataOut) {
    std::lock_guard lock(mutex_);
    if (!powered_) return AtaOutput{0, 0, 0, 0, 0, false};
    if (Working()) {
        AtaOutput busy = last_;
        busy.status = kStatusBusy;
        return busy;
    }
    Cmd c{in, phase, {}};
    c.padDataOut = padDataOut;
    if (phase == DataPhase::Out && data && length) c.work.assign(data, data + length);
    AtaOutput out;
    bool readMark = false;
    try {
        if (const Fault* f = FiredFault(FaultKind::AtaStatus51, in)) {
            out = Abort();
            out.error = uint8_t(f->value);
        } else {
            out = Dispatch(c);
            if (in.command == 0x21 && FaultFires(FaultKind::VendorReadMark, in)) {
                out = Abort();
                readMark = true;
            }
        }
    } catch (const DataOutShort&) {
        // The drive took what came and waits for the rest of the data.
        out = last_;
        out.status = kStatusBusy;
        out.hung = true;
        out.moved = phase == DataPhase::Out ? length : 0;
        return out;
    }
    out.ext = in.ext;
    // ERASE UNIT must come right after ERASE PREPARE.
    if (in.command != 0xF3 && in.command != 0xF4) erasePrepared_ = false;
    bool failed = out.status & 0x01;   // ERR
    if (phase == DataPhase::In && data && length && !c.work.empty()) {
        // A failed read moves what it read before the failure (its handler
        // says how much); the vendor read of a read-mark fault moves all.
        std::size_t available = std::min<std::size_t>(length, c.work.size());
        std::size_t n = readMark ? available : failed ? std::min<std::size_t>(out.moved, available) : available;
        std::memcpy(data, c.work.data(), n);
        out.moved = uint32_t(n);
    } else if (phase == DataPhase::Out) {
        out.moved = uint32_t(std::min<std::size_t>(c.taken, length));
    } else {
        out.moved = 0;
    }
    last_ = out;
    return out;
}

const SimDrive::HandlerEntry* SimDrive::Find(std::span<const HandlerEntry> table, uint8_t code) {
    for (const auto& e : table)
        if (e.code == code) return &e;
    return nullptr;
}

AtaOutput SimDrive::Dispatch(Cmd& c) {
    setMaxArmed_ = nativeMaxRead_;
    nativeMaxRead_ = false;
    // Bad-block counts and addresses answer from the table's map.
    SettleBurnIn();
    if (bbtTable_.Changed()) {
        bbtTable_.BadLists(earlyBad_, laterBad_);
        bbtTable_.ClearChanged();
    }
    if (c.in.command == 0x21 || c.in.command == 0x31) return Vendor(c);
    const HandlerEntry* e = Find(AtaHandlers(), c.in.command);
    return e ? (this->*(e->handler))(c) : Abort();
}

void SimDrive::PowerOnState(uint64_t since) {
    // Work cut off by the power loss or reset: a half-programmed flash holds
    // no bootable image; a half-done security erase leaves the password set.
    programming_.reset();
    preFormatPending_.reset();
    securityErasing_ = false;
    wrongPasswords_ = 0;
    unlocked_ = false;
    ForgetPramLoad();
    jumpFailed_ = false;
    erasePrepared_ = false;
    securityFrozen_ = profile_.securityFrozen;
    securityLocked_ = securityEnabled_;
    scanResultPending_ = false;
    if (!hpaKept_) hpaSet_ = false;
    sdllReceived_ = sdllError_ = false;
    ram_.Clear();
    seedImage_.clear();   // a flash programming session lives in controller RAM
    pieces_.clear();
    burnInFormatted_ = false;
    last_ = AtaOutput{};
    InstallMicrocode();
    switch (flashImage_) {
        case FlashImage::None: code_ = RunningCode::Boot; break;
        case FlashImage::Normal: code_ = RunningCode::Flash; break;
        case FlashImage::BurnIn: code_ = RunningCode::BurnIn; break;
    }
    if (registers_[0x04000044] == 2) code_ = RunningCode::Boot;
    StartBurnInIfDue();
    ++powerCycles_;
    ++resets_;
    uint64_t now = qp::TickMs();
    uint64_t ready = (since ? since : now) + profile_.powerOnReadyMs;
    StartBusy(ready > now ? uint32_t(ready - now) : 0);
}

void SimDrive::SetPower(bool on, uint64_t since) {
    std::lock_guard lock(mutex_);
    if (on == powered_) return;
    powered_ = on;
    if (on) PowerOnState(since);
    else preFormatPending_.reset();   // the power went before the work's end: nothing kept
}

bool SimDrive::Powered() const {
    std::lock_guard lock(mutex_);
    return powered_;
}

void SimDrive::HardReset() {
    std::lock_guard lock(mutex_);
    if (powered_) PowerOnState(0);
}

uint32_t SimDrive::Resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

std::string SimDrive::Identity() const {
    std::lock_guard lock(mutex_);
    return ModelText() + "|" + SerialText() + "|" + std::to_string(UserSectors());
}

void SimDrive::WorkDone() {
    std::lock_guard lock(mutex_);
    CommitPreFormat();
}

void SimDrive::LinkReset() {
    std::lock_guard lock(mutex_);
    preFormatPending_.reset();   // cut off before its end: nothing kept
    ++resets_;
    unlocked_ = false;
    erasePrepared_ = false;
    if (securityErasing_) {
        // The reset aborts the erase half done; the password stays set.
        securityErasing_ = false;
        data_.Clear();
        busyUntil_ = qp::TickMs();
        busyPending_ = false;
        last_ = Abort();
    }
}

void SimDrive::SetDevSlpPin(bool asserted) {
    std::lock_guard lock(mutex_);
    devSlpPin_ = asserted;
}

std::string SimDrive::RunningName() const {
    std::lock_guard lock(mutex_);
    return NameOf(code_);
}

RunningCode SimDrive::Code() const {
    std::lock_guard lock(mutex_);
    return code_;
}

bool SimDrive::Unlocked() const {
    std::lock_guard lock(mutex_);
    return unlocked_;
}

bool SimDrive::DevSlpEnabled() const {
    std::lock_guard lock(mutex_);
    return devSlpEnabled_;
}

}  // namespace sim
