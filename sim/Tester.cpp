// The SATA tester board: a USB disk that powers, detects and measures the
// drive in its slot and forwards the controller's command blocks to it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "sim/Bytes.h"
#include "sim/SimDrive.h"
#include "sim/Targets.h"

namespace sim {

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

namespace {

ScsiResult Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    ScsiResult r;
    SetCheckCondition(r, key, asc, ascq);
    return r;
}

}  // namespace

void TesterBoard::Settle(SimDrive* drive) {
    if (powerPending_ && qp::TickMs() >= powerOnAt_) {
        powerPending_ = false;
        if (drive) drive->SetPower(true, powerOnAt_);
    }
}

void TesterBoard::PowerOff(SimDrive* drive) {
    powerPending_ = false;
    if (drive) drive->SetPower(false);
}

void TesterBoard::PowerOnAfter(SimDrive* drive, uint8_t delayCode) {
    if (drive && drive->Powered()) return;
    powerPending_ = true;
    powerOnAt_ = qp::TickMs() + uint64_t(delayCode) * s_.delayUnitMs;
    Settle(drive);
}

void TesterBoard::PowerCycle(SimDrive* drive, uint8_t delayCode) {
    PowerOff(drive);
    PowerOnAfter(drive, delayCode);
}

// Card-state record (16 bytes):
//   5  detect result: 1 card present, 4 no card inserted
//   7  non-zero while the board still polls: no card yet, or the card's
//      power-on delay has not passed
//   10 LBA mid, 11 LBA high (the cylinder registers)
//   12 LBA low ("SN"; the erase result byte), 13 sector count ("CL")
//   14 LBA high, 15 status (the card state: 50h, 51h, D0h, 00h no answer)
//   0  error register
void TesterBoard::CardRecord(SimDrive* drive, uint8_t (&record)[16]) {
    std::memset(record, 0, sizeof record);
    if (s_.detectTimedOut) {
        // The board gave up polling for the card.
        record[5] = 5;
        record[7] = 1;
        return;
    }
    if (!drive) {
        // No card inserted: the board keeps polling for one.
        record[5] = 4;
        record[7] = 1;
        return;
    }
    record[5] = 1;
    record[7] = powerPending_ ? 1 : 0;
    AtaOutput regs = drive->Registers();
    record[0] = regs.error;
    record[10] = regs.LbaMid();
    record[11] = regs.LbaHigh();
    record[12] = regs.LbaLow();
    record[13] = uint8_t(regs.count);
    record[14] = regs.LbaHigh();
    record[15] = regs.status;
    if (!powerPending_ && drive->Powered() && regs.status != 0x00 && regs.status != kStatusBusy)
        OverrideCardStatus(record);
    if (detectPollingReads_ < s_.detectPollingReads) {
        ++detectPollingReads_;
        record[7] = 1;
    }
}

void TesterBoard::OverrideCardStatus(uint8_t (&record)[16]) {
    if (statusStep_ >= s_.cardStatus.size()) return;
    const CardStatusStep& step = s_.cardStatus[statusStep_];
    record[15] = step.status;
    if (step.registers) {
        record[12] = step.lbaLow;
        record[13] = step.count;
    }
    if (!step.untilApKey && ++statusReads_ >= step.reads) {
        ++statusStep_;
        statusReads_ = 0;
    }
}

void TesterBoard::ApKeySeen(const AtaInput& in) {
    // E0h with the signature in its registers; STANDBY IMMEDIATE has none.
    if (in.command != 0xE0 || (in.count == 0 && in.lba == 0)) return;
    if (statusStep_ < s_.cardStatus.size() && s_.cardStatus[statusStep_].untilApKey) {
        ++statusStep_;
        statusReads_ = 0;
    }
}

// Tester page (528 bytes).
ScsiResult TesterBoard::Page(const ScsiRequest& req, bool cardPresent) const {
    uint8_t page[528] = {};
    page[8] = 0x7D;
    page[9] = 0x0D;
    page[10] = 0x4F;
    page[11] = 0x14;
    char name[16];
    std::snprintf(name, sizeof name, "SIMTESTER-%02X", s_.number & 0xFF);
    for (int i = 0; i < 12; ++i) page[98 + 2 * i] = uint8_t(name[i]);
    bytes::PutText(page, 196, 6, s_.signature);
    page[256] = s_.usbGeneration;
    page[257] = s_.sataGeneration;
    page[258] = s_.sataPowerOn;
    if (s_.calibration) {
        bytes::PutText(page, 458, 4, "TUCR");
        page[462] = uint8_t(*s_.calibration >> 8);
        page[463] = uint8_t(*s_.calibration);
    }
    page[484] = s_.type;
    // Boards with both rails report 3 in the output-voltage byte when no card is detected.
    page[486] = s_.type >= 3 && !cardPresent ? 3 : s_.outputVoltage;
    ScsiResult r;
    target::ReturnData(req, r, page, sizeof page);
    return r;
}

// The board's own queries (08 F2 50, code in byte 3, argument in byte 4).
ScsiResult TesterBoard::Query(SimDrive* drive, const ScsiRequest& req) {
    uint8_t query = req.cdb[3];
    uint8_t arg = req.cdb[4];
    uint8_t reply[16] = {};
    ScsiResult r;
    bool powered = drive && drive->Powered();
    switch (query) {
        case 0x00:
            CardRecord(drive, reply);
            break;
        case 0x30:   // firmware version
            reply[8] = s_.versionMajor;
            reply[9] = s_.versionMinor;
            break;
        case 0x18:   // output voltage adjustment; bytes 10..12 zero: done
            voltageLevel_ = arg;
            break;
        case 0x20: {   // card current, raw ADC reading
            uint16_t raw = powered ? s_.currentRaw : 0;
            reply[10] = uint8_t(raw >> 8);
            reply[11] = uint8_t(raw);
            break;
        }
        case 0x24:   // 0: max current reading; 1: clear the reading buffer
            if (arg == 0) {
                reply[0] = uint8_t(s_.maxCurrentRaw >> 8);
                reply[1] = uint8_t(s_.maxCurrentRaw);
            } else if (arg != 1) {
                return Check(kSenseIllegal, 0x24, 0x00);
            }
            break;
        case 0x05:   // DEVSLP pin: 1 asserted, 2 released
            if (arg != 1 && arg != 2) return Check(kSenseIllegal, 0x24, 0x00);
            devSlpPin_ = arg == 1;
            if (drive) drive->SetDevSlpPin(devSlpPin_);
            return r;
        case 0x06:
        case 0x60: {   // DEVSLP feature / running-code name: asked of the drive
            if (!drive) return Check(kSenseNotReady, 0x3A, 0x00);
            CarriedAta ata;
            ata.in.command = query;
            ata.in.count = arg;
            ata.in.ext = true;
            ata.phase = query == 0x60 ? DataPhase::In : DataPhase::None;
            return target::CarryAta(*drive, ata, req, target::kTesterLink);
        }
        default:
            return Check(kSenseIllegal, 0x24, 0x00);
    }
    target::ReturnData(req, r, reply, sizeof reply);
    return r;
}

ScsiResult TesterBoard::Scsi(SimDrive* drive, const ScsiRequest& req) {
    Settle(drive);
    ScsiResult r;
    uint64_t sectors = drive && drive->Powered() ? drive->CapacitySectors() : 1;
    if (target::ScsiBasics(req, r, "SIMTEST", s_.product, "0309", sectors)) return r;
    const uint8_t* cdb = req.cdb;
    if (cdb[0] == 0x08 && cdb[1] == 0xF2) {
        switch (cdb[2]) {
            case 0xA0:
                return Page(req, drive != nullptr);
            case 0x50:
                return Query(drive, req);
            case 0x90:   // tester reset: the board restarts and powers the card again
                devSlpPin_ = false;
                if (drive) drive->SetDevSlpPin(false);
                PowerCycle(drive, cdb[5]);
                return r;
            case 0x85:   // card reset
                PowerCycle(drive, cdb[3]);
                return r;
            case 0x84:   // card power: type 0 off, 1..3 on (after the delay code in byte 4)
                if (cdb[3] > 3) return Check(kSenseIllegal, 0x24, 0x00);
                if (cdb[3] == 0)
                    PowerOff(drive);
                else
                    PowerOnAfter(drive, cdb[4]);
                return r;
            case 0x99: {   // ground-short test
                uint8_t reply[16] = {};
                const bool shows = s_.groundShortReadings < 0 || shortReadings_ < s_.groundShortReadings;
                ++shortReadings_;
                reply[7] = shows && s_.groundShort5V ? 1 : 0;
                reply[8] = shows && s_.groundShort3V3 ? 1 : 0;
                target::ReturnData(req, r, reply, sizeof reply);
                return r;
            }
            default:
                break;
        }
    }
    auto ata = DecodeVendorBlock(req.cdb);
    if (!ata) ata = DecodeSat(req.cdb);
    if (!ata) return Check(kSenseIllegal, 0x20, 0x00);
    if (!drive) return Check(kSenseNotReady, 0x3A, 0x00);
    ApKeySeen(ata->in);
    if (ata->phase == DataPhase::None && req.direction == qp::storage::DataDirection::In && req.length >= 7 &&
        ata->protocol != 15) {
        // A non-data command asked with a reply buffer: the board answers the
        // drive's output registers (error, count, LBA low, mid, high, device, status).
        AtaOutput out = drive->Execute(ata->in, DataPhase::None, nullptr, 0, true);
        if (out.status == 0x00) return Check(kSenseNotReady, 0x04, 0x00);
        uint8_t reply[16] = {out.error, uint8_t(out.count), out.LbaLow(), out.LbaMid(), out.LbaHigh(), out.device,
                             out.status};
        target::ReturnData(req, r, reply, sizeof reply);
        return r;
    }
    return target::CarryAta(*drive, *ata, req, target::kTesterLink);
}

AtaResult TesterBoard::Ata(SimDrive* drive, const AtaRequest& req) {
    Settle(drive);
    if (!drive || !drive->Powered()) return AtaResult{};   // all registers 0: no drive answering
    AtaInput in;
    in.command = req.current.command;
    in.count = req.current.count;
    in.lba = uint64_t(req.current.lbaLow) | uint64_t(req.current.lbaMid) << 8 | uint64_t(req.current.lbaHigh) << 16;
    ApKeySeen(in);
    return target::RunTaskFile(*drive, req, target::kTesterLink);
}

}  // namespace sim
