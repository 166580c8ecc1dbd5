/*
 * Reads the binary logs of a burn-in run, counts and lists their bad blocks, and judges the counts
 * against limits. WalkBadBlockLog decodes the log record by record, adds to the count tables and
 * ECC lists in `walk`, and hands finished rows to those sinks that are set. Afterwards
 * LaterBadRangeLines and EccHistogramLines summarise the collected lists, and JudgeBadBlocks turns
 * the tables into a verdict, report lines and, if given, a block-information record. WalkSdrLog is
 * a separate path for the second log, with its own record form and end marker.
 */
#include "badblock/RdtBadBlockLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "badblock/BlockInfoRecord.h"
#include "platform/Bytes.h"
#include "platform/Format.h"

namespace rdt {

const char* const kBadBlockColumns =
    "Fail Type,CE,Channel,die,plane,Physical block address,page number,Total Loop,Run Loop,Run Cycle,Step number,"
    "Stage number,Over threshold correctable bit,Time Stamp";

namespace {

constexpr uint8_t kPadding[4] = {0x20, 0x20, 0x20, 0x20};
constexpr uint8_t kSectionMarker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
constexpr uint8_t kErrorBitHeader[4] = {0xCC, 0x33, 0xCC, 0x33};
constexpr uint8_t kErrorBitEnd[4] = {0x33, 0xCC, 0x33, 0xCC};
constexpr uint8_t kSdrEnd[8] = {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33};
constexpr std::size_t kProgressBytes = 8192;

constexpr uint8_t kTypeFactoryBad = 1;
constexpr uint8_t kTypeErase = 2;
constexpr uint8_t kTypeProgram = 3;
constexpr uint8_t kTypeLoopMark = 15;
constexpr uint8_t kTypeEndOfLog = 255;
// Both limits work on one counter, which goes up when a program record is counted and again when
// it is listed as read. Starting from 0, the first five program records before the end of the log
// are listed as read, and the first six are counted as read.
constexpr uint32_t kProgramToReadCounted = 10;   // counted as read while the counter is at most this
constexpr uint32_t kProgramToReadListed = 10;    // listed as read while the counter is below this
constexpr uint32_t kEccLow = 10, kEccHigh = 1000;

// An unknown type gives null, which TypeText turns into the hex code with ":un_known". Call that
// one where text is needed.
const char* FailTypeText(uint8_t type) {
    switch (type) {
        case 1: return "Factory bad block";
        case 2: return "Erase fail";
        case 3: return "Program fail";
        case 4: return "Read uncorrectable fail";
        case 5: return "Read correctable bit over threshold";
        case 6: return "Read data compare fail";
        case 7: return "Read data compare fail(data all 0xff)";
        case 8: return "Trigger command time out";
        case 255: return "end of log";
        default: return nullptr;
    }
}

const char* StageText(uint8_t stage) {
    switch (stage) {
        case 0: return "Pre read";
        case 1: return "Erase";
        case 2: return "Program";
        case 3: return "Post Read";
        default: return "";
    }
}

// The fields of one 32-byte record.
struct Record {
    // Block and page are 16-bit numbers in the log and are only widened here, so 0xFFFF is the
    // largest block a record can hold.
    uint8_t type, ce, channel, totalLoop;
    uint32_t block, page;
    uint8_t runLoop, runCycle, step, stage;
    uint32_t overBits, timeStamp;
    bool slcByte;
    uint8_t plane;
};

// The values are given by position, so their order must follow the members of Record. Byte 10
// holds two numbers: 0x23 is step 2 and stage 3. The time stamp is three bytes, lowest first. The
// caller must have checked that 32 bytes are there.
Record Decode(const uint8_t* r) {
    return Record{r[0],
                  r[1],
                  r[2],
                  r[3],
                  qp::GetLe16(r + 4),
                  qp::GetLe16(r + 6),
                  r[8],
                  r[9],
                  uint8_t(r[10] >> 4),
                  uint8_t(r[10] & 0x0F),
                  qp::GetLe16(r + 11),
                  uint32_t(r[13]) | uint32_t(r[14]) << 8 | uint32_t(r[15]) << 16,
                  r[30] != 0,
                  r[31]};
}

// The CSV or report row of a record; `typeText` is the text of the type
// (possibly relabelled), `stageText` that of the stage.
std::string RowText(const Record& r, uint32_t die, bool slc, const std::string& typeText, const char* stageText) {
    if (r.type == kTypeLoopMark)
        return qp::Format("%s,%d,%d,%s,%s,%d,%d,%s,%s,%s,%s", "Loop Mark", r.ce, r.channel, "NA", "NA", r.totalLoop,
                          r.runLoop, "NA", "NA", "NA", "NA");
    // A factory bad block has no step, stage or bit count, so "NA" fills those columns and the
    // time stamp stays in the last one.
    if (r.type == kTypeFactoryBad)
        return qp::Format("%s,%d,%d,%u,%d,0x%x,%u,%d,%d,%d,%s,%s,%s,%u", "Factory bad block", r.ce, r.channel, die,
                          r.plane, r.block, r.page, r.totalLoop, r.runLoop, r.runCycle, "NA", "NA", "NA", r.timeStamp);
    return qp::Format("%s%s,%d,%d,%u,%d,0x%x,%u,%d,%d,%d,%d,%s,%s,%u", typeText.c_str(), slc ? "(SLC Mode)" : "",
                      r.ce, r.channel, die, r.plane, r.block, r.page, r.totalLoop, r.runLoop, r.runCycle, r.step,
                      stageText, qp::Format("%u", r.overBits).c_str(), r.timeStamp);
}

std::string TypeText(uint8_t type) {
    const char* text = FailTypeText(type);
    return text ? std::string(text) : qp::Format("%02x:un_known", type);
}

// Only rule values 6 and 7 count. The even rule applies to run cycle 0 and the odd rule to run
// cycle 1, so a higher run cycle never matches.
bool RuleMatches(uint8_t evenRule, uint8_t oddRule, uint32_t runCycle) {
    const bool even = evenRule == 6 || evenRule == 7;
    const bool odd = oddRule == 6 || oddRule == 7;
    return (even && runCycle == 0) || (odd && runCycle == 1);
}

// For values from 0 up: 41 becomes 50, while 40 stays 40.
int32_t RoundUpToTen(int32_t x) { return (x + 9) / 10 * 10; }

}  // namespace

// Each run loop counts as two cycles. The SLC loops are taken off for a non-SLC record whose rule
// matches and for an SLC record whose rule does not. Run loop 5, run cycle 1 gives 11; with 3 SLC
// loops to take off, 8. The signed 64-bit arithmetic lets an early cycle go below zero, where it
// is raised to 0.
int64_t FaaCycle(bool slcRecord, uint32_t runLoop, uint32_t runCycle, uint8_t evenRule, uint8_t oddRule,
                 uint32_t slcLoops) {
    const int64_t base = 2 * int64_t(runLoop) + runCycle;
    const bool matches = RuleMatches(evenRule, oddRule, runCycle);
    const bool corrected = slcRecord ? !matches : matches;
    const int64_t cycle = corrected ? base - int64_t(slcLoops) : base;
    return std::max<int64_t>(cycle, 0);
}

// Results add up in `walk`, which is not reset here, so several logs can be walked into one
// result. The order of the tests in the loop matters: error-bit mode first, then padding and the
// section marker, and only then is the data taken for a record.
void WalkBadBlockLog(std::span<const uint8_t> log, const BadBlockWalkSettings& s, BadBlockSinks& sinks,
                     BadBlockWalk& walk) {
    BadBlockCounts& counts = *walk.counts;
    const std::size_t size = log.size();
    const uint8_t* data = log.data();

    if (s.notCompleted) {
        // Only the loop marks of this run's last loop: nothing is counted.
        for (std::size_t p = 0; p + kBadBlockRecordSize <= size; p += kBadBlockRecordSize) {
            const uint8_t* r = data + p;
            if (r[0] == kTypeLoopMark && r[3] == s.totalLoops && sinks.reportRow)
                sinks.reportRow(qp::Format("%s,%d,%d,%d,%d", "Loop Mark", r[1], r[2], r[3], r[8]));
        }
        return;
    }

    const bool faa = s.faaXlcCycle != 0 || s.faaSlcCycle != 0;
    // Replaced by 1 just for the modulo below. With 0 planes blocksPerDie stays 0, and each record
    // then falls to die 0.
    const uint32_t planes = s.planes == 0 ? 1 : s.planes;
    const uint64_t blocksPerDie = uint64_t(s.blocksPerDiePlane) * s.planes;
    // Once set this stays set, since the error-bit section runs until its end mark or the end of
    // the log; no bad-block records are read after it.
    bool inErrorBits = false;
    for (std::size_t p = 0; p < size;) {
        const std::size_t left = size - p;
        if (inErrorBits) {
            // Takes eight entries of four bytes per pass, with a check of its own so that a short
            // tail is not read past the end. The end mark ends the whole walk, not just the
            // section.
            for (std::size_t e = p; e < p + kBadBlockRecordSize && e + 4 <= size; e += 4) {
                const uint8_t* entry = data + e;
                if (std::memcmp(entry, kErrorBitEnd, 4) == 0) return;
                if (sinks.eccCsv) sinks.eccCsv(qp::Format("%d,0x%x,%d\r\n", entry[0], qp::GetLe16(entry + 2), entry[1]));
            }
            p += kBadBlockRecordSize;
            continue;
        }
        if (left >= 4 && std::memcmp(data + p, kPadding, 4) == 0) {
            p += kBadBlockRecordSize;
            continue;
        }
        if (left >= 8 && std::memcmp(data + p, kSectionMarker, 8) == 0) {
            // The error-bit section starts on the next page boundary behind the marker.
            const uint64_t from = uint64_t(p) + kBadBlockRecordSize;
            const uint64_t page = s.pageBytes == 0 ? 1 : s.pageBytes;
            // Rounds up to a page boundary, and a position already on one stays. With 16384-byte
            // pages a marker at 20000 gives 20032 and then 32768. If the header is not there, the
            // walk ends.
            const uint64_t n = (from + page - 1) / page * page;
            if (n + 4 > size || std::memcmp(data + n, kErrorBitHeader, 4) != 0) return;
            inErrorBits = true;
            p = std::size_t(n) + 4;
            continue;
        }
        if (left < kBadBlockRecordSize) break;
        const Record r = Decode(data + p);
        // CE and channel index the tables right below, so this test must come first. Such a record
        // is neither counted nor listed.
        if (r.ce >= kLogCes || r.channel >= kLogChannels) {
            p += kBadBlockRecordSize;
            continue;
        }
        counts.channelSeen[r.ce][r.channel] = true;
        // With 1000 blocks per plane and 4 planes a die has 4000 blocks, so block 9001 is on die
        // 2. Its SLC plane is 9001 % 4 = 1, taken from the block number and not from the record's
        // plane byte.
        const uint32_t die = blocksPerDie == 0 ? 0 : uint32_t(r.block / blocksPerDie);
        const bool slc = r.slcByte && r.type != kTypeFactoryBad;
        const uint32_t slcPlane = r.block % planes;
        if (p % kProgressBytes == 0 && sinks.progressStep) sinks.progressStep();

        // A record outside the count tables is listed but counted nowhere.
        const bool inTables = die < kLogDies && r.plane < kLogPlanes && (!slc || slcPlane < kLogPlanes);
        // A null pointer stands for "do not count" and is caught in `add`, so the switch needs no
        // range tests of its own for these tables.
        KindCounts* normal = inTables ? &counts.later[r.ce][r.channel][die][r.plane] : nullptr;
        KindCounts* slcKinds = inTables && slc ? &counts.slc[r.ce][r.channel][die][slcPlane] : nullptr;
        KindCounts* kinds = slc ? slcKinds : normal;
        auto add = [](KindCounts* k, int kind) {
            if (k) ++(*k)[kind];
        };
        switch (r.type) {
            case kTypeFactoryBad:
                if (inTables) ++counts.early[r.ce][r.channel][die][r.plane];
                break;
            case kTypeErase:
                // For SLC records the total is left out in the switch, because the common step
                // behind it adds it once. Adding it here too would count the record twice.
                if (!slc) add(kinds, kKindTotal);
                add(kinds, kKindErase);
                break;
            case kTypeProgram:
                if (!slc) add(kinds, kKindTotal);
                if (s.programToRead) {
                    add(kinds, walk.programToReadCount <= kProgramToReadCounted ? kKindRead : kKindProgram);
                    ++walk.programToReadCount;
                } else {
                    add(kinds, kKindProgram);
                }
                break;
            case 4: case 5: case 6: case 7: case 8:
                if (!slc) add(kinds, kKindTotal);
                add(kinds, kKindRead);
                break;
            // The walk goes on after this mark: later records are still counted, but they are no
            // longer listed and no longer feed the ECC and address lists.
            case kTypeEndOfLog: walk.endOfLogSeen = true; break;
            default: add(normal, kKindTotal); break;
        }
        // An SLC record with block 0xFFFF keeps its kind count but does not raise the total.
        if (slc && r.block != 0xFFFF) add(slcKinds, kKindTotal);

        if (faa) {
            const int64_t cycle = FaaCycle(slc, r.runLoop, r.runCycle, s.evenLoopRule, s.oddLoopRule, s.slcLoops);
            // Cycles count from 0, so a setting of 100 is reached at cycle 99. A setting of 0
            // turns the test off for that kind. 0xFFFF stands for "no block yet", which makes the
            // first hit stay.
            if (slc && s.faaSlcCycle != 0 && cycle >= int64_t(s.faaSlcCycle) - 1) {
                walk.slcFaaHit = true;
                if (walk.firstSlcFaaBlock == 0xFFFF) walk.firstSlcFaaBlock = r.block;
            } else if (!slc && s.faaXlcCycle != 0 && cycle >= int64_t(s.faaXlcCycle) - 1) {
                walk.xlcFaaHit = true;
                if (walk.firstXlcFaaBlock == 0xFFFF) walk.firstXlcFaaBlock = r.block;
            }
        }

        if (!walk.endOfLogSeen) {
            const std::string typeText = TypeText(r.type);
            std::string row = RowText(r, die, slc, typeText, StageText(r.stage));
            if (sinks.badBlockCsv) sinks.badBlockCsv(row + "\r\n");
            // The CSV row has already gone out with the original type text; only the report row is
            // relabelled.
            if (s.programToRead && walk.programToReadCount < kProgramToReadListed &&
                typeText.find("Program") != std::string::npos) {
                row = RowText(r, die, slc, "Read data compare fail(9)", "NA");
                ++walk.programToReadCount;
            }
            if (r.type != kTypeFactoryBad && r.type != kTypeLoopMark) {
                const uint32_t v = r.overBits;
                // Both ends are excluded, so 11 to 999 enter the ECC lists. SLC values go to the
                // overall list alone, others also to the list of their CE and die. The address
                // list further down has no upper bound.
                if (v > kEccLow && v < kEccHigh) {
                    if (slc) {
                        walk.slcEcc[kEccOverall][0].push_back(v);
                    } else {
                        walk.xlcEcc[kEccOverall][0].push_back(v);
                        if (r.ce < kEccCes && die < kLogDies) walk.xlcEcc[r.ce][die].push_back(v);
                    }
                }
                if (r.ce < kEccCes && v > kEccLow) walk.laterBadAddresses[r.ce].push_back(r.block);
            }
            if (sinks.reportRow) sinks.reportRow(row);
        }
        if (!inTables && sinks.reportRow)
            sinks.reportRow(qp::Format("CE %d, CH %d, Block 0x%x, Plane %d: outside the count tables", r.ce,
                                       r.channel, r.block, r.plane));
        p += kBadBlockRecordSize;
    }
}

// Expects a range size of 10 to 1000 and takes 100 otherwise. With 1050 blocks and ranges of 100
// there are 1050 / 100 + 1 = 11 bins, and address 1049 falls into the last one.
std::vector<std::string> LaterBadRangeLines(const std::array<std::vector<uint32_t>, kEccCes>& addresses,
                                            uint32_t blocksPerCe, int32_t range) {
    const uint32_t r = range < 10 || range > 1000 ? 100 : uint32_t(range);
    const uint32_t m = blocksPerCe / r + 1;
    std::vector<std::string> lines;
    std::vector<uint32_t> bins;
    for (int c = 0; c < kEccCes; ++c) {
        if (addresses[c].empty()) continue;
        bins.assign(m, 0);
        for (uint32_t a : addresses[c])
            if (a / r < m) ++bins[a / r];   // addresses past the last range count nowhere
        lines.push_back(qp::Format("CE:%02d LBB Addr.:", c));
        for (uint32_t k = 0; k < m; ++k) {
            if (bins[k] == 0) continue;
            // The last range ends with the CE and not at a full step: in the example above it
            // reads 1000 ~ 1049.
            const uint32_t upper = k + 1 == m ? blocksPerCe - 1 : (k + 1) * r - 1;
            lines.push_back(qp::Format("      %u ~ %u= %u  ", k * r, upper, bins[k]));
        }
    }
    return lines;
}

// Sorts the overall list in place, so the caller's order is lost. Minimum, maximum and median all
// rely on that sort.
std::vector<std::string> EccHistogramLines(bool slc, EccLists& lists, int32_t range) {
    std::vector<uint32_t>& all = lists.Overall();
    std::vector<std::string> lines;
    if (all.empty()) return lines;
    std::sort(all.begin(), all.end());
    const std::size_t n = all.size();
    int32_t sum = 0;
    for (uint32_t v : all) sum = int32_t(uint32_t(sum) + v);   // a 32-bit signed sum, wrapping
    const uint32_t min = all.front(), max = all.back();
    // A width outside 0 to 20 becomes 5. A width of 0 leaves out the histogram, and the mode below
    // is then simply the minimum.
    const uint32_t w = range < 0 || range > 20 ? 5 : uint32_t(range);

    std::vector<uint32_t> buckets;
    if (w > 0) {
        const uint32_t m = (max - min) / w + 1;
        for (int c = 0; c < kEccCes; ++c) {
            for (int d = 0; d < kLogDies; ++d) {
                if (lists[c][d].empty()) continue;
                // Every list uses the overall minimum and maximum, so the buckets of different
                // dies line up. With values from 12 to 40 and width 5 there are 28 / 5 + 1 = 6
                // buckets, and 23 falls into number 2, printed as 22 -> 26.
                buckets.assign(m, 0);
                for (uint32_t v : lists[c][d])
                    if (v >= min && (v - min) / w < m) ++buckets[(v - min) / w];
                lines.push_back(qp::Format("CE:%2d Die:%d", c, d));
                for (uint32_t k = 0; k < m; ++k)
                    lines.push_back(qp::Format("    ECC: %3u -> %3u = %3u;", min + k * w, min + (k + 1) * w - 1,
                                               buckets[k]));
            }
        }
    }
    // The mode comes from the buckets of the last CE and die listed (none: bucket 0).
    std::size_t k0 = 0;
    // On a tie the lower bucket stays, and the mode is the lower edge of the chosen bucket.
    for (std::size_t k = 1; k < buckets.size(); ++k)
        if (buckets[k] > buckets[k0]) k0 = k;
    const int32_t mode = int32_t(min + uint32_t(k0) * w);
    const int32_t mean = sum / int32_t(n);
    // For an odd count both indices meet in the middle: 5 values give 2 and 2. For 4 values they
    // are 1 and 2, and the two are averaged. The 64-bit sum cannot overflow.
    const int32_t median = int32_t((uint64_t(all[(n - 1) / 2]) + all[n / 2]) / 2);
    const char* prefix = slc ? "SLC " : "";
    lines.push_back(qp::Format("%sECC  Mode       = %d", prefix, RoundUpToTen(mode)));
    lines.push_back(qp::Format("%sECC  Mean       = %d", prefix, RoundUpToTen(mean)));
    lines.push_back(qp::Format("%sECC  Median     = %d", prefix, RoundUpToTen(median)));
    return lines;
}

// Finds the CE number to print for a CE index of the log. With a mask of binary 1010, dense
// numbering maps log CE 1 to the second set bit, 3; sparse numbering keeps 1 and gives nothing for
// 0. A mask whose low 32 bits are 0 counts as not set.
std::optional<int> PhysicalCe(int c, uint64_t mask, bool sparse) {
    if ((mask & 0xFFFFFFFFu) == 0) return c;
    if (sparse) {
        // The range test comes first, because a shift by 64 or more is undefined.
        if (c >= 64 || !(mask >> c & 1)) return std::nullopt;
        return c;
    }
    int seen = 0;
    // The counter goes up on set bits only, since && skips the second part for a clear one.
    for (int bit = 0; bit < 64; ++bit)
        if (mask >> bit & 1 && seen++ == c) return bit;
    return c;   // fewer present CEs than log CEs: the log's own index
}

// Goes through the tables by log CE, channel and die. Printed lines and the failed lists use the
// physical CE, while the tables and the record are indexed by the log's own CE. A CE that
// PhysicalCe cannot map is left out altogether.
Judgement JudgeBadBlocks(const JudgeInput& in, const BadBlockCounts& counts, bbt::BlockInfoRecord* record,
                         const std::function<std::string(int)>& label) {
    Judgement j;
    uint32_t limit = in.maxBadPerPlane;
    // The flag decides whether the text also becomes the last message; the copy must be made
    // before the text is moved into the lines.
    auto report = [&](std::string text, bool message) {
        if (message) j.lastMessage = text;
        j.lines.push_back({std::move(text), false});
    };
    report(qp::Format("[All Bad Spec] %u", in.maxAllBad), true);
    report(qp::Format("[Plane Bad Spec] %u", limit), true);
    FailedFlashLists lists;
    // Used up at the first die of a channel that has records, ahead of its plane check, so the
    // replaced limit holds for all checks. The "[Plane Bad Spec]" line above still shows the
    // configured one.
    std::optional<std::string> pageLimit = in.resultLimitText;
    const uint32_t dies = std::min<uint32_t>(in.diesPerCe, kLogDies);

    for (int c = 0; c < kLogCes; ++c) {
        const std::optional<int> physical = PhysicalCe(c, in.cePresentMask, in.sparseCeNumbering);
        if (!physical) continue;
        const int n = *physical;
        for (int h = 0; h < kLogChannels; ++h) {
            const bool seen = counts.channelSeen[c][h];
            for (uint32_t d = 0; d < dies; ++d) {
                const auto& early = counts.early[c][h][d];
                const auto& later = counts.later[c][h][d];
                const auto& slc = counts.slc[c][h][d];
                uint32_t ob = 0, rb = 0, s = 0;
                KindCounts xlcKinds{}, slcKinds{};
                for (int p = 0; p < kLogPlanes; ++p) {
                    ob += early[p];
                    rb += later[p][kKindTotal];
                    s += slc[p][kKindTotal];
                    for (int k = 0; k < kKinds; ++k) {
                        xlcKinds[k] += later[p][k];
                        slcKinds[k] += slc[p][k];
                    }
                }
                j.totalLaterBad += rb;
                if (seen && in.planes >= 1 && in.planes <= 4) {
                    const int np = int(in.planes);
                    auto planeLine = [&](const char* head, auto value) {
                        std::string text = qp::Format("%sCE: %d, CH: %d, Die: %u", head, n, h, d);
                        for (int p = 0; p < np; ++p) text += qp::Format(", Plane%d=%u", p, value(p));
                        report(std::move(text), true);
                    };
                    planeLine("[OB]   ", [&](int p) { return early[p]; });
                    planeLine("[RB]   ", [&](int p) { return later[p][kKindTotal]; });
                    planeLine("[RB_SLC] ", [&](int p) { return slc[p][kKindTotal]; });
                }
                // From here on `rb` includes the SLC blocks. The "[RB]" line shows the other
                // blocks alone, and the grand total takes the two parts separately, so nothing is
                // counted twice.
                rb += s;
                j.totalLaterBad += s;
                // A channel without records gets no lines and no check.
                if (!seen) continue;
                if (pageLimit) {
                    const std::string text = *pageLimit;
                    if (!text.empty() && text != "0") {
                        report(qp::Format("RDT Result Bad Block limit = %s", text.c_str()), false);
                        // A percent text is a share of the CE's blocks: "3%" of 8000 is 240, over
                        // 2 dies and 4 planes 30, less an offset of 5 gives 25. Text without a
                        // percent sign is the limit itself.
                        if (text.find('%') != std::string::npos) {
                            std::string digits;
                            for (char ch : text)
                                if (ch != '%') digits += ch;
                            const uint32_t q = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
                            const uint32_t perPlane =
                                in.diesPerCe == 0 || in.planes == 0
                                    ? 0
                                    : in.blocksPerCe * q / 100 / in.diesPerCe / in.planes;
                            limit = perPlane > in.maxBbOffset ? perPlane - in.maxBbOffset : 0;
                        } else {
                            limit = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
                        }
                        report(qp::Format("RDT Result max bad per plane = %u", limit), false);
                    }
                    pageLimit.reset();
                    j.resultLimitUsed = true;
                }
                // A limit of 0 means no plane check. Otherwise a plane fails only above the limit,
                // with factory, later and SLC blocks added together.
                if (limit != 0) {
                    for (int p = 0; p < kLogPlanes; ++p) {
                        const uint32_t all = early[p] + later[p][kKindTotal] + slc[p][kKindTotal];
                        if (all <= limit) continue;
                        report(qp::Format("[Error] CE: %d, CH: %d, Die: %u, P%d, All Bad PrePlane Number(%u) over "
                                          "Spec(%u)",
                                          n, h, d, p, all, limit),
                               true);
                        j.failed = true;
                        // Runs once per failing plane, so the same CE may be added several times.
                        lists.Add(n, label(n));
                    }
                }
                // What is left after the non-SLC kinds, so it contains the SLC total as well. With
                // 10 non-SLC blocks split 2, 3 and 4, and 5 SLC blocks, it is 15 - 9 = 6.
                const uint32_t un = rb - xlcKinds[kKindErase] - xlcKinds[kKindProgram] - xlcKinds[kKindRead];
                const uint32_t args[] = {ob + rb, ob, rb, slcKinds[kKindErase], slcKinds[kKindProgram],
                                         slcKinds[kKindRead], xlcKinds[kKindErase], xlcKinds[kKindProgram],
                                         xlcKinds[kKindRead], un};
                report(qp::Format("[total] CE_%d, CH_%d, Die_%u: All Bad = %u, OB = %u, RB = "
                                  "%u(SLCEB:%u/SLCPB:%u/SLCRB:%u/E:%u/P:%u/R:%u/un:%u)",
                                  n, h, d, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                                  args[8], args[9]),
                       false);
                j.lines.push_back({qp::Format("[total]CE%d,CH%d,Die%u:AllB=%u,OB=%u,RB=%u(SLCEB:%u/SLCPB:%u/"
                                              "SLCRB:%u/E:%u/P:%u/R:%u/un:%u)",
                                              n, h, d, args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                                              args[7], args[8], args[9]),
                                   true});
            }
            // The record has no die index in this form, so the dies of a channel are summed per
            // plane. The values are added to what the record already holds. `k` doubles as the
            // record's field number, so the order of the kinds must match LaterOffset.
            if (!record) continue;
            for (uint32_t d = 0; d < dies; ++d) {
                for (int p = 0; p < kLogPlanes; ++p) {
                    record->AddEarlyBad(c, h, p, counts.early[c][h][d][p]);
                    for (int k = 0; k < kKinds; ++k)
                        record->AddLaterBad(c, h, p, counts.later[c][h][d][p][k] + counts.slc[c][h][d][p][k], k);
                }
            }
        }
    }
    j.lists = lists.Text();
    j.maxBadPerPlane = limit;
    return j;
}

// Stops at the end marker, at a first byte of 0xFF or when less than a full record is left. Any
// result other than 0 clears allPassed, an unknown one too.
SdrWalk WalkSdrLog(std::span<const uint8_t> log, SensorState& state) {
    SdrWalk walk;
    for (std::size_t at = 0; at + kSdrRecordSize <= log.size(); at += kSdrRecordSize) {
        const uint8_t* r = log.data() + at;
        if (std::memcmp(r, kSdrEnd, sizeof kSdrEnd) == 0 || r[0] == 0xFF) break;
        SdrRow row;
        row.cycle = r[1];
        row.step = uint32_t(r[2] >> 4);
        // A code without a text keeps the last valid temperature. It is kept in `state`, so it
        // also carries over from one call to the next.
        if (const char* text = TemperatureCodeText(r[3])) state.lastValidText = text;
        row.temperature = state.lastValidText;
        row.timeMs = qp::GetLe32(r + 4);
        switch (r[0]) {
            case 0: row.result = "SDR Test PASS"; break;
            case 1:
                row.result = "SDR Test Failed";
                walk.allPassed = false;
                break;
            default:
                row.result = "SDR Test UnKnown results";
                walk.allPassed = false;
                break;
        }
        walk.totalMs += row.timeMs;
        walk.rows.push_back(std::move(row));
    }
    return walk;
}

std::string SdrRowText(const SdrRow& r) {
    return qp::Format("%u,%u,%s,%s,%u", r.cycle, r.step, r.temperature.c_str(), r.result, r.timeMs);
}

// Takes seconds and does not pad: 3725 gives "1:2:5".
std::string HmsText(uint32_t t) { return qp::Format("%u:%u:%u", t / 3600, t % 3600 / 60, t % 60); }

}  // namespace rdt
