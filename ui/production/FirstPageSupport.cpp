// The first test page's slot grid, system name and processor brand.
#include "ui/production/FirstPageSupport.h"

#include <array>
#include <cstring>

#include "platform/Ini.h"
#include "platform/Text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Works out where the first page's slot boxes go, and supplies the system and processor names as
// text. The slot count from the param file is held within 1 to 48; LayoutSlots turns it into lines
// and columns, takes the matching measures from a fixed table through RowFor and computes a place
// for each box. The name functions are independent of the grid, and nothing here keeps state
// between calls.
constexpr int32_t kMaxSlots = 48;
constexpr int32_t kDefaultSlots = 24;
constexpr int32_t kControlSize = 20;

// The grid table. A q between two rows takes the row of the larger q (its
// boxes are narrow enough to fit); the rows are in order of lines, then q.
constexpr std::array<SlotGridRow, 6> kGridRows{{
    {1, 4, 665, 250, 140, 140, 200, 180, 390, 120},
    {1, 8, 680, 390, 140, 140, 210, 180, 530, 120},
    {2, 8, 740, 380, 80, 130, 100, 170, 510, 60},
    {4, 4, 665, 500, 140, 60, 200, 100, 561, 120},
    {4, 6, 700, 500, 100, 60, 130, 100, 561, 80},
    {4, 12, 785, 500, 70, 60, 71, 100, 561, 40},
}};

// Takes the first row wide enough for the line count: 4 lines of 5 use the row for 6.
const SlotGridRow& RowFor(int32_t lines, int32_t perLine) {
    const SlotGridRow* last = nullptr;
    for (const SlotGridRow& row : kGridRows) {
        if (row.lines != lines) continue;
        last = &row;
        if (perLine <= row.perLine) return row;
    }
    return *last;  // every line count has rows; q never passes the last one within 48 slots
}

}  // namespace

int32_t FirstPageSlotCount(std::string_view paramFile) {
    // A count out of range is replaced, not clamped: 60 gives 24 slots, not 48.
    const int32_t count = qp::IniReadInt("General Info", "SlotNumber", kDefaultSlots, paramFile);
    return count >= 1 && count <= kMaxSlots ? count : kDefaultSlots;
}

bool IsMv5180Type(std::string_view type) {
    // Only the first six characters count, in either case, so a longer type name with this start
    // is accepted.
    return type.size() >= 6 && qp::EqualsNoCase(type.substr(0, 6), "MV5180");
}

SlotGrid LayoutSlots(int32_t slotCount) {
    SlotGrid grid;
    grid.slotCount = slotCount >= 1 && slotCount <= kMaxSlots ? slotCount : kDefaultSlots;
    grid.lines = grid.slotCount <= 8 ? 1 : grid.slotCount <= 15 ? 2 : 4;
    // Rounds up so that no slot is left out: 13 slots on 2 lines give 7 per line.
    grid.perLine = (grid.slotCount + grid.lines - 1) / grid.lines;
    const SlotGridRow& row = RowFor(grid.lines, grid.perLine);

    int32_t sets = grid.perLine < 4 ? 4 : grid.perLine;
    // One line of more than four boxes is split into two equal halves and so needs an even number.
    // 7 slots become 8 boxes in two rows of 4, which means grid.shown can hold more places than
    // slotCount.
    if (grid.lines == 1 && sets > 4 && sets % 2 != 0) ++sets;
    const int32_t shownCount = grid.lines * sets;

    // Rows of boxes on the screen and the slots per column.
    const bool splitRow = grid.lines == 1 && sets > 4;
    const int32_t screenRows = splitRow ? 2 : grid.lines;
    for (int32_t s = 0; s < shownCount; ++s) {
        int32_t column = 0;
        int32_t rowFromTop = 0;
        if (splitRow) {
            // The split row fills the top half first: of 8 boxes, index 5 is in the lower row,
            // column 1.
            const int32_t half = sets / 2;
            rowFromTop = s < half ? 0 : 1;
            column = s % half;
        } else {
            // Here the boxes run down a column before moving on: with 4 lines, index 6 is in
            // column 1, third row from the top.
            column = s / grid.lines;
            rowFromTop = s % grid.lines;
        }
        // Heights are measured up from the bottom row, which has a rise of 0; the top one of four
        // rows lies three line steps higher. Columns count from the right edge leftwards.
        const int32_t rise = (screenRows - 1 - rowFromTop) * row.lineStep;
        SlotPlace place;
        place.x = row.rightX - column * row.columnStep;
        place.y = row.bottomY - rise;
        place.width = row.boxWidth;
        place.height = row.boxHeight;
        place.progressY = row.progressY - rise;
        place.editX = place.x;
        place.buttonX = place.x + row.buttonOffset;
        place.controlsY = place.y - kControlSize;
        grid.shown.push_back(place);
    }
    return grid;
}

// No record, or an unlisted minor version, gives an empty OsName; a major version outside 4 to 6
// gives the "Unknow" text without a code. Desktop and server systems of the same version share a
// code, so 6.1 is 8 for both.
OsName GetOsName(const std::optional<OsVersionRecord>& record) {
    if (!record) return {};
    const OsVersionRecord& v = *record;
    const auto named = [](const char* name, int32_t code) { return OsName{name, code}; };
    if (v.major < 4 || v.major > 6) return {"Unknow", std::nullopt};
    if (v.major == 4) {
        if (v.minor == 0) return named(v.ntPlatform ? "Microsoft Windows NT 4.0" : "Microsoft Windows 95", 1);
        if (v.minor == 10) return named("Microsoft Windows 98", 2);
        if (v.minor == 90) return named("Microsoft Windows Me", 3);
        return {};
    }
    if (v.major == 5) {
        if (v.minor == 0) return named("Microsoft Windows 2000", 4);
        if (v.minor == 1) return named("Microsoft Windows XP", 5);
        if (v.minor == 2) {
            if (v.workstation && v.x64Processor) return named("Microsoft Windows XP Professional x64 Edition", 6);
            return named(v.serverRelease2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003", 6);
        }
        return {};
    }
    if (v.minor == 0) return named(v.workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008", 7);
    if (v.minor == 1) return named(v.workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2", 8);
    if (v.minor == 2) return named(v.workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012", 9);
    return {};
}

std::string GetCpuBrand() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // The brand text needs extended leaves up to 0x80000004, so a processor whose highest leaf is
    // lower gives an empty string.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a <= 0x80000003u) return {};
    char brand[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        unsigned int regs[4] = {};
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // Each leaf yields 16 bytes in the order EAX, EBX, ECX, EDX; three leaves fill 48, and the
        // 49th byte is kept for the terminating zero.
        std::memcpy(brand + leaf * 16, regs, sizeof regs);
    }
    brand[48] = '\0';
    return std::string(brand);
#else
    return {};
#endif
}
