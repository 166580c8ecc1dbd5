/*
 * Translates in both directions between 16-byte SCSI command blocks and ATA registers. The two
 * decoders fill a CarriedAta from a block, or return nullopt so that the caller can try another
 * reading of it. On the way back, SetAtaOutcome turns the final registers into a SCSI status,
 * building on SetCheckCondition and PutReturnDescriptor. No state is kept between calls.
 */
#include "sim/Sat.h"

#include <cstring>

namespace sim {
namespace {

// The direction flag counts only for protocols 6, 7 and 12; the others listed fix the direction
// themselves.
DataPhase PhaseOfProtocol(uint8_t protocol, bool toHost) {
    switch (protocol) {
        case 4: case 10: return DataPhase::In;
        case 5: case 11: return DataPhase::Out;
        case 6: case 7: case 12: return toHost ? DataPhase::In : DataPhase::Out;
        default: return DataPhase::None;
    }
}

}  // namespace

std::optional<CarriedAta> DecodeSat(const uint8_t (&cdb)[16]) {
    CarriedAta a;
    if (cdb[0] == 0xA1) {
        a.protocol = (cdb[1] >> 1) & 0x0F;
        a.in.features = cdb[3];
        a.in.count = cdb[4];
        a.in.lba = uint64_t(cdb[5]) | uint64_t(cdb[6]) << 8 | uint64_t(cdb[7]) << 16;
        a.in.device = cdb[8];
        a.in.command = cdb[9];
    } else if (cdb[0] == 0x85) {
        a.protocol = (cdb[1] >> 1) & 0x0F;
        a.in.ext = cdb[1] & 0x01;
        a.in.features = uint16_t(cdb[4] | (a.in.ext ? cdb[3] << 8 : 0));
        a.in.count = uint16_t(cdb[6] | (a.in.ext ? cdb[5] << 8 : 0));
        a.in.lba = uint64_t(cdb[8]) | uint64_t(cdb[10]) << 8 | uint64_t(cdb[12]) << 16;
        // The high-order bytes sit between the low ones: cdb[7] = 0x01 and cdb[8] = 0x02 give LBA
        // 0x01000002.
        if (a.in.ext) a.in.lba |= uint64_t(cdb[7]) << 24 | uint64_t(cdb[9]) << 32 | uint64_t(cdb[11]) << 40;
        a.in.device = cdb[13];
        a.in.command = cdb[14];
    } else {
        return std::nullopt;
    }
    a.checkCondition = cdb[2] & 0x20;
    // Nothing is validated here: an undefined protocol still decodes, with no data phase, and
    // CheckPassThrough rejects it later.
    a.phase = PhaseOfProtocol(a.protocol, cdb[2] & 0x08);
    return a;
}

std::optional<CarriedAta> DecodeVendorBlock(const uint8_t (&cdb)[16]) {
    if (cdb[0] != 0x08 || cdb[1] != 0xF2) return std::nullopt;
    CarriedAta a;
    if (cdb[2] == 0x71) {
        switch (cdb[3]) {
            case 0x00: a.phase = DataPhase::None; break;
            case 0x01: case 0x88: a.phase = DataPhase::In; break;
            case 0x03: case 0x09: case 0x89: a.phase = DataPhase::Out; break;
            // An unknown transfer code rejects the whole block, while an unknown opcode in the
            // 0x48 form below is accepted without data.
            default: return std::nullopt;
        }
        a.in.command = cdb[4];
        a.in.features = cdb[5];
        a.in.count = cdb[6];
        a.in.lba = uint64_t(cdb[7]) | uint64_t(cdb[8]) << 8 | uint64_t(cdb[9]) << 16;
        a.in.device = cdb[10];
        return a;
    }
    if (cdb[2] == 0x48) {
        a.in.ext = true;
        a.in.command = cdb[3];
        a.in.count = uint16_t(cdb[4] | cdb[5] << 8);
        a.in.lba = 0;
        // Here the LBA bytes are contiguous, lowest first, unlike the interleaved SAT layout.
        for (int i = 0; i < 6; ++i) a.in.lba |= uint64_t(cdb[6 + i]) << (8 * i);
        a.in.device = 0x40;
        switch (cdb[3]) {
            case 0x24: case 0x25: a.phase = DataPhase::In; break;
            case 0x34: case 0x35: a.phase = DataPhase::Out; break;
            default: a.phase = DataPhase::None; break;
        }
        return a;
    }
    return std::nullopt;
}

// The caller must provide 14 writable bytes; d[1] counts the 12 that follow it.
void PutReturnDescriptor(const AtaOutput& out, uint8_t* d) {
    d[0] = 0x09;
    d[1] = 0x0C;
    d[2] = out.ext ? 1 : 0;
    d[3] = out.error;
    d[4] = uint8_t(out.count >> 8);
    d[5] = uint8_t(out.count);
    d[6] = uint8_t(out.lba >> 24);
    d[7] = uint8_t(out.lba);
    d[8] = uint8_t(out.lba >> 32);
    d[9] = uint8_t(out.lba >> 8);
    d[10] = uint8_t(out.lba >> 40);
    d[11] = uint8_t(out.lba >> 16);
    d[12] = out.device;
    d[13] = out.status;
}

void SetCheckCondition(qp::storage::ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    r.scsiStatus = kScsiCheckCondition;
    // Clearing also zeroes sense[7], the additional length, so the 8-byte header stands alone
    // until a caller appends a descriptor.
    std::memset(r.sense, 0, sizeof r.sense);
    r.sense[0] = 0x72;
    r.sense[1] = key;
    r.sense[2] = asc;
    r.sense[3] = ascq;
    r.senseLength = 8;
}

void SetAtaOutcome(qp::storage::ScsiResult& r, const AtaOutput& out, bool checkCondition) {
    bool failed = out.status & 0x01;
    if (!failed && !checkCondition) {
        r.scsiStatus = kScsiGood;
        return;
    }
    // ATA PASS-THROUGH INFORMATION AVAILABLE, with the registers attached.
    SetCheckCondition(r, failed ? kSenseAborted : kSenseRecovered, 0x00, 0x1D);
    // This must follow SetCheckCondition, which wipes the buffer and sets the length to 8; 8 + 14
    // gives 22.
    r.sense[7] = 14;
    PutReturnDescriptor(out, r.sense + 8);
    r.senseLength = 22;
}

}  // namespace sim
