#pragma once
// The judgement of the ScanBB station that needs no drive: the block record
// of the bad-block scan against the per-plane limit, the per-CE counts, the
// summary and the slot text.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bbt {
class BlockInfoRecord;
}

namespace scanbb {

inline constexpr int kCes = 16;

// The size text of the auto-capacity check: "SetSSDSize" trimmed, or the
// tool's "Capacity" trimmed when that is "0" or empty.
std::string SizeText(std::string_view setSsdSize, std::string_view toolCapacity);
// The auto-capacity-to-default option survives only for "MaxSize" or the
// drive's own physical size in GB (MB shifted right by 10).
bool KeepsAutoCapToDefault(std::string_view sizeText, uint32_t physicalSizeMb);

// A failed scan with "F_J27" or "F_J10" (too many bad blocks by the scan's
// own rule) lets the station judge the drive itself, except with
// ShowBinLevel and SetBin1Cap both set on 8 slots.
bool ScanFailureTolerated(std::string_view code, int32_t slotCount, int32_t showBinLevel, int32_t setBin1Cap);

// Blocks per CE x percent / 100 / dies / planes in unsigned arithmetic, in
// that order, then less the offset (0 when the offset is not below it). A
// zero die or plane count (garbled system information) gives 0.
uint32_t PlaneLimit(uint32_t blocksPerCe, uint32_t percent, uint32_t dies, uint32_t planes, uint32_t offset);

struct Counts {
    std::array<bool, kCes> overLimit{};
    bool anyOver = false;
    std::array<uint16_t, kCes> ob{};  // early bad, per CE
    std::array<uint16_t, kCes> rb{};  // the plane blocks' first word, per CE
    std::array<uint32_t, kCes> p{};   // program fails, per CE
    uint32_t eTotal = 0, pTotal = 0, rTotal = 0;
};
// Counts CEs 0..15 over `dies` (at most 16) of the record. A plane below
// `planes` (at most 4) whose early + RB + E + P + R is above `limit` puts
// its CE over the limit; the per-CE and total counts cover planes 0..3.
Counts CountRecord(const bbt::BlockInfoRecord& record, uint32_t dies, uint32_t planes, uint32_t limit);
// "ProgramtoRead": up to 10 program fails move to the read total.
void MoveProgramToRead(Counts& counts);

// The CEs the summary shows: the CE map, else the system information's CE
// mask when it numbers CEs sparsely, else all 16.
uint16_t ShownCes(uint16_t ceMap, bool sparseCeNumbering, uint64_t ceMask);
// The per-CE lines (8 slots only; a CE over the limit with its board
// position) and the OB/RB, P, E and R totals.
std::string SummaryText(const Counts& counts, uint16_t shown, int32_t slotCount,
                        const std::function<std::string(int)>& boardPosition);

enum class Grade { OverLimit, SmallCapacity, AutoCapToDefault, Plain };
// Over the limit first; a small capacity when the option is on and the scan
// chose a capacity below the size.
Grade ChooseGrade(bool anyOver, bool autoCapToDefault, uint32_t scanCapacity, uint32_t size);
// The slot text by slot count and grade; `binText` is the bin grading of
// the record (used for a small capacity on 8 slots).
std::string SlotText(Grade grade, int32_t slotCount, const std::string& summary, const std::string& binText);

}  // namespace scanbb
