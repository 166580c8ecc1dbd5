#pragma once
// The second half of the burn-in (RDT) logs, read without a drive: the
// bad-block log (failure records, loop marks, the error-bit section), the
// ECC statistics of its over-threshold bit counts, the judgement of its counts
// per CE, channel, die and plane, and the SDR (DRAM test) log. Every walk is a
// pure function over the caller's buffer and never reads past it; the device
// step (badblock/steps/RdtLogResults.cpp) reads the logs and writes the
// report and the CSV files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "badblock/RdtLog.h"

namespace rdt {

inline constexpr std::size_t kBadBlockRecordSize = 32;
inline constexpr std::size_t kSdrRecordSize = 8;
inline constexpr int kLogCes = 32;
inline constexpr int kLogChannels = 4;
inline constexpr int kLogDies = 8;
inline constexpr int kLogPlanes = 4;
inline constexpr int kEccCes = 16;   // CEs with their own ECC lists and address lists

// Kinds of a later-bad count.
enum : int { kKindTotal = 0, kKindErase = 1, kKindProgram = 2, kKindRead = 3, kKinds = 4 };

// ---- the bad-block log

using KindCounts = std::array<uint32_t, kKinds>;
template <typename T>
using PerPlane = std::array<std::array<std::array<std::array<T, kLogPlanes>, kLogDies>, kLogChannels>, kLogCes>;

// The counts of one log (about 150 KiB: keep it on the heap).
struct BadBlockCounts {
    PerPlane<uint32_t> early{};      // [CE][channel][die][plane]
    PerPlane<KindCounts> later{};    // blocks that failed in normal (XLC) mode
    PerPlane<KindCounts> slc{};      // blocks that failed in SLC mode
    std::array<std::array<bool, kLogChannels>, kLogCes> channelSeen{};
};

// [CE 0..15][die 0..7] lists and, at [16][0], the overall list.
inline constexpr int kEccOverall = kEccCes;
struct EccLists {
    std::array<std::array<std::vector<uint32_t>, kLogDies>, kEccCes + 1> lists;
    std::array<std::vector<uint32_t>, kLogDies>& operator[](std::size_t c) { return lists[c]; }
    const std::array<std::vector<uint32_t>, kLogDies>& operator[](std::size_t c) const { return lists[c]; }
    std::vector<uint32_t>& Overall() { return lists[kEccOverall][0]; }
    const std::vector<uint32_t>& Overall() const { return lists[kEccOverall][0]; }
};

struct BadBlockWalkSettings {
    uint32_t pageBytes = 0;          // the flash page: the error-bit section starts on its boundary
    uint32_t blocksPerDiePlane = 0;  // 0: every record on die 0
    uint32_t planes = 1;
    bool programToRead = false;      // "ProgramtoRead": the first program failures count as read failures
    bool notCompleted = false;       // the burn-in has not finished: only this run's loop marks are listed
    uint32_t totalLoops = 0;
    bool saveCsv = false;
    // The FAA cycle check (off while both limits are 0).
    int32_t faaXlcCycle = 0;
    int32_t faaSlcCycle = 0;
    uint8_t evenLoopRule = 0;
    uint8_t oddLoopRule = 0;
    uint32_t slcLoops = 0;           // the SLC loop correction of the cycle
};

// Where the walk's lines go; an empty function takes nothing.
struct BadBlockSinks {
    std::function<void(const std::string&)> reportRow;   // one indented report line
    std::function<void(const std::string&)> badBlockCsv; // one CSV line, CR LF included
    std::function<void(const std::string&)> eccCsv;
    std::function<void()> progressStep;                  // one step per 8 KiB of log
};

struct BadBlockWalk {
    std::unique_ptr<BadBlockCounts> counts = std::make_unique<BadBlockCounts>();
    EccLists xlcEcc;
    EccLists slcEcc;                 // the overall list only
    std::array<std::vector<uint32_t>, kEccCes> laterBadAddresses;
    uint32_t programToReadCount = 0; // rises when a relabelled record is counted and when it is listed
    bool endOfLogSeen = false;
    bool xlcFaaHit = false, slcFaaHit = false;
    uint32_t firstXlcFaaBlock = 0xFFFF, firstSlcFaaBlock = 0xFFFF;
};

// "Fail Type,CE,Channel,..." (report heading and CSV column line).
extern const char* const kBadBlockColumns;

// Walks the log once: counts, rows, error-bit entries, ECC values and the
// FAA check, as the settings say.
void WalkBadBlockLog(std::span<const uint8_t> log, const BadBlockWalkSettings& settings, BadBlockSinks& sinks,
                     BadBlockWalk& walk);

// The FAA cycle of a record's run loop and cycle (negative counts as 0).
int64_t FaaCycle(bool slcRecord, uint32_t runLoop, uint32_t runCycle, uint8_t evenRule, uint8_t oddRule,
                 uint32_t slcLoops);

// "CE:%02d LBB Addr.:" and its ranges for every CE with addresses; `range`
// is the setting as read (below 10 or above 1000 gives 100).
std::vector<std::string> LaterBadRangeLines(const std::array<std::vector<uint32_t>, kEccCes>& addresses,
                                            uint32_t blocksPerCe, int32_t range);

// ---- ECC statistics

// The histogram lines per CE and die and the mode, mean and median lines.
// Sorts the overall list; `range` is "RDT_ECC_Range" as read. The overall
// list must not be empty.
std::vector<std::string> EccHistogramLines(bool slc, EccLists& lists, int32_t range);

// ---- the judgement of the counts

struct JudgeInput {
    uint32_t maxAllBad = 0;
    uint32_t maxBadPerPlane = 0;
    uint32_t maxBbOffset = 0;
    uint64_t cePresentMask = 0;
    bool sparseCeNumbering = false;
    uint32_t diesPerCe = 0;
    uint32_t planes = 0;
    uint32_t blocksPerCe = 0;
    // The RDT Result page's limit text, when its flag was set.
    std::optional<std::string> resultLimitText;
};

struct JudgeLine {
    std::string text;
    bool tempReport = false;   // to the temporary report, else to the slot report
};

struct Judgement {
    std::vector<JudgeLine> lines;
    uint32_t totalLaterBad = 0;
    bool failed = false;
    std::string lists;               // "[U5,U6] CE2 CE3", empty without a failing plane
    std::string lastMessage;         // the last limit, per-die or error line
    bool resultLimitUsed = false;    // the page's limit was taken (its flag is to be cleared)
    uint32_t maxBadPerPlane = 0;     // the limit in force at the end
};

// The physical CE number of log CE `c`; nullopt when the CE is skipped.
std::optional<int> PhysicalCe(int c, uint64_t presentMask, bool sparse);

// Judges the counts; adds them to `record` when given. `label` gives the
// board label of a physical CE.
Judgement JudgeBadBlocks(const JudgeInput& in, const BadBlockCounts& counts, bbt::BlockInfoRecord* record,
                         const std::function<std::string(int)>& label);

// ---- the SDR log

struct SdrRow {
    uint32_t cycle = 0;
    uint32_t step = 0;
    std::string temperature;
    const char* result = "";
    uint32_t timeMs = 0;
};

struct SdrWalk {
    std::vector<SdrRow> rows;
    uint32_t totalMs = 0;
    bool allPassed = true;
};

// Walks 8-byte records up to CC 33 x4, a result byte FFh or the end of `log`;
// a temperature code above 16 repeats the last valid text of the read.
SdrWalk WalkSdrLog(std::span<const uint8_t> log, SensorState& state);
std::string SdrRowText(const SdrRow& row);   // "%d,%d,%s,%s,%d"

// "%d:%d:%d" of hours, minutes and seconds.
std::string HmsText(uint32_t seconds);

}  // namespace rdt
