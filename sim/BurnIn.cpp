// The built-in burn-in, written from the documented layouts: the settings
// record the pre-format kept, the temperature/time log (8-byte records, the
// AA 55 end record, the MpInfo at an 8-byte boundary), the special-test log
// (32-byte records, the EE... end record) and the MpInfo record itself.
#include "sim/BurnIn.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "sim/Bytes.h"
#include "sim/SimDrive.h"

namespace sim {
namespace {

using bytes::GetLe16;
using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;

constexpr std::size_t kLoggedBlocks = 8;     // blocks of a special test's range that are logged
// Either unit word holding this value leaves the count at MpInfo byte 42 at zero.
constexpr uint16_t kNoUnit = 0xFFFF;
constexpr uint8_t kTlcSpecialKind = 0x1B;
constexpr uint8_t kSlcSpecialKind = 0x1D;
constexpr uint8_t kPass = 0;
constexpr uint8_t kProgramFail = 3;

// Offsets of the settings record.
constexpr std::size_t kSlcLoops = 8, kLoops = 12, kEccThreshold = 22, kReTest = 29, kSlcEccThreshold = 30;
// The limits are six bytes, 418..423, and end right before the minimum temperature at 424.
constexpr std::size_t kCeMap = 416, kLimits = 418, kTemperatureMin = 424, kTemperatureMax = 425;
constexpr std::size_t kUnitFirst = 426, kUnitLast = 428, kLoopWord = 430, kTestFlags = 456, kBoardType = 460;
constexpr std::size_t kPlaneRatio = 461, kSlcRatio = 462;
constexpr std::size_t kTlcCycle = 464, kTlcBlocks = 468, kTlcStart = 470, kRandomBlock = 475;
constexpr std::size_t kSlcCycle = 480, kSlcBlocks = 482, kSlcStart = 484;

// The SplitMix64 step: the constant is added, then shifts and multiplications spread each input
// bit over the result. It keeps no state, so equal inputs give equal draws and a run can be
// repeated from its seed. The unsigned arithmetic wraps by design.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The temperature code of the log: 4 for 0 degrees, one step per 10 degrees.
uint8_t TemperatureCode(uint8_t celsius) { return celsius > 110 ? 16 : uint8_t(celsius / 10 + 4); }

// The blocks one special test logs: the selected range, or blocks drawn from
// the seed for a random selection.
std::vector<uint16_t> TestBlocks(std::span<const uint8_t> record, std::size_t countAt, std::size_t startAt,
                                 uint32_t blocksPerCe, uint64_t seed) {
    // At most 8 blocks are logged however long the range is: a record asking for 100 blocks gives
    // 8, one asking for 0 gives an empty list, and then that test adds nothing to the result.
    const std::size_t count = std::min<std::size_t>(GetLe16(record, countAt), kLoggedBlocks);
    std::vector<uint16_t> blocks;
    // One bit serves both tests: the cell's and the SLC test are either both ranges or both
    // random.
    const bool random = record[kRandomBlock] & 1;
    for (std::size_t i = 0; i < count; ++i) {
        // countAt differs between the two tests, so mixing it in gives each its own draws from the
        // same seed. The inner minimum keeps a drawn number within 16 bits and the maximum of 1
        // avoids a division by zero. Draws are not compared with each other, so a block can come
        // up twice.
        if (random)
            blocks.push_back(uint16_t(Mix(seed ^ (countAt << 16) ^ i) % std::max<uint32_t>(1, std::min<uint32_t>(blocksPerCe, 0x10000))));
        else
            blocks.push_back(uint16_t(GetLe16(record, startAt) + i));
    }
    return blocks;
}

}  // namespace

// The result follows from the arguments alone, with no clock and no stored state. The record is
// read up to byte 485, so a shorter span will not do. The table is taken as it is at the call;
// SettleBurnIn later refreshes the parts of the MpInfo that depend on it.
BurnInResult RunBurnIn(std::span<const uint8_t> record, const DriveProfile& p, const BbtTable& table, uint64_t seed) {
    BurnInResult r;
    r.lengthMs = p.burnInMs;
    r.resultCode = p.burnInResultCode;
    r.slcLoops = GetLe32(record, kSlcLoops);
    r.cellLoops = GetLe32(record, kLoops);
    // A record with both counts at zero still gets one loop, of step 2, that lasts the whole run;
    // this also keeps the division below from a zero divisor.
    const uint32_t loops = std::max<uint32_t>(1, r.slcLoops + r.cellLoops);
    for (uint32_t i = 0; i < loops; ++i) {
        BurnInResult::Loop loop;
        loop.cycle = uint8_t(i + 1);
        loop.step = i < r.slcLoops ? 1 : 2;
        // Each end is worked out from the full length, so rounding does not add up and the last
        // loop ends exactly at lengthMs, the moment BurnInFinished turns true. With 10000 ms and 3
        // loops the ends are 3333, 6666 and 10000. The product needs 64 bits.
        loop.endMs = uint32_t(uint64_t(r.lengthMs) * (i + 1) / loops);
        loop.temperatures = p.burnInTemperatures;
        r.loops.push_back(std::move(loop));
    }

    // Special tests the record asks for: each present CE and plane, the
    // test's blocks, over-threshold bits near the typical count and one
    // drawn block at the worst.
    r.tlcCycle = uint16_t(GetLe16(record, kTlcCycle));
    r.slcCycle = record[kSlcCycle];
    const uint32_t planes = std::max<uint32_t>(1, p.planes);
    const auto& ceNumbers = table.CeNumbers();
    const uint64_t driveSeed = Mix(seed ^ 0xB0B1);
    // The cell's test comes before the SLC test, and this order stays in `tested`: SpecialLog
    // takes the block of its failure records from the first entry.
    for (bool slc : {false, true}) {
        if ((slc ? r.slcCycle : r.tlcCycle) == 0) continue;
        const auto blocks = TestBlocks(record, slc ? kSlcBlocks : kTlcBlocks, slc ? kSlcStart : kTlcStart,
                                       p.blocksPerCe, driveSeed);
        // The index is the logical CE; the value is the CE number, which splits into channel and
        // CE on the channel. Number 19 is channel 2, CE 3. Absent CEs keep their index but log
        // nothing.
        for (uint32_t ce = 0; ce < ceNumbers.size(); ++ce) {
            if (ceNumbers[ce] < 0) continue;
            for (uint32_t plane = 0; plane < planes; ++plane)
                for (uint16_t block : blocks) {
                    BurnInResult::TestedBlock t;
                    t.ce = ce;
                    t.channel = uint8_t(ceNumbers[ce] >> 3);
                    t.flashCe = uint8_t(ceNumbers[ce] & 7);
                    t.plane = uint8_t(plane);
                    t.block = block;
                    t.slc = slc;
                    // The draw lands around the typical count: with 20 the spread is 11, the
                    // offset runs from -5 to 5 and the count from 15 to 25. The sum is signed
                    // because a low count could otherwise wrap; the clamp then holds it between 0
                    // and the worst count.
                    const uint32_t spread = p.eccTypical / 2 + 1;
                    // CE, plane, block and test mode go to different bit positions, so each tested
                    // block has a draw of its own that does not depend on the order of the loops.
                    const uint64_t draw = Mix(driveSeed ^ (uint64_t(ce) << 40) ^ (uint64_t(plane) << 32) ^ block ^
                                              (slc ? 1ull << 48 : 0));
                    const int64_t bits = int64_t(p.eccTypical) + int64_t(draw % spread) - int64_t(spread / 2);
                    t.bits = uint16_t(std::clamp<int64_t>(bits, 0, p.eccWorst));
                    r.tested.push_back(t);
                }
        }
    }
    // The program failures are taken over only when a test logged blocks, since SpecialLog needs a
    // tested block to write them with. The block that gets the worst count is drawn from the seed,
    // so it is the same one on every run of this drive.
    if (!r.tested.empty()) {
        r.tested[Mix(driveSeed) % r.tested.size()].bits = p.eccWorst;
        r.specialFailures = p.burnInSpecialFailures;
    }

    // The RDT information record, agreeing with the drive's table.
    std::array<uint8_t, 64>& m = r.mpInfo;
    // The array starts zeroed, so bytes that are not set below read as 0.
    std::memcpy(m.data(), "MVRT", 4);
    m[4] = r.resultCode;
    BbtTable::BlockList early, later;
    table.BadLists(early, later);
    // The count is stored in three bytes, low byte first: 70000 (011170h) becomes 70h, 11h, 01h.
    // It is the count at the start of the run; SettleBurnIn writes it again at the end.
    const uint32_t bad = uint32_t(early.size() + later.size());
    m[9] = uint8_t(bad);
    m[10] = uint8_t(bad >> 8);
    m[11] = uint8_t(bad >> 16);
    const uint32_t flags = GetLe32(record, kTestFlags);
    uint32_t runFlags = 0;
    // The shift binds tighter than the AND, so this tests bit 7 alone, and the next line takes
    // bits 10 and 11 as one field that counts as set when it is not zero.
    if (flags >> 7 & 1) runFlags |= 0x0002;                        // AutoCap_DynamicCE_En
    if (flags >> 10 & 3) runFlags |= 0x0004;                       // TwoPassProgramType
    PutLe16(m, 12, runFlags);
    m[14] = uint8_t(GetLe16(record, kLoopWord));                   // even and odd loop rules
    uint32_t runWord = 1u << 20;                                   // RDT_BuildDBT
    runWord |= uint32_t(record[kBoardType] & 0x0F) << 4;
    if (record[kReTest]) runWord |= 1u << 30;
    if (flags >> 8 & 1) runWord |= 1u << 31;                       // FLH_CacheTest
    PutLe32(m, 15, runWord);
    uint32_t ceBits = GetLe16(record, kCeMap);
    // A record without a CE map gets one built from the table, a bit per present logical CE. The
    // word has room for the first 16.
    if (ceBits == 0)
        for (std::size_t i = 0; i < ceNumbers.size() && i < 16; ++i)
            if (ceNumbers[i] >= 0) ceBits |= 1u << i;
    PutLe16(m, 19, ceBits);
    PutLe16(m, 21, table.Checksum());                              // DBTCheckSum
    m[23] = uint8_t(flags & 0x7F);                                 // test switches, same order
    m[25] = record[kTemperatureMax];
    m[26] = record[kTemperatureMin];
    for (std::size_t i = 0; i < 6; ++i) m[36 + i] = record[kLimits + i];
    // Both ends belong to the range: first 4 and last 11 give 8 units. A range that is unset or
    // runs backwards leaves the field at 0.
    const uint32_t first = GetLe16(record, kUnitFirst), last = GetLe16(record, kUnitLast);
    if (first != kNoUnit && last != kNoUnit && last >= first) PutLe16(m, 42, last - first + 1);
    // One bit per logical CE with at least one bad block. CEs from 16 on have no bit in the word,
    // and the check also keeps the shift within range.
    uint32_t badCes = 0;
    for (auto [ce, block] : early) badCes |= ce < 16 ? 1u << ce : 0;
    for (auto [ce, block] : later) badCes |= ce < 16 ? 1u << ce : 0;
    PutLe16(m, 44, badCes);
    // The profile has to give at least one temperature, because the minimum, the maximum and the
    // first value are read from the list directly.
    const auto& temps = p.burnInTemperatures;
    m[47] = *std::min_element(temps.begin(), temps.end());
    m[48] = *std::max_element(temps.begin(), temps.end());
    m[49] = temps.front();
    m[50] = 'V';
    m[51] = '1';
    m[52] = uint8_t('0' + planes);                                 // the burn-in firmware's plane count
    m[53] = 'x';
    m[54] = record[kPlaneRatio];
    m[55] = record[kSlcRatio];
    m[56] = uint8_t(r.slcLoops);
    m[57] = uint8_t(r.cellLoops);
    // OverThreshold reads both thresholds back from bytes 58 and 59, because the settings record
    // is not handed on with the result. Moving them here means moving them there.
    m[58] = record[kSlcEccThreshold];
    m[59] = record[kEccThreshold];
    PutLe32(m, 60, r.lengthMs / 1000);
    return r;
}

// The log is written anew from the result at each call, so a longer run gives the same records
// with more behind them. All parts before the MpInfo are multiples of 8 bytes, which puts it on an
// 8-byte boundary.
std::vector<uint8_t> TemperatureLog(const BurnInResult& result, std::size_t loopsDone, bool finished) {
    std::vector<uint8_t> log;
    // Step and kind share one byte, the step in the high half: the time record of a step 2 loop
    // has 2Fh there.
    auto add = [&log](uint8_t cycle, uint8_t step, uint8_t kind, uint8_t code, uint32_t value) {
        const uint8_t rec[8] = {cycle, 0, uint8_t(step << 4 | kind), code, uint8_t(value), uint8_t(value >> 8),
                                uint8_t(value >> 16), uint8_t(value >> 24)};
        log.insert(log.end(), rec, rec + 8);
    };
    for (std::size_t i = 0; i < loopsDone && i < result.loops.size(); ++i) {
        const BurnInResult::Loop& loop = result.loops[i];
        // A seventh sensor and those after it are dropped, as the sensor kinds run from 1 to 6.
        for (std::size_t s = 0; s < loop.temperatures.size() && s < 6; ++s)
            add(loop.cycle, loop.step, uint8_t(s + 1), TemperatureCode(loop.temperatures[s]), 0);
        // The value is the loop's end in milliseconds since the start of the run, not the length
        // of the loop.
        add(loop.cycle, loop.step, 15, 0, loop.endMs);
    }
    // Four pairs fill one 8-byte record. It is written for a run in progress too, so the log has
    // an end at any time.
    for (int i = 0; i < 4; ++i) {
        log.push_back(0xAA);
        log.push_back(0x55);
    }
    if (finished) log.insert(log.end(), result.mpInfo.begin(), result.mpInfo.end());
    return log;
}

std::vector<uint8_t> SpecialLog(const BurnInResult& result) {
    std::vector<uint8_t> log;
    if (result.tested.empty()) return log;
    // Every record of this log carries the same temperature: the first sensor of the last loop, or
    // 0 when there is none.
    const uint8_t temperature = result.loops.empty() || result.loops.back().temperatures.empty()
                                    ? 0
                                    : result.loops.back().temperatures.front();
    // Passed blocks and program failures share this record and differ in the type byte. Bytes that
    // are not set stay 0.
    auto add = [&](uint8_t type, uint8_t ce, uint8_t channel, uint8_t plane, uint16_t block, uint16_t bits, bool slc) {
        std::array<uint8_t, 32> rec{};
        rec[0] = type;
        rec[1] = ce;
        rec[2] = channel;
        rec[3] = plane;
        PutLe16(rec, 4, block);
        rec[8] = temperature;
        PutLe16(rec, 11, bits);
        rec[13] = slc ? kSlcSpecialKind : kTlcSpecialKind;
        PutLe32(rec, 14, 1500 + 10u * bits);                       // program time in microseconds
        PutLe16(rec, 18, slc ? result.slcCycle : result.tlcCycle);
        log.insert(log.end(), rec.begin(), rec.end());
    };
    for (const auto& t : result.tested) add(kPass, t.flashCe, t.channel, t.plane, t.block, t.bits, t.slc);
    const BurnInResult::TestedBlock& first = result.tested.front();
    // A failure names just a CE and a channel, so block and test mode are borrowed from the first
    // tested block, with plane and bit count 0.
    for (auto [ce, channel] : result.specialFailures) add(kProgramFail, ce, channel, 0, first.block, 0, first.slc);
    // These 16 bytes and the 16 zeros after them fill one 32-byte record, so the log stays a whole
    // number of records.
    const uint8_t end[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11};
    log.insert(log.end(), end, end + 16);
    log.resize(log.size() + 16, 0);
    return log;
}

// The list is worked out at each call from counts and thresholds that stay fixed after RunBurnIn,
// so SettleBurnIn marks exactly the blocks that BadBlockLog lists as type 5.
std::vector<BurnInResult::TestedBlock> OverThreshold(const BurnInResult& result) {
    std::vector<BurnInResult::TestedBlock> over;
    const uint8_t cellThreshold = result.mpInfo[59], slcThreshold = result.mpInfo[58];
    for (const BurnInResult::TestedBlock& t : result.tested) {
        const uint8_t threshold = t.slc ? slcThreshold : cellThreshold;
        // A count equal to the threshold passes: with 40, a block with 40 bits stays out and one
        // with 41 is listed.
        if (threshold != 0 && t.bits > threshold) over.push_back(t);
    }
    return over;
}

namespace {

constexpr uint8_t kFactoryBad = 1, kEraseFail = 2, kReadFail = 4, kOverThreshold = 5, kCompareFail = 6;
constexpr uint8_t kUnknownType = 9, kLoopMark = 15, kEndOfLog = 255;
constexpr uint8_t kStagePostRead = 3, kStageErase = 1, kStageProgram = 2;
// SdrLog writes this value into two bytes, so it has to stay below 65536.
constexpr uint32_t kSdrMsPerLoop = 1000;   // the DRAM test of one loop
constexpr uint8_t kFailStep = 2;           // the step of the cell's loops, where the failures are logged

// The defaults let a caller name just the fields its record type uses. Designated initializers
// must follow the order of declaration, so moving a field here breaks the calls below.
struct BadBlockEntry {
    uint8_t type = 0, ce = 0, channel = 0, totalLoop = 0;
    uint16_t block = 0;
    uint8_t runLoop = 0, step = 0, stage = 0;
    uint16_t bits = 0;
    uint32_t time = 0;
    bool slc = false;
    uint8_t plane = 0;
};

void AddBadBlockEntry(std::vector<uint8_t>& log, const BadBlockEntry& e) {
    std::array<uint8_t, 32> rec{};
    rec[0] = e.type;
    rec[1] = e.ce;
    rec[2] = e.channel;
    rec[3] = e.totalLoop;
    PutLe16(rec, 4, e.block);
    rec[8] = e.runLoop;
    // Step in the high half, stage in the low half: a read failure in step 2 gives 23h.
    rec[10] = uint8_t(e.step << 4 | e.stage);
    PutLe16(rec, 11, e.bits);
    // The time is in seconds and takes three bytes, low byte first.
    rec[13] = uint8_t(e.time);
    rec[14] = uint8_t(e.time >> 8);
    rec[15] = uint8_t(e.time >> 16);
    rec[30] = e.slc ? 1 : 0;
    rec[31] = e.plane;
    log.insert(log.end(), rec.begin(), rec.end());
}

}  // namespace

// Unlike the other logs, this one also reads the table as it is at the call, so blocks marked
// after the start of the run show up. Early-bad blocks come first and do not depend on the
// progress; failures appear with the last loop, ahead of its loop mark.
std::vector<uint8_t> BadBlockLog(const BurnInResult& result, const BbtTable& table, const DriveProfile& p,
                                 std::size_t loopsDone, bool finished) {
    const auto& ceNumbers = table.CeNumbers();
    const uint32_t planes = std::max<uint32_t>(1, p.planes);
    const uint8_t totalLoops = uint8_t(result.slcLoops + result.cellLoops);
    // An absent or unknown CE gets channel 0. This also covers firstCe when no CE is present, as
    // it is then one past the end of the list.
    auto channelOf = [&](uint32_t ce) { return uint8_t(ce < ceNumbers.size() && ceNumbers[ce] >= 0 ? ceNumbers[ce] >> 3 : 0); };
    std::vector<uint8_t> log;
    BbtTable::BlockList early, later;
    table.BadLists(early, later);
    for (auto [ce, block] : early)
        AddBadBlockEntry(log, {.type = kFactoryBad, .ce = uint8_t(ce), .channel = channelOf(ce), .totalLoop = totalLoops,
                               .block = uint16_t(block), .plane = uint8_t(block % planes)});
    const std::size_t done = std::min(loopsDone, result.loops.size());
    const uint32_t firstCe = uint32_t(std::find_if(ceNumbers.begin(), ceNumbers.end(), [](int n) { return n >= 0; }) -
                                      ceNumbers.begin());
    for (std::size_t i = 0; i < done; ++i) {
        const bool last = finished && i + 1 == result.loops.size();
        // Counted from 0 here, while the cycle in the temperature and SDR logs counts from 1.
        const uint8_t runLoop = uint8_t(i);
        const uint32_t time = result.loops[i].endMs / 1000;
        if (last) {
            // The failures: the table's burn-in-bad blocks by cause, except
            // those the threshold put there (listed below as type 5).
            const std::vector<BurnInResult::TestedBlock> over = OverThreshold(result);
            // A block over the threshold is also marked in the table once SettleBurnIn has run;
            // without this check it would be logged twice.
            auto isOver = [&](uint32_t ce, uint32_t block) {
                return std::any_of(over.begin(), over.end(),
                                   [&](const auto& t) { return t.ce == ce && t.block == block; });
            };
            const std::span<const uint8_t> map = table.Map();
            for (auto [ce, block] : later) {
                std::size_t at = 0;
                // The map is empty while every byte is zero, so it must not be indexed then. Bit
                // 40h is the burn-in category; later-bad blocks of another category are not
                // failures of this run.
                if (map.empty() || !table.IndexOf(ce, block, at) || !(map[at] & 0x40) || isOver(ce, block)) continue;
                const uint8_t cause = map[at] & 0x0F;
                // The cause bits are tried in the order erase, program, read, and the first one
                // set decides; none of them means a compare failure. Map byte 41h has cause 1 and
                // gives type 4 with the post-read stage; cause 6 has two bits set and counts as an
                // erase failure.
                const uint8_t type = cause & 0x04 ? kEraseFail : cause & 0x02 ? 3 : cause & 0x01 ? kReadFail : kCompareFail;
                const uint8_t stage = type == kEraseFail ? kStageErase : type == 3 ? kStageProgram : kStagePostRead;
                const bool slc = std::find(p.burnInSlcBlocks.begin(), p.burnInSlcBlocks.end(),
                                           std::pair<uint32_t, uint32_t>{ce, block}) != p.burnInSlcBlocks.end();
                AddBadBlockEntry(log, {.type = type, .ce = uint8_t(ce), .channel = channelOf(ce), .totalLoop = totalLoops,
                                       .block = uint16_t(block), .runLoop = runLoop, .step = kFailStep, .stage = stage, .time = time,
                                       .slc = slc, .plane = uint8_t(block % planes)});
            }
            for (const BurnInResult::TestedBlock& t : over)
                AddBadBlockEntry(log, {.type = kOverThreshold, .ce = uint8_t(t.ce), .channel = t.channel,
                                       .totalLoop = totalLoops, .block = t.block, .runLoop = runLoop,
                                       .step = kFailStep, .stage = kStagePostRead, .bits = t.bits, .time = time, .slc = t.slc,
                                       .plane = t.plane});
            if (p.burnInUnknownType)
                AddBadBlockEntry(log, {.type = kUnknownType, .ce = uint8_t(firstCe), .channel = channelOf(firstCe),
                                       .totalLoop = totalLoops, .block = 1, .runLoop = runLoop, .step = kFailStep, .time = time,
                                       .plane = uint8_t(1 % planes)});
        }
        AddBadBlockEntry(log, {.type = kLoopMark, .ce = uint8_t(firstCe), .channel = channelOf(firstCe),
                               .totalLoop = totalLoops, .runLoop = runLoop, .time = time});
    }
    // While the run is going on, the log stops after the last loop mark, with neither end record
    // nor error-bit section.
    if (!finished) return log;
    AddBadBlockEntry(log, {.type = kEndOfLog});
    // An ordinary erase failure behind the end record: a reader that does not stop at type 255
    // counts one bad block more.
    if (p.burnInRecordsAfterEnd)
        AddBadBlockEntry(log, {.type = kEraseFail, .ce = uint8_t(firstCe), .channel = channelOf(firstCe),
                               .totalLoop = totalLoops, .block = 2, .plane = uint8_t(2 % planes)});
    // The section marker, then the error-bit section on the next page boundary.
    const uint8_t marker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    log.insert(log.end(), marker, marker + 8);
    // Marker and filling together take one 32-byte record.
    log.resize(log.size() + 24, 0x20);
    // A profile without a page size falls back to one sector; 16 sectors give 8192 bytes.
    const std::size_t page = std::max<std::size_t>(512, std::size_t(p.pageSectors) * 512);
    // Rounds up to a whole page: 3200 bytes become 8192 with that page size, and a log that
    // already ends on a boundary stays as it is.
    log.resize((log.size() + page - 1) / page * page, 0x20);
    const uint8_t header[4] = {0xCC, 0x33, 0xCC, 0x33};
    log.insert(log.end(), header, header + 4);
    for (const BurnInResult::TestedBlock& t : result.tested) {
        // The count has one byte here and is capped, not cut: 300 bits are written as 255, where
        // plain truncation would give 44.
        const uint8_t entry[4] = {uint8_t(t.ce), uint8_t(std::min<uint16_t>(t.bits, 0xFF)), uint8_t(t.block),
                                  uint8_t(t.block >> 8)};
        log.insert(log.end(), entry, entry + 4);
    }
    const uint8_t end[4] = {0x33, 0xCC, 0x33, 0xCC};
    log.insert(log.end(), end, end + 4);
    // The section starts on a multiple of 32, so rounding the whole log pads the section itself:
    // three blocks take 4 + 12 + 4 = 20 bytes and are filled up to 32.
    log.resize((log.size() + 31) / 32 * 32, 0x20);
    return log;
}

std::vector<uint8_t> SdrLog(const BurnInResult& result, const DriveProfile& p, std::size_t loopsDone) {
    std::vector<uint8_t> log;
    // With burnInSdr at 3 the log has no rows, just the end record, however many loops are done.
    const std::size_t done = p.burnInSdr == 3 ? 0 : std::min(loopsDone, result.loops.size());
    for (std::size_t i = 0; i < done; ++i) {
        const BurnInResult::Loop& loop = result.loops[i];
        uint8_t outcome = 0;
        // The comparison is with all loops of the run, not those done so far, so the profile's
        // outcome appears once the last loop is over; earlier rows stay at 0.
        if (i + 1 == result.loops.size() && (p.burnInSdr == 1 || p.burnInSdr == 2)) outcome = p.burnInSdr;
        const uint8_t code = loop.temperatures.empty() ? 0 : TemperatureCode(loop.temperatures.front());
        const uint8_t rec[8] = {outcome, loop.cycle, uint8_t(loop.step << 4), code,
                                uint8_t(kSdrMsPerLoop), uint8_t(kSdrMsPerLoop >> 8), 0, 0};
        log.insert(log.end(), rec, rec + 8);
    }
    log.push_back(0xFF);   // the end record
    log.resize(log.size() + 7, 0);
    return log;
}

// ---- the drive's side: start, status, the logs it answers with ----

void SimDrive::StartBurnInIfDue() {
    // Repeated calls are harmless to a run in progress: once burnIn_ is set, neither the result
    // nor the start time changes. Without a settings record nothing starts.
    if (code_ != RunningCode::BurnIn || rdtSettings_.empty() || burnIn_) return;
    burnIn_ = RunBurnIn(rdtSettings_, profile_, bbtTable_, seed_);
    burnInStart_ = qp::TickMs();
    burnInSettled_ = false;
}

bool SimDrive::BurnInFinished() const { return burnIn_ && qp::TickMs() - burnInStart_ >= burnIn_->lengthMs; }

// At the end of the run the firmware stores its record as the table's
// MpInfo sector, with the checksum of the map as it is then.
void SimDrive::SettleBurnIn() {
    // Acts once per run, at the first call after the end; the flag keeps later calls from writing
    // the record over the table's sector again.
    if (!burnIn_ || burnInSettled_ || !BurnInFinished()) return;
    burnInSettled_ = true;
    // Blocks over the ECC threshold are burn-in bad (read); the record's
    // bad count and checksum follow the table.
    Fault over;
    over.kind = FaultKind::BadBlocks;
    over.bbtCategory = 0x40;
    over.bbtCause = 0x01;
    for (const BurnInResult::TestedBlock& t : OverThreshold(*burnIn_)) over.blocks.emplace_back(t.ce, t.block);
    // The marking has to come before the count and the checksum are taken, or the record would
    // describe the map without the blocks over the threshold.
    if (!over.blocks.empty()) bbtTable_.Mark(over);
    BbtTable::BlockList early, later;
    bbtTable_.BadLists(early, later);
    const uint32_t bad = uint32_t(early.size() + later.size());
    burnIn_->mpInfo[9] = uint8_t(bad);
    burnIn_->mpInfo[10] = uint8_t(bad >> 8);
    burnIn_->mpInfo[11] = uint8_t(bad >> 16);
    // The kept result is updated first and then handed to the table, so the MpInfo at the end of
    // the temperature log and the table's sector agree.
    bytes::PutLe16(burnIn_->mpInfo, 21, bbtTable_.Checksum());
    bbtTable_.SetMpInfo(burnIn_->mpInfo);
}

uint8_t SimDrive::BurnInStatus() const {
    if (!burnIn_) return profile_.burnInStatus;
    return BurnInFinished() ? 0x30 : 0x20;   // start mark; end mark once the run is over
}

// Without a run the profile's own logs are the answer; with one, they are written from its result
// and the time elapsed.
std::vector<uint8_t> SimDrive::RdtLogOf(uint8_t op) const {
    if (!burnIn_) {
        if (op == 0x51) return profile_.rdtTemperatureLog;
        if (op == 0x54) return profile_.rdtSpecialLog;
        if (op == 0x50) return profile_.rdtBadBlockLog;
        if (op == 0x52) return profile_.rdtSdrLog;
        return {};
    }
    // Taken before the elapsed time is read below. If the run ends between the two clock readings,
    // the log shows all loops but not yet the end; the other order could claim an end with a loop
    // missing.
    const bool finished = BurnInFinished();
    if (op == 0x51) {
        // A loop counts as done from its end on: with ends at 3333, 6666 and 10000, an elapsed
        // time of 7000 gives 2.
        const uint64_t elapsed = qp::TickMs() - burnInStart_;
        std::size_t done = 0;
        while (done < burnIn_->loops.size() && burnIn_->loops[done].endMs <= elapsed) ++done;
        return TemperatureLog(*burnIn_, done, finished);
    }
    if (op == 0x54 && finished) return SpecialLog(*burnIn_);
    if (op == 0x50 || op == 0x52) {
        const uint64_t elapsed = qp::TickMs() - burnInStart_;
        std::size_t done = 0;
        while (done < burnIn_->loops.size() && burnIn_->loops[done].endMs <= elapsed) ++done;
        return op == 0x50 ? BadBlockLog(*burnIn_, bbtTable_, profile_, done, finished) : SdrLog(*burnIn_, profile_, done);
    }
    // Reached for the special-test log while the run is still going on, and for an unknown log
    // number.
    return {};
}

}  // namespace sim
