#pragma once
// Decoding of the command blocks that carry ATA commands, and the SCSI
// answers built from ATA results:
//   - SAT ATA PASS-THROUGH(12) (A1h) and (16) (85h),
//   - the controller's vendor blocks 08 F2 71 (ATA-command form) and
//     08 F2 48 (48-bit transfers), as boards that understand them take them,
//   - descriptor-format sense with the ATA Return descriptor (09h).
#include <cstdint>
#include <optional>

#include "platform/storage/Storage.h"
#include "sim/AtaTypes.h"

namespace sim {

struct CarriedAta {
    AtaInput in;
    DataPhase phase = DataPhase::None;
    uint8_t protocol = 0;        // SAT protocol field (15: return response information)
    bool checkCondition = false; // CK_COND: return the registers in sense data
};

std::optional<CarriedAta> DecodeSat(const uint8_t (&cdb)[16]);
std::optional<CarriedAta> DecodeVendorBlock(const uint8_t (&cdb)[16]);

// The 14-byte ATA Return descriptor of an ATA result.
void PutReturnDescriptor(const AtaOutput& out, uint8_t* descriptor);

// SCSI sense keys and the answers built from them.
enum : uint8_t {
    kSenseNoSense = 0x00, kSenseRecovered = 0x01, kSenseNotReady = 0x02, kSenseMedium = 0x03,
    kSenseHardware = 0x04, kSenseIllegal = 0x05, kSenseUnitAttention = 0x06, kSenseAborted = 0x0B,
};
enum : uint8_t { kScsiGood = 0x00, kScsiCheckCondition = 0x02 };

// CHECK CONDITION with descriptor sense (key, ASC, ASCQ).
void SetCheckCondition(qp::storage::ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq);
// The ATA result as SAT reports it: GOOD, or CHECK CONDITION with the return
// descriptor when the command failed or CK_COND asked for the registers.
void SetAtaOutcome(qp::storage::ScsiResult& r, const AtaOutput& out, bool checkCondition);

}  // namespace sim
