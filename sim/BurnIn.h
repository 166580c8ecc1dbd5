#pragma once
// The built-in burn-in: what the burn-in firmware does with the settings
// record of its pre-format. The outcome of one drive's run is worked out
// once, from the record, the profile (length, temperatures, ECC profile,
// outcome keys), the drive's bad-block table and the world seed, and kept as
// a BurnInResult; every log the drive answers with is written from that
// result: the temperature/time log with its MpInfo, the special-test log,
// the bad-block log and the SDR log.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/BbtTable.h"
#include "sim/Profile.h"

namespace sim {

inline constexpr std::size_t kRdtSettingsSize = 512;

struct BurnInResult {
    // One loop of the run, in order: SLC loops (step 1), then the loops of
    // the cell (step 2). It ends `endMs` after the start.
    struct Loop {
        uint8_t cycle = 0;        // from 1
        uint8_t step = 0;
        uint32_t endMs = 0;
        std::vector<uint8_t> temperatures;   // degrees C per sensor
    };
    // A block the special tests logged (logical CE, its channel and CE on
    // the channel), with its over-threshold bit count.
    struct TestedBlock {
        uint32_t ce = 0;          // logical CE
        uint8_t flashCe = 0;      // CE on its channel
        uint8_t channel = 0;
        uint8_t plane = 0;
        uint16_t block = 0;
        uint16_t bits = 0;
        bool slc = false;         // the SLC special test, else the cell's
    };
    std::vector<Loop> loops;
    uint32_t slcLoops = 0, cellLoops = 0;         // the record's loop counts
    std::vector<TestedBlock> tested;              // empty when the record asks no special test
    std::vector<std::pair<uint8_t, uint8_t>> specialFailures;   // (CE, channel) with a program failure
    uint16_t tlcCycle = 0, slcCycle = 0;          // the special tests' cycles (0: not run)
    uint8_t resultCode = 0;
    uint32_t lengthMs = 0;
    std::array<uint8_t, 64> mpInfo{};             // the RDT information record
};

// Works out the run. `record` is the 512-byte settings record.
BurnInResult RunBurnIn(std::span<const uint8_t> record, const DriveProfile& profile, const BbtTable& table,
                       uint64_t seed);

// The temperature/time log after `loopsDone` loops: per loop the sensor
// records (kinds 1..6) and the time record (kind 15), the AA 55 end record,
// then, once the run is over (`finished`), the 64-byte MpInfo.
std::vector<uint8_t> TemperatureLog(const BurnInResult& result, std::size_t loopsDone, bool finished);

// The special-test log of a finished run: one record per tested block, the
// program failures, then the EE... end record; empty when no test ran.
std::vector<uint8_t> SpecialLog(const BurnInResult& result);

// The tested blocks whose bit count is over the record's ECC threshold (of
// the cell or SLC; a threshold of 0 checks nothing): the firmware logs them
// as read failures and marks them burn-in bad.
std::vector<BurnInResult::TestedBlock> OverThreshold(const BurnInResult& result);

// The bad-block log after `loopsDone` loops: a "Factory bad block" record
// per early-bad block of the table, a loop mark per loop done; once the run
// is over, the last loop's failures (the table's burn-in-bad blocks by cause,
// in SLC mode where the profile says so, and the tested blocks over the
// threshold), the end record, the section marker and, from the next page
// boundary, the largest bit count of every tested block.
std::vector<uint8_t> BadBlockLog(const BurnInResult& result, const BbtTable& table, const DriveProfile& profile,
                                 std::size_t loopsDone, bool finished);

// The SDR log after `loopsDone` loops: one DRAM test row per loop, then the
// end record.
std::vector<uint8_t> SdrLog(const BurnInResult& result, const DriveProfile& profile, std::size_t loopsDone);

}  // namespace sim
