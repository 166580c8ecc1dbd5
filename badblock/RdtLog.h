#pragma once
// The burn-in (RDT) logs that the burn-in firmware leaves on the drive, read
// without a drive: the temperature/time log with the RDT information record
// inside it, the special-test log (STL and BTL parts), their report rows and
// verdicts, and the bad-block limits the burn-in results are judged against.
// Every walk is a pure function over the caller's buffer and never reads past
// it. The device step (badblock/steps/RdtLog.cpp) reads the logs and writes
// the report.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bbt {
class BlockInfoRecord;
}

namespace rdt {

struct BadBlockCounts;

inline constexpr std::size_t kSectorSize = 512;
inline constexpr uint32_t kReadPieceSectors = 128;  // 64 KiB per log read
inline constexpr std::size_t kTemperatureRecordSize = 8;
inline constexpr std::size_t kSpecialRecordSize = 32;
inline constexpr int kSensors = 6;

// ---- sizes from the system-information sector

struct LogSizes {
    uint32_t badBlockLogSectors = 0;    // 316..319, 16 KiB units
    uint32_t temperatureLogSectors = 0; // 320..323, 8-byte records
    uint32_t sdrLogSectors = 0;         // 324..327, 8-byte records
    uint32_t specialLogSectors = 0;     // 368..371, 16 KiB units
    uint32_t rdtLoops = 0;              // 365
    uint32_t fastPageLoops = 0;         // 366
    std::string firmwareDate;           // 352..360
    // The first log whose size cannot be read: its sector count overflows 32
    // bits, or its pieces' sector offsets do not fit the command's 16 bits.
    std::string oversizeLog;
};
LogSizes DecodeLogSizes(const uint8_t* systemInfo512);
// Whether a log of `sectors` can be read in 128-sector pieces whose start
// sector fits 16 bits.
bool FitsSectorOffsets(uint32_t sectors);

// ---- temperature/time log

// "<-35" .. ">110" for codes 0..16; null above.
const char* TemperatureCodeText(uint8_t code);

// Texts of the sensors and the last valid code text. The last text is shared
// with the SDR walk of the same read: a code above 16 repeats it.
struct SensorState {
    std::array<std::string, kSensors> sensors;
    std::string lastValidText;
};

struct TemperatureRow {
    uint32_t cycle = 0;
    uint32_t step = 0;
    std::array<std::string, kSensors> sensors;
    uint32_t timeMs = 0;
};

struct TemperatureWalk {
    std::vector<TemperatureRow> rows;
    uint32_t maxTimeMs = 0;
    bool recordsSeen = false;   // a record came before the end record
};

// Walks 8-byte records up to the end record (AA 55 x4) or the end of `log`.
TemperatureWalk WalkTemperatureLog(std::span<const uint8_t> log, SensorState& state);
// "%d,%d,%s,%s,%s,%s,%s,%s,%d" (three sensors with `threeSensors`).
std::string TemperatureRowText(const TemperatureRow& row, bool threeSensors);

// Offset of the first "MVRT" at an 8-byte boundary with 64 bytes behind it;
// the search runs over the whole log, past the end record.
std::optional<std::size_t> FindRdtInfo(std::span<const uint8_t> log);

// ---- the RDT information record (MpInfo)

struct RdtInfo {
    uint8_t resultCode = 0;
    uint32_t badBlockNumber = 0;
    bool dynamicCe = false, twoPass = false, reTest = false, cacheTest = false;
    bool skipErase = false, skipProgram = false, skipRead = false, readRetry = false, reverseTest = false;
    uint16_t ceBitMap = 0;
    uint16_t testUnitNum = 0;
    uint8_t minTemperature = 0, maxTemperature = 0, temperature = 0;
    std::array<char, 4> fwVersion{};
    uint8_t slcLoop = 0, tlcLoop = 0, slcEccThreshold = 0, tlcEccThreshold = 0;
    uint32_t totalSeconds = 0;
};
RdtInfo DecodeRdtInfo(const uint8_t* mpInfo64);
// Sets RunInfo.AutoCap_DynamicCE_En in the record.
void SetDynamicCe(uint8_t* mpInfo64);

// The report lines of the record, from "RDT total time" to "RDT_FWDate".
std::vector<std::string> RdtInfoLines(const RdtInfo& info, const std::string& firmwareDate);

struct Verdict {
    std::string code;
    std::string message;
};
// The result-code table (0x11..0x15); no verdict for any other code.
std::optional<Verdict> JudgeResultCode(const RdtInfo& info, uint32_t maxLogTimeMs, int32_t timeOutLimit);

// ---- bad-block limits

struct LimitInput {
    uint32_t blocksPerCe = 0;
    uint32_t diesPerCe = 0;
    uint32_t planes = 0;
    uint32_t maxBbOffset = 0;
    std::string earlyBadSpec;         // "EarlyBad_Spec", trimmed
    std::string earlyBadSpecPercent;  // "EarlyBad_Spec_Percent", trimmed
    int32_t maxBadPercent = 0;        // after the capacity lookup
};
struct Limits {
    uint32_t earlyBadSpecKey = 0;
    uint32_t maxBadPerPlane = 0;
    uint32_t maxAllBad = 0;
    uint32_t maxAllBadBeforeEarly = 0;
    bool raisedToEarlyBad = false;
};
// False when the dies or planes are 0 (the per-plane division has no meaning).
bool ComputeLimits(const LimitInput& in, Limits& out);

// ---- special-test log

enum class SpecialPart { TlcStl, SlcStl, TlcBtl, SlcBtl };
inline constexpr int kSpecialCes = 32;
inline constexpr int kSpecialChannels = 4;
inline constexpr std::size_t kOverEccCapacity = 6400;

const char* FailureTypeText(uint8_t type);
const char* SpecialPartHeading(SpecialPart part);
const char* SpecialPartColumns(SpecialPart part);

struct OverEccEntry {
    uint32_t cycle, ce, channel, die, plane, block, errorBits;
};

using LaterBadCounts = std::array<std::array<uint32_t, kSpecialChannels>, kSpecialCes>;

struct SpecialTally {
    LaterBadCounts laterBad{};
    bool overEcc = false;
    std::vector<OverEccEntry> overEccList;   // TLC STL only, at most kOverEccCapacity
};

// Walks the whole log to the end record; every record the part takes gives
// one row text to `row` and is counted into `tally`.
void WalkSpecialPart(std::span<const uint8_t> log, SpecialPart part, SpecialTally& tally,
                     const std::function<void(const std::string&)>& row);

// The lists of flash to replace that a verdict names: "[U3,U5] CE2 CE6".
// One entry per board label and per CE (whole texts and numbers compared);
// empty labels (a board without a map) leave "[]".
class FailedFlashLists {
public:
    void Add(int ce, const std::string& label);
    bool Empty() const { return ces_.empty(); }
    std::string Text() const;

private:
    std::vector<std::string> labels_;
    std::vector<int> ces_;
};

struct LaterBadVerdict {
    std::vector<std::string> errorLines;
    bool failed = false;
    std::string lists;   // "[U3,U5] CE2 CE6"
};
// `kind` is "STL" or "BTL"; `label` gives a CE's flash label.
LaterBadVerdict JudgeLaterBad(const LaterBadCounts& counts, uint32_t spec, const char* kind,
                              const std::function<std::string(int)>& label);

std::string OverEccLine(const OverEccEntry& entry);

// ---- one read of the logs

// The arguments and working values of one CSsdDevice::ReadRdtLog call,
// passed from section to section; a section reads what earlier ones set.
struct ReadRun {
    // Arguments.
    bool saveCsvFiles = false;
    int32_t progressShare = 0;
    bool onlyDramTest = false;
    uint8_t* rdtInfoOut = nullptr;                  // 64 bytes, may be null
    bbt::BlockInfoRecord* rdtTableOut = nullptr;    // may be null
    bool ignoreBadBlockFail = false;
    // Entry, status and sizes.
    int32_t progressStep = 0;
    bool isDynamicCe = false;
    uint32_t maxBbOffset = 0;
    bool rdtNotCompleted = false;
    std::string serialNumberText;
    LogSizes sizes;
    std::string apVersionText;
    // Temperature/time log.
    SensorState sensors;        // shared with the SDR walk
    uint32_t maxLogTime = 0;
    bool temperatureRecordsSeen = false;
    int32_t chkFaaXlcCycle = 0;
    int32_t chkFaaSlcCycle = 0;
    // Limits.
    std::string flashIdText;
    int32_t dieSizeGb = 0;
    uint32_t totalLaterBadSpec = 0;
    int32_t maxBadPercent = 0;
    Limits limits;
    // Bad-block log, judgement and SDR log (badblock/steps/RdtLogResults.cpp).
    int32_t progressPosition = 0;   // the slot bar's position moved by this read
    bool failed = false;            // a section failed without stopping the read
    std::shared_ptr<BadBlockCounts> counts;   // of the bad-block log; none when it was not read
    uint32_t totalLaterBad = 0;
    bool xlcFaaHit = false, slcFaaHit = false;
    uint32_t firstXlcFaaBlock = 0xFFFF, firstSlcFaaBlock = 0xFFFF;
};

// The first line of every burn-in CSV file.
std::string CsvHeader(const std::string& serial, const std::string& firmware, uint32_t physicalMb,
                      const std::string& apVersion, int32_t ceCount, const std::string& flashId);

}  // namespace rdt
