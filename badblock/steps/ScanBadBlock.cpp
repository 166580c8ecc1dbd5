// Step J, the bad-block scan: the drive's bad-block table counted per CE,
// die, plane and cause, the counts and block lists in the slot report (a
// format the result pages read back), the judgement against the per-plane
// and later-bad limits, and the capacity choice. No scan command is sent:
// every count comes from the table the firmware keeps.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "badblock/BbtRecords.h"
#include "badblock/BlockInfoRecord.h"
#include "device/CapacityLists.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

// SetApKey gets this pause, in milliseconds, on both unlocks of the check pass: before Identify
// Device and before GetSystemInfo.
constexpr uint32_t kApKeyPauseMs = 300;
// The table sizes bound every count index: 64 CEs match the 64 bits read from the present mask,
// and loops over dies and planes are clamped to 16 and 4. A drive with more planes than four is
// therefore counted, judged and shown for its first four.
constexpr int kCes = 64;
constexpr int kDies = 16;
constexpr int kPlanes = 4;
constexpr int kCauses = 13;  // later-bad cause indexes 0..12
// Marks a CE in ceFlag as over a limit; the tables are filled with 0xFF beforehand, so a test
// against this value finds the CEs to replace.
constexpr uint8_t kCeOver = 0x7D;
// Cause argument for the calls that count or collect blocks whatever their cause, as opposed to
// one cause index from 1 to 12.
constexpr uint8_t kAllCauses = 0xFF;
// Bounds the relabelled entries over the whole scan, not per die: the running number is kept in
// ScanRun and is not reset between lists.
constexpr int kRelabelLimit = 10;
constexpr const char* kReadBbtFailed = "Issue Read BBT Command Failed !!!";

using PlaneTable = int32_t[kCes][kDies][kPlanes];

// A missing key comes back as empty text, the same as a key with no value, so callers can test
// both with IsUnset or empty().
std::string Param(const char* section, const char* key, std::size_t size) {
    return qp::IniReadString(section, key, "", size, ParamIniPath.Get());
}
std::string Fdb(const char* section, const char* key, std::size_t size) {
    return qp::IniReadString(section, key, "", size, ParamFdbIniPath.Get());
}
int32_t ParamInt(const char* section, const char* key, int32_t fallback = 0) {
    return qp::IniReadInt(section, key, fallback, ParamIniPath.Get());
}
int32_t FdbInt(const char* section, const char* key) {
    return qp::IniReadInt(section, key, 0, ParamFdbIniPath.Get());
}
int32_t ToolInt(const char* key) { return qp::IniReadInt("General Info", key, 0, kToolSettingPath); }

// Empty or "0": no value.
bool IsUnset(const std::string& text) { return text.empty() || text == "0"; }

// Leading blanks are kept on purpose of position: BinTypePlaneText reads the fourth character of
// the result, and that index counts from the first character of the setting.
std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// The RDT firmware version of the burn-in record: four characters, ended
// early by a zero byte.
std::string FwVersionText(const uint8_t* mpInfo64) {
    // Both the plane check and the settings dump use positions in this text, so its length must be
    // tested first: a zero in the second byte leaves one character.
    std::string text;
    for (std::size_t i = 0; i < 4 && mpInfo64[bbt::mpinfo::kFwVersion + i] != 0; ++i)
        text += char(mpInfo64[bbt::mpinfo::kFwVersion + i]);
    return text;
}

// The plane count a bin type is made for, as text. A code of the flash-type
// table names its planes in its fourth character; the older names by the
// substrings below.
std::string BinTypePlaneText(const std::string& binType) {
    auto has = [&](const char* part) { return binType.find(part) != std::string::npos; };
    // The tests run in this order and the first match wins, so a name holding both "311" and ".2"
    // gives "2". Moving a line can change the plane count of names that match more than one
    // substring.
    if (has(".2") || has("312") || has("362") || has("322")) return "2";
    if (has("311")) return "1";
    if (has(".4") || has("374")) return "4";
    if (has("315")) return "5";
    if (has("316")) return "6";
    // With none of the substrings present, a code such as "ABC4" gives "4". The size test keeps
    // short names away from the index.
    if (binType.size() >= 4 && binType[3] >= '0' && binType[3] <= '9') return std::string(1, binType[3]);
    // A name that tells no plane count is returned whole. The caller compares it with one version
    // character, so a longer text ends as a mismatch, and the message then shows the name that was
    // configured.
    return binType;
}

// One listing entry: "Later" or "Early", the block twice, the cause text.
std::string EntryText(bool later, uint32_t block, const char* cause) {
    // Block 291 listed as later-bad with the cause "Erase Bad-Run" gives "Later Bad Block_291
    // (0x0123)Erase Bad-Run". The cause follows the bracket without a blank, and an empty cause
    // ends the entry there.
    return qp::Format("%s Bad Block_%d (0x%04x)%s", later ? "Later" : "Early", int32_t(block), block, cause);
}

// The cause text of each later-list index; indexes 0..4 list later-bad
// blocks, 5..12 early-bad ones.
constexpr const char* kCauseText[kCauses] = {
    "Raid Read Bad", "Erase Bad-Run", "Program Bad-Run", "Read Bad-Run", "Raid Read Bad-Run",
    "RDT_Bad",       "Erase Bad-RDT", "Program Bad-RDT", "Read Bad-RDT", "Erase-OLB",
    "Program-OLB",   "Read-OLB",      "Raid-OLB",
};

// The cause text of a program failure listed as a read failure ("(P)").
const char* RelabelText(int cause, uint32_t planes, uint32_t range) {
    switch (cause) {
        case 2: return planes == 4 ? "Read-Run(P)" : "Read Bad-Run(P)";
        case 7: return planes == 4 ? "Read-RDT(P)" : "Read Bad-RDT(P)";
        // Reached for cause index 10, the third one ScanCheckLists relabels. Here the wording also
        // depends on the plane range: with two planes, entries of range 0 say "Read Bad-OLB(P)"
        // and those of range 1 say "Read-OLB(P)".
        default: return (planes == 1 || (planes == 2 && range == 0)) ? "Read Bad-OLB(P)" : "Read-OLB(P)";
    }
}

// The replacement list: flash part names, each once.
}  // namespace

// The working values of one call, passed from section to section.
struct CSsdDevice::ScanRun {
    // arguments
    bool production = false;
    int32_t mode = 0;
    // Points at the caller's own position, which ScanAdvanceProgress moves on; it must outlive the
    // call.
    int32_t* progress = nullptr;
    int32_t progressShare = 0;
    bool listBlocks = false;
    bbt::BlockInfoRecord* record = nullptr;
    bool driveInfo = false;

    // settings of the entry
    int32_t autoCapacity = 0;
    int32_t autoCapToDefault = 0;
    int32_t dynamicCe = 0;
    // Turns on the block lists and, in the check pass, the separate count of each cause. Without
    // it the tables later[1] to later[12] stay zero.
    bool listing = false;
    int32_t smartC4ReInit = 0;
    int32_t programToRead = 0;
    // Blocks taken off a percent-derived limit and off the per-plane override, so the limit
    // becomes stricter by this many.
    uint32_t offset = 0;
    // A copy taken at entry. ScanApplyLaterResultLimit clears the shared flags during the run, so
    // later code must not ask those again to learn how the scan was started.
    bool laterResultActive = false;

    // counts: early [CE][die][plane], later [cause][CE][die][plane]
    PlaneTable early{};
    // Index 0 holds the later-bad total over all causes, and indexes 1 to 12 hold one cause each.
    // Adding index 0 to the others would count blocks twice.
    PlaneTable later[kCauses]{};
    // Indexed by the logical CE, as the count tables are, while the count lines of the report
    // print the physical CE.
    std::array<uint8_t, kCes> ceFlag{};
    bool overLimit = false;
    bool laterOver = false;
    // Highest count a plane may have and still pass; ScanApplyLaterResultLimit can replace it
    // after ScanComputeLimits has set it.
    uint32_t limit = 0;
    // Highest later-bad total per CE in the check pass; 0 switches that judgement off.
    uint32_t laterLimit = 0;
    // Exclusive upper bound of the logical CE loops, at most 64 so that the tables are not
    // overrun.
    int32_t ceBound = 0;
    uint64_t startMs = 0;
    int32_t progressStep = 1;
    int32_t progressSum = 0;

    // the table
    uint8_t param[bbt::kRecordSize] = {};
    // The burn-in record. Its fields may be used only while mpInfoRead is true, except that the
    // zero fill lets the bad-block source bits be tested without a record.
    uint8_t mpInfo[bbt::kRecordSize] = {};
    bool mpInfoRead = false;
    bool tableRead = false;
    // The checksum ReadRdtInfo hands back, to be compared with the one ReadBbt computes. The pair
    // is judged in the production pass alone, and not when the kept copy served as the record.
    uint16_t storedChecksum = 0;
    uint16_t computedChecksum = 0;

    // check pass
    bool rounding = false;
    // Ceiling for the later-bad counts while rounding is on: for the drive in
    // ScanCheckPreparation, and for the entries of one die in ScanCheckLists.
    uint32_t shownLater = 0;
    int32_t relabelled = 0;
    bool laterResultLimitDone = false;
    bool countLater = false;
    bool countEarly = false;

    // verdicts
    std::string replaceList;
    // Set by ScanResult and ScanAutoCapacity; when it is still set at the end, the scan fails with
    // F_J10 unless the later-bad failure was reported first.
    bool failure = false;
};

// Gathers the arguments into one ScanRun, lets ScanRunPass do the work and then drops the map,
// whichever way the pass ended. The caller gets true for a drive within its limits; on false the
// error code and report have been written by the failing section.
bool CSsdDevice::ScanBadBlock(bool productionScan, int32_t mode, int32_t& progressPosition, int32_t progressShare,
                              bool listBlocks, bbt::BlockInfoRecord* record, bool driveInfo) {
    // One PlaneTable is 64 * 16 * 4 counts of four bytes, 16384 bytes, and a run holds fourteen of
    // them, about 224 KB.
    auto run = std::make_unique<ScanRun>();  // the count tables are too large for a worker's stack
    run->production = productionScan;
    run->mode = mode;
    run->progress = &progressPosition;
    run->progressShare = progressShare;
    run->listBlocks = listBlocks;
    run->record = record;
    run->driveInfo = driveInfo;
    const bool passed = ScanRunPass(*run);
    // The map is the scan's own: released on every exit.
    m_BbtMap.reset();
    m_BbtMapSize = 0;
    return passed;
}

// Code and message must be in place before WriteErrorReport is called. The fixed false result lets
// a section report and leave in one return statement.
bool CSsdDevice::ScanFail(const std::string& code, const std::string& message) {
    m_ErrorCode = code;
    m_ErrorMessage = message;
    WriteErrorReport();
    return false;
}

// Fixes the settings, then the limits, then runs either the production pass or the check pass, and
// ends in ScanResult for both. The order matters: the passes compare counts with limits that
// ScanComputeLimits must have set, and ScanResult reads the flags the passes leave behind.
bool CSsdDevice::ScanRunPass(ScanRun& run) {
    // Entry settings. The LaterBad Result page's scan never chooses a capacity.
    run.laterResultActive = LaterBadResultActive.load() != 0 || m_LaterBadLimitMode != 0;
    run.autoCapacity = run.laterResultActive ? 0 : FdbInt("Options", "AutoCapacity_Enable");
    run.autoCapToDefault = run.laterResultActive ? 0 : ParamInt("Options", "EnableAutoCapToDeft");
    run.dynamicCe = FdbInt("Options", "AutoCapacity_DynamicCE_En");
    // Either the tool setting or the caller can ask for lists. Some production checks look at
    // listBlocks alone, so the two are not interchangeable.
    run.listing = ToolInt("Show_ScanBadBlkAddr") != 0 || run.listBlocks;
    run.smartC4ReInit = ToolInt("SmartC4ReInit");
    run.programToRead = ToolInt("ProgramtoRead");
    // A negative offset is out of range: no offset, never a wrapped one.
    run.offset = uint32_t(std::max<int32_t>(ParamInt("Options", "MaxBBOffset"), 0));
    // 0xFF stands for a CE not found over any limit.
    run.ceFlag.fill(0xFF);

    AddReportLine("Start Scan Bad Block Progress ...", 1);
    // Without the geometry every limit and count would be a division by zero.
    if (m_CENumber <= 0 || m_DiePerFlash == 0 || m_PlaneNumber == 0)
        return ScanFail("F_T34",
                        qp::Format("%s (no drive geometry: CE %d, die %u, plane %u)", kReadBbtFailed, m_CENumber,
                                   m_DiePerFlash, m_PlaneNumber));
    // The share is split over all CE and die pairs. A share of 50 with 4 CEs of 2 dies gives 50 /
    // 8 = 6 per die; a share smaller than the number of pairs would give 0 and is raised to 1,
    // with ScanAdvanceProgress holding back the surplus.
    run.progressStep = std::max<int32_t>(1, run.progressShare / int32_t(uint32_t(m_CENumber) * m_DiePerFlash));
    run.startMs = qp::TickMs();

    ScanComputeLimits(run);

    if (run.production) {
        AddReportLine(qp::Format("FlashNumber=%d, MaxBad_perPlane/Die=%d", m_CENumber, int32_t(run.limit)), 1);
        AddReportLine(qp::Format("Get CE Map=%x", m_CEMap), 1);
        // Must succeed before ScanProductionCounts, which reads the early table and the parameter
        // record filled here.
        if (!ScanPrepareProductionTable(run)) return false;
        ScanProductionCounts(run);
    } else {
        AddReportLine(qp::Format("FlashNumber=%d, MaxBad_perPlane/Die=%d, Max.Later Bad=%d/CE", m_CENumber,
                                 int32_t(run.limit), int32_t(run.laterLimit)),
                      1);
        // The drive information is wanted only along with block lists, and it goes into the report
        // ahead of the counts. A false here means the unlock or Identify failed.
        if (run.listBlocks && run.driveInfo && !ScanDriveInformation()) return false;
        if (!ScanCheckPreparation(run)) return false;
        ScanCheckCounts(run);
    }
    return ScanResult(run);
}

// ---- limits -----------------------------------------------------------------

uint32_t CSsdDevice::ScanPlaneLimit(uint32_t percent, uint32_t offset) const {
    // 32-bit unsigned, divided in this order, as the limits were always made.
    const uint32_t limit = m_BlocksPerCE * percent / 100 / m_DiePerFlash / m_PlaneNumber;
    // 4096 blocks per CE at 4 percent, with 2 dies and 2 planes, give 16384 / 100 = 163, then 81,
    // then 40. An offset of 5 leaves 35, and an offset of 40 or more leaves 0 instead of wrapping.
    // Rounding down happens at each division, so reordering them can shift a limit. Dies and
    // planes must not be 0; ScanRunPass has checked that.
    return limit > offset ? limit - offset : 0;
}

// Sets the per-plane limit, the later-bad limit and the CE bound. The per-plane limit is first
// worked out from a percent, taken from Scan_MaxBadPercent or else from the drive size, and is
// then replaced if the per-plane key holds a value. The lines are written in the order of these
// steps, so the last limit line in the report is the one in force.
void CSsdDevice::ScanComputeLimits(ScanRun& run) {
    if (ParamInt("Device Info", "Industrial Specification") == 1)
        AddReportLine(qp::Format("Set Industrial Specification, ScanBad Spec. 2 Percent. (%d)",
                                 int32_t(m_BlocksPerCE / 50)),
                      1);
    const std::string earlySpec = qp::Trim(Param("Options", "EarlyBad_Spec", 11));
    if (!IsUnset(earlySpec))
        AddReportLine(qp::Format("Set EarlyBad_Spec= %d per CE", std::atoi(earlySpec.c_str())), 1);

    // One later-bad block per CE is allowed unless the setting says otherwise. For the LaterBad
    // Result page the limit starts at 0, which ScanCheckCounts takes as no per-CE judgement.
    run.laterLimit = run.laterResultActive ? 0 : 1;
    // The production pass counts early-bad blocks only, so a later-bad setting has nothing to act
    // on there.
    if (!run.production) {
        const std::string laterSpec = qp::Trim(Param("Options", "LaterBad_Spec", 11));
        // "0" counts as unset here and keeps the limit chosen above; it does not mean that no
        // later-bad block is allowed.
        if (!IsUnset(laterSpec)) {
            const int32_t value = std::atoi(laterSpec.c_str());
            if (value < 0) {
                // A wrapped negative limit would let every later bad block pass.
                AddReportLine(qp::Format("LaterBad_Spec= %s is out of range, %d per CE kept", laterSpec.c_str(),
                                         int32_t(run.laterLimit)),
                              1);
            } else {
                run.laterLimit = uint32_t(value);
                AddReportLine(qp::Format("Set LaterBad_Spec= %d per CE", int32_t(run.laterLimit)), 1);
            }
        }
    }

    // A negative percent counts as unset (0): the size's percent applies.
    uint32_t percent = uint32_t(std::max<int32_t>(ParamInt("Options", "Scan_MaxBadPercent"), 0));
    if (percent == 0) {
        const std::string sizeText = qp::Trim(Param("Options", "SetSSDSize", 21));
        // A size set in the parameters comes before the one SelectCapacity works out.
        const uint32_t size = IsUnset(sizeText) ? SelectCapacity() : uint32_t(std::atoi(sizeText.c_str()));
        const uint8_t found = GetMaxBadPercentForSize(size);
        // When no percent is known for the size, percent stays 0 and so does the limit. One bad
        // block on a plane then exceeds it, unless the per-plane key below supplies a value.
        if (found != 0) {
            percent = found;
            AddReportLine(qp::Format("Get %dCE %d GB, Max Bad block number Percent= %d ", m_CENumber, int32_t(size),
                                     int32_t(percent)),
                          1);
        }
    }
    AddReportLine(qp::Format("Die Per Flash= %d;", int32_t(m_DiePerFlash)), 1);
    AddReportLine(qp::Format("Plane Number = %d;", int32_t(m_PlaneNumber)), 1);
    AddReportLine(qp::Format(run.production ? "Max Block Per CE= %d;" : "Max Block Per CE= %d; ", int32_t(m_BlocksPerCE)),
                  1);
    AddReportLine(qp::Format("Get Max Bad block number Percent= %d ", int32_t(percent)), 1);
    run.limit = ScanPlaneLimit(percent, run.offset);
    AddReportLine(qp::Format("Get Max Bad block number per Plane= %d", int32_t(run.limit)), 1);

    // An override counts "0" as a value.
    const std::string spec =
        qp::Trim(Param("Options", run.production ? "MaxBad_Spec_PerPlane" : "max_badblock_perplane", 11));
    // The two passes read different keys, so a value meant for production leaves the check pass
    // alone. Any text counts: "0" sets the limit to 0.
    if (!spec.empty()) {
        const int64_t value = std::atoi(spec.c_str());
        // The comparison is done in 64 bits so that a negative value or a large offset cannot
        // wrap. A value of 20 with an offset of 5 gives 15, and a value of 3 with the same offset
        // gives 0.
        run.limit = value > int64_t(run.offset) ? uint32_t(value - int64_t(run.offset)) : 0;
        AddReportLine(qp::Format(run.production ? "Set MaxBad Spec. per plane= %d" : "Set Max Bad Block Perplane= %d",
                                 int32_t(run.limit)),
                      1);
    }
    // Under sparse numbering the logical number is itself the bit position in the present mask, so
    // all 64 positions must be visited and ScanPhysicalCe drops the absent ones. Otherwise the CEs
    // are numbered without gaps and their count is enough.
    run.ceBound = m_SparseCeNumbering != 0 ? kCes : std::min(m_CENumber, kCes);
}

// ---- CE numbering and progress ----------------------------------------------

// The physical CE of logical CE `ce`, or -1 when the CE is skipped (outside
// a non-zero CE map, or absent under sparse numbering).
int32_t CSsdDevice::ScanPhysicalCe(int32_t ce) const {
    // A map of 0 filters nothing. Otherwise the map covers CEs 0 to 15, and a CE beyond them is
    // skipped because it has no bit. The map is tested with the logical number, before any
    // translation.
    if (m_CEMap != 0 && (ce > 15 || (m_CEMap >> ce & 1) == 0)) return -1;
    if (m_SparseCeNumbering != 0) return (m_CePresentMask >> ce & 1) ? ce : -1;
    // Finds the set bit with `ce` set bits below it. With bits 2, 4 and 5 present, logical 0, 1
    // and 2 give 2, 4 and 5, while logical 3 finds no bit and comes back as 3.
    int32_t seen = 0;
    for (int32_t bit = 0; bit < 64; ++bit) {
        if ((m_CePresentMask >> bit & 1) == 0) continue;
        if (seen++ == ce) return bit;
    }
    return ce;  // a present mask with too few CEs: the logical number stands
}

// Called once per counted die. The caller's position moves only while the sum stays below the
// share, so this scan does not use up its share by itself: with a share of 5 and a step of 1, the
// first four calls move it and later ones do not.
void CSsdDevice::ScanAdvanceProgress(ScanRun& run) {
    run.progressSum += run.progressStep;
    if (run.progressSum < run.progressShare) {
        *run.progress += run.progressStep;
        ShowProgressPosition(*run.progress);
    }
}

// ---- production pass ----------------------------------------------------------

bool CSsdDevice::ScanPrepareProductionTable(ScanRun& run) {
    using namespace bbt::mpinfo;
    // Two sources for the burn-in record: the copy kept in memory, or the drive. With the kept
    // copy no stored checksum is read, which is why the checksum judgement further down leaves
    // that case out.
    if (m_BbtCopyValid) {
        std::memcpy(run.mpInfo, m_SavedMpInfo, sizeof run.mpInfo);
        run.mpInfoRead = true;
    } else {
        run.mpInfoRead = ReadRdtInfo(run.mpInfo, &run.storedChecksum);
    }
    // The record may carry the CE map the burn-in used. It has to replace m_CEMap before anything
    // is counted, because ScanPhysicalCe skips CEs by that map.
    if (run.mpInfoRead && (qp::GetLe16(run.mpInfo + kRunInfoFlags) & kAutoCapDynamicCeEn)) {
        m_CEMap = uint16_t(qp::GetLe16(run.mpInfo + kCeBitMap));
        SetCEMap(0, 1);
    }
    // At the SortMP station, or by setting, the bin type is not compared with the record. The
    // forced bad blocks are passed over as well, since they sit in the same branch.
    const bool skip = ParamInt("Options", "SkipCheckRDTBinType") != 0 || m_TestStation == int32_t(Station::SortMP);
    // The forced list counts as given only if its text holds a "0x" address. The checksum
    // judgement below uses the same answer.
    const bool forceBb = Fdb("Options", "MP_ForceBB", 261).find("0x") != std::string::npos;

    if (run.mpInfoRead && !skip) {
        std::string binType = TrimRight(Fdb("Flash Info", "Flh_MPBinType", 256));
        // With a limit of 4, a drive of 8 CEs is held against the second bin type and one of 4 CEs
        // against the first. A limit outside 1 to 16 leaves the first in force.
        const int32_t ceLimit = FdbInt("Flash Info", "Flash2ndBinCELimit");
        if (ceLimit >= 1 && ceLimit <= 16 && m_CENumber > ceLimit)
            binType = TrimRight(Fdb("Flash Info", "Flash2ndMPBinType", 261));

        if (m_BbtCopyValid) {
            // The kept table laid out anew for the drive's current record.
            m_BbtMap.reset();
            m_BbtMapSize = 0;
            // m_FailureBlocks is compared before and after a call to learn whether the callee
            // already wrote its failure. Without this the same failure would be reported twice, or
            // not at all.
            const uint32_t blocksBefore = m_FailureBlocks;
            if (!FindBbtParameter(run.param)) {
                // An unlock failure has reported itself; a failed read or a
                // wrong mark leaves no code of its own.
                if (m_FailureBlocks != blocksBefore) return false;
                return ScanFail("F_T34", kReadBbtFailed);
            }
            const std::string cause =
                bbt::CheckLayout(bbt::DecodeLayout(run.param), m_ChannelCount, BbtChecksumBytes());
            // The layout must be accepted before MapBytes is used, as the size of the allocation
            // comes from these decoded fields.
            if (!cause.empty()) return ScanFail("F_T34", std::string(kReadBbtFailed) + " " + cause);
            const std::size_t bytes = bbt::DecodeLayout(run.param).MapBytes();
            m_BbtMap.reset(new (std::nothrow) uint8_t[bytes]);
            // The allocation does not throw, so running out of memory becomes a reported scan
            // failure. A layout of zero bytes is not taken for one.
            if (!m_BbtMap && bytes != 0) return ScanFail("F_T32", "Cannot allocate page memory !");
            // The size has to change together with the map, since the two members describe one
            // buffer.
            m_BbtMapSize = bytes;
            std::memset(m_BbtMap.get(), 0xFF, bytes);
            run.tableRead = true;
            // Cleared so that a message found after a failed transform belongs to the transform
            // and not to an earlier step.
            m_ErrorMessage.clear();
            const uint32_t beforeTransform = m_FailureBlocks;
            bool transformed = false;
            if (!TransformBbtPlanes(FwVersionText(run.mpInfo), binType, run.mpInfo, run.param, &transformed)) {
                if (m_FailureBlocks == beforeTransform) return ScanFail("F_T32", m_ErrorMessage);
                return false;  // the table write reported itself
            }
            // Nothing to transform: the map above is only filler, so the
            // drive's own table is counted.
            if (!transformed) run.tableRead = ReadBbt(run.param, &run.computedChecksum);
        } else {
            run.tableRead = ReadBbt(run.param, &run.computedChecksum);
        }

        const std::string binPlane = BinTypePlaneText(binType);
        const std::string version = FwVersionText(run.mpInfo);
        // The third character of the version names the planes the burn-in firmware was made for:
        // "S04x" gives "4". A version shorter than three characters gives empty text, which
        // differs from any bin type that yields a plane count.
        const std::string rdtPlane = version.size() >= 3 ? version.substr(2, 1) : std::string();
        // A record whose bad-block source bits equal 1 is exempt from the comparison.
        if (binPlane != rdtPlane && (run.mpInfo[kSortBbSource] & 3) != 1)
            return ScanFail("S_x28",
                            qp::Format("RDT Plane num fail !!(Bin:%s) (RDT:%s)", binPlane.c_str(), rdtPlane.c_str()));

        if (forceBb) {
            const uint32_t blocksBefore = m_FailureBlocks;
            // The code is cleared so that none from an earlier step is left standing. The decision
            // itself rests on the failure count and not on this code.
            m_ErrorCode.clear();
            // A list the table cannot take changes nothing; a write that
            // failed fails the scan (its failure block is written).
            if (!ApplyMpForceBadBlocks(run.mpInfo, run.param, bbt::kEarlyBad) && m_FailureBlocks != blocksBefore)
                return false;
        }
    } else {
        run.tableRead = ReadBbt(run.param, &run.computedChecksum);
    }

    if (ParamInt("Options", "ChkFirst4Blk") == 1) {
        const uint32_t blocksBefore = m_FailureBlocks;
        if (!CheckFirstBlocks(run.param)) {
            // CheckFirstBlocks may fail without writing a report; one is written here only if the
            // count shows that none was.
            if (m_FailureBlocks == blocksBefore) WriteErrorReport();
            return false;
        }
    }

    const bool mpStation = m_TestStation == int32_t(Station::MP);
    // The judgement is on unless the setting turns it off, and it is confined to the MP station.
    // Runs that list blocks, use a forced list or the kept copy, or have source bits equal to 1
    // are left out.
    if (ParamInt("Options", "CheckBBT", 1) != 0 && mpStation && !run.listBlocks &&
        (run.mpInfo[kSortBbSource] & 3) != 1 && !forceBb && !m_BbtCopyValid) {
        const bool built = (qp::GetLe32(run.mpInfo + kRunInfoWord) & kRdtBuildDbt) != 0;
        // Four things must hold together: table read, record read, the record's build flag set,
        // and both checksums equal. The first failed read is thus reported as a mismatch here,
        // ahead of the general read failure below.
        if (!run.tableRead || !run.mpInfoRead || !built || run.computedChecksum != run.storedChecksum) {
            // A label already started by another step is kept and extended; otherwise the text is
            // begun anew.
            if (m_FailLabelFlag) {
                m_FailLabelText += "*RDT Fail";
            } else {
                m_FailLabelFlag = 1;
                m_FailLabelText = "RDT Fail";
            }
            return ScanFail("F_T34", "Bad blocks map is not match!!!");
        }
    }
    // Catches a failed table read in the runs the checksum judgement left out. From here on the
    // counting calls can rely on a map being present.
    if (!run.tableRead || !m_BbtMap) return ScanFail("F_T34", kReadBbtFailed);

    if (ParamInt("Options", "ChkLBBIncreasing") != 0 && mpStation) {
        int32_t totals[4] = {};
        CountBbtTotals(totals, run.ceBound, run.param);
        // Index 2 is the later-bad total, the one ScanCheckPreparation prints as such. With the
        // setting on, a single later-bad block fails the drive at the MP station.
        if (totals[2] > 0) return ScanFail("F_x15", "LBB Increasing !!!");
    }
    // Done last, after a transform or a forced list may have changed the table, so that the counts
    // reflect those changes. Kind 1 asks for early-bad blocks.
    CountBbtPerPlane(run.early, run.ceBound, run.param, 1, kAllCauses);
    return true;
}

// Reports and judges the early counts filled by ScanPrepareProductionTable, die by die, and copies
// them into the caller's record if there is one. Being over the limit does not end the loop: all
// CEs are flagged, so ScanResult can name each one to replace.
void CSsdDevice::ScanProductionCounts(ScanRun& run) {
    const uint32_t planes = m_PlaneNumber;
    const int32_t dies = int32_t(std::min<uint32_t>(m_DiePerFlash, kDies));
    std::vector<uint32_t> list;
    for (int32_t ce = 0; ce < run.ceBound; ++ce) {
        const int32_t physical = ScanPhysicalCe(ce);
        if (physical < 0) continue;
        for (int32_t die = 0; die < dies; ++die) {
            const int32_t* c = run.early[ce][die];
            if (planes >= 4)
                AddReportLine(qp::Format("     CENo_%d/Die_%d-> Early Bad Count: Plane0=%d, Plane1=%d, Plane2=%d, Plane3=%d",
                                         physical, die, c[0], c[1], c[2], c[3]),
                              1);
            else if (planes == 2)
                AddReportLine(qp::Format("     CENo_%d/Die_%d-> Early Bad Count: Plane0=%d, Plane1=%d", physical, die,
                                         c[0], c[1]),
                              1);
            else
                AddReportLine(qp::Format("     CENo_%d/Die_%d-> Early Bad Count: Plane0=%d", physical, die, c[0]), 1);
            for (uint32_t p = 0; p < std::min<uint32_t>(planes, kPlanes); ++p) {
                // The limit itself still passes: with 35, a plane of 35 blocks is accepted and one
                // of 36 flags the CE.
                if (uint32_t(c[p]) > run.limit) {
                    run.overLimit = true;
                    run.ceFlag[ce] = kCeOver;
                }
            }
            if (run.record) {
                run.record->SetSignature(bbt::BlockInfoRecord::Form::ProductionScan);
                run.record->SetLimit(run.limit);
                for (int p = 0; p < kPlanes; ++p) run.record->SetEarlyBad(ce, die, p, uint32_t(c[p]));
            }
            // Comes before the listing test, because the loop body ends there when no lists are
            // wanted and progress would stand still.
            ScanAdvanceProgress(run);
            if (!run.listing) continue;
            list.clear();
            CollectBbtBlocks(list, ce, die, run.param, 1, kAllCauses);
            int32_t total = 0;
            for (uint32_t p = 0; p < std::min<uint32_t>(planes, kPlanes); ++p) total += c[p];
            // The share is taken of the blocks per CE, not per die: 20 blocks of 4096 show as
            // 0.488281%.
            AddReportLine(qp::Format("               All Early Bad Block Count= %d (%f%s)", total,
                                     double(total) / double(m_BlocksPerCE) * 100.0, "%"),
                          1);
            // The printed entries are bounded by both the count and the list length, so a
            // difference between them cannot run past the end of the list.
            const std::size_t shown = std::min<std::size_t>(std::size_t(std::max(total, 0)), list.size());
            for (std::size_t i = 0; i < shown; ++i)
                AddReportLine(qp::Format("               Early  Bad Block_%d (0x%04x)", int32_t(list[i]), list[i]), 1);
        }
    }
}

// ---- check pass -----------------------------------------------------------------

bool CSsdDevice::ScanDriveInformation() {
    // Adds firmware version, info block percent and spare blocks to the report. A failed unlock or
    // Identify fails the scan; a failed info block or SMART read costs just its own line, as those
    // values are not used in the judgement.
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('T');
        WriteErrorReport();
        return false;
    }
    uint8_t identify[512] = {};
    if (!m_pCommand->IdentifyDevice(identify)) {
        m_ErrorCode = "I_T06";
        m_ErrorMessage = "Issue Identify Command Fail.";
        WriteErrorReport();
        return false;
    }
    std::string revision = "Identify_FW Version = ";
    // ATA text fields store two characters per 16-bit word with the first one in the high byte, so
    // each pair is swapped. The four steps, at 46, 48, 50 and 52, yield the eight characters of
    // the firmware revision.
    for (int at = 46; at <= 52; at += 2) {
        revision += char(identify[at + 1]);
        revision += char(identify[at]);
    }
    AddReportLine(revision, 1);

    uint8_t info[kInfoBlockSize] = {};
    if (!AccessInfoBlockRaw(info, false, 0, sizeof info))
        AddReportLine("Read InfoBlock failed!!", 1);
    else
        AddReportLine(qp::Format("Info Block_Max Bad Percent = %d%%", info[475]), 1);

    uint8_t smart[512] = {};
    uint8_t entries[512] = {};
    if (!ReadSmartData(smart) || !ReadSmartEntry(entries)) {
        AddReportLine("Get SMART ID fail!!", 1);
        return true;
    }
    for (int i = 0; i < 30; ++i) {
        const uint8_t* entry = entries + 16 * i;
        if (entry[0] == 0) continue;
        const uint16_t type = uint16_t(qp::GetLe16(entry + 8));
        if (type != 0x305 && type != 0x306) continue;
        // The SMART attribute table starts after a two-byte version and has 12 bytes per
        // attribute, the raw value beginning at byte 5 of each. For i = 0 this reads bytes 7 to
        // 10. The value is taken from the slot with the same index as the entry, so both tables
        // must be in the same order.
        const uint32_t raw = qp::GetLe32(smart + 2 + 12 * i + 5);
        uint32_t spare = raw * uint32_t(m_CENumber);
        // Type 0x305 is scaled by the CEs alone, 0x306 by dies and planes too. A raw value of 10
        // on 4 CEs with 2 dies and 2 planes gives 40 or 160.
        if (type == 0x306) spare *= m_DiePerFlash * m_PlaneNumber;
        AddReportLine(qp::Format("%s = %d", "SMART_Spare Block", int32_t(spare)), 1);
        // The first matching entry ends the search, so the report gets one spare line at most.
        break;
    }
    return true;
}

bool CSsdDevice::ScanCheckPreparation(ScanRun& run) {
    // A failed record read is tolerated in this pass: it leaves out the settings dump, and the
    // counts still come from the table.
    run.mpInfoRead = ReadRdtInfo(run.mpInfo, &run.storedChecksum);
    // No checksum is asked for, because this pass does not compare it with the stored one.
    run.tableRead = ReadBbt(run.param, nullptr);
    if (!run.tableRead || !m_BbtMap) return ScanFail("F_T34", kReadBbtFailed);

    int32_t totals[4] = {};
    CountBbtTotals(totals, run.ceBound, run.param);
    AddReportLine(qp::Format("OB + OLB     Count = %d", totals[0]), 1);
    AddReportLine(qp::Format("RDT      Bad Count = %d", totals[1]), 1);
    // Rounded later-bad reporting shows whole fives below the total.
    uint32_t laterShown = uint32_t(std::max(totals[2], 0));
    if (run.smartC4ReInit != 0 && totals[2] != 0) {
        run.rounding = true;
        // A total of 12 gives 11 / 5 * 5 = 10, while 5 gives 0 and 6 gives 5. The test for a
        // non-zero total is needed, as 0 - 1 would wrap in unsigned arithmetic.
        run.shownLater = (uint32_t(totals[2]) - 1) / 5 * 5;
        laterShown = run.shownLater;
    }
    AddReportLine(qp::Format("Later    Bad Count = %d", int32_t(laterShown)), 1);
    AddReportLine(qp::Format("All Good Blk Count = %u", uint32_t(totals[3])), 1);

    if (run.mpInfoRead && !ScanSettingsDump(run)) return false;

    // Two of the modes narrow the scan to one kind and one counts neither. A kind that is not
    // counted keeps its zero table, which the code after this can read without a special case.
    run.countLater = run.mode != kScanEarlyOnly && run.mode != kScanNothing;
    run.countEarly = run.mode != kScanLaterOnly && run.mode != kScanNothing;
    if (run.countLater) {
        // Kind 2 asks for later-bad blocks. The single causes cost twelve more passes over the
        // table and are needed only for the lists and the erase, program and read lines.
        CountBbtPerPlane(run.later[0], run.ceBound, run.param, 2, kAllCauses);
        if (run.listing)
            for (int i = 1; i < kCauses; ++i) CountBbtPerPlane(run.later[i], run.ceBound, run.param, 2, uint8_t(i));
    }
    if (run.countEarly) CountBbtPerPlane(run.early, run.ceBound, run.param, 1, kAllCauses);

    // The lowering changes the tables themselves, so ScanCheckCounts prints, judges and records
    // the lowered values, and ScanCheckLists takes its entries by them. It must therefore come
    // after the counting and before both.
    if (run.rounding) {
        // Cause index 0 adds up to at most the shown value over the drive, and
        // indexes 1..4 together likewise.
        auto lower = [&](int first, int last) {
            uint32_t sum = 0;
            for (int i = first; i <= last; ++i)
                for (int ce = 0; ce < kCes; ++ce)
                    for (int die = 0; die < kDies; ++die)
                        for (int p = 0; p < kPlanes; ++p) {
                            int32_t& count = run.later[i][ce][die][p];
                            sum += uint32_t(std::max(count, 0));
                            // With a ceiling of 5 and counts 3, 4 and 2 in visiting order, the
                            // results are 3, 2 and 0. Early CEs keep their counts and later ones
                            // lose theirs; for causes 1 to 4 the lower cause is filled first.
                            if (sum > run.shownLater) {
                                count -= int32_t(sum - run.shownLater);
                                sum = run.shownLater;
                            }
                        }
        };
        lower(0, 0);
        lower(1, 4);
    }
    return true;
}

// Writes the burn-in settings from the record, then the firmware date from the drive, then the
// record as hex. Call it only with a record that was read. False means the unlock or GetSystemInfo
// failed, with the report already written, and that ends the scan.
bool CSsdDevice::ScanSettingsDump(const ScanRun& run) {
    using namespace bbt::mpinfo;
    const uint8_t* m = run.mpInfo;
    const uint8_t tests = m[kRunInfoTests];
    const uint32_t word = qp::GetLe32(m + kRunInfoWord);
    // A reverse test runs the loops a second time, so the loop counts shown are doubled: 3 in the
    // record prints as 6.
    const bool reverse = (tests & kReverseTest) != 0;
    auto enabled = [](bool on) { return on ? "Enable" : "Disable"; };

    AddReportLine("[RDT Setting]", 1);
    AddReportLine(qp::Format("RDT Info_RDT Loop(XLC/SLC) = %d/%d", m[kTlcRdtLoop] * (reverse ? 2 : 1),
                             m[kSlcRdtLoop] * (reverse ? 2 : 1)),
                  1);
    AddReportLine(qp::Format("RDT Info_RDT ECC (XLC/SLC) = %d/%d", m[kTlcEccThreshold], m[kSlcEccThreshold]), 1);
    AddReportLine(qp::Format("RDT Info_RDT Test Unit Num = %d", int32_t(qp::GetLe16(m + kTestUnitNum))), 1);
    AddReportLine(qp::Format("RDT Info_CE Map = %04X", unsigned(qp::GetLe16(m + kCeBitMap))), 1);
    // The erase, program and read flags mean "skip", so they are inverted for the report; the read
    // retry flag below means "on" and is not.
    AddReportLine(qp::Format("RDT Info_Erase Mode   = %s", enabled(!(tests & kSkipEraseTest))), 1);
    AddReportLine(qp::Format("RDT Info_Program Mode = %s", enabled(!(tests & kSkipProgramTest))), 1);
    AddReportLine(qp::Format("RDT Info_Read Mode    = %s", enabled(!(tests & kSkipReadTest))), 1);
    AddReportLine(qp::Format("RDT Info_Read Retry   = %s", enabled(tests & kReadRetryTest)), 1);
    AddReportLine(qp::Format("RDT Info_ReTest       = %s", enabled(word & kRdtReTest)), 1);
    AddReportLine(qp::Format("RDT Info_MultiPlane   = %s", enabled(tests & 0x20)), 1);
    AddReportLine(qp::Format("RDT Info_CacheTest    = %s", enabled(word & kFlhCacheTest)), 1);
    AddReportLine(qp::Format("RDT Info_BBSource     = %s", (m[kSortBbSource] & 3) != 0 ? "Other" : "Orginal"), 1);
    // One byte carries both values, the even loop in the low half and the odd loop in the high
    // half: 0x32 prints 2 and 3.
    AddReportLine(qp::Format("RDT EvenLoop_Test  = %d", m[14] & 0x0F), 1);
    AddReportLine(qp::Format("RDT OddLoop_Test   = %d", m[14] >> 4), 1);
    AddReportLine(qp::Format("RDT_MaxTemperature = %d", m[kMaxTemperature]), 1);
    AddReportLine(qp::Format("RDT_MinTemperature = %d", m[kMinTemperature]), 1);
    AddReportLine(qp::Format("RDT_Temperature    = %d", m[kTemperature]), 1);
    const uint32_t seconds = qp::GetLe32(m + kRdtTotalTime);
    // 3725 seconds print as 1:02:05. Hours are not wrapped at 24.
    AddReportLine(qp::Format("RDT_TotalTime      = %d:%02d:%02d", int32_t(seconds / 3600), int32_t(seconds % 3600 / 60),
                             int32_t(seconds % 60)),
                  1);
    const std::string version = FwVersionText(m);
    // The first character of the version is dropped, so "S04x" prints as "=04x". The length test
    // keeps an empty version from being cut.
    AddReportLine(qp::Format("RDT_FWVersion      %s", ("=" + (version.size() > 1 ? version.substr(1) : "")).c_str()),
                  1);

    // Cleared first, so that bytes of an earlier read cannot show up in the date if the command
    // fills less than the whole buffer.
    std::memset(m_SystemInfoBuffer, 0, sizeof m_SystemInfoBuffer);
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('T');
        WriteErrorReport();
        return false;
    }
    if (!m_pCommand->GetSystemInfo(m_SystemInfoBuffer, 1)) {
        m_ErrorCode = "I_T08";
        m_ErrorMessage = "Issue GetSystemInfo Command Failed.";
        WriteErrorReport();
        return false;
    }
    std::string date = "RDT_FWDate         = ";
    for (int at = 352; at <= 360; ++at)
        if (m_SystemInfoBuffer[at] != 0) date += char(m_SystemInfoBuffer[at]);  // a zero byte would end the text
    AddReportLine(date, 1);

    std::string raw = "RAW = ";
    // Breaks the line before each sixteenth byte except the first, and indents the next row to
    // stand under the text after "RAW =".
    for (int i = 0; i < int(bbt::kRecordSize); ++i)
        raw += (i != 0 && i % 16 == 0) ? qp::Format("\r\n          %02X", m[i]) : qp::Format(" %02X", m[i]);
    AddReportLine(raw, 1);
    return true;
}

void CSsdDevice::ScanApplyLaterResultLimit(ScanRun& run) {
    // ScanCheckCounts calls this for each die, but the work is done once. The flag kept in the run
    // is tested first, because the shared flags are cleared at the end and cannot serve as that
    // memory.
    if (run.laterResultLimitDone || (LaterBadResultActive.load() == 0 && m_LaterBadLimitMode == 0)) return;
    run.laterResultLimitDone = true;
    const std::string text = qp::Trim(LaterBadLimitText.Get());  // read once
    if (!IsUnset(text)) {
        AddReportLine(qp::Format("Later Bad Result Bad Block limit = %s", text.c_str()), 1);
        // "4%" goes through ScanPlaneLimit and so depends on the geometry and loses the offset;
        // "40" is taken as 40 blocks per plane with no offset removed. In both forms a negative
        // number becomes 0. An unset text keeps the limit of ScanComputeLimits.
        if (text.find('%') != std::string::npos) {
            std::string digits;
            for (char ch : text)
                if (ch != '%') digits += ch;
            run.limit = ScanPlaneLimit(uint32_t(std::max(std::atoi(digits.c_str()), 0)), run.offset);
        } else {
            run.limit = uint32_t(std::max(std::atoi(text.c_str()), 0));
        }
        AddReportLine(qp::Format("Later Bad Result max bad pre plane = %d", int32_t(run.limit)), 1);
    }
    // The request holds for one scan. It is taken back even when no limit text was given, so the
    // next scan starts with normal settings.
    LaterBadResultActive.store(0);
    m_LaterBadLimitMode = 0;
}

// Prints, judges and records the counts of the check pass. Planes are judged die by die, while the
// later-bad total is judged after the last die of a CE. In the mode for both kinds, early and
// later blocks of a plane are added before the comparison; the early mode judges early blocks
// alone, and the later mode has the per-CE total only.
void CSsdDevice::ScanCheckCounts(ScanRun& run) {
    const uint32_t planes = m_PlaneNumber;
    const uint32_t shownPlanes = std::min<uint32_t>(planes, kPlanes);
    const int32_t dies = int32_t(std::min<uint32_t>(m_DiePerFlash, kDies));
    for (int32_t ce = 0; ce < run.ceBound; ++ce) {
        const int32_t physical = ScanPhysicalCe(ce);
        if (physical < 0) continue;
        // Eight physical CEs make up a channel: CE 10 belongs to channel 1.
        const int32_t channel = physical >> 3;
        int64_t ceLater = 0;
        for (int32_t die = 0; die < dies; ++die) {
            // Has to come before the first comparison of the first die, or that die would be
            // judged by another limit than the rest.
            ScanApplyLaterResultLimit(run);
            const int32_t* e = run.early[ce][die];
            const int32_t* l = run.later[0][ce][die];
            // Cause indexes 1, 2 and 3 are the erase, program and read failures. These rows are
            // filled only when listing, which is also the condition for printing them.
            const int32_t* erase = run.later[1][ce][die];
            const int32_t* program = run.later[2][ce][die];
            const int32_t* read = run.later[3][ce][die];
            if (run.mode == kScanEarlyAndLater) {
                if (planes >= 4) {
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,EarlyBad:Plane0=%d,Plane1=%d,Plane2=%d,Plane3=%d",
                                             physical, die, channel, e[0], e[1], e[2], e[3]),
                                  1);
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,LaterBad:Plane0=%d,Plane1=%d,Plane2=%d,Plane3=%d",
                                             physical, die, channel, l[0], l[1], l[2], l[3]),
                                  1);
                } else if (planes == 2) {
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,EarlyBad:Plane0=%d,Plane1=%d", physical, die,
                                             channel, e[0], e[1]),
                                  1);
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,LaterBad:Plane0=%d,Plane1=%d", physical, die,
                                             channel, l[0], l[1]),
                                  1);
                } else {
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,EarlyBad:Plane0=%d", physical, die, channel,
                                             e[0]),
                                  1);
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> Channel:%d,LaterBad:Plane0=%d", physical, die, channel,
                                             l[0]),
                                  1);
                }
                if (run.listing) {
                    if (planes == 1)
                        AddReportLine(qp::Format("          <Erase= %d; Program= %d; Read= %d>", erase[0], program[0],
                                                 read[0]),
                                      1);
                    else
                        for (uint32_t p = 0; p < shownPlanes; ++p)
                            AddReportLine(qp::Format("          <Plane%u><Erase= %d; Program= %d; Read= %d>", p, erase[p],
                                                     program[p], read[p]),
                                          1);
                }
                for (uint32_t p = 0; p < shownPlanes; ++p) {
                    // With a limit of 35, 30 early and 5 later blocks pass, and one more of either
                    // kind flags the CE. The sum is formed in 64 bits so that it cannot overflow.
                    if (int64_t(e[p]) + l[p] > int64_t(run.limit)) {
                        run.overLimit = true;
                        run.ceFlag[ce] = kCeOver;
                    }
                }
            } else if (run.mode == kScanLaterOnly || run.mode == kScanEarlyOnly) {
                const bool laterOnly = run.mode == kScanLaterOnly;
                const int32_t* c = laterOnly ? l : e;
                const char* what = laterOnly ? "Later" : "Early";
                if (planes >= 4)
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> %s Bad Count: Plane0=%d, Plane1=%d, Plane2=%d, Plane3=%d",
                                             physical, die, what, c[0], c[1], c[2], c[3]),
                                  1);
                else if (planes == 2)
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> %s Bad Count: Plane0=%d, Plane1=%d", physical, die, what,
                                             c[0], c[1]),
                                  1);
                else
                    AddReportLine(qp::Format("     CENo_%d/Die_%d-> %s Bad Count= %d", physical, die, what, c[0]), 1);
                if (!laterOnly) {
                    for (uint32_t p = 0; p < shownPlanes; ++p) {
                        // The count is raised to 0 before the unsigned comparison; a negative one
                        // would otherwise turn into a huge number and flag the CE.
                        if (uint32_t(std::max(e[p], 0)) > run.limit) {
                            run.overLimit = true;
                            run.ceFlag[ce] = kCeOver;
                        }
                    }
                }
            }
            for (uint32_t p = 0; p < shownPlanes; ++p) {
                // Sums the planes of all dies, since the later-bad limit holds for a whole CE. The
                // planes summed are those shown, so the total agrees with the printed lines.
                if (run.mode == kScanEarlyAndLater || run.mode == kScanLaterOnly) ceLater += l[p];
            }
            if (run.record) {
                run.record->SetSignature(bbt::BlockInfoRecord::Form::CheckScan);
                // Written per die, after the limit text has been applied, so the record carries
                // the limit the dies were judged by.
                run.record->SetLimit(run.limit);
                for (int p = 0; p < kPlanes; ++p) {
                    run.record->SetEarlyBad(ce, die, p, uint32_t(e[p]));
                    run.record->SetLaterBad(ce, die, p, uint32_t(l[p]));
                }
            }
            if (run.listing) {
                int64_t all = 0;
                for (uint32_t p = 0; p < shownPlanes; ++p) all += int64_t(e[p]) + l[p];
                AddReportLine(qp::Format("     CENo_%d/Die_%d-> All Bad Block Count= %d (%f%s)", physical, die,
                                         int32_t(all), double(all) / double(m_BlocksPerCE) * 100.0, "%"),
                              1);
                // Lists follow directly after the counts of their die; the report is read back in
                // this order.
                ScanCheckLists(run, ce, physical, die);
            }
            ScanAdvanceProgress(run);
        }
        // A limit of 0 means no judgement, not zero tolerance. With the default of 1, the second
        // later-bad block of a CE puts it over.
        if ((run.mode == kScanEarlyAndLater || run.mode == kScanLaterOnly) && run.laterLimit != 0 &&
            ceLater > int64_t(run.laterLimit)) {
            run.ceFlag[ce] = kCeOver;
            run.overLimit = true;
            // Kept apart from overLimit because ScanResult gives a later-bad excess its own error
            // code, ahead of the general one.
            run.laterOver = true;
        }
    }
}

// The early list, then the later list of every counted cause index, of one
// CE and die. Entries are taken plane range by plane range (the counts of
// plane 0 first, then plane 1, ...); the plane printed is the block number
// modulo the plane count.
void CSsdDevice::ScanCheckLists(ScanRun& run, int32_t ce, int32_t physical, int32_t die) {
    const uint32_t planes = m_PlaneNumber;
    const uint32_t ranges = std::min<uint32_t>(planes, kPlanes);
    const int32_t channel = physical >> 3;
    // Builds the fixed front part of an entry. The width of the gap belongs to the report format
    // that is read back, so it is chosen by the caller and must not be tidied up. A single plane
    // is printed as 0 without the modulo.
    auto prefix = [&](uint32_t block, bool fiveBlanks) {
        const char* gap = fiveBlanks ? "     " : "    ";
        if (planes == 1) return qp::Format("     Channel:%d,CE:%d,Die:%d,Plane:0;%s", channel, physical, die, gap);
        return qp::Format("     Channel:%d,CE:%d,Die:%d,Plane:%u;%s", channel, physical, die, block % planes, gap);
    };
    std::vector<uint32_t> list;
    if (run.countEarly) {
        CollectBbtBlocks(list, ce, die, run.param, 9, kAllCauses);
        std::size_t at = 0;
        for (uint32_t r = 0; r < ranges; ++r) {
            // `at` runs on from range to range: with counts 2 and 3, range 0 takes entries 0 and 1
            // and range 1 takes entries 2 to 4. The list length caps the end in case the counts
            // promise more entries than were collected.
            const std::size_t end = std::min(list.size(), at + std::size_t(std::max(run.early[ce][die][r], 0)));
            for (; at < end; ++at)
                AddReportLine(prefix(list[at], false) + EntryText(false, list[at], ""), 1);
        }
    }
    if (!run.countLater) return;
    uint32_t printed = 0;  // rounding: per die, index 0 alone and indexes 1..4 together
    for (int i = 0; i < kCauses; ++i) {
        if (i > 0 && !run.listing) break;
        // Reset for indexes 0 and 1 but not for 2 to 4, which makes those four causes share one
        // allowance while the total list has its own.
        if (i <= 1) printed = 0;
        list.clear();
        CollectBbtBlocks(list, ce, die, run.param, 10, i == 0 ? kAllCauses : uint8_t(i));
        std::size_t at = 0;
        for (uint32_t r = 0; r < ranges; ++r) {
            const std::size_t end = std::min(list.size(), at + std::size_t(std::max(run.later[i][ce][die][r], 0)));
            for (; at < end; ++at) {
                if (run.rounding && i <= 4) {
                    // The entry is passed over, but `at` still advances, so the next range starts
                    // at its own first entry.
                    if (printed + 1 > run.shownLater) continue;
                    ++printed;
                }
                // Two combinations in the format carry one more blank: cause 3 on the second range
                // of two planes, and cause 8 on the second range of four.
                const bool fiveBlanks = (i == 3 && planes == 2 && r == 1) || (i == 8 && planes == 4 && r == 1);
                const char* text = kCauseText[i];
                // Changes the printed text of program failures, cause indexes 2, 7 and 10, and
                // leaves the counts as they are. After ten entries in the scan the normal text
                // returns.
                if (run.programToRead != 0 && (i == 2 || i == 7 || i == 10) && run.relabelled < kRelabelLimit) {
                    text = RelabelText(i, planes, r);
                    ++run.relabelled;
                }
                // Indexes 0 to 4 are headed "Later" and the rest "Early", in line with the order
                // of kCauseText.
                AddReportLine(prefix(list[at], fiveBlanks) + EntryText(i <= 4, list[at], text), 1);
            }
        }
    }
}

// ---- verdicts -------------------------------------------------------------------

void CSsdDevice::ScanAutoCapacity(ScanRun& run) {
    if (run.autoCapacity != 0)
        AddReportLine("Enable auto capacity", 1);
    else if (run.autoCapToDefault != 0)
        AddReportLine("Enable auto capacity to Default", 1);

    std::vector<uint32_t> sizes = device::NumberList(Fdb("Options", "AutoCapacity_SizeArray", 513));
    // Sizes run from large to small and percents from small to large, so position pairs the
    // largest size with the strictest percent. Sizes 240 and 256 with percents 4 and 2 become 256
    // at 2 percent and 240 at 4. The order in the settings does not matter.
    std::sort(sizes.rbegin(), sizes.rend());
    std::string percentKey = "AutoCapacity_MaxBadPercent";
    if (run.dynamicCe != 0) {
        percentKey = qp::Format("AutoCapacity_MaxBadPercent_%dCE", m_CENumber);
        AddReportLine(qp::Format("Select %s", percentKey.c_str()), 1);
    }
    std::vector<uint8_t> percents;
    for (uint32_t p : device::NumberList(Fdb("Options", percentKey.c_str(), 513))) percents.push_back(uint8_t(p));
    std::sort(percents.begin(), percents.end());
    // Entries without a partner in the other list are ignored.
    const std::size_t n = std::min(sizes.size(), percents.size());

    const uint32_t driveGb = m_PhysicalSize >> 10;
    const std::string setSize = qp::Trim(Param("Options", "SetSSDSize", 21));
    uint32_t chosen = 0;
    uint32_t defaultSize = 0;
    // A size set in the parameters leaves defaultSize at 0, and then the fall back to the default
    // size cannot run.
    if (!IsUnset(setSize)) {
        chosen = uint32_t(std::atoi(setSize.c_str()));
    } else {
        chosen = SelectCapacity();
        const std::string capacity = qp::Trim(qp::IniReadString("General Info", "Capacity", "", 41, kToolSettingPath));
        // The default size is sought only if the tool asks for the full drive, either as "MaxSize"
        // or by the drive's own size.
        if (capacity == "MaxSize" || capacity == std::to_string(driveGb)) {
            for (uint32_t size : device::kStandardSizesGb) {
                if (size < driveGb) {
                    defaultSize = size;
                    break;
                }
            }
            // The first standard size below the drive is a starting value. The largest configured
            // size not above it, with a percent other than 0, takes its place.
            for (std::size_t i = 0; i < n; ++i) {
                if (sizes[i] <= driveGb && sizes[i] <= defaultSize && percents[i] != 0) {
                    defaultSize = sizes[i];
                    break;
                }
            }
        }
    }
    // Failure is assumed until a candidate passes, so each early return leaves the scan failed.
    // When neither option is on, the return below also keeps the replacement list ScanResult has
    // just built.
    run.failure = true;
    if (chosen == 0 || !(run.autoCapacity == 1 || (run.autoCapToDefault == 1 && defaultSize != 0)) || n == 0) return;

    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (sizes[i] <= chosen) {
            start = i;
            break;
        }
    }
    const int32_t dies = int32_t(std::min<uint32_t>(m_DiePerFlash, kDies));
    const uint32_t planes = std::min<uint32_t>(m_PlaneNumber, kPlanes);
    for (std::size_t k = start; k < n; ++k) {
        const uint32_t size = sizes[k];
        if (run.autoCapToDefault != 0) {
            // In this mode only the chosen and the default size are tried. Sizes fall from step to
            // step, so one below the default means that no further candidate can qualify.
            if (defaultSize > size) {
                run.failure = true;
                return;
            }
            if (size != chosen && size != defaultSize) continue;
        }
        const uint32_t limit = ScanPlaneLimit(percents[k], run.offset);
        AddReportLine(qp::Format("Auto capacity size = %d, Max Bad Percent = %d, Max Bad = %d", int32_t(size),
                                 percents[k], int32_t(limit)),
                      1);
        // Each candidate is judged afresh: flags, over-limit mark and replacement list of the one
        // before must go, or they would reject this one too.
        run.ceFlag.fill(0xFF);
        run.overLimit = false;
        AddReportLine(qp::Format("Get CE Map=%x", m_CEMap), 1);
        run.replaceList.clear();
        for (int32_t ce = 0; ce < run.ceBound; ++ce) {
            if (m_CEMap != 0 && (ce > 15 || (m_CEMap >> ce & 1) == 0)) continue;
            for (int32_t die = 0; die < dies && !run.overLimit; ++die) {
                for (uint32_t p = 0; p < planes; ++p) {
                    // At or above: a candidate keeps a margin the plain judgement does not.
                    if (uint32_t(std::max(run.early[ce][die][p], 0)) >= limit) {
                        // With a limit of 40, 39 blocks pass and 40 reject the candidate. A limit
                        // of 0 rejects even a plane without bad blocks.
                        run.ceFlag[ce] = kCeOver;
                        run.overLimit = true;
                    }
                }
            }
            if (!run.overLimit) continue;
            if (run.autoCapToDefault == 0) {
                // One CE over the limit is enough to reject the candidate, so the search ends with
                // its name. The bracket opened here is closed in ScanResult.
                run.replaceList = "[" + GetFlashMapCE(ce);
                break;
            }
            if (run.ceFlag[ce] == kCeOver) AddFlashMapName(run.replaceList, GetFlashMapCE(ce));
        }
        if (!run.overLimit) {
            run.failure = false;
            // The size that passed is left in the member for the steps after the scan, and the
            // record gets the limit of that size in place of the one the pass was judged by.
            m_AutoCapacitySize = size;
            AddReportLine(qp::Format("Select capacity size = %d, Max Bad Percent = %d, Max Bad = %d",
                                     int32_t(m_AutoCapacitySize), percents[k], int32_t(limit)),
                          1);
            if (run.record) run.record->SetLimit(limit);
            return;
        }
        // Goes on to the next pair, a smaller or equal size with an equal or higher percent. If
        // none passes, this value stands.
        run.failure = true;
    }
}

// Turns the flags of either pass into the result. A later-bad excess in the check pass is reported
// first, then the general failure, and otherwise the time taken is noted and the scan passes.
bool CSsdDevice::ScanResult(ScanRun& run) {
    // The counts are all in the run by now, so the map can go before the capacity choice. The
    // release in ScanBadBlock then finds nothing left and does no harm.
    m_BbtMap.reset();
    m_BbtMapSize = 0;
    run.failure = false;
    if (run.overLimit || run.autoCapacity != 0) {
        const std::string setSize = qp::Trim(Param("Options", "SetSSDSize", 21));
        const std::string sizeText =
            IsUnset(setSize) ? qp::Trim(qp::IniReadString("General Info", "Capacity", "", 41, kToolSettingPath))
                             : setSize;
        // The fall back to the default size is open only to a drive set to its full capacity; for
        // any other size it is switched off, and the CEs to replace are listed instead.
        if (sizeText != "MaxSize" && sizeText != std::to_string(m_PhysicalSize >> 10)) run.autoCapToDefault = 0;
        if (run.autoCapacity == 0 && run.autoCapToDefault == 0) {
            AddReportLine("Following Flash Bad Block Over Spec. Replace it:", 1);
            int32_t n = 0;
            for (int32_t ce = 0; ce < run.ceBound; ++ce) {
                if (run.ceFlag[ce] != kCeOver) continue;
                AddReportLine(qp::Format("   %d. CENo= %d", ++n, ce), 1);
                run.failure = true;
                AddFlashMapName(run.replaceList, GetFlashMapCE(ce));
            }
        }
        // Only the production pass may choose a capacity, because the candidates are tested
        // against early-bad counts.
        if (run.production) ScanAutoCapacity(run);
    }
    // The list is built without its closing bracket, so names can be added up to this point. An
    // empty list adds nothing to the message.
    const std::string list = run.replaceList.empty() ? std::string() : run.replaceList + "]";
    if (!run.production && run.laterOver)
        return ScanFail("F_J27",
                        "Flash Bad Block Too Much(Later), Ref. CENo-CHNo to replace corresponding Flash." + list);
    if (run.failure) {
        m_ErrorCode = "F_J10";
        m_ErrorMessage = "Flash Bad Block Too Much, Ref. CENo-CHNo to replace corresponding Flash." + list;
        const bool binStation = m_TestStation == int32_t(Station::MP) || m_TestStation == int32_t(Station::EraseMP) ||
                                m_TestStation == int32_t(Station::ScanBB);
        // Without a record there is nothing to grade.
        if (run.record && binStation && ParamInt("Options", "ShowBinLevel") != 0 &&
            ParamInt("Options", "SetBin1Cap") != 0) {
            // The bin level goes on the fail label in place of any earlier text, at the three
            // stations named above and with both settings on.
            m_FailLabelFlag = 1;
            m_FailLabelText = GradeRdtBinLevel(*run.record);
        }
        WriteErrorReport();
        return false;
    }
    // Measured from the entry of the pass, so reading the limits and the table is included: 2500
    // ms become 2.500 sec.
    m_StepSeconds = double(qp::TickMs() - run.startMs) / 1000.0;
    AddReportLine(qp::Format("Scan Bad Process OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
