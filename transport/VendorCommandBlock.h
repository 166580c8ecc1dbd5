#pragma once
// The 16-byte vendor command block (08h F2h, a form byte, ...) and its
// translation into the standard SAT blocks ATA PASS-THROUGH(12) (A1h) and
// ATA PASS-THROUGH(16) (85h) for paths that do not understand vendor blocks.
#include <cstdint>

namespace vcb {

inline constexpr uint8_t kSignature0 = 0x08;
inline constexpr uint8_t kSignature1 = 0xF2;

// Form byte (byte 2).
enum Form : uint8_t {
    kFormAtaCommand = 0x71,  // vendor and 28-bit ATA commands
    kForm48Bit = 0x48,       // 48-bit ATA reads and writes
    kFormTesterQuery = 0x50,
    kFormTesterPage = 0xA0,
    kFormTesterReset = 0x90,
    kFormCardReset = 0x85,
    kFormCardPower = 0x84,
    kFormShortTest = 0x99,
};

// Kind byte (byte 3) of the ATA-command form.
enum Kind : uint8_t {
    kKindNoData = 0x00,
    kKindPioIn = 0x01,
    kKindPioOut = 0x03,
    kKindPioOutLong = 0x09,
    kKindDmaIn = 0x88,
    kKindDmaOut = 0x89,
};

inline constexpr uint8_t kOpcodeAtaPassThrough12 = 0xA1;
inline constexpr uint8_t kOpcodeAtaPassThrough16 = 0x85;

inline bool IsVendorBlock(const uint8_t* cdb) {
    return cdb[0] == kSignature0 && cdb[1] == kSignature1;
}
inline bool IsForm(const uint8_t* cdb, Form form) { return IsVendorBlock(cdb) && cdb[2] == form; }

// Rewrites a vendor block in place: the ATA-command form always; the
// tester-query and 48-bit forms only when the drive is not reached by ATA
// pass-through (those travel to ATA pass-through untranslated). Any other
// block stays as it is. False, with the block unchanged, for a kind or a
// 48-bit command without a SAT protocol: protocol 0 would be a hard reset.
bool Translate(uint8_t* cdb, bool drivePrefersAtaPassThrough);

}  // namespace vcb
