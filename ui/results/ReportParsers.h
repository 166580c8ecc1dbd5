#pragma once
// The readers of a slot report: the burn-in (RDT) log that the log reader
// writes and the later-bad report that the bad-block scan writes. Lines are
// recognised by the texts they contain, anywhere in the line; the reader
// fills a ResultModel under the names below, which the pages map onto their
// own controls.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ui/results/ResultModel.h"

namespace results {

// List names (the LaterBad Result page's controls in brackets; the RDT
// Result page has its own).
inline constexpr const char* kListBadPerPlane = "BadPerPlane";          // 1909: per CE, die and kind
inline constexpr const char* kListCurrentLaterBad = "CurrentLaterBad";  // 1832 (later-bad report)
inline constexpr const char* kListChannel0 = "Channel0";                // 1833: CE0..CE7
inline constexpr const char* kListChannel1 = "Channel1";                // 1837: CE8..CE15
inline constexpr const char* kListEarlyBad = "EarlyBad";                // 1834: early / factory bad blocks
inline constexpr const char* kListLaterBad = "LaterBad";                // 1910: later bad blocks / fail records
inline constexpr const char* kListLines = "Lines";                      // every line read (when asked)

// Box names.
inline constexpr const char* kBoxEraseFail = "EraseFail";            // 1850
inline constexpr const char* kBoxProgramFail = "ProgramFail";        // 1851
inline constexpr const char* kBoxReadFail = "ReadFail";              // 1852
inline constexpr const char* kBoxTotalTime = "TotalTime";            // 1916
inline constexpr const char* kBoxTemperature = "Temperature";        // 1915
inline constexpr const char* kBoxRdtVersion = "RdtVersion";          // 1914
inline constexpr const char* kBoxLoop = "Loop";                      // 1864
inline constexpr const char* kBoxEcc = "Ecc";                        // 1865
inline constexpr const char* kBoxXlcEcc = "XlcEcc";                  // 1866
inline constexpr const char* kBoxCeMap = "CeMap";                    // 1868
inline constexpr const char* kBoxMpVersion = "MpVersion";            // 1870
inline constexpr const char* kBoxEraseMode = "EraseMode";            // 1874
inline constexpr const char* kBoxProgramMode = "ProgramMode";        // 1875
inline constexpr const char* kBoxMultiPlane = "MultiPlane";          // 1876
inline constexpr const char* kBoxReadRetry = "ReadRetry";            // 1878
inline constexpr const char* kBoxSpareBlock = "SpareBlock";          // 1879
inline constexpr const char* kBoxMaxBad = "MaxBad";                  // 1880
inline constexpr const char* kBoxBbSource = "BbSource";              // 1882
inline constexpr const char* kBoxCacheMode = "CacheMode";            // 1917
inline constexpr const char* kBoxReRdt = "ReRdt";                    // 1918
inline constexpr const char* kBoxObCount = "ObCount";                // 1856
inline constexpr const char* kBoxRdtBadCount = "RdtBadCount";        // 1857
inline constexpr const char* kBoxLaterBadCount = "LaterBadCount";    // 1858
inline constexpr const char* kBoxGoodBlockCount = "GoodBlockCount";  // 1860
inline constexpr const char* kBoxEarlyBadRows = "EarlyBadRows";      // 1216
inline constexpr const char* kBoxLaterBadRows = "LaterBadRows";      // 1215

// ---- text rules shared by the readers

// The lines of a text file as the readers see them: each line cut into
// pieces of at most 254 characters, each piece without its trailing white
// space. A missing or unreadable file gives no lines.
std::vector<std::string> ReadReportLines(const std::string& path);
// Splits `text` at the separators in turn (field i ends at separators[i]);
// a missing separator ends the text, and an empty field ends the splitting:
// it and every later field are "". Gives separators.size() + 1 fields.
std::vector<std::string> SplitFields(std::string_view text, const std::vector<std::string_view>& separators);
// The same with one separator repeated.
std::vector<std::string> SplitFields(std::string_view text, char separator, std::size_t fieldCount);
// The leading decimal number of a text (blanks and a sign first); 0 when none.
int LeadingNumber(std::string_view text);
// The first blank-free word after the first '=' ("" without '=').
std::string ValueAfterEquals(std::string_view line);
// Everything after the first '=' ("" without '=').
std::string RestAfterEquals(std::string_view line);

// The summary file beside a burn-in log: a final ".txt" (any case) becomes
// "_Temp.txt", any other name gets "_Temp.txt" appended, so the summary can
// never land on the log it summarises.
std::string RdtSummaryPath(const std::string& reportPath);

// ---- the burn-in log reader

// CE 0..15 x die 0..7 totals of a burn-in log.
struct CeDieTotal {
    int allBad = -1;  // -1: no totals line for this CE and die
    int ob = 0, rb = 0, slcEb = 0, slcPb = 0, slcRb = 0, e = 0, p = 0, r = 0;
};
using CeDieBadTotals = std::array<std::array<CeDieTotal, 8>, 16>;

// How a page reads a burn-in log. The defaults are the LaterBad Result page's
// reading; the two factories give the RDT Result page's.
struct RdtLogOptions {
    bool legacy = false;            // "[Early Bad]"/"[Later Bad]"/"[A2Later Bad]" layout
    bool rawTagNames = false;       // row names "OB"/"RB"/"RB_SLC" as read, not "OB"/"TLC Bad"/"SLC Bad"
    bool slcDetail = true;          // the bracketed tail of a totals line
    bool infoLines = true;          // the "RDT Info_..." lines
    bool obRunningSum = true;       // box ObCount: the OB total after every marker line
    bool failTotalBox = true;       // box RdtBadCount: E + P + R
    bool writeSummary = true;       // the "_Temp.txt" summary file
    bool keepLines = false;         // every line into list Lines
    bool clearVersionAndTemperature = false;  // empty those boxes before reading
    std::string failCountStart = " 0";        // the fail-count boxes before reading
    std::string physicalAddressHeading = "Physical address";  // of list EarlyBad

    // The RDT Result page's worker: current layout only, no summary.
    static RdtLogOptions RdtResultWorker();
    // The RDT Result page's Load Data.
    static RdtLogOptions RdtResultLoadData(bool legacy);
};

// Reads a burn-in log into `model` (its lists are emptied and given their
// headings first). Returns the totals table it built.
CeDieBadTotals ParseRdtLog(const std::string& reportPath, const RdtLogOptions& options, ResultModel& model);

// Reads a later-bad report (the bad-block scan's output) into `model`.
void ParseLaterBadReport(const std::string& reportPath, ResultModel& model);

}  // namespace results
