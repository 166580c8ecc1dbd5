/*
 * Turns setting texts, raw device bytes and scan results into the verdicts, sizes and slot texts
 * of a station run. Nothing here keeps state or touches hardware, so results depend only on the
 * arguments and no call order is imposed beyond feeding one result into the next. Capacity flows
 * from a GB figure through the sector formula and an optional factor to MB, which the size and
 * pass texts then format. Identify and system-information bytes become text pieces that the pass
 * text joins with "*". The raw pointers carry no length, so callers must supply buffers covering
 * the offsets read.
 */
#include "flows/stations/MpRules.h"

#include <cmath>
#include <cstdlib>

#include "device/AtaText.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace mp {

namespace {

constexpr std::size_t kIdentifySerial = 20;  // bytes 20..39
constexpr std::size_t kIdentifyModel = 54;   // bytes 54..93
constexpr std::size_t kSystemInfoBinCode = 348;
constexpr std::size_t kSystemInfoDate = 352;
constexpr std::size_t kSystemInfoDateLength = 9;

// The IDEMA sector count of 50 GB and of each further GB.
constexpr int64_t kSectorsAt50Gb = 97696368;
constexpr int64_t kSectorsPerGb = 1953504;

// Reading past the end yields NUL instead of undefined behaviour, which lets the version
// comparison take settings of any length.
char At(std::string_view text, std::size_t index) { return index < text.size() ? text[index] : '\0'; }

// An ATA text with its NULs left out (a slot text must not end inside a piece).
std::string IdentifyText(const uint8_t* identify512, std::size_t offset, std::size_t bytes) {
    std::string text = device::AtaText(identify512, offset, bytes);
    // Erasing instead of cutting at the first NUL keeps any characters that follow it.
    std::erase(text, '\0');
    return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool RdtVersionCheckApplies(std::string_view settingTrimmed, bool sortMp, uint8_t mpInfoByte27,
                            bool afterPassingRdtLog) {
    if (settingTrimmed.empty() || settingTrimmed == "0") return false;
    if (sortMp) return false;
    // Only the value 1 of the two low bits skips the check; 0, 2 and 3 let it run.
    if (!afterPassingRdtLog && (mpInfoByte27 & 3) == 1) return false;
    return true;
}

bool RdtVersionMatches(std::string_view settingAsRead, const uint8_t* mpInfo64) {
    const char first = static_cast<char>(mpInfo64[kMpInfoRdtVersion]);
    const char second = static_cast<char>(mpInfo64[kMpInfoRdtVersion + 1]);
    const char third = static_cast<char>(mpInfo64[kMpInfoRdtVersion + 2]);
    // The wildcard exists for the middle character only: "AXC" accepts "ABC" and "AZC" but not
    // "ABD". Case matters in the other places, and characters after the third are ignored.
    const char wanted1 = At(settingAsRead, 1);
    return At(settingAsRead, 0) == first && (wanted1 == 'X' || wanted1 == 'x' || wanted1 == second) &&
           At(settingAsRead, 2) == third;
}

std::string RdtVersionText(const uint8_t* mpInfo64) {
    // The three characters have no terminator of their own in the record, so the length is given
    // explicitly.
    std::string text(reinterpret_cast<const char*>(mpInfo64 + kMpInfoRdtVersion), 3);
    // A record without a version has NULs here; the message shows what there is.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

uint16_t RunInfoCeMap(const uint8_t* mpInfo64) { return static_cast<uint16_t>(qp::GetLe16(mpInfo64 + kMpInfoCeMap)); }

std::string BurnerWindowVersion(std::string_view burnerVersion) {
    std::string text;
    // Character 1 is never read, as the "." replaces it. An empty version gives just ".", which
    // sorts below "0.6", so the scan window then depends on the do setting.
    if (!burnerVersion.empty()) text.push_back(burnerVersion[0]);
    text.push_back('.');
    if (burnerVersion.size() > 2) text.push_back(burnerVersion[2]);
    return text;
}

bool ScanWindowApplies(std::string_view burnerVersion, int32_t skipSetting, int32_t doSetting) {
    // Skipping is tested first and so wins even when the do setting is also on.
    if (skipSetting != 0) return false;
    return BurnerWindowVersion(burnerVersion) >= std::string("0.6") || doSetting != 0;
}

ChannelCount CountChannelCes(const uint8_t* scanAll512) {
    ChannelCount count;
    for (std::size_t entry = 0; entry < 16; ++entry) {
        const uint8_t* id = scanAll512 + entry * 8;
        bool present = false;
        // The eighth byte is left out on purpose: an entry with only that byte set still counts as
        // absent.
        for (std::size_t i = 0; i < 7; ++i) present = present || id[i] != 0;
        if (!present) continue;
        if (entry < 8) {
            ++count.channel0;
        } else {
            ++count.channel1;
        }
    }
    return count;
}

uint64_t CapacityLimitMb(uint32_t gigabytes) {
    // Widening before the subtraction lets sizes under 50 GB go negative instead of wrapping. For
    // 120 GB this is 97,696,368 + 70 x 1,953,504 = 234,441,648 sectors, or 114,473 MB after the
    // division. An input of 0 still gives 21,168 sectors, or 10 MB.
    const int64_t sectors = kSectorsAt50Gb + kSectorsPerGb * (static_cast<int64_t>(gigabytes) - 50);
    return sectors > 0 ? static_cast<uint64_t>(sectors) / 2048 : 0;
}

std::optional<float> SizePercentFactor(std::string_view percentText) {
    // No value means the limit stays unchanged, unlike a text such as "0.0", which gives a factor
    // of zero and so a size of 0. The number is a plain multiplier and is not divided by 100.
    if (percentText.empty() || percentText == "0") return std::nullopt;
    return static_cast<float>(std::atof(std::string(percentText).c_str()));
}

uint64_t ApplySizeFactor(uint64_t limitMb, std::optional<float> factor) {
    if (!factor) return limitMb;
    const float product = static_cast<float>(limitMb) * *factor;
    // Written as a negated comparison so that NaN is caught too; converting a negative or NaN
    // float to an unsigned integer would be undefined.
    if (!(product > 0.0f)) return 0;  // a negative or unreadable factor leaves no size
    return static_cast<uint64_t>(std::trunc(product));
}

bool CapacityRangeApplies(int32_t maxCapacity, int32_t minCapacity) {
    // A negative setting becomes a very large unsigned value: a minimum of -1 turns the check off
    // unless the maximum is -1 as well.
    const auto max = static_cast<uint32_t>(maxCapacity);
    const auto min = static_cast<uint32_t>(minCapacity);
    return max > 0 && max >= min;
}

std::optional<uint64_t> FixedCapacityMb(std::string_view setSsdSize, std::string_view toolCapacity,
                                        std::optional<float> factor) {
    // The second source is used only for an empty or "0" first one. A first text of "default" or
    // "MaxSize" does not fall back; it ends with no fixed capacity.
    const std::string_view text = (setSsdSize.empty() || setSsdSize == "0") ? toolCapacity : setSsdSize;
    if (text.empty() || text == "default" || text == "MaxSize") return std::nullopt;
    const long gigabytes = std::strtol(std::string(text).c_str(), nullptr, 10);
    return ApplySizeFactor(CapacityLimitMb(static_cast<uint32_t>(gigabytes)), factor);
}

std::string SizeText(uint64_t sizeMb) {
    // Exactly 1024 still prints as "1024 MB"; 1025 is the first size shown in GB, as "1 GB".
    if (sizeMb > 1024) return qp::Format("%llu GB", static_cast<unsigned long long>(sizeMb / 1024));
    if (sizeMb >= 1) return qp::Format("%llu MB", static_cast<unsigned long long>(sizeMb));
    return {};
}

std::string IdentifySerialNumber(const uint8_t* identify512) { return device::AtaSerialNumber(identify512); }

std::string ModelText(const uint8_t* identify512, int32_t slotCount) {
    const std::string piece0 = IdentifyText(identify512, kIdentifyModel, 10);
    const std::string piece1 = IdentifyText(identify512, kIdentifyModel + 10, 10);
    // Trimming works on the joined text, so blanks next to an inner "*" stay, while a blank last
    // piece leaves the text ending in "*". PassText relies on this ending.
    if (slotCount != 8) return qp::Trim(piece0 + "*" + piece1);
    const std::string piece2 = IdentifyText(identify512, kIdentifyModel + 20, 10);
    const std::string piece3 = IdentifyText(identify512, kIdentifyModel + 30, 10);
    return qp::Trim(piece0 + "*" + piece1 + "*" + piece2 + "*" + piece3);
}

std::string SerialText(const uint8_t* identify512) {
    return qp::Trim(IdentifyText(identify512, kIdentifySerial, 10) + "*" +
                    IdentifyText(identify512, kIdentifySerial + 10, 10));
}

std::string FirmwareBinCode(const uint8_t* systemInfo) {
    const uint8_t* at = systemInfo + kSystemInfoBinCode;
    // Each pair of bytes is swapped: stored bytes "1234" read as "2143".
    std::string code{static_cast<char>(at[1]), static_cast<char>(at[0]), static_cast<char>(at[3]),
                     static_cast<char>(at[2])};
    std::erase(code, '\0');
    return code;
}

std::string FirmwareDateText(const uint8_t* systemInfo) {
    std::string date(reinterpret_cast<const char*>(systemInfo + kSystemInfoDate), kSystemInfoDateLength);
    const std::size_t nul = date.find('\0');
    if (nul != std::string::npos) date.resize(nul);
    return "FW Date: " + date;
}

std::string ExpectedBinType(std::string_view mpBinType, std::string_view secondBinType, int32_t secondCeLimit,
                            int32_t ceCount) {
    // With a limit of 4, four CEs keep the first type and five select the second. A limit outside
    // 1..16 disables the second type.
    const bool second = secondCeLimit >= 1 && secondCeLimit <= 16 && ceCount > secondCeLimit;
    return qp::Trim(second ? secondBinType : mpBinType);
}

BinCheckResult CheckBinCode(std::string_view binCode, std::string_view binType) {
    // This is a substring search, so the type may sit anywhere in the code, and an empty type
    // passes.
    if (Contains(binCode, binType)) return {};
    return {"S_x30", qp::Format("Bin file fail!! FW do not equal to ini(%s)", std::string(binCode).c_str())};
}

BinCheckResult CheckSingleCeBinType(std::string_view binType, int32_t ceCount, bool b0kbFlash) {
    if (ceCount != 1) return {};
    if (Contains(binType, "311") || Contains(binType, "315")) return {"S_x31", "1CE do not support 1P mode!"};
    if (Contains(binType, "7312") && b0kbFlash) return {"S_x31", "B0KB 1CE do not support 2P mode!"};
    return {};
}

std::string CapacityPassText(uint64_t sizeMb, int32_t slotCount, uint32_t shownCapacity) {
    const auto mb = static_cast<unsigned long long>(sizeMb);
    if (sizeMb > 1024) {
        // For 114,473 MB and a shown capacity of 120, 8 slots give "114473 MB*111(120) GB" and 24
        // slots give "111(120) GB".
        if (slotCount < 24) return qp::Format("%llu MB*%llu(%u) GB", mb, mb / 1024, shownCapacity);
        return qp::Format("%llu(%u) GB", mb / 1024, shownCapacity);
    }
    return qp::Format("%llu(%u) MB", mb, shownCapacity);
}

std::string PassText(const PassTextParts& parts) {
    std::string text = "Pass";
    if (parts.lowered) text += "\xA1\xF5";
    text += "*" + CapacityPassText(parts.sizeMb, parts.slotCount, parts.shownCapacity);
    text += "*" + parts.model;
    // A model text may already end in its own separator; adding another would put an empty piece
    // before the serial.
    const bool modelEndsInStar = !parts.model.empty() && parts.model.back() == '*';
    text += (modelEndsInStar ? "" : "*") + parts.serial;
    text += "*" + parts.summary + "*" + parts.firmwareDate;
    return text;
}

std::string WithScanWindowText(std::string passText, int32_t scanSlotCount, std::string_view scanWindowText) {
    if (scanSlotCount == 8 && !scanWindowText.empty()) passText += " *" + std::string(scanWindowText);
    return passText;
}

ShownCapacity ChooseShownCapacity(bool autoCapacity, uint32_t scanCapacity, uint32_t selectedCapacity) {
    const bool fromScan = autoCapacity && scanCapacity != 0;
    // Lowered needs a scan value strictly below the selection: 100 against 120 gives 100 and true,
    // 120 against 120 gives false, and a scan value of 0 falls back to the selection.
    return {fromScan ? scanCapacity : selectedCapacity, fromScan && scanCapacity < selectedCapacity};
}

int32_t PassKind(bool sortMp, bool thirdPartyTableFound, bool autoCapacityLowered) {
    // Tested first, so a sort run without the table reports 9 even if the capacity was lowered.
    if (sortMp && !thirdPartyTableFound) return 9;
    if (autoCapacityLowered) return 7;
    return 1;
}

ScanFailEnding ChooseScanFailEnding(std::string_view code, bool firstScan, int32_t slotCount, int32_t showBinLevel,
                                    int32_t setBin1Cap, int32_t chkLbbIncreasing) {
    ScanFailEnding ending;
    // The branches exclude each other, so at most one flag is set; any other code leaves both
    // false.
    if (code == "F_J27" || code == "F_J10") {
        ending.emptyExtra = slotCount == 8 && showBinLevel != 0 && setBin1Cap != 0;
    } else if (code == "F_x15") {
        ending.eraseFirst = firstScan && chkLbbIncreasing == 2;
    }
    return ending;
}

}  // namespace mp
