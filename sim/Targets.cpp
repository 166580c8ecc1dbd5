#include "sim/Targets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/Bytes.h"
#include "sim/SimDrive.h"

namespace sim::target {
namespace {

constexpr uint64_t kPlainDiskSectors = 976773168;   // 500 GB

void PutBe(uint8_t* out, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

bool DataIn(const ScsiRequest& req) {
    return req.direction == qp::storage::DataDirection::In && req.buffer && req.length;
}

ScsiResult NotReady(uint8_t asc, uint8_t ascq) {
    ScsiResult r;
    SetCheckCondition(r, kSenseNotReady, asc, ascq);
    return r;
}

ScsiResult Illegal(uint8_t asc = 0x20) {
    ScsiResult r;
    SetCheckCondition(r, kSenseIllegal, asc, 0x00);
    return r;
}

}  // namespace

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
            data[4] = 31;
            bytes::PutText(data, 8, 8, vendor);
            std::fill(data + 8 + std::min<std::size_t>(vendor.size(), 8), data + 16, ' ');
            bytes::PutText(data, 16, 16, product);
            std::fill(data + 16 + std::min<std::size_t>(product.size(), 16), data + 32, ' ');
            bytes::PutText(data, 32, 4, revision);
            std::fill(data + 32 + std::min<std::size_t>(revision.size(), 4), data + 36, ' ');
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

ScsiResult CarryAta(SimDrive& drive, const CarriedAta& ata, const ScsiRequest& req) {
    ScsiResult r;
    uint8_t* data = req.length ? req.buffer : nullptr;
    if (ata.protocol == 15) {
        // Return response information: the registers of the last command, as a
        // 14-byte descriptor. A command in the block runs first (non-data).
        if (ata.in.command != 0) {
            AtaOutput out = drive.Execute(ata.in, DataPhase::None, nullptr, 0);
            if (out.status == 0x00) return NotReady(0x04, 0x00);
        }
        uint8_t descriptor[14];
        PutReturnDescriptor(drive.Registers(), descriptor);
        ReturnData(req, r, descriptor, sizeof descriptor);
        return r;
    }
    AtaOutput out = drive.Execute(ata.in, ata.phase, data, req.length);
    if (out.status == 0x00) return NotReady(0x04, 0x00);        // no drive answering
    if (out.status == kStatusBusy) return NotReady(0x04, 0x01);  // still working
    if (ata.phase == DataPhase::In) r.transferred = req.length;
    if (ata.phase == DataPhase::Out) r.transferred = req.length;
    SetAtaOutcome(r, out, ata.checkCondition);
    return r;
}

AtaResult RunTaskFile(SimDrive& drive, const AtaRequest& req) {
    using namespace qp::storage;
    AtaInput in;
    in.ext = req.flags & kAtaFlags48BitCommand;
    const TaskFile& c = req.current;
    const TaskFile& p = req.previous;
    in.features = uint16_t(c.features | (in.ext ? p.features << 8 : 0));
    in.count = uint16_t(c.count | (in.ext ? p.count << 8 : 0));
    in.lba = uint64_t(c.lbaLow) | uint64_t(c.lbaMid) << 8 | uint64_t(c.lbaHigh) << 16;
    if (in.ext) in.lba |= uint64_t(p.lbaLow) << 24 | uint64_t(p.lbaMid) << 32 | uint64_t(p.lbaHigh) << 40;
    in.device = c.device;
    in.command = c.command;
    DataPhase phase = (req.flags & kAtaFlagsDataIn) ? DataPhase::In
                      : (req.flags & kAtaFlagsDataOut) ? DataPhase::Out
                                                       : DataPhase::None;
    AtaOutput out = drive.Execute(in, phase, req.length ? req.buffer : nullptr, req.length);
    AtaResult r;
    r.current = {out.error, uint8_t(out.count), out.LbaLow(), out.LbaMid(), out.LbaHigh(), out.device, out.status, 0};
    if (in.ext)
        r.previous = {0, uint8_t(out.count >> 8), uint8_t(out.lba >> 24), uint8_t(out.lba >> 32), uint8_t(out.lba >> 40),
                      out.device, out.status, 0};
    return r;
}

int CarriedCommand(const ScsiRequest& req, uint8_t& features) {
    auto ata = DecodeSat(req.cdb);
    if (!ata) ata = DecodeVendorBlock(req.cdb);
    if (!ata) return -1;
    features = uint8_t(ata->in.features);
    return ata->in.command;
}

ScsiResult Bridge(SimDrive& drive, const ScsiRequest& req, bool vendorBlocks) {
    ScsiResult r;
    std::string model = drive.Profile().model;
    std::string name = drive.RunningName();
    bool basics = vendorBlocks
        ? ScsiBasics(req, r, "SIMUSB", "USB3 SATA BRIDGE", "0100", drive.CapacitySectors())
        : ScsiBasics(req, r, "ATA", model.substr(0, 16), name.size() > 4 ? name.substr(name.size() - 4) : name,
                     drive.CapacitySectors());
    if (basics) return r;
    if (auto ata = DecodeSat(req.cdb)) return CarryAta(drive, *ata, req);
    if (!vendorBlocks) return Illegal();
    // The bridge firmware also takes the controller's own blocks.
    if (auto ata = DecodeVendorBlock(req.cdb)) return CarryAta(drive, *ata, req);
    if (req.cdb[0] == 0x08 && req.cdb[1] == 0xF2 && req.cdb[2] == 0x50) {
        uint8_t query = req.cdb[3];
        if (query == 0x00) {   // card detect: the registers as a return descriptor
            uint8_t descriptor[14];
            PutReturnDescriptor(drive.Registers(), descriptor);
            ReturnData(req, r, descriptor, sizeof descriptor);
            return r;
        }
        if (query == 0x05 || query == 0x06 || query == 0x60) {
            CarriedAta ata;
            ata.in.command = query;
            ata.in.count = req.cdb[4];
            ata.in.ext = true;
            ata.phase = query == 0x60 ? DataPhase::In : DataPhase::None;
            return CarryAta(drive, ata, req);
        }
    }
    return Illegal();   // tester-board commands: a bridge has no such functions
}

ScsiResult PlainDisk(const ScsiRequest& req) {
    ScsiResult r;
    if (ScsiBasics(req, r, "ATA", "SIM SYSTEM DISK", "1.00", kPlainDiskSectors)) return r;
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
    r.current.command = kStatusError;
    r.current.features = kErrorAbort;
    return r;
}

}  // namespace sim::target
