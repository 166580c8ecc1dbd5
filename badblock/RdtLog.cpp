/*
 * Turns the raw bytes of burn-in logs into rows, limits, verdicts and report text, without
 * touching a device. DecodeLogSizes gives the sector counts to read; the walks then step through
 * fixed-size records until an end mark or the end of the buffer. FindRdtInfo yields the offset of
 * the record that DecodeRdtInfo unpacks for RdtInfoLines and JudgeResultCode. WalkSpecialPart adds
 * to a caller-owned tally by CE and channel, the shape JudgeLaterBad compares with a limit.
 * SensorState also belongs to the caller and carries sensor texts from one temperature walk to the
 * next.
 */
#include "badblock/RdtLog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "badblock/BbtRecords.h"
#include "platform/Bytes.h"
#include "platform/Format.h"

namespace rdt {
namespace {

constexpr uint8_t kTemperatureEnd[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
constexpr uint8_t kSpecialEnd[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11};
constexpr uint8_t kKindTime = 15;
// Records of this failure type are dropped by WalkSpecialPart before they reach a row or the
// tally.
constexpr uint8_t kSkippedFailureType = 0x0C;
constexpr uint8_t kLogTlcStl = 0x1B;
constexpr uint8_t kLogBaking = 0x1C;
constexpr uint8_t kLogSlcStl = 0x1D;

// Indexed directly by the temperature code, so the 17 entries must stay in step with the bound of
// 16 in TemperatureCodeText.
constexpr const char* kTemperatureCodes[] = {"<-35", "-30", "-20", "-10", "0",  "10",  "20",  "30",  "40",
                                             "50",   "60",  "70",  "80",  "90", "100", "110", ">110"};

// One band of PE cycles: it covers cycles below cycleLimit that no earlier band took, and
// errorBitLimit is the highest count still accepted there.
struct Criteria {
    uint32_t cycleLimit;
    uint32_t errorBitLimit;
};
// Must stay in ascending cycle order, because WalkSpecialPart stops at the first band whose limit
// lies above the cycle.
constexpr Criteria kOverEccCriteria[] = {{100, 22}, {200, 25}, {300, 27}, {400, 28}, {500, 29},
                                         {600, 31}, {700, 32}, {800, 34}, {900, 35}, {1000, 36}};

// Sectors of a log of `bytes`, rounded up; false when the count does not
// fit 32 bits or its pieces' start sectors do not fit 16 bits.
bool SectorsOf(uint64_t bytes, uint32_t& sectors) {
    // Computed in 64 bits so that rounding up cannot wrap for a size near the 32-bit limit.
    const uint64_t count = (bytes + kSectorSize - 1) / kSectorSize;
    sectors = 0;
    // The size test comes first, so the count is narrowed to 32 bits only when it fits. On failure
    // the caller's sector count stays 0.
    if (bytes > UINT32_MAX || !FitsSectorOffsets(uint32_t(count))) return false;
    sectors = uint32_t(count);
    return true;
}

// Text up to its first NUL, at most `n` characters.
std::string CutText(const char* bytes, std::size_t n) { return std::string(bytes, strnlen(bytes, n)); }

// The length test keeps the loop inside `text`; anything after the prefix is ignored.
bool PrefixNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The STL parts are told apart by byte 13 alone. Both baking parts share one value there, so byte
// 10 decides: 0 is TLC, 1 is SLC, and a baking record with another value belongs to no part.
bool Accepts(SpecialPart part, const uint8_t* r) {
    switch (part) {
        case SpecialPart::TlcStl: return r[13] == kLogTlcStl;
        case SpecialPart::SlcStl: return r[13] == kLogSlcStl;
        case SpecialPart::TlcBtl: return r[13] == kLogBaking && r[10] == 0;
        case SpecialPart::SlcBtl: return r[13] == kLogBaking && r[10] == 1;
    }
    return false;
}

}  // namespace

// Only the start of the last read piece has to fit 16 bits, so the total may run past 0xFFFF. If
// pieces were 8 sectors long, 20 sectors would put the last start at (20 - 1) / 8 * 8 = 16. Zero
// sectors need no read and are accepted before the subtraction could wrap.
bool FitsSectorOffsets(uint32_t sectors) {
    if (sectors == 0) return true;
    const uint64_t lastStart = (uint64_t(sectors) - 1) / kReadPieceSectors * kReadPieceSectors;
    return lastStart <= 0xFFFF;
}

// Reads up to byte 371 of `s`, so the caller must supply at least 372 bytes. Counts are widened to
// 64 bits before they are multiplied by the record or page size, which lets SectorsOf see the true
// size.
LogSizes DecodeLogSizes(const uint8_t* s) {
    LogSizes out;
    struct Log {
        const char* name;
        uint64_t bytes;
        uint32_t* sectors;
    };
    const Log logs[] = {
        {"Temperature_Time Log", uint64_t(qp::GetLe32(s + 320)) * kTemperatureRecordSize, &out.temperatureLogSectors},
        {"BadBlock SpecialLog", uint64_t(qp::GetLe32(s + 368)) * 16384, &out.specialLogSectors},
        {"BadBlock Log", uint64_t(qp::GetLe32(s + 316)) * 16384, &out.badBlockLogSectors},
        {"SDR Log", uint64_t(qp::GetLe32(s + 324)) * 8, &out.sdrLogSectors},
    };
    // The loop does not stop at an oversize log: the remaining sizes are still decoded, the
    // oversize one is left at 0 sectors, and only the first in table order is named.
    for (const Log& log : logs)
        if (!SectorsOf(log.bytes, *log.sectors) && out.oversizeLog.empty()) out.oversizeLog = log.name;
    out.rdtLoops = s[365];
    out.fastPageLoops = s[366];
    // The date field need not be NUL-terminated; at most 9 characters are taken.
    out.firmwareDate = CutText(reinterpret_cast<const char*>(s + 352), 9);
    return out;
}

// Gives nullptr for a code above 16, which WalkTemperatureLog takes as a cue to keep the previous
// text.
const char* TemperatureCodeText(uint8_t code) { return code <= 16 ? kTemperatureCodes[code] : nullptr; }

// Sensor records only update `state`; a row is made when a time record arrives and takes a copy of
// all sensor texts at that moment. Since `state` is not reset here, a sensor without a new record
// keeps its earlier text, even from a previous call.
TemperatureWalk WalkTemperatureLog(std::span<const uint8_t> log, SensorState& state) {
    TemperatureWalk walk;
    for (std::size_t at = 0; at + kTemperatureRecordSize <= log.size(); at += kTemperatureRecordSize) {
        const uint8_t* r = log.data() + at;
        // Tested before recordsSeen is set, so a log that opens with the end mark counts as having
        // no records.
        if (std::memcmp(r, kTemperatureEnd, sizeof kTemperatureEnd) == 0) break;
        walk.recordsSeen = true;
        // Byte 2 holds two values: the low half is the record kind, the high half the step. 0x2F
        // is a time record (15) of step 2.
        const uint8_t kind = r[2] & 0x0F;
        if (kind >= 1 && kind <= kSensors) {
            // lastValidText is shared by all sensors, so an invalid code shows the latest valid
            // reading of whichever sensor gave it.
            if (const char* text = TemperatureCodeText(r[3])) state.lastValidText = text;
            state.sensors[kind - 1] = state.lastValidText;
        } else if (kind == kKindTime) {
            TemperatureRow row{r[0], uint32_t(r[2] >> 4), state.sensors, qp::GetLe32(r + 4)};
            walk.maxTimeMs = std::max(walk.maxTimeMs, row.timeMs);
            walk.rows.push_back(std::move(row));
        }
    }
    return walk;
}

std::string TemperatureRowText(const TemperatureRow& r, bool threeSensors) {
    if (threeSensors)
        return qp::Format("%u,%u,%s,%s,%s,%u", r.cycle, r.step, r.sensors[0].c_str(), r.sensors[1].c_str(),
                          r.sensors[2].c_str(), r.timeMs);
    return qp::Format("%u,%u,%s,%s,%s,%s,%s,%s,%u", r.cycle, r.step, r.sensors[0].c_str(), r.sensors[1].c_str(),
                      r.sensors[2].c_str(), r.sensors[3].c_str(), r.sensors[4].c_str(), r.sensors[5].c_str(),
                      r.timeMs);
}

// Moves in temperature-record steps, since the info record may follow the log at any such
// boundary, but demands room for a whole info record. An offset returned here therefore has
// kRecordSize bytes behind it for DecodeRdtInfo.
std::optional<std::size_t> FindRdtInfo(std::span<const uint8_t> log) {
    for (std::size_t at = 0; at + bbt::kRecordSize <= log.size(); at += kTemperatureRecordSize)
        if (bbt::HasMpInfoMark(log.data() + at)) return at;
    return std::nullopt;
}

RdtInfo DecodeRdtInfo(const uint8_t* m) {
    namespace f = bbt::mpinfo;
    RdtInfo i;
    const uint32_t flags = qp::GetLe16(m + f::kRunInfoFlags);
    const uint32_t word = qp::GetLe32(m + f::kRunInfoWord);
    const uint8_t tests = m[f::kRunInfoTests];
    i.resultCode = m[f::kResultCode];
    // A 24-bit little-endian field, read as 32 bits from one byte earlier and shifted to drop that
    // byte. Bytes AA 34 12 00 read as 0x001234AA and give 0x1234.
    i.badBlockNumber = qp::GetLe32(m + f::kBadBlkNumber - 1) >> 8;
    i.dynamicCe = flags & f::kAutoCapDynamicCeEn;
    i.twoPass = flags & f::kTwoPassProgramType;
    i.reTest = word & f::kRdtReTest;
    i.cacheTest = word & f::kFlhCacheTest;
    i.skipErase = tests & f::kSkipEraseTest;
    i.skipProgram = tests & f::kSkipProgramTest;
    i.skipRead = tests & f::kSkipReadTest;
    i.readRetry = tests & f::kReadRetryTest;
    i.reverseTest = tests & f::kReverseTest;
    i.ceBitMap = uint16_t(qp::GetLe16(m + f::kCeBitMap));
    i.testUnitNum = uint16_t(qp::GetLe16(m + f::kTestUnitNum));
    i.minTemperature = m[f::kMinTemperature];
    i.maxTemperature = m[f::kMaxTemperature];
    i.temperature = m[f::kTemperature];
    std::memcpy(i.fwVersion.data(), m + f::kFwVersion, 4);
    i.slcLoop = m[f::kSlcRdtLoop];
    i.tlcLoop = m[f::kTlcRdtLoop];
    i.slcEccThreshold = m[f::kSlcEccThreshold];
    i.tlcEccThreshold = m[f::kTlcEccThreshold];
    i.totalSeconds = qp::GetLe32(m + f::kRdtTotalTime);
    return i;
}

// Changes the raw record and keeps its other flag bits; an RdtInfo decoded earlier does not follow
// until the record is decoded again.
void SetDynamicCe(uint8_t* m) {
    namespace f = bbt::mpinfo;
    qp::PutLe16(m + f::kRunInfoFlags, qp::GetLe16(m + f::kRunInfoFlags) | f::kAutoCapDynamicCeEn);
}

std::vector<std::string> RdtInfoLines(const RdtInfo& i, const std::string& firmwareDate) {
    const uint32_t h = i.totalSeconds / 3600, m = i.totalSeconds % 3600 / 60, s = i.totalSeconds % 60;
    // A reverse test doubles both loop counts in the report; the stored values stay as they were.
    const uint32_t factor = i.reverseTest ? 2 : 1;
    // The erase, program and read flags mean "skip", so a set flag prints Disable; the other mode
    // flags use the opposite mapping below.
    auto disabledWhen = [](bool skip) { return skip ? "Disable" : "Enable"; };
    auto enabledWhen = [](bool on) { return on ? "Enable" : "Disable"; };
    // The first version byte is not shown: its place is taken by the equals sign, and the last
    // three bytes follow as characters.
    char version[5] = {'=', i.fwVersion[1], i.fwVersion[2], i.fwVersion[3], 0};
    return {
        "RDT total time= " + qp::Format("%u:%u:%u (h/m/s)", h, m, s),
        qp::Format("RDT Info_RDT ECC (XLC/SLC) = %d/%d", i.tlcEccThreshold, i.slcEccThreshold),
        qp::Format("RDT Info_RDT Loop = %u/%u", i.tlcLoop * factor, i.slcLoop * factor),
        qp::Format("RDT Info_RDT Test Unit Num = %d", i.testUnitNum),
        qp::Format("Two Pass Program Type = %d", i.twoPass ? 1 : 0),
        qp::Format("RDT Info_Erase Mode   = %s", disabledWhen(i.skipErase)),
        qp::Format("RDT Info_Program Mode = %s", disabledWhen(i.skipProgram)),
        qp::Format("RDT Info_Read Mode    = %s", disabledWhen(i.skipRead)),
        qp::Format("RDT Info_Read Retry   = %s", enabledWhen(i.readRetry)),
        qp::Format("RDT Info_ReTest       = %s", enabledWhen(i.reTest)),
        qp::Format("RDT Info_CacheTest    = %s", enabledWhen(i.cacheTest)),
        qp::Format("RDT Info_CE Map    = %04X", i.ceBitMap),
        qp::Format("RDT_MaxTemperature = %d", i.maxTemperature),
        qp::Format("RDT_MinTemperature = %d", i.minTemperature),
        qp::Format("RDT_Temperature    = %d", i.temperature),
        qp::Format("RDT_TotalTime      = %u:%02u:%02u", h, m, s),
        "RDT_FWVersion      " + std::string(version),
        "RDT_FWDate         =" + firmwareDate,
    };
}

// Only codes 0x11 to 0x15 yield a verdict; nullopt covers every other code, so it does not by
// itself mean that the test passed.
std::optional<Verdict> JudgeResultCode(const RdtInfo& info, uint32_t maxLogTimeMs, int32_t timeOutLimit) {
    switch (info.resultCode) {
        case 0x11:
            // The limit only adds to the message. The result code has already decided the failure,
            // and no time is compared here.
            if (timeOutLimit > 0)
                return Verdict{"I_T52", qp::Format("e_RDT_RESULT_FLH_TEST_TIME_OUT,  total %u seconds,  TimeOutLimit %d "
                                                   "seconds",
                                                   maxLogTimeMs / 1000, timeOutLimit)};
            return Verdict{"I_T52", qp::Format("e_RDT_RESULT_FLH_TEST_TIME_OUT,  total %u seconds", maxLogTimeMs / 1000)};
        case 0x12:
            return Verdict{"I_T53", qp::Format("e_RDT_RESULT_FLH_TEST_BB_OVER, Bad Block Number = %u", info.badBlockNumber)};
        case 0x13: return Verdict{"I_T53", qp::Format("e_RDT_RESULT_FLH_ID_ERROR, error code = %d", info.resultCode)};
        case 0x14:
            return Verdict{"I_T53", qp::Format("e_RDT_RESULT_FLH_ID_MISS_ERROR, error code = %d", info.resultCode)};
        case 0x15: return Verdict{"I_T54", qp::Format("e_RDT_RESULT_SYS_BlK_ERROR, error code = %d", info.resultCode)};
        default: return std::nullopt;
    }
}

// `out` is reset first, so a false return leaves default limits. Zero dies or planes are refused
// because both are divisors below.
bool ComputeLimits(const LimitInput& in, Limits& out) {
    out = Limits{};
    if (in.diesPerCe == 0 || in.planes == 0) return false;
    if (!in.earlyBadSpec.empty()) {
        const long value = std::strtol(in.earlyBadSpec.c_str(), nullptr, 10);
        out.earlyBadSpecKey = value > 0 && value <= long(UINT32_MAX) ? uint32_t(value) : 0;
    }
    if (!in.earlyBadSpecPercent.empty()) {
        static constexpr struct {
            const char* text;
            double share;
        } kPercents[] = {{"2%", 0.02}, {"2.5%", 0.025}, {"3%", 0.03}, {"3.5%", 0.035}, {"4%", 0.04}};
        // A matching percentage replaces the number taken from earlyBadSpec; an unknown text
        // leaves that number in force. The percent sign is part of each prefix, which keeps "2.5%"
        // from matching "2%".
        for (const auto& p : kPercents) {
            if (PrefixNoCase(in.earlyBadSpecPercent, p.text)) {
                out.earlyBadSpecKey = uint32_t(double(in.blocksPerCe) * p.share);
                break;
            }
        }
    }
    const uint32_t percent = uint32_t(in.maxBadPercent);
    // Each division drops its remainder. With 4000 blocks, 3 percent, 2 dies and 4 planes: 12000 /
    // 100 = 120, then 60, then 15 per plane.
    const uint32_t perPlane = in.blocksPerCe * percent / 100 / in.diesPerCe / in.planes;
    // An offset of 5 turns 15 into 10; an offset of 15 or more gives 0 instead of wrapping the
    // unsigned subtraction.
    out.maxBadPerPlane = perPlane > in.maxBbOffset ? perPlane - in.maxBbOffset : 0;
    out.maxAllBad = out.maxAllBadBeforeEarly = in.blocksPerCe * percent / 100;
    // The early-bad figure acts as a floor for the CE limit only; the per-plane limit is not
    // raised. With 4000 blocks, 3 percent allows 120, and an early-bad setting of "4%" lifts that
    // to 160, while maxAllBadBeforeEarly keeps 120.
    if (out.maxAllBad < out.earlyBadSpecKey) {
        out.maxAllBad = out.earlyBadSpecKey;
        out.raisedToEarlyBad = true;
    }
    return true;
}

const char* FailureTypeText(uint8_t type) {
    switch (type) {
        case 0: return "PASS";
        case 1: return "Factory bad block";
        case 2: return "Erase fail";
        case 3: return "Program fail";
        case 4: return "Read uncorrectable fail";
        case 5: return "Read correctable bit over threshold";
        case 6: return "Read data compare fail";
        case 7: return "Read data is 0xFF";
        case 8: return "Hang fail";
        case 9: return "Emergency save";
        case 10: return "Retry level statics";
        case 11: return "ECC- bit statics";
        case 15: return "Loop mask for the loop that no errors happen";
        case 255: return "end of log";
        default: return "un_known";
    }
}

const char* SpecialPartHeading(SpecialPart part) {
    switch (part) {
        case SpecialPart::TlcStl: return "TLC Special Test Log(STL):";
        case SpecialPart::SlcStl: return "SLC Special Test Log(STL):";
        case SpecialPart::TlcBtl: return "TLC Baking Test Log(BTL):";
        case SpecialPart::SlcBtl: return "SLC Baking Test Log(BTL):";
    }
    return "";
}

// Column order must match the row formats in WalkSpecialPart: 11 fields for the STL parts, 8 for
// the baking parts, which have no cycle, page or program time.
const char* SpecialPartColumns(SpecialPart part) {
    const bool stl = part == SpecialPart::TlcStl || part == SpecialPart::SlcStl;
    return stl ? "Cycle,CE_No,Channel_No,Plane_No,Block_No,Page_No,Max_tProgram(ms),Raw_bit_Error,Retry_Count,Temp.,"
                 "Failed_Type"
               : "CE_No,Channel_No,Plane_No,Block_No,Raw_bit_Error,Retry_Count,Temp.,Failed_Type";
}

// One call handles one part and skips the records of the others, so a full listing takes a call
// per part over the same log. `tally` is added to, not cleared, and `row` must hold a callable
// because it is invoked unchecked.
void WalkSpecialPart(std::span<const uint8_t> log, SpecialPart part, SpecialTally& tally,
                     const std::function<void(const std::string&)>& row) {
    const bool stl = part == SpecialPart::TlcStl || part == SpecialPart::SlcStl;
    for (std::size_t at = 0; at + kSpecialRecordSize <= log.size(); at += kSpecialRecordSize) {
        const uint8_t* r = log.data() + at;
        if (std::memcmp(r, kSpecialEnd, sizeof kSpecialEnd) == 0) break;
        const uint8_t type = r[0], ce = r[1], channel = r[2], plane = r[3];
        // The CE and channel bounds protect the laterBad indexing further down. A rejected record
        // is passed over and the walk goes on.
        if (type == kSkippedFailureType || ce >= kSpecialCes || channel >= kSpecialChannels || !Accepts(part, r))
            continue;
        // For the two statistics types, bytes 4 to 7 form one 32-bit value in the block column.
        // Those bytes include the usual page field, so the page is shown as 0.
        const bool statics = type == 10 || type == 11;
        const uint32_t block = statics ? qp::GetLe32(r + 4) : qp::GetLe16(r + 4);
        const uint32_t page = statics ? 0 : qp::GetLe16(r + 6);
        // Signed, so that readings below zero survive: 0xF6 is -10.
        const int temperature = int(int8_t(r[8]));
        const uint32_t retry = r[9];
        const uint32_t raw = qp::GetLe16(r + 11);
        const std::string rawText = raw == 0xFFFF ? "Invalid" : qp::Format("%u", raw);
        const uint32_t cycleField = qp::GetLe16(r + 18);
        // The SLC STL part stores its cycle in thousands: a field of 3 is reported as 3000.
        const uint32_t cycle = part == SpecialPart::SlcStl ? cycleField * 1000 : cycleField;
        if (stl)
            row(qp::Format("%u,%d,%d,%d,%u,%u,%.3f,%s,%u,%d,%s", cycle, ce, channel, plane, block, page,
                           double(qp::GetLe32(r + 14)) / 1000.0, rawText.c_str(), retry, temperature,
                           FailureTypeText(type)));
        else
            row(qp::Format("%d,%d,%d,%u,%s,%u,%d,%s", ce, channel, plane, block, rawText.c_str(), retry, temperature,
                           FailureTypeText(type)));
        // Only erase, program and uncorrectable read failures count as later bad blocks; other
        // types still get their row.
        if (type == 2 || type == 3 || type == 4) ++tally.laterBad[ce][channel];
        // Set by the record's own type in whichever part is walked, independently of the list
        // below, which is built from TLC STL bit counts.
        if (type == 5) tally.overEcc = true;
        if (part != SpecialPart::TlcStl) continue;
        for (const Criteria& c : kOverEccCriteria) {
            // A limit equal to the cycle is already passed: cycle 200 falls in the band up to 300,
            // where more than 27 bits is over. From cycle 1000 on no band applies and nothing is
            // listed.
            if (c.cycleLimit <= cycle) continue;
            const uint32_t bits = raw & 0xFF;
            // Once the list is full, further entries are dropped while rows and counts continue.
            // The die is entered as 0.
            if (bits > c.errorBitLimit && tally.overEccList.size() < kOverEccCapacity)
                tally.overEccList.push_back({cycle, ce, channel, 0, plane, block, bits});
            // Ends the search at the first fitting band; without it the record would also be
            // tested against later bands and could be listed several times.
            break;
        }
    }
}

// Labels and CEs are made unique separately, in order of first arrival, since several CEs may
// carry the same label. Adding CE 2 and CE 3, both "U5", gives "[U5] CE2 CE3".
void FailedFlashLists::Add(int ce, const std::string& label) {
    if (std::find(labels_.begin(), labels_.end(), label) == labels_.end()) labels_.push_back(label);
    if (std::find(ces_.begin(), ces_.end(), ce) == ces_.end()) ces_.push_back(ce);
}

std::string FailedFlashLists::Text() const {
    std::string text = "[";
    bool first = true;
    for (const std::string& label : labels_) {
        // A CE without a label leaves no gap in the brackets but still appears in the CE list.
        if (label.empty()) continue;
        if (!first) text += ",";
        text += label;
        first = false;
    }
    text += "]";
    for (int ce : ces_) text += qp::Format(" CE%d", ce);
    return text;
}

// `spec` is the highest accepted count, so only a larger one fails. Each failing channel gets its
// own error line, while a CE failing on two channels appears once in the lists.
LaterBadVerdict JudgeLaterBad(const LaterBadCounts& counts, uint32_t spec, const char* kind,
                              const std::function<std::string(int)>& label) {
    LaterBadVerdict v;
    FailedFlashLists lists;
    for (int ce = 0; ce < kSpecialCes; ++ce) {
        for (int channel = 0; channel < kSpecialChannels; ++channel) {
            if (counts[ce][channel] <= spec) continue;
            v.errorLines.push_back(qp::Format("[Error] (CENo_%d,CHNo_%d)%s Later Bad Number(%u) over Spec(%u)", ce,
                                              channel, kind, counts[ce][channel], spec));
            v.failed = true;
            lists.Add(ce, label(ce));
        }
    }
    // Filled only on failure, because Text() would return "[]" for empty lists.
    if (v.failed) v.lists = lists.Text();
    return v;
}

// The shift divides megabytes by 1024 and drops the remainder, so 1000 MB prints as 0 GB. The line
// carries its own CR LF.
std::string CsvHeader(const std::string& serial, const std::string& firmware, uint32_t physicalMb,
                      const std::string& apVersion, int32_t ceCount, const std::string& flashId) {
    return qp::Format("Serial Number: %s   F/W Version: %s   SSD Capacity: %u GB   AP Version: %s   Flash Number: "
                      "%d   FlashID: %s\r\n",
                      serial.c_str(), firmware.c_str(), physicalMb >> 10, apVersion.c_str(), ceCount, flashId.c_str());
}

// The entry's channel is not printed, and the trailing space is part of the text.
std::string OverEccLine(const OverEccEntry& e) {
    return qp::Format("[Error] Max Error Bit Over Criteria On CE_%u, Die_%u Plane_%u, Block_%u (PE Cycle = %u,Error "
                      "Bit = %u) ",
                      e.ce, e.die, e.plane, e.block, e.cycle, e.errorBits);
}

}  // namespace rdt
