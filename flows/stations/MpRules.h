#pragma once
// The decisions of the MP station procedure (MP, EraseMP, SortMP) that need
// no drive: values in, values out. MP.cpp reads the settings and the drive
// and asks these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mp {

// ---- the burn-in (RDT) firmware version of the drive's MpInfo record

inline constexpr std::size_t kMpInfoRunInfo = 12;     // 16-bit run-info bits
inline constexpr std::size_t kMpInfoCeMap = 19;       // 16-bit CE map, bytes 19..20
inline constexpr std::size_t kMpInfoRdtMode = 27;     // its two low bits
inline constexpr std::size_t kMpInfoRdtVersion = 51;  // three characters, 51..53
inline constexpr std::size_t kMpInfoPlaneDigit = 52;

// Whether the version check runs: not for an empty or "0" setting (blanks
// trimmed), not at SortMP, and not when the two low bits of MpInfo byte 27
// are 01, unless the burn-in result was just read and passed.
bool RdtVersionCheckApplies(std::string_view settingTrimmed, bool sortMp, uint8_t mpInfoByte27,
                            bool afterPassingRdtLog);
// The setting as read (not trimmed) against the drive's three characters:
// the first equals byte 51, the second is "X", "x" or byte 52, the third
// equals byte 53. A setting shorter than three characters compares NULs.
bool RdtVersionMatches(std::string_view settingAsRead, const uint8_t* mpInfo64);
// The drive's three version characters as text.
std::string RdtVersionText(const uint8_t* mpInfo64);
// The 16-bit CE map at MpInfo bytes 19..20.
uint16_t RunInfoCeMap(const uint8_t* mpInfo64);

// ---- the scan-window step

// Characters 0 and 2 of the burner-code version joined by "." ("0.6").
std::string BurnerWindowVersion(std::string_view burnerVersion);
// Skip_Scan_Window_Test 0 and either that text compares (as text) at least
// "0.6" or Do_Scan_Window_Test is set.
bool ScanWindowApplies(std::string_view burnerVersion, int32_t skipSetting, int32_t doSetting);

// ---- the channel population check of the flash-ID scan

struct ChannelCount {
    int32_t channel0 = 0;  // present CEs of entries 0..7
    int32_t channel1 = 0;  // of entries 8..15
    int32_t Total() const { return channel0 + channel1; }
    // One channel only, more than one CE on it, or more on channel 1.
    bool UnsupportedLayout() const { return (channel1 == 0 && channel0 > 1) || channel1 > channel0; }
};
// A present CE is an 8-byte entry whose first seven bytes are not all zero.
ChannelCount CountChannelCes(const uint8_t* scanAll512);

// ---- capacity

// MB (2048 sectors) of the sector count of a capacity in GB:
// (97,696,368 + 1,953,504 x (GB - 50)) / 2048, in 64 bits so that large
// capacities do not wrap.
uint64_t CapacityLimitMb(uint32_t gigabytes);
// The MPToolSetting.ini SSDSizePercent factor, when it is neither empty nor
// "0": read as a number into single precision.
std::optional<float> SizePercentFactor(std::string_view percentText);
// A limit times the factor, truncated toward zero (never below 0).
uint64_t ApplySizeFactor(uint64_t limitMb, std::optional<float> factor);

// The MaxCapacity/MinCapacity range check runs when MaxCapacity is above 0
// and not below MinCapacity, as unsigned values.
bool CapacityRangeApplies(int32_t maxCapacity, int32_t minCapacity);

// The fixed capacity in MB: param.ini SetSSDSize, or MPToolSetting.ini
// Capacity when that is "0" or empty; none for an empty text, "default" or
// "MaxSize".
std::optional<uint64_t> FixedCapacityMb(std::string_view setSsdSize, std::string_view toolCapacity,
                                        std::optional<float> factor);

// "%d GB" (size / 1024) above 1024 MB, "%d MB" for 1..1024, "" for 0.
std::string SizeText(uint64_t sizeMb);

// ---- identity texts of the pass text (from the 512-byte Identify data)

// Bytes 20..39 in ATA order, blanks trimmed (the drive's own serial number).
std::string IdentifySerialNumber(const uint8_t* identify512);
// Bytes 54..93 in ATA order; with 8 slots a "*" before the characters from
// bytes 64, 74 and 84, otherwise one before 64 and nothing from 74 on;
// blanks trimmed.
std::string ModelText(const uint8_t* identify512, int32_t slotCount);
// Bytes 20..39 in ATA order with a "*" after the first ten; blanks trimmed.
std::string SerialText(const uint8_t* identify512);

// ---- the firmware's bin code (system-information bytes)

// Bytes 349, 348, 351 and 350, in this order.
std::string FirmwareBinCode(const uint8_t* systemInfo);
// "FW Date: " and the nine characters at bytes 352..360.
std::string FirmwareDateText(const uint8_t* systemInfo);
// Flash2ndMPBinType when Flash2ndBinCELimit is 1..16 and the CE count is
// above it, else Flh_MPBinType; blanks trimmed.
std::string ExpectedBinType(std::string_view mpBinType, std::string_view secondBinType, int32_t secondCeLimit,
                            int32_t ceCount);

struct BinCheckResult {
    std::string code;     // "" when the check passes
    std::string message;
    bool Failed() const { return !code.empty(); }
};
// The firmware's bin code must hold the expected bin type ("S_x30").
BinCheckResult CheckBinCode(std::string_view binCode, std::string_view binType);
// A single CE refuses the 1-plane types ("311", "315") and, on B0KB flash,
// "7312" ("S_x31").
BinCheckResult CheckSingleCeBinType(std::string_view binType, int32_t ceCount, bool b0kbFlash);

// ---- the pass text

// The capacity part: above 1024 MB "%d MB*%d(%d) GB" with fewer than 24
// slots, "%d(%d) GB" with 24; otherwise "%d(%d) MB".
std::string CapacityPassText(uint64_t sizeMb, int32_t slotCount, uint32_t shownCapacity);

struct PassTextParts {
    uint64_t sizeMb = 0;
    int32_t slotCount = 8;        // read again for the pass text
    uint32_t shownCapacity = 0;   // GB
    bool lowered = false;         // auto capacity chose less than the selected capacity
    std::string model;
    std::string serial;
    std::string summary;
    std::string firmwareDate;
};
// "Pass*%s*%s*%s" (or "Pass*%s*%s%s" after a model ending in "*") with the
// capacity, model and serial texts, then "*%s*%s" with the summary and the
// firmware date. A lowered capacity puts the bytes A1 F5 (a downward arrow
// in the slot's 8-bit code page) right after "Pass".
std::string PassText(const PassTextParts& parts);
inline constexpr const char* kShortPassText = "Pass*Short*Enabled";
// " *%s" with the scan-window text, when the scans ran with 8 slots and the
// text is not empty.
std::string WithScanWindowText(std::string passText, int32_t scanSlotCount, std::string_view scanWindowText);

// The capacities of the pass text: the scan's choice counts when auto
// capacity is on and the scan chose one.
struct ShownCapacity {
    uint32_t shown = 0;
    bool lowered = false;
};
ShownCapacity ChooseShownCapacity(bool autoCapacity, uint32_t scanCapacity, uint32_t selectedCapacity);

// Pass kind of the slot: 9 for SortMP without a 3rd-party table, else 7
// when auto capacity lowered the capacity (EnableAutoCapToDeft), else 1.
int32_t PassKind(bool sortMp, bool thirdPartyTableFound, bool autoCapacityLowered);

// ---- the ending of a failed bad-block scan

struct ScanFailEnding {
    bool eraseFirst = false;   // "F_x15" on the first scan with ChkLBBIncreasing 2
    bool emptyExtra = false;   // "F_J27"/"F_J10" with 8 slots, ShowBinLevel and SetBin1Cap
};
ScanFailEnding ChooseScanFailEnding(std::string_view code, bool firstScan, int32_t slotCount, int32_t showBinLevel,
                                    int32_t setBin1Cap, int32_t chkLbbIncreasing);

// The KeepSN read gives Identify data when its first byte is not zero.
inline bool HasIdentifyData(const uint8_t* buffer512) { return buffer512[0] != 0; }

}  // namespace mp
