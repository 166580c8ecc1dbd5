/*
 * Turns the operator's typed sizes into megabytes and compares them with what was read from the
 * sample drive, without touching a device or the page. CheckAgainstDrive is the entry for the
 * comparison: it parses the capacity, rounds it, halves it for ultraMlc, then checks DDR size and
 * SSD size, stopping at the first failure. The two name lookups at the end stand apart and turn
 * codes and flags from the drive into text.
 */
#include "ui/settings/CreateIniChecks.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/Format.h"
#include "platform/Text.h"

namespace settings::createini {

// Reads leading digits and ignores the rest: " 12abc" gives 12, and text without digits gives 0.
// Values out of range stop at the nearest 32-bit limit.
int32_t DecimalValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication within 64 bits, however long the
        // text. The limit is one above the largest positive value, so that the negative end,
        // -2147483648, can be reached.
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value >= kLimit ? kLimit - 1 : value);
}

std::optional<uint32_t> KeyedCapacityMb(std::string_view text)
{
    const std::string trimmed = qp::Trim(text);
    struct Unit {
        const char* name;
        uint64_t factor;
    };
    // Units are tried in this order and are case-sensitive. "512GB" gives 524288 and "2TB" gives
    // 2097152; "1.5TB" counts as 1 TB, because the number ends at the point.
    for (const Unit unit : {Unit{"GB", 1024}, Unit{"TB", 1048576}, Unit{"MB", 1}}) {
        const std::size_t at = trimmed.find(unit.name);
        if (at == std::string::npos)
            continue;
        // Taken as unsigned, as the drive's sizes are; a product beyond 32
        // bits saturates so that it can never wrap onto a drive's size.
        const uint64_t number = static_cast<uint32_t>(DecimalValue(std::string_view(trimmed).substr(0, at)));
        const uint64_t mb = number * unit.factor;
        return static_cast<uint32_t>(mb > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                                : mb);
    }
    return std::nullopt;
}

uint32_t RoundCapacityMb(uint32_t capacityMb)
{
    // Rounds to whole GB, upwards only when the remainder is at least 820: 1843 becomes 1024, 1844
    // becomes 2048. The result is capped because rounding up near the 32-bit limit would reach
    // 2^32.
    if (capacityMb > 820) {
        uint32_t q = capacityMb / 1024;
        const uint32_t r = capacityMb % 1024;
        if (r > 819.2)
            ++q;
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(q) * 1024, std::numeric_limits<uint32_t>::max()));
    }
    for (uint32_t p = 8; p <= 1024; p *= 2) {
        // Snaps to a power of two within 20 percent: 240 becomes 256. The ranges do not overlap,
        // and a value between them, such as 700, is returned unchanged.
        if (0.8 * p < capacityMb && capacityMb < 1.2 * p)
            return p;
    }
    return capacityMb;
}

uint32_t CapacityToCompareMb(uint32_t keyedMb, bool ultraMlc)
{
    const uint32_t rounded = RoundCapacityMb(keyedMb);
    return ultraMlc ? rounded / 2 : rounded;
}

uint32_t DefaultDdrSizeMb(uint32_t capacityMb, bool ultraMlc)
{
    // Doubling undoes the halving in CapacityToCompareMb, so the limit applies to the full
    // capacity: 32768 MB gives 8, 65536 MB gives 32. The 64-bit product cannot overflow.
    const uint64_t full = ultraMlc ? uint64_t(capacityMb) * 2 : capacityMb;
    return full <= 32768 ? 8 : 32;
}

DriveCheckResult CheckAgainstDrive(const DriveCheckInput& input, const std::function<bool()>& continueWithDdr)
{
    DriveCheckResult result;
    if (input.station != 0) {
        const std::optional<uint32_t> keyed = KeyedCapacityMb(input.capacityText);
        if (!keyed) {
            result.message = kNoUnit;
            return result;
        }
        const uint32_t capacity = CapacityToCompareMb(*keyed, input.ultraMlc);
        // Stored before the comparison, so the caller gets the typed capacity even when the check
        // fails.
        result.keyedCapacityMb = capacity;
        if (capacity != input.driveCapacityMb) {
            result.message = qp::Format("Key In Total Capacity: %dMB\n        Not Matched\nCard actually size: %dMB !!!\n\n",
                                        static_cast<int>(capacity), static_cast<int>(input.driveCapacityMb));
            return result;
        }
        const int32_t typedDdr = DecimalValue(qp::Trim(input.ddrText));
        // The sign is tested first; a negative number cast to unsigned could otherwise equal a
        // large drive value.
        if (typedDdr < 0 || static_cast<uint32_t>(typedDdr) != input.driveDdrMb) {
            result.message = qp::Format("Key In DDR Size: %dMB\n        Not Matched\nDevice used DDR size: %dMB !!!\n\n",
                                        static_cast<int>(typedDdr), static_cast<int>(input.driveDdrMb));
            return result;
        }
        // The question comes up only for a DDR size that matches the drive but is not the usual
        // one. A "No", or no callback, fails without a message, so the caller has nothing more to
        // show.
        if (input.driveDdrMb != DefaultDdrSizeMb(capacity, input.ultraMlc) && !(continueWithDdr && continueWithDdr()))
            return result;
    }
    if (input.station != 0 && input.setSsdSize) {
        result.ssdSizeGb = DecimalValue(qp::Trim(input.ssdSizeText));
        // By now the typed capacity equals the drive's. For 487424 MB, 476 GB passes and 477 GB,
        // being 488448 MB, is refused.
        if (int64_t(result.ssdSizeGb) * 1024 > int64_t(result.keyedCapacityMb)) {
            result.message = qp::Format("Set SSD Size: %d Can't > device Size: %d MB",
                                        static_cast<int>(int64_t(result.ssdSizeGb) * 1024),
                                        static_cast<int>(result.keyedCapacityMb));
            return result;
        }
    }
    result.passed = true;
    return result;
}

const char* FlashMakerOfCode(uint8_t code)
{
    switch (code) {
        case 0xEC: return "SamSung";
        case 0x98: return "Toshiba";
        case 0x45: return "SanDisk";
        case 0x20: return "STMicro";
        case 0xAD: return "Hynix";
        case 0x07: return "Renesas";
        case 0xC1: return "Infineon";
        case 0x04: return "Fujitsu";
        case 0x2C: return "Micron";
        case 0x89: return "Intel";
        case 0x51: return "Qimonda";
        case 0xB5: return "SpecTech";
        // Null marks an unknown code, which the caller has to test before using the name.
        default: return nullptr;
    }
}

std::string FlashKindName(const FlashKindFlags& flags)
{
    // The position of a name is the position of its flag, so both orders have to change together.
    // If several flags are set, the first one wins.
    static const char* const kNames[12] = {"TLC_16K", "MLC_16K", "SLC_16K", "TLC_8K", "MLC_8K", "SLC_8K",
                                           "MLC_4K",  "SLC_4K",  "MLC_2K",  "SLC_2K", "MLC",    "SLC"};
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            return kNames[i];
    return {};
}

}  // namespace settings::createini
