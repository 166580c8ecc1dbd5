/*
 * Turns the block record of a scan into counts, a grade and a slot text. CountRecord holds the
 * planes against a limit of the kind PlaneLimit works out; its Counts feed SummaryText, its
 * anyOver flag is what ChooseGrade tests first, and SlotText joins grade and summary. The
 * functions keep no state, so the caller carries Counts between them. MoveProgramToRead changes
 * Counts in place and shows in the summary only if it runs before SummaryText.
 */
#include "flows/stations/ScanBbRules.h"

#include <algorithm>

#include "badblock/BlockInfoRecord.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace scanbb {

std::string SizeText(std::string_view setSsdSize, std::string_view toolCapacity) {
    std::string text = qp::Trim(std::string(setSsdSize));
    if (text.empty() || text == "0") text = qp::Trim(std::string(toolCapacity));
    return text;
}

bool KeepsAutoCapToDefault(std::string_view sizeText, uint32_t physicalSizeMb) {
    // The shift rounds down and the texts must match exactly: 488386 MB gives "476", so "476"
    // keeps the option and "476GB" does not.
    return sizeText == "MaxSize" || sizeText == std::to_string(physicalSizeMb >> 10);
}

bool ScanFailureTolerated(std::string_view code, int32_t slotCount, int32_t showBinLevel, int32_t setBin1Cap) {
    if (code != "F_J27" && code != "F_J10") return false;
    return !(showBinLevel != 0 && setBin1Cap != 0 && slotCount == 8);
}

uint32_t PlaneLimit(uint32_t blocksPerCe, uint32_t percent, uint32_t dies, uint32_t planes, uint32_t offset) {
    if (dies == 0 || planes == 0) return 0;
    // Multiplying first keeps small percentages from vanishing: 2000 blocks at 3 percent give 60,
    // over 2 dies and 4 planes 7, less an offset of 2 leaves 5.
    const uint32_t limit = blocksPerCe * percent / 100u / dies / planes;
    // Unsigned subtraction would wrap to a huge limit, hence the test. A limit of 0 is the
    // strictest one: a single bad block then exceeds it.
    return limit > offset ? limit - offset : 0u;
}

Counts CountRecord(const bbt::BlockInfoRecord& record, uint32_t dies, uint32_t planes, uint32_t limit) {
    using R = bbt::BlockInfoRecord;
    Counts c;
    const int dieBound = int(std::min<uint32_t>(dies, R::kSecond));
    const int planeBound = int(std::min<uint32_t>(planes, R::kPlanes));
    for (int ce = 0; ce < kCes; ++ce) {
        for (int die = 0; die < dieBound; ++die) {
            for (int plane = 0; plane < planeBound; ++plane) {
                // Unsigned 32-bit, as the record's words are.
                const uint32_t sum = record.EarlyBad(ce, die, plane) + record.LaterBad(ce, die, plane, 0) +
                                     record.LaterBad(ce, die, plane, 1) + record.LaterBad(ce, die, plane, 2) +
                                     record.LaterBad(ce, die, plane, 3);
                if (sum > limit) {
                    c.overLimit[std::size_t(ce)] = true;
                    c.anyOver = true;
                }
            }
            // Covers every plane of the record, not just planeBound, so planes left out of the
            // limit test still count. The last index selects 0 RB, 1 E, 2 P, 3 R.
            for (int plane = 0; plane < R::kPlanes; ++plane) {
                c.ob[std::size_t(ce)] = uint16_t(c.ob[std::size_t(ce)] + record.EarlyBad(ce, die, plane));
                c.rb[std::size_t(ce)] = uint16_t(c.rb[std::size_t(ce)] + record.LaterBad(ce, die, plane, 0));
                c.p[std::size_t(ce)] += record.LaterBad(ce, die, plane, 2);
                c.eTotal += record.LaterBad(ce, die, plane, 1);
                c.pTotal += record.LaterBad(ce, die, plane, 2);
                c.rTotal += record.LaterBad(ce, die, plane, 3);
            }
        }
    }
    return c;
}

void MoveProgramToRead(Counts& counts) {
    // Of 25 program fails 15 stay and 10 move; of 4 all move. The per-CE p values are untouched,
    // so they can add up to more than the P total.
    const uint32_t moved = std::min<uint32_t>(counts.pTotal, 10u);
    counts.pTotal -= moved;
    counts.rTotal += moved;
}

uint16_t ShownCes(uint16_t ceMap, bool sparseCeNumbering, uint64_t ceMask) {
    if (ceMap != 0) return ceMap;
    if (sparseCeNumbering) return uint16_t(ceMask & 0xFFFFu);
    return 0xFFFFu;
}

std::string SummaryText(const Counts& counts, uint16_t shown, int32_t slotCount,
                        const std::function<std::string(int)>& boardPosition) {
    std::string text;
    int64_t obTotal = 0, rbTotal = 0;
    for (int ce = 0; ce < kCes; ++ce) {
        if ((shown & (1u << ce)) == 0) continue;
        const std::size_t i = std::size_t(ce);
        if (slotCount == 8) {
            if (counts.overLimit[i]) {
                const std::string position = boardPosition ? boardPosition(ce) : std::string();
                text += qp::Format("%02d: %d/ %d (P: %d):X[%s]*", ce, int(counts.ob[i]), int(counts.rb[i]),
                                   int(counts.p[i]), position.c_str());
            } else {
                text += qp::Format("%02d: %d/ %d (P: %d)*", ce, int(counts.ob[i]), int(counts.rb[i]), int(counts.p[i]));
            }
        }
        // OB and RB add up the shown CEs only, whereas the P, E and R totals cover all CEs
        // counted.
        obTotal += counts.ob[i];
        rbTotal += counts.rb[i];
    }
    text += qp::Format("OB/RB:%d/%d*", int(obTotal), int(rbTotal));
    text += qp::Format("P OLB+RB:%d*", int(counts.pTotal));
    text += qp::Format("E OLB+RB:%d*", int(counts.eTotal));
    text += qp::Format("R OLB+RB:%d*", int(counts.rTotal));
    return text;
}

Grade ChooseGrade(bool anyOver, bool autoCapToDefault, uint32_t scanCapacity, uint32_t size) {
    if (anyOver) return Grade::OverLimit;
    // A scanCapacity of 0 counts as no choice and falls through to AutoCapToDefault; 400 against a
    // size of 480 is SmallCapacity.
    if (autoCapToDefault && scanCapacity != 0 && scanCapacity < size) return Grade::SmallCapacity;
    if (autoCapToDefault) return Grade::AutoCapToDefault;
    return Grade::Plain;
}

std::string SlotText(Grade grade, int32_t slotCount, const std::string& summary, const std::string& binText) {
    if (slotCount == 8) {
        switch (grade) {
            case Grade::OverLimit: return "CE:OB/RB*" + summary;
            case Grade::SmallCapacity: return "Pass" + binText;
            case Grade::AutoCapToDefault: return "Pass-Bin1*CE:OB/RB*" + summary;
            case Grade::Plain: return "Pass*CE:OB/RB*" + summary;
        }
    }
    // Only 16 slots append the summary to a pass; other counts show the bare verdict, but an
    // over-limit slot gets the summary regardless.
    const std::string tail = slotCount == 16 ? summary : std::string();
    switch (grade) {
        case Grade::OverLimit: return summary;
        case Grade::SmallCapacity: return "Pass" + tail;
        case Grade::AutoCapToDefault: return "Pass-Bin1*" + tail;
        case Grade::Plain: return "Pass*" + tail;
    }
    return {};
}

}  // namespace scanbb
