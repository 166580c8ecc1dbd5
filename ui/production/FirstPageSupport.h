#pragma once
// Pure pieces of the first test page: its slot grid, the system name from a
// version record and the processor brand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One row of the grid table: the geometry of a layout of `lines` lines of
// up to `perLine` slots.
struct SlotGridRow {
    int32_t lines;
    int32_t perLine;  // the largest q the row serves
    int32_t rightX;
    int32_t bottomY;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t columnStep;
    int32_t lineStep;
    int32_t progressY;
    int32_t buttonOffset;
};

// Where one slot's set goes: its box, the progress bar (height 10, the
// box's width) under it, and its 20-by-20 edit and "..." button above it.
struct SlotPlace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t progressY = 0;
    int32_t editX = 0;
    int32_t buttonX = 0;
    int32_t controlsY = 0;
};

struct SlotGrid {
    int32_t slotCount = 24;
    int32_t lines = 4;
    int32_t perLine = 6;            // q: the slot count over the lines, rounded up
    std::vector<SlotPlace> shown;   // the sets shown, from slot 1 on
};

// The slot count of the page: param.ini [General Info] SlotNumber; a value
// missing or outside 1..48 gives 24.
int32_t FirstPageSlotCount(std::string_view paramFile);
// The grid for a slot count (outside 1..48: 24).
SlotGrid LayoutSlots(int32_t slotCount);

// A controller type of the MV5180 family: its first six characters are
// "MV5180" in any case (a suffix does not matter).
bool IsMv5180Type(std::string_view type);

// The version record the system name is taken from.
struct OsVersionRecord {
    uint32_t major = 0;
    uint32_t minor = 0;
    bool ntPlatform = true;
    bool workstation = true;
    bool x64Processor = false;
    bool serverRelease2 = false;
};

struct OsName {
    std::string name;
    std::optional<int32_t> code;  // empty: the version code stays as it is
};

// The name and version code of a version record; no record (this system
// has none): an empty name, the code unchanged.
OsName GetOsName(const std::optional<OsVersionRecord>& record);

// The processor brand of the extended processor-information leaves
// 0x80000002 to 0x80000004 (up to 48 characters); "" where they are missing
// or the processor has none.
std::string GetCpuBrand();
