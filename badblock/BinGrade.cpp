/*
 * Grades up to 16 CEs by comparing their worst plane with a limit computed for each bin, and picks
 * a label for the drive size. GradeBins first selects the CEs, then runs through the bins from 1
 * upwards and lets ApplyGrade update each CE, and only after the last bin turns the grades into
 * text. The bin order matters, because a bin once reached is kept.
 */
#include "badblock/BinGrade.h"

#include <algorithm>
#include <bit>

#include "platform/Format.h"

namespace bbt {

namespace {

// A division by a count that the drive reported as 0 gives 0 (the strictest
// limit) rather than a fault.
uint32_t Div(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }

uint32_t LessOffset(uint32_t value, uint32_t offset) { return value > offset ? value - offset : 0; }

uint32_t PlaneBad(const BlockInfoRecord& r, int ce, int second, int plane) {
    return r.EarlyBad(ce, second, plane) + r.LaterBad(ce, second, plane);
}

uint32_t WorstPlane(const BlockInfoRecord& r, int ce) {
    uint32_t worst = 0;
    for (int d = 0; d < BlockInfoRecord::kSecond; ++d)
        for (int p = 0; p < BlockInfoRecord::kPlanes; ++p) worst = std::max(worst, PlaneBad(r, ce, d, p));
    return worst;
}

// Planes are paired 0 with 2 and 1 with 3, and the larger sum over all dies counts.
uint32_t WorstPlanePair(const BlockInfoRecord& r, int ce) {
    uint32_t worst = 0;
    for (int d = 0; d < BlockInfoRecord::kSecond; ++d) {
        worst = std::max(worst, PlaneBad(r, ce, d, 0) + PlaneBad(r, ce, d, 2));
        worst = std::max(worst, PlaneBad(r, ce, d, 1) + PlaneBad(r, ce, d, 3));
    }
    return worst;
}

// A CE that misses a bin becomes NG but may still reach a later one; a bin number is final. With a
// worst plane of 30 and limits 20, 40 and 60, the grade goes from unseen to NG to 2 and stays
// there.
void ApplyGrade(uint8_t& grade, uint32_t worst, uint32_t limit, int bin) {
    if ((grade == kGradeUnseen || grade == kGradeNg) && worst <= limit)
        grade = uint8_t(bin);
    else if (grade == kGradeUnseen)
        grade = kGradeNg;
}

bool EndsWithNg(const std::string& s) { return s.size() >= 2 && s.compare(s.size() - 2, 2, "NG") == 0; }

}  // namespace

// With no CE map and a present mask of binary 1010, sparse numbering selects CEs 1 and 3, dense
// numbering CEs 0 and 1.
std::array<bool, 16> SelectGradedCes(uint16_t ceMap, uint32_t sparseCeNumbering, uint64_t cePresentMask) {
    std::array<bool, 16> selected{};
    const int present = std::popcount(cePresentMask);
    for (int i = 0; i < 16; ++i) {
        if (ceMap != 0)
            selected[i] = (ceMap >> i & 1) != 0;
        else if (sparseCeNumbering != 0)
            selected[i] = (cePresentMask >> i & 1) != 0;
        else
            selected[i] = present > i;
    }
    return selected;
}

BinGradeResult GradeBins(const BlockInfoRecord& record, const BinGradeInput& in) {
    BinGradeResult out;
    out.grade.fill(kGradeUnseen);
    out.grade2.fill(kGradeUnseen);
    const std::array<bool, 16> selected = SelectGradedCes(in.ceMap, in.sparseCeNumbering, in.cePresentMask);
    const uint32_t b = in.blocksPerCe, d = in.diesPerCe, n = in.planeCount;

    for (int k = 1; k <= kBinCount; ++k) {
        if (in.planeBins) {
            // Each division truncates, and the product must fit in 32 bits. With 4000 blocks, 5
            // percent, 2 dies, 4 planes and offset 3: 200, 100, 25, so the limit is 22. The pair
            // limit at the same percent is 200 / 2 / 2 - 3 = 47.
            const uint32_t limit4 = LessOffset(Div(Div(b * in.fourPlanePercent[k - 1] / 100, d), n), in.offset);
            const uint32_t limit2 = LessOffset(Div(b * in.twoPlanePercent[k - 1] / 100, d) / 2, in.offset);
            for (int c = 0; c < 16; ++c) {
                if (!selected[c]) continue;
                ApplyGrade(out.grade[c], WorstPlane(record, c), limit4, k);
                ApplyGrade(out.grade2[c], WorstPlanePair(record, c), limit2, k);
            }
        } else {
            const uint32_t percent = in.capacityPercent[k - 1];
            // Without this skip the bin's limit would be 0, which a CE without bad blocks meets.
            if (percent == 0) continue;
            const uint32_t limit = LessOffset(Div(Div(b * percent / 100, d), n), in.offset);
            for (int c = 0; c < 16; ++c)
                if (selected[c]) ApplyGrade(out.grade[c], WorstPlane(record, c), limit, k);
        }
    }

    out.text = "CE:Bin number";
    out.lines.push_back(out.text);
    for (int i = 0; i < 16; ++i) {
        const std::string& label = in.ceLabels[i];
        const uint8_t g = out.grade[i];
        if (!in.planeBins) {
            // A selected CE can still be unseen here when the percent of every bin is 0; it is
            // shown as "x".
            std::string item;
            if (g == kGradeNg)
                item = qp::Format("CE%d:NG[%s]", i, label.c_str());
            else if (g != kGradeUnseen)
                item = qp::Format("CE%d:Bin %d[%s]", i, g, label.c_str());
            else if (selected[i])
                item = qp::Format("CE%d:x", i);
            else
                continue;
            out.text += "*" + item;
            out.lines.push_back(item);
            continue;
        }
        if (g == kGradeUnseen) continue;
        const std::string ct = qp::Format("CE%d[%s]", i, label.c_str());
        std::string line;
        if (g == kGradeNg) {
            line = ct + ":4P:NG";
            out.text += "*" + ct + ":*4P:NG";
        } else {
            line = qp::Format("%s:4P:Bin%d", ct.c_str(), g);
            out.text += qp::Format("*%s:*4P:Bin%d", ct.c_str(), g);
        }
        // This looks at the 4-plane part just appended, so it must run before the 2-plane part is
        // added.
        const char* blanks = EndsWithNg(out.text) ? ",       " : ",    ";
        const std::string twoPlane = out.grade2[i] == kGradeNg
                                         ? std::string(blanks) + "2P:NG"
                                         : std::string(blanks) + qp::Format("2P:Bin%d", out.grade2[i]);
        line += twoPlane;
        out.text += twoPlane;
        out.lines.push_back(line);
    }
    return out;
}

std::string BinLabel(const std::array<uint32_t, kBinCount>& capacityGb, const std::string& text,
                     uint32_t sizeMB) {
    for (int k = 1; k <= kBinCount; ++k) {
        // The first bin reached wins, so larger capacities must stand before smaller ones. For 240
        // GB, 1953504 * 190 + 97696368 is 468862128 sectors, or 228936 MB after the shift. Below
        // 50 GB the subtraction wraps, but the sum wraps back to the right value; it fits 32 bits
        // up to 2198 GB.
        const uint32_t cap = capacityGb[k - 1];
        if (cap == 0) continue;
        // The IDEMA sector count of cap GB, in MB.
        const uint32_t need = (1953504u * (cap - 50u) + 97696368u) >> 11;
        if (sizeMB >= need) return qp::Format("B%d", k) + (text.size() > 2 ? text.substr(2, 2) : std::string());
    }
    return {};
}

}  // namespace bbt
