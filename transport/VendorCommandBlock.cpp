#include "transport/VendorCommandBlock.h"

#include <cstring>

namespace vcb {
namespace {

// SAT byte 1: PROTOCOL in bits 4..1, EXTEND in bit 0. Byte 2: CK_COND (5),
// T_DIR (3, from the device), BYT_BLOK (2), T_LENGTH (1..0; 2 = in the
// sector count).
struct SatFlags {
    uint8_t byte1;
    uint8_t byte2;
};

bool KnownKind(uint8_t kind) {
    return kind == kKindNoData || kind == kKindPioIn || kind == kKindPioOut ||
           kind == kKindPioOutLong || kind == kKindDmaIn || kind == kKindDmaOut;
}
bool Known48BitCommand(uint8_t command) {
    return command == 0x00 || command == 0x24 || command == 0x34 || command == 0x25 ||
           command == 0x35;
}

SatFlags FlagsForKind(uint8_t kind, bool countGiven) {
    switch (kind) {
    case kKindNoData: return countGiven ? SatFlags{0x06, 0x0E} : SatFlags{0x06, 0x00};
    case kKindPioIn: return {0x08, 0x0E};
    case kKindPioOut:
    case kKindPioOutLong: return {0x0A, 0x06};
    case kKindDmaIn: return {0x14, 0x0E};
    case kKindDmaOut: return {0x16, 0x06};
    default: return {0x00, 0x00};
    }
}

SatFlags FlagsFor48BitCommand(uint8_t command) {
    switch (command) {
    case 0x00: return {0x07, 0x00};
    case 0x24: return {0x09, 0x0E};  // READ SECTORS EXT
    case 0x34: return {0x0B, 0x06};  // WRITE SECTORS EXT
    case 0x25: return {0x15, 0x0E};  // READ DMA EXT
    case 0x35: return {0x17, 0x06};  // WRITE DMA EXT
    default: return {0x00, 0x00};
    }
}

void AtaCommandToPassThrough12(uint8_t* cdb) {
    uint8_t old[16];
    std::memcpy(old, cdb, sizeof old);
    std::memset(cdb, 0, 16);
    const bool countGiven = old[3] == kKindNoData && old[11] != 0;
    const SatFlags flags = FlagsForKind(old[3], countGiven);
    cdb[0] = kOpcodeAtaPassThrough12;
    cdb[1] = flags.byte1;
    cdb[2] = flags.byte2;
    cdb[3] = old[5];                        // features
    cdb[4] = countGiven ? old[11] : old[6]; // sector count
    cdb[5] = old[7];                        // LBA low
    cdb[6] = old[8];                        // LBA mid
    cdb[7] = old[9];                        // LBA high
    cdb[8] = old[10];                       // device
    cdb[9] = old[4];                        // command
}

// The tester query becomes a return-response block: the bridge answers with
// the ATA status return descriptor of the drive. The tester's DEVSLP queries
// (its pin, 05h, and the drive's feature, 06h; argument 1 enables) cannot be
// carried as they are: where a command goes with them it is the standard
// one, SET FEATURES 10h (enable) or 90h (disable) with count 09h (DEVSLP).
// Features 01h/02h would be other settings of the drive (02h: write cache).
void TesterQueryToPassThrough12(uint8_t* cdb) {
    const uint8_t query = cdb[3];
    const uint8_t argument = cdb[4];
    std::memset(cdb, 0, 16);
    cdb[0] = kOpcodeAtaPassThrough12;
    cdb[1] = 0x1E;
    cdb[2] = 0x2E;
    cdb[4] = 1;
    if (query != 0) {
        cdb[3] = argument == 1 ? 0x10 : 0x90;
        cdb[4] = 0x09;  // DEVSLP
        cdb[9] = 0xEF;  // SET FEATURES
    }
}

void Ata48ToPassThrough16(uint8_t* cdb) {
    uint8_t old[16];
    std::memcpy(old, cdb, sizeof old);
    std::memset(cdb, 0, 16);
    const SatFlags flags = FlagsFor48BitCommand(old[3]);
    cdb[0] = kOpcodeAtaPassThrough16;
    cdb[1] = flags.byte1;
    cdb[2] = flags.byte2;
    cdb[5] = old[5];   // count 15..8
    cdb[6] = old[4];   // count 7..0
    cdb[7] = old[9];   // LBA 31..24
    cdb[8] = old[6];   // LBA 7..0
    cdb[9] = old[10];  // LBA 39..32
    cdb[10] = old[7];  // LBA 15..8
    cdb[11] = old[11]; // LBA 47..40
    cdb[12] = old[8];  // LBA 23..16
    cdb[13] = 0x40;    // device: LBA addressing, as 48-bit commands require
    cdb[14] = old[3];  // command
}

}  // namespace

bool Translate(uint8_t* cdb, bool drivePrefersAtaPassThrough) {
    if (!IsVendorBlock(cdb)) return true;
    switch (cdb[2]) {
    case kFormAtaCommand:
        if (!KnownKind(cdb[3])) return false;
        AtaCommandToPassThrough12(cdb);
        break;
    case kFormTesterQuery:
        if (!drivePrefersAtaPassThrough) TesterQueryToPassThrough12(cdb);
        break;
    case kForm48Bit:
        if (drivePrefersAtaPassThrough) break;
        if (!Known48BitCommand(cdb[3])) return false;
        Ata48ToPassThrough16(cdb);
        break;
    default: break;
    }
    return true;
}

}  // namespace vcb
