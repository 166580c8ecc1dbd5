// Capacity, flash clock and flash interface chosen from the product's
// settings and the drive's own description. Nothing here sends a command;
// every setting is read at the call.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/CapacityLists.h"
#include "device/FixtureSettings.h"
#include "device/FlashId.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// The controller's clock level of a clock in MHz; 0 for a clock not in the table.
int32_t ClockLevel(int32_t mhz) {
    // The levels do not rise with the clock: 133 MHz is level 9, above 266 MHz at level 8. Compare
    // levels for equality only, not as speeds.
    switch (mhz) {
        case 10: return 1;
        case 40: return 2;
        case 50: return 3;
        case 83: return 4;
        case 100: return 5;
        case 166: return 6;
        case 200: return 7;
        case 266: return 8;
        case 133: return 9;
        default: return 0;
    }
}

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string Fdb(const char* section, const std::string& key, std::size_t size, const char* fallback = "") {
    return qp::IniReadString(section, key, fallback, size, ParamFdbIniPath.Get());
}
// The fallback of 0 makes a missing key look the same as a key set to 0, and the callers treat
// both as not configured.
int32_t FdbInt(const std::string& key) {
    return fixture::ReadSettingInt("Options", key, 0, ParamFdbIniPath.Get());
}

// The size list (largest first) and the percentage list of the CE count
// (smallest first), paired by position.
struct SizeTable {
    // Both lists are sorted on their own after reading, so their order in the settings does not
    // matter. Sizes 120, 240 with percentages 8, 3 pair as 240 with 3 and 120 with 8: the larger
    // the size, the smaller the allowed share of bad blocks.
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> percents;
    std::string percentKey;
};
SizeTable ReadSizeTable(int32_t ceCount, const char* percentDefault) {
    SizeTable t;
    t.sizes = device::NumberList(Fdb("Options", "AutoCapacity_SizeArray", 513));
    // Sorting through reverse iterators puts the largest size first, which both users of the table
    // depend on.
    std::sort(t.sizes.rbegin(), t.sizes.rend());
    t.percentKey = qp::Format("AutoCapacity_MaxBadPercent_%dCE", ceCount);
    for (uint32_t p : device::NumberList(Fdb("Options", t.percentKey, 513, percentDefault)))
        t.percents.push_back(static_cast<uint8_t>(p));
    std::sort(t.percents.begin(), t.percents.end());
    return t;
}

}  // namespace

// Works out the physical size from the capacity per CE and the CE count, derives an upper limit
// from the Capacity setting, and returns the largest listed size that fits both and has a
// percentage above 0. A result of 0 means that no size qualified.
uint32_t CSsdDevice::SelectCapacity() {
    const uint64_t perCe = std::strtoull(Fdb("Flash Info", "Flh_SingleCE_Capacity", 41).c_str(), nullptr, 10);
    // A negative CE count is raised to 0, as the conversion to unsigned would make it enormous.
    // Four CEs of 32768 MB give 131072 MB, or 128 GB after the shift below.
    const uint64_t physicalMb = perCe * static_cast<uint64_t>(std::max(m_CENumber, 0));
    // A mismatch is only reported; the selection continues with the value calculated here.
    if (physicalMb != m_PhysicalSize)
        AddReportLine(qp::Format("PhysicalSize %u != %llu", m_PhysicalSize, static_cast<unsigned long long>(physicalMb)),
                      1);
    const uint64_t physicalGb = physicalMb >> 10;

    const std::string capacity = qp::Trim(qp::IniReadString("General Info", "Capacity", "", 41, kToolSettingPath));
    uint64_t limit = 0;
    if (capacity == "MaxSize") {
        limit = physicalGb;
    } else if (capacity.empty() || capacity == "default") {
        for (uint32_t size : device::kStandardSizesGb) {
            // The comparison is strict, so a standard size equal to the physical size is passed
            // over. If none is smaller, the limit stays 0, which the selection below takes as no
            // limit.
            if (size < physicalGb) {
                limit = size;
                break;
            }
        }
    } else {
        limit = std::strtoull(capacity.c_str(), nullptr, 10);
    }

    const SizeTable table = ReadSizeTable(m_CENumber, "0");
    for (std::size_t i = 0; i < table.sizes.size(); ++i) {
        // A size without a percentage counts as 0: never chosen.
        const uint8_t percent = i < table.percents.size() ? table.percents[i] : 0;
        const uint32_t size = table.sizes[i];
        // The sizes run downwards, so the first hit is the largest. With 256 GB physical, no
        // limit, sizes 512, 240, 120 and percentages 2, 3, 8, the 512 is too big and 240 is
        // returned.
        if (size <= physicalGb && (limit == 0 || size <= limit) && percent != 0) return size;
    }
    return 0;
}

// Returns the percentage paired with the largest listed size not above the capacity. With sizes
// 480, 240, 120 and percentages 2, 4, 6, a capacity of 300 gives 4. A capacity below the smallest
// size gets the last pair's value, here 6, and an empty table gives 0.
uint8_t CSsdDevice::GetMaxBadPercentForSize(uint32_t capacityGb) {
    const SizeTable table = ReadSizeTable(m_CENumber, "");
    AddReportLine(qp::Format("Select %s", table.percentKey.c_str()), 1);
    const std::size_t n = std::min(table.sizes.size(), table.percents.size());
    uint8_t result = 0;
    for (std::size_t i = 0; i < n; ++i) {
        result = table.percents[i];
        if (table.sizes[i] <= capacityGb) break;
    }
    return result;
}

// Starts from the configured clock and lets later rules replace it, so their order is their
// priority: for production the flash ID rule, then capacity, then CE count. The level rules apply
// only while EnableToggle2 is 0.
int32_t CSsdDevice::SelectFlashClock(uint8_t rdt) {
    const bool toggle2 = FdbInt("EnableToggle2") != 0;
    int32_t level = ClockLevel(FdbInt(rdt ? "RDTClock" : "MPClock"));
    // A missing or unknown clock falls back to level 5 (100 MHz) for RDT and level 7 (200 MHz)
    // otherwise.
    if (level == 0) level = rdt ? 5 : 7;

    // The first configured level whose list holds `value`.
    auto levelRule = [&](const char* clockKey, const char* listKey, uint32_t value) {
        for (int i = 1; i <= 4; ++i) {
            const std::string clock = qp::Format(clockKey, i);
            const int32_t mhz = FdbInt(clock);
            // The first level without a clock ends the search, so the levels must be numbered
            // without gaps.
            if (mhz == 0) return;
            const std::string list = qp::Format(listKey, i);
            if (Contains(device::NumberList(Fdb("Options", list, 261)), value)) {
                AddReportLine(qp::Format("%s=%d, %s=%u", clock.c_str(), mhz, list.c_str(), value), 1);
                // A clock outside the table leaves the level as it was, yet the match still ends
                // the search.
                if (ClockLevel(mhz) != 0) level = ClockLevel(mhz);
                return;
            }
        }
    };
    const uint32_t ces = static_cast<uint32_t>(std::max(m_CENumber, 0));

    if (rdt) {
        if (!toggle2 && FdbInt("Level_1_CERDTClock") != 0) levelRule("Level_%d_CERDTClock", "Level_%d_RDTCE", ces);
        return level;
    }
    if (m_CENumber >= 8) {
        const std::string mask = device::GetFlashIdMask();
        for (const char* reference : {"89 cc f9 32 aa 01 00", "2c cc f9 32 aa 04 00"}) {
            // Only levels 7 and 8, which are 200 and 266 MHz, are lowered to level 6, 166 MHz.
            // Slower settings stay as they are.
            if (device::FlashIdMatches(reference, m_FlashIdText, mask) && m_CellTLC && (level == 7 || level == 8)) {
                level = 6;
                AddReportLine("B0KB 8CE up, Change Clock to 6", 1);
                break;
            }
        }
    }
    if (!toggle2 && FdbInt("Level_1_Clock") != 0) {
        const std::string setSize = qp::Trim(Fdb("Options", "SetSSDSize", 21));
        // With no fixed size configured, the capacity comes from SelectCapacity, which reads its
        // settings again and may add a report line.
        const uint32_t capacity = setSize.empty() || setSize == "0"
                                      ? SelectCapacity()
                                      : static_cast<uint32_t>(std::strtol(setSize.c_str(), nullptr, 10));
        levelRule("Level_%d_Clock", "Level_%d_Cap", capacity);
    }
    if (!toggle2 && FdbInt("Level_1_CEClock") != 0) levelRule("Level_%d_CEClock", "Level_%d_CE", ces);
    return level;
}

// Derives the interface code from the toggle mode and the two flags: mode 2 gives 2, or 4 with a
// flag; mode 3 gives 1 regardless of them; other modes give 3, or 5 with a flag. A nonzero
// Interface setting overrides the result, and RDT_EnableToggle2 replaces the mode only for RDT and
// only when it is not 0.
int32_t CSsdDevice::SelectFlashInterface(uint8_t rdt) {
    int32_t mode = FdbInt("EnableToggle2");
    if (rdt && FdbInt("RDT_EnableToggle2") != 0) mode = FdbInt("RDT_EnableToggle2");
    const bool flag = m_InterfaceFlagA || m_InterfaceFlagB;
    int32_t code = mode == 2 ? (flag ? 4 : 2) : mode == 3 ? 1 : (flag ? 5 : 3);
    if (const int32_t forced = FdbInt("Interface"); forced != 0) code = forced;
    return code;
}
