#pragma once
// The Set Param page's "Create Ini" checks that need no drive and no window:
// the total capacity typed with its unit, its rounding to what a drive of
// that size reports, the UltraMLC halving, the DDR and SSD-size checks and
// their messages, and the names of the flash maker codes and flash kinds a
// sample drive reports.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace settings::createini {

// ---- the messages of Create Ini
inline constexpr const char* kNotInTesterMode = "Not in Tester mode!!";
inline constexpr const char* kCreatingMessage = "Create param.ini file now ...";
inline constexpr const char* kCreatedMessage = "Create config. ini file OK.";
inline constexpr const char* kSerialTooLong = "Key-In serial number Length must <= 8 digital !!";
inline constexpr const char* kGetCardInfoFailed = "Get Card Info Failed !!!";
inline constexpr const char* kNoUnit = "The value Unit of Total Capacity must be MB/GB/TB.";
inline constexpr const char* kDdrQuestion =
    "DDR setting size Not matched with default.\r\n <=256GB->256MB, =512GB->512MB, =1TB->1024MB.\r\nContinue?";
inline constexpr const char* kDetectTesterFailed = "Detect SATA Tester failed !!!";
inline constexpr const char* kNoSataTester = "Don't Get SATA Tester!!!";
inline constexpr const char* kUnknownMaker = "UnKnown Flash Maker Code.";

// The value of a decimal text as the C library's atoi reads it: blanks, an
// optional sign, the leading digits; 0 without digits. Values beyond 32 bits
// saturate instead of wrapping.
int32_t DecimalValue(std::string_view text);

// The total capacity typed in "SSD Total Capacity(Physical)", in MB: the
// first "GB", else "TB", else "MB" (case-sensitive) is the unit and the text
// before it the number (GB x 1024, TB x 1048576), taken as unsigned. No unit:
// nothing. The text is trimmed first.
std::optional<uint32_t> KeyedCapacityMb(std::string_view text);

// A typed capacity rounded to what a drive reports: above 820 MB to whole
// GB (a remainder above 819.2 MB rounds up); at or below, to the first of 8,
// 16, .. 1024 MB within 0.8 to 1.2 times it (else unchanged).
uint32_t RoundCapacityMb(uint32_t capacityMb);

// The rounded capacity a drive reports, halved for UltraMLC firmware.
uint32_t CapacityToCompareMb(uint32_t keyedMb, bool ultraMlc);

// The DDR size (MB) a drive of `capacityMb` (as compared, so doubled again
// for UltraMLC) is expected to carry: 8 up to 32768 MB, 32 above.
uint32_t DefaultDdrSizeMb(uint32_t capacityMb, bool ultraMlc);

// What steps 10 and 12 of Create Ini compare.
struct DriveCheckInput {
    int station = 0;
    std::string capacityText;    // "SSD Total Capacity(Physical)" (1219)
    std::string ddrText;         // "DDR Size" (1224)
    bool setSsdSize = false;     // "Set SSD Size" (1553)
    std::string ssdSizeText;     // edit 1221, GB
    bool ultraMlc = false;       // from the drive's firmware
    uint32_t driveCapacityMb = 0;
    uint32_t driveDdrMb = 0;
};

struct DriveCheckResult {
    bool passed = false;
    // The stop's message; empty when the operator declined the DDR question.
    std::string message;
    // The keyed-in capacity as compared (rounded, halved for UltraMLC); 0
    // at station 0, where nothing is compared.
    uint32_t keyedCapacityMb = 0;
    // The SSD size to write (GB); 0 when "Set SSD Size" is clear or at
    // station 0.
    int32_t ssdSizeGb = 0;
};

// The capacity, DDR and SSD-size checks in their order. `continueWithDdr`
// is asked (Yes true) when the drive's DDR size is not the default.
DriveCheckResult CheckAgainstDrive(const DriveCheckInput& input, const std::function<bool()>& continueWithDdr);

// ---- maker codes and flash kinds of the read-out

// The maker name of a flash maker code (the first flash ID byte); null when
// the code is not one of the twelve known.
const char* FlashMakerOfCode(uint8_t code);

// The drive's twelve flash-kind flags, in the order that decides the name:
// TLC 16K, MLC 16K, SLC 16K, TLC 8K, MLC 8K, SLC 8K, MLC 4K, SLC 4K, MLC 2K,
// SLC 2K, MLC, SLC.
using FlashKindFlags = std::array<bool, 12>;
// The name of the first set flag ("TLC_16K" .. "SLC"); "" when none is set.
std::string FlashKindName(const FlashKindFlags& flags);

}  // namespace settings::createini
