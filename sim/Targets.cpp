/*
 * Runs ATA commands on a simulated drive in platform-clock time, shapes the results as SCSI or
 * task-file replies, and gives fixed answers for a disk without a drive behind it. CarryAta and
 * RunTaskFile turn their request into an AtaInput and pass it to RunOnLink, which does the waiting
 * and decides on time-outs. Its osError has to be checked before the registers, since a time-out
 * carries no usable command result. ScsiBasics is tried first by its callers, and false tells them
 * to go on decoding the block. Nothing is stored here between calls: lasting state lives in the
 * SimDrive.
 */
#include "sim/Targets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "sim/Bytes.h"
#include "sim/SimDrive.h"

namespace sim::target {
namespace {

constexpr uint64_t kPlainDiskSectors = 976773168;   // 500 GB

// Big-endian store, high byte first: width 4 and value 512 give 00 00 02 00. Value bits above the
// width are dropped.
void PutBe(uint8_t* out, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

bool DataIn(const ScsiRequest& req) {
    return req.direction == qp::storage::DataDirection::In && req.buffer && req.length;
}

}  // namespace

ScsiResult NotReady(uint8_t asc, uint8_t ascq) {
    ScsiResult r;
    SetCheckCondition(r, kSenseNotReady, asc, ascq);
    return r;
}

ScsiResult Illegal(uint8_t asc) {
    ScsiResult r;
    SetCheckCondition(r, kSenseIllegal, asc, 0x00);
    return r;
}

// A time-out of 0 counts as 30 seconds. The widening comes before the multiplication, so large
// values don't wrap at 32 bits.
uint64_t DeadlineOf(uint32_t timeoutSeconds) {
    return qp::TickMs() + uint64_t(timeoutSeconds ? timeoutSeconds : 30) * 1000;
}

// The reset comes after the wait, so the drive keeps its link state until the host gives up. The
// remaining time is capped because SleepMs is given 32 bits.
void ExpireTimeout(SimDrive& drive, uint64_t deadline) {
    uint64_t now = qp::TickMs();
    if (deadline > now) qp::SleepMs(uint32_t(std::min<uint64_t>(deadline - now, UINT32_MAX)));
    drive.LinkReset();
}

// The deadline is fixed once on entry, so the busy wait and the command's own cost draw on one
// budget: with a 10 s time-out, 8 s spent waiting leaves 2 s for the command.
LinkOutcome RunOnLink(SimDrive& drive, const AtaInput& in, DataPhase phase, uint8_t* data, uint32_t length,
                      uint32_t timeoutSeconds, Link link) {
    LinkOutcome r;
    const uint64_t deadline = DeadlineOf(timeoutSeconds);
    if (link.holdWhileBusy) {
        for (;;) {
            // Clock and ready time are read again after each sleep, so the loop ends only when the
            // drive really is ready. Ready exactly at the deadline still counts as in time.
            uint64_t now = qp::TickMs();
            uint64_t ready = drive.ReadyAt();
            if (ready <= now) break;
            if (ready > deadline) {
                ExpireTimeout(drive, deadline);
                r.out = drive.Registers();
                r.osError = qp::kErrorSemTimeout;
                return r;
            }
            qp::SleepMs(uint32_t(ready - now));
        }
    }
    r.out = drive.Execute(in, phase, data, length, link.padDataOut);
    // A hung command never completes, so the host sits out the rest of its time-out even on a link
    // that doesn't hold while busy.
    if (r.out.hung) {
        ExpireTimeout(drive, deadline);
        r.osError = qp::kErrorSemTimeout;
        return r;
    }
    // These answers cost no time and leave osError at success; CarryAta turns them into NOT READY
    // sense.
    if (r.out.status == kStatusBusy || r.out.status == 0x00) return r;   // not run
    if (r.out.completesWhenReady && link.holdWhileBusy) {
        // The command itself lasts the busy time: the host waits for it.
        for (;;) {
            uint64_t now = qp::TickMs();
            uint64_t ready = drive.ReadyAt();
            if (ready <= now) break;
            if (ready > deadline) {
                ExpireTimeout(drive, deadline);
                r.osError = qp::kErrorSemTimeout;
                return r;
            }
            qp::SleepMs(uint32_t(ready - now));
        }
        drive.Registers();   // settles the finished work
    }
    const DriveProfile& p = drive.Profile();
    // Whole sectors moved are charged in microseconds and rounded down to milliseconds: 256
    // sectors at 10 us are 2560 us, so 2 ms.
    uint64_t cost = p.commandMs + r.out.workMs + uint64_t(r.out.moved / 512) * p.sectorCostUs / 1000;
    if (cost > 0) {
        // The drive has already executed the command here; only its answer comes too late for the
        // host.
        if (qp::TickMs() + cost > deadline) {
            ExpireTimeout(drive, deadline);
            r.osError = qp::kErrorSemTimeout;
            return r;
        }
        qp::SleepMs(uint32_t(cost));
    }
    if (!drive.Powered()) {
        // The drive lost its power inside the command: no answer comes.
        r.out = AtaOutput{};
        r.out.status = 0x00;
        return r;
    }
    // Reached only after the work time has been slept through with the drive still powered, so
    // work cut short by a time-out or power loss is not reported as done.
    if (r.out.workMs > 0) drive.WorkDone();
    return r;
}

// Without a data-in buffer the reply is dropped and r stays as it was. A short buffer gets the
// leading bytes, and transferred tells how many.
void ReturnData(const ScsiRequest& req, ScsiResult& r, const uint8_t* data, std::size_t size) {
    if (!DataIn(req)) return;
    std::size_t n = std::min<std::size_t>(size, req.length);
    std::memcpy(req.buffer, data, n);
    r.transferred = uint32_t(n);
}

bool ScsiBasics(const ScsiRequest& req, ScsiResult& r, std::string_view vendor, std::string_view product,
                std::string_view revision, uint64_t sectors) {
    const uint8_t* cdb = req.cdb;
    switch (cdb[0]) {
        case 0x12: {   // INQUIRY, standard data only
            if (cdb[1] & 0x01) {
                SetCheckCondition(r, kSenseIllegal, 0x24, 0x00);
                return true;
            }
            uint8_t data[36] = {};
            data[1] = 0x80;   // removable, as bridges and boards report
            data[2] = 0x06;
            data[3] = 0x02;
            // Additional length: the bytes that follow byte 4, 36 - 5 = 31.
            data[4] = 31;
            bytes::PutText(data, 8, 8, vendor);
            // Pads the field with spaces after the text: "ATA" leaves bytes 11 to 15 to fill.
            std::fill(data + 8 + std::min<std::size_t>(vendor.size(), 8), data + 16, ' ');
            bytes::PutText(data, 16, 16, product);
            std::fill(data + 16 + std::min<std::size_t>(product.size(), 16), data + 32, ' ');
            bytes::PutText(data, 32, 4, revision);
            std::fill(data + 32 + std::min<std::size_t>(revision.size(), 4), data + 36, ' ');
            // The reply is cut twice: here to the allocation length in the block, then by
            // ReturnData to the caller's buffer.
            ReturnData(req, r, data, std::min<std::size_t>(sizeof data, cdb[4]));
            return true;
        }
        case 0x00:   // TEST UNIT READY
            return true;
        case 0x03: {   // REQUEST SENSE: nothing pending
            uint8_t data[18] = {0x70, 0, 0, 0, 0, 0, 0, 10};
            ReturnData(req, r, data, std::min<std::size_t>(sizeof data, cdb[4]));
            return true;
        }
        case 0x25: {   // READ CAPACITY (10)
            uint8_t data[8];
            // The reply holds the last address, not the count: 976773168 sectors give 976773167.
            // Larger disks report FFFFFFFFh, which sends the host to the 16-byte form. A count of
            // 0 would wrap, so TesterBoard passes 1 when no powered drive is present.
            PutBe(data, 4, sectors - 1 > 0xFFFFFFFF ? 0xFFFFFFFF : sectors - 1);
            PutBe(data + 4, 4, 512);
            ReturnData(req, r, data, sizeof data);
            return true;
        }
        case 0x9E:   // READ CAPACITY (16)
            if ((cdb[1] & 0x1F) == 0x10) {
                uint8_t data[32] = {};
                PutBe(data, 8, sectors - 1);
                PutBe(data + 8, 4, 512);
                ReturnData(req, r, data, sizeof data);
                return true;
            }
            return false;
        default:
            return false;
    }
}

ScsiResult CarryAta(SimDrive& drive, const CarriedAta& ata, const ScsiRequest& req, Link link) {
    ScsiResult r;
    uint8_t* data = req.length ? req.buffer : nullptr;
    if (ata.protocol == 15) {
        // Return response information: the registers of the last command, as a
        // 14-byte descriptor. A command in the block runs first (non-data).
        if (ata.in.command != 0) {
            // Goes straight to the drive, so neither busy waiting nor command cost applies. The
            // registers are read afterwards and therefore show this command's result.
            AtaOutput out = drive.Execute(ata.in, DataPhase::None, nullptr, 0);
            if (out.status == 0x00) return NotReady(0x04, 0x00);
        }
        uint8_t descriptor[14];
        PutReturnDescriptor(drive.Registers(), descriptor);
        ReturnData(req, r, descriptor, sizeof descriptor);
        return r;
    }
    LinkOutcome run = RunOnLink(drive, ata.in, ata.phase, data, req.length, req.timeoutSeconds, link);
    if (run.osError != qp::kErrorSuccess) {
        r.osError = run.osError;
        return r;
    }
    const AtaOutput& out = run.out;
    if (out.status == 0x00) return NotReady(0x04, 0x00);        // no drive answering
    if (out.status == kStatusBusy) return NotReady(0x04, 0x01);  // still working
    r.transferred = out.moved;
    SetAtaOutcome(r, out, ata.checkCondition);
    return r;
}

AtaResult RunTaskFile(SimDrive& drive, const AtaRequest& req, Link link) {
    using namespace qp::storage;
    AtaInput in;
    in.ext = req.flags & kAtaFlags48BitCommand;
    const TaskFile& c = req.current;
    const TaskFile& p = req.previous;
    // For 48-bit commands the previous task file supplies the high bytes: previous count 1 with
    // current count 0 makes 0100h, 256 sectors. Otherwise they are ignored.
    in.features = uint16_t(c.features | (in.ext ? p.features << 8 : 0));
    in.count = uint16_t(c.count | (in.ext ? p.count << 8 : 0));
    in.lba = uint64_t(c.lbaLow) | uint64_t(c.lbaMid) << 8 | uint64_t(c.lbaHigh) << 16;
    if (in.ext) in.lba |= uint64_t(p.lbaLow) << 24 | uint64_t(p.lbaMid) << 32 | uint64_t(p.lbaHigh) << 40;
    in.device = c.device;
    in.command = c.command;
    // Data-in wins if both direction flags are set.
    DataPhase phase = (req.flags & kAtaFlagsDataIn) ? DataPhase::In
                      : (req.flags & kAtaFlagsDataOut) ? DataPhase::Out
                                                       : DataPhase::None;
    LinkOutcome run = RunOnLink(drive, in, phase, req.length ? req.buffer : nullptr, req.length,
                                req.timeoutSeconds, link);
    AtaResult r;
    r.osError = run.osError;
    if (run.osError != qp::kErrorSuccess) return r;
    const AtaOutput& out = run.out;
    // On return the first slot, features on input, carries the error register, and the command
    // slot carries the status.
    r.current = {out.error, uint8_t(out.count), out.LbaLow(), out.LbaMid(), out.LbaHigh(), out.device, out.status, 0};
    // Splits the address the way it was assembled: 0x0123456789AB returns AB, 89, 67 in current
    // and 45, 23, 01 in previous.
    if (in.ext)
        r.previous = {0, uint8_t(out.count >> 8), uint8_t(out.lba >> 24), uint8_t(out.lba >> 32), uint8_t(out.lba >> 40),
                      out.device, out.status, 0};
    return r;
}

// Only decodes, runs nothing. features is left untouched when the result is -1, and otherwise gets
// just the low byte.
int CarriedCommand(const ScsiRequest& req, uint8_t& features) {
    auto ata = DecodeSat(req.cdb);
    if (!ata) ata = DecodeVendorBlock(req.cdb);
    if (!ata) return -1;
    features = uint8_t(ata->in.features);
    return ata->in.command;
}

ScsiResult PlainDisk(const ScsiRequest& req) {
    ScsiResult r;
    if (ScsiBasics(req, r, "ATA", "SIM SYSTEM DISK", "1.00", kPlainDiskSectors)) return r;
    // ATA PASS-THROUGH (12) and (16) get an ATA abort; other unknown blocks fall through to an
    // illegal-request answer.
    if (req.cdb[0] == 0xA1 || req.cdb[0] == 0x85) {
        // A well-behaved disk that aborts the controller's commands.
        AtaOutput out;
        out.status = kStatusError;
        out.error = kErrorAbort;
        SetAtaOutcome(r, out, false);
        return r;
    }
    return Illegal();
}

AtaResult PlainDiskAta(const AtaRequest&) {
    AtaResult r;
    // Same slots as in RunTaskFile's result: status in command, error in features.
    r.current.command = kStatusError;
    r.current.features = kErrorAbort;
    return r;
}

}  // namespace sim::target
