#pragma once
// The CE map dialog's start-up (dialog 338 "CE Map") without a display: one
// talk with the drive through the interface device object that gives the
// flash ID of every CE position 0..15, which positions answered the scan,
// the CE map of the drive's RDT-info record and the positions the map leaves
// out, marked "(RBB)"/"(OBB)" when the info block gives marks. The dialog
// shows what it returns; a failing step leaves its text in place of the
// disabled CEs and the rest as filled so far.
#include <array>
#include <cstdint>
#include <string>

namespace results {

// The resource texts of the three statics.
inline constexpr const char* kCeMapDigitsNone = "0 0 0 0 0 0 0 0   0 0 0 0 0 0 0 0";
inline constexpr const char* kCeMapDisableNone = "00 00 00 00 00 00 00 00";

struct CeMapTexts {
    // Flash IDs of CE0..CE15 as "%02X %02X %02X %02X %02X %02X %02X"; the
    // lists stay empty until the scan answered.
    std::array<std::string, 16> flashIds;
    bool idsScanned = false;
    std::string scanText = kCeMapDigitsNone;     // 1911
    std::string mapText = kCeMapDigitsNone;      // 1783
    std::string disableText = kCeMapDisableNone; // 1912: disabled CEs or the failure text
    bool failed = false;
};

// "1 " per set bit, "0 " per clear bit, CE0..7 and CE8..15 joined by "%s  %s".
std::string CeMapDigits(uint16_t mask);
// The disabled CEs: scanned but not in the map, "CE %d%s, " with "(RBB)"
// (mark bit set) or "(OBB)" when marks are available, else "CE %d, ".
std::string CeMapDisabledText(uint16_t scanMask, uint16_t ceMap, uint16_t markMask, bool marksAvailable);

// Runs the start-up on the drive of `deviceIndex` (the interface device
// object in mode 11 with `mpBinName`), on the calling thread; it blocks
// until the drive has answered.
CeMapTexts RunCeMapStartup(int deviceIndex, const std::string& mpBinName);

}  // namespace results
