/*
 * Turns two kinds of text report, the burn-in log and the later-bad report, into the lists and
 * boxes of a ResultModel. Each parser first resets its lists and boxes, then feeds the report's
 * lines in file order to a reader struct that lives for one parse and carries the running counts.
 * The reader recognises a line by marker text, strips blanks and labels, splits the remainder at
 * fixed separators and writes cells. The log parser also gathers totals per CE and die, which it
 * returns and can write to a summary file. Line order matters, since some lines refer to a CE or
 * row set by earlier ones.
 */
#include "ui/results/ReportParsers.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>

#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Path.h"

namespace results {

namespace {

// Longest piece of a report line the readers see. A marker that straddles a cut is not recognised,
// because each piece is examined alone.
constexpr std::size_t kPieceLength = 254;

bool Has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// The search resumes where the text was cut, so a match formed across the cut from earlier
// characters stays: removing "ab" from "aabb" leaves "ab". An empty pattern is refused because it
// would match forever.
std::string RemoveAll(std::string text, std::string_view what) {
    if (what.empty()) return text;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// The patterns are removed one after another, so each works on what the earlier ones left.
std::string RemoveAll(std::string text, std::initializer_list<std::string_view> whats) {
    for (std::string_view w : whats) text = RemoveAll(std::move(text), w);
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string NoBlanks(std::string_view text) { return RemoveAll(std::string(text), " "); }

std::string TrimLeft(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return std::string(text.substr(i));
}

const std::initializer_list<std::string_view> kPlaneLabels = {"Plane0=", "Plane1=", "Plane2=", "Plane3="};

// CE text "0".."15" exactly -> the CE, else -1.
int CeOf(const std::string& text) {
    // The whole text has to match, so "07", "3)" and an empty field give -1 instead of being read
    // as a CE.
    for (int ce = 0; ce < 16; ++ce)
        if (text == std::to_string(ce)) return ce;
    return -1;
}

// Channel text "0" or "1" -> the channel, else -1.
int ChannelOf(const std::string& text) { return text == "0" ? 0 : text == "1" ? 1 : -1; }

// Any channel other than 0 falls to the second list, so callers must reject -1 before they come
// here.
const char* ChannelList(int channel) { return channel == 0 ? kListChannel0 : kListChannel1; }

// The per-CE cell: channel 0 in list Channel0, channel 1 in list Channel1,
// the CE's column within its eight.
void SetCeCell(ResultModel& model, int channel, int ce, int row, int value) {
    // Column 0 holds the row name, hence the + 1: CE 10 lands in column 3, since 10 % 8 + 1 = 3.
    model.SetCell(ChannelList(channel), row, ce % 8 + 1, std::to_string(value));
}

// Gives both channel lists three rows of zeros. The order of rowNames fixes the row numbers that
// the readers later pass to SetCeCell: 0 for all bad, 1 for the early count and 2 for the RDT
// count.
void ResetCeLists(ResultModel& model, const std::array<const char*, 3>& rowNames) {
    std::vector<std::string> ch0{"Channel 0"}, ch1{"Channel 1"};
    for (int ce = 0; ce < 8; ++ce) {
        ch0.push_back("CE" + std::to_string(ce));
        ch1.push_back("CE" + std::to_string(ce + 8));
    }
    model.SetColumns(kListChannel0, ch0);
    model.SetColumns(kListChannel1, ch1);
    for (const char* list : {kListChannel0, kListChannel1}) {
        model.ClearRows(list);
        for (const char* name : rowNames) {
            const int row = model.AddRow(list, name);
            for (int c = 1; c <= 8; ++c) model.SetCell(list, row, c, "0");
        }
    }
}

void ResetList(ResultModel& model, const char* list, std::vector<std::string> columns) {
    model.SetColumns(list, std::move(columns));
    model.ClearRows(list);
}

// Callers start at column 1, or further right, because AddRow has already set the row's first
// text.
void SetRow(ResultModel& model, const char* list, int row, int firstColumn, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        model.SetCell(list, row, firstColumn + static_cast<int>(i), cells[i]);
}

}  // namespace

// ---- text rules

std::vector<std::string> ReadReportLines(const std::string& path) {
    // A report that cannot be opened gives no lines, so a parser then leaves the model in its
    // reset state.
    std::vector<std::string> lines;
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    if (!file) return lines;
    std::string line;
    while (std::getline(file, line)) {
        // The file is read in binary mode, so the carriage return of a Windows line end is still
        // there and has to go before the line is cut.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t at = 0;
        // The test stands at the end so that an empty line still yields one empty piece. A line of
        // 300 characters gives pieces of 254 and 46.
        do {
            std::string piece = line.substr(at, kPieceLength);
            while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.pop_back();
            lines.push_back(std::move(piece));
            at += kPieceLength;
        } while (at < line.size());
    }
    return lines;
}

// Uses the separators in turn and always returns one field more than there are separators, so
// callers may index without checking the size. The last field takes the rest of the text, further
// separators included. An empty field ends the split: "1,,3" at two commas gives "1" and two empty
// fields, and the 3 is lost. If a separator is missing, its field takes the rest and the later
// ones stay empty.
std::vector<std::string> SplitFields(std::string_view text, const std::vector<std::string_view>& separators) {
    std::vector<std::string> fields(separators.size() + 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i <= separators.size(); ++i) {
        if (at > text.size()) break;
        std::size_t end = i < separators.size() ? text.find(separators[i], at) : std::string_view::npos;
        const std::string_view field = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
        if (field.empty()) break;
        fields[i] = std::string(field);
        if (end == std::string_view::npos) break;
        at = end + separators[i].size();
    }
    return fields;
}

std::vector<std::string> SplitFields(std::string_view text, char separator, std::size_t fieldCount) {
    // Without this test fieldCount - 1 would wrap around to a huge vector size.
    if (fieldCount == 0) return {};
    const std::string sep(1, separator);
    return SplitFields(text, std::vector<std::string_view>(fieldCount - 1, sep));
}

// Reads an optional sign and digits after leading blanks and ignores what follows, so "12(3%)"
// gives 12. Text without digits gives 0, which is why callers that must tell a missing field from
// zero test for empty text themselves.
int LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at every digit keeps the 64-bit value from overflowing however long the number
        // is; the result stays within plus or minus 2147483647.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

// Splits at the first equals sign, so later ones stay in the value. Blanks after the sign are
// kept, and a line without one gives empty text.
std::string RestAfterEquals(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

// Only the first word counts: "RDT Loop = 3 times" gives "3".
std::string ValueAfterEquals(std::string_view line) {
    const std::string rest = TrimLeft(RestAfterEquals(line));
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    return rest.substr(0, end);
}

// The ending is compared without regard to case: "a.TXT" becomes "a_Temp.txt", while "a.log" has
// no such ending and becomes "a.log_Temp.txt".
std::string RdtSummaryPath(const std::string& reportPath) {
    const std::size_t n = reportPath.size();
    if (n >= 4) {
        std::string tail = reportPath.substr(n - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".txt") return reportPath.substr(0, n - 4) + "_Temp.txt";
    }
    return reportPath + "_Temp.txt";
}

// ---- burn-in log

RdtLogOptions RdtLogOptions::RdtResultWorker() {
    // Fields not set here keep their declared defaults. With an empty failCountStart the three
    // fail boxes stay blank until the first counted failure, rather than showing a number for a
    // log that has none.
    RdtLogOptions o;
    o.rawTagNames = true;
    o.slcDetail = false;
    o.infoLines = false;
    o.obRunningSum = false;
    o.failTotalBox = false;
    o.writeSummary = false;
    o.keepLines = true;
    o.clearVersionAndTemperature = true;
    o.failCountStart = "";
    o.physicalAddressHeading = "Physical Address";
    return o;
}

// The legacy flag selects which marker words and total labels the reader looks for; a log of the
// other kind would yield no rows per plane.
RdtLogOptions RdtLogOptions::RdtResultLoadData(bool legacy) {
    RdtLogOptions o;
    o.legacy = legacy;
    o.infoLines = false;
    o.obRunningSum = false;
    o.failTotalBox = false;
    o.failCountStart = "";
    o.physicalAddressHeading = "Physical Address";
    return o;
}

namespace {

// A line naming one of these becomes a row. Failure puts the first in the early-bad list and the
// others in the later-bad list, where anything but erase and program counts as a read fail.
const std::initializer_list<std::string_view> kFailTypes = {
    "Factory bad block",       "Erase fail",           "Program fail",           "Read uncorrectable fail",
    "Read correctable bit over threshold", "Read data compare fail", "Trigger command time out"};

bool IsMarkerLine(std::string_view line, const RdtLogOptions& o) {
    if (o.legacy) return Has(line, "[Early Bad]") || Has(line, "[Later Bad]") || Has(line, "[A2Later Bad]");
    return Has(line, "[OB]") || Has(line, "[RB]") || Has(line, "[RB_SLC]");
}

// Holds references to the options and the model, so both must outlive the reader. The totals are
// indexed by CE 0..15 and die 0..7.
struct RdtReader {
    const RdtLogOptions& o;
    ResultModel& model;
    CeDieBadTotals totals{};
    int markerLines = 0, obTotal = 0, e = 0, p = 0, r = 0;

    // Adds one row of bad blocks per plane. The tag up to "]" becomes the row name, and the same
    // text without tag and labels gives the numbers.
    void Marker(const std::string& line) {
        std::string named = RemoveAll(NoBlanks(line), "[");
        if (o.rawTagNames) {
        } else if (o.legacy) {
            // The longer tag has to be replaced first; otherwise the "LaterBad" inside
            // "A2LaterBad" would be turned into "TLC Bad". The same holds for RB_SLC and RB below.
            named = ReplaceAll(named, "A2LaterBad", "SLC Bad");
            named = ReplaceAll(named, "EarlyBad", "OB");
            named = ReplaceAll(named, "LaterBad", "TLC Bad");
        } else {
            named = ReplaceAll(named, "RB_SLC", "SLC Bad");
            named = ReplaceAll(named, "RB", "TLC Bad");
        }
        const std::size_t close = named.find(']');
        const int row = model.AddRow(kListBadPerPlane, named.substr(0, close == std::string::npos ? named.size() : close));
        // The replaced names contain a blank, such as "SLC Bad", so blanks are taken out once more
        // before the tag can be matched and removed.
        std::string values = o.rawTagNames ? RemoveAll(named, {"OB]", "RB_SLC]", "RB]"})
                                           : RemoveAll(NoBlanks(named), {"OB]", "SLCBad]", "TLCBad]"});
        values = RemoveAll(RemoveAll(std::move(values), {"CH:", "CE:", "Die:"}), kPlaneLabels);
        const auto f = SplitFields(values, ',', 7);
        // The line names the CE before the channel, while the list shows CH first, hence f[1]
        // ahead of f[0].
        SetRow(model, kListBadPerPlane, row, 1, {f[1], f[0], f[2], f[3], f[4], f[5], f[6]});
        DebugTrace("%s", values.c_str());
        // Adds the four planes of the 1st, 4th, 7th marker line and so on, going by position and
        // not by tag. The sum therefore relies on marker lines coming in threes with the early-bad
        // one first.
        if (markerLines++ % 3 == 0) obTotal += LeadingNumber(f[3]) + LeadingNumber(f[4]) + LeadingNumber(f[5]) + LeadingNumber(f[6]);
        if (o.obRunningSum) model.SetBox(kBoxObCount, std::to_string(obTotal));
    }

    // Once stripped, a line such as "3,0,2:12,4,8(SLCEB:1/SLCPB:0/SLCRB:2)" means CE 3, channel 0,
    // die 2 with 12 bad blocks, 4 OB and 8 RB. The part from "(" is cut off first and read
    // separately for the SLC counts.
    void Totals(const std::string& line) {
        std::string t = RemoveAll(NoBlanks(line), {"[total]", "CE_", "CH_", "Die_", "AllBad="});
        t = o.legacy ? RemoveAll(std::move(t), {"ManufactureBad=", "RDTBad="}) : RemoveAll(std::move(t), {"OB=", "RB="});
        std::string tail;
        if (!o.legacy) {
            const std::size_t open = t.find('(');
            if (open != std::string::npos && (open > 0 || !o.slcDetail)) {
                tail = t.substr(open);
                t.resize(open);
            }
        }
        const auto f = SplitFields(t, {",", ",", ":", ",", ","});
        const int channel = ChannelOf(f[1]), ce = CeOf(f[0]), die = LeadingNumber(f[2]);
        // These limits guard the index into the totals; a line with an unknown channel or CE is
        // dropped.
        if (channel < 0 || ce < 0 || die < 0 || die > 7) return;
        CeDieTotal& rec = totals[static_cast<std::size_t>(ce)][static_cast<std::size_t>(die)];
        // Values are assigned, not added, so a second total line for the same die replaces the
        // first.
        rec.allBad = LeadingNumber(f[3]);
        rec.ob = LeadingNumber(f[4]);
        rec.rb = LeadingNumber(f[5]);
        if (!o.slcDetail || tail.empty()) return;
        // Four fields are asked for so that the third ends at the next slash, if there is one. A
        // closing bracket left on the number does no harm, as LeadingNumber stops at it.
        const auto s = SplitFields(RemoveAll(tail, {"(SLCEB:", "SLCPB:", "SLCRB:"}), '/', 4);
        rec.slcEb = LeadingNumber(s[0]);
        rec.slcPb = LeadingNumber(s[1]);
        rec.slcRb = LeadingNumber(s[2]);
    }

    // The line starts with fail type, CE and channel; the list wants channel first and fail type
    // last. The next-to-last column is the time stamp from f[13] for factory bad blocks and the
    // ECC value from f[12] for the others.
    void Failure(const std::string& line) {
        const auto f = SplitFields(TrimLeft(line), ',', 14);
        const bool factory = Has(line, "Factory bad block");
        const char* list = factory ? kListEarlyBad : kListLaterBad;
        const int row = model.AddRow(list, f[2]);
        SetRow(model, list, row, 1, {f[1], f[3], f[4], f[5], f[6], f[7], f[8], f[9], factory ? f[13] : f[12], f[0]});
        if (factory) return;
        // Points at the per-die counter that belongs to this failure, so the increment at the end
        // is written once for the three kinds.
        int CeDieTotal::*count = &CeDieTotal::r;
        if (Has(line, "Erase fail")) {
            ++e;
            count = &CeDieTotal::e;
        } else if (Has(line, "Program fail")) {
            ++p;
            count = &CeDieTotal::p;
        } else {
            ++r;
        }
        model.SetBox(kBoxEraseFail, std::to_string(e));
        model.SetBox(kBoxProgramFail, std::to_string(p));
        model.SetBox(kBoxReadFail, std::to_string(r));
        if (o.failTotalBox) model.SetBox(kBoxRdtBadCount, std::to_string(e + p + r));
        const int ce = LeadingNumber(f[1]), die = LeadingNumber(f[3]);
        // Only legacy logs count failures per die. The tests for empty text matter because
        // LeadingNumber would read a missing CE or die as 0 and charge it to the first one.
        if (o.legacy && !f[1].empty() && !f[3].empty() && ce >= 0 && ce < 16 && die >= 0 && die < 8)
            ++(totals[static_cast<std::size_t>(ce)][static_cast<std::size_t>(die)].*count);
    }

    void Line(const std::string& line) {
        // Comes before any test so that lines no rule recognises are kept too.
        if (o.keepLines) model.AddRow(kListLines, line);
        // From here the first matching rule takes the line and ends the work on it, so the order
        // of the tests is their priority.
        if (IsMarkerLine(line, o)) return Marker(line);
        if (Has(line, "[total]") && Has(line, "CE_")) {
            if (Has(line, "CH_")) Totals(line);
            return;
        }
        if (Has(line, "RDT Total testing time")) {
            const std::string rest = RestAfterEquals(line);
            // Drops the fraction: "=125.7" shows 125. Without a dot, find returns npos and the
            // whole text is kept.
            return model.SetBox(kBoxTotalTime, rest.substr(0, rest.find('.')));
        }
        if (Has(line, "RDT_Temperature")) return model.SetBox(kBoxTemperature, RestAfterEquals(line));
        if (Has(line, "RDT_FWVersion")) {
            const std::string rest = RestAfterEquals(line);
            return model.SetBox(kBoxRdtVersion, rest.substr(0, rest.find(' ')));
        }
        if (o.infoLines && Has(line, "RDT Info_RDT ECC")) return model.SetBox(kBoxEcc, ValueAfterEquals(line));
        if (o.infoLines && Has(line, "RDT Info_RDT Loop")) return model.SetBox(kBoxLoop, ValueAfterEquals(line));
        for (std::string_view type : kFailTypes)
            if (Has(line, type)) return Failure(line);
        if (!o.infoLines) return;
        static const std::pair<const char*, const char*> kInfo[] = {
            {"RDT Info_Erase Mode", kBoxEraseMode}, {"RDT Info_Program Mode", kBoxProgramMode},
            {"RDT Info_Read Mode", kBoxMultiPlane}, {"RDT Info_Read Retry", kBoxReadRetry},
            {"RDT Info_CE Map", kBoxCeMap},         {"RDT Info_CacheTest", kBoxCacheMode},
            {"RDT Info_ReTest", kBoxReRdt}};
        for (const auto& [marker, box] : kInfo)
            if (Has(line, marker)) return model.SetBox(box, ValueAfterEquals(line));
    }

    void WriteSummary(const std::string& reportPath) {
        const std::string path = RdtSummaryPath(reportPath);
        // Keeps the summary from being written over the report it was made from.
        if (qp::MapPath(path) == qp::MapPath(reportPath)) return;
        auto writer = std::make_unique<CSsdDevice>(1, 11, path, uint8_t(0));
        writer->AddTempReportLine("START", 0, path);
        for (int ce = 0; ce < 16; ++ce)
            for (int die = 0; die < 8; ++die) {
                const CeDieTotal& t = totals[static_cast<std::size_t>(ce)][static_cast<std::size_t>(die)];
                // An allBad of -1 marks a die to leave out, here and in CeSums; a die with zero
                // bad blocks is still written.
                if (t.allBad == -1) continue;
                // The channel is derived from the CE number, not from the line that was read: CE
                // 11 gives 11 / 8 = channel 1.
                writer->AddTempReportLine(
                    qp::Format("[total]CE%d,CH%d,Die%d:AllB=%d,OB=%d,RB=%d(SLCEB:%d/SLCPB:%d/SLCRB:%d/E:%d/P:%d/R:%d)",
                               ce, ce / 8, die, t.allBad, t.ob, t.rb, t.slcEb, t.slcPb, t.slcRb, t.e, t.p, t.r),
                    1, path);
            }
    }

    // Adds the dies of each CE and writes the sums to its column. A CE with nothing to add is
    // skipped and keeps the zeros from ResetCeLists. It has to run after the last line, since a
    // total line may replace earlier values.
    void CeSums() {
        for (int ce = 0; ce < 16; ++ce) {
            int all = 0, ob = 0, rb = 0;
            bool any = false;
            for (const CeDieTotal& t : totals[static_cast<std::size_t>(ce)]) {
                if (t.allBad == -1) continue;
                any = true;
                all += t.allBad;
                ob += t.ob;
                rb += t.rb;
            }
            if (!any) continue;
            SetCeCell(model, ce / 8, ce, 0, all);
            SetCeCell(model, ce / 8, ce, 1, ob);
            SetCeCell(model, ce / 8, ce, 2, rb);
        }
    }
};

}  // namespace

// Several lists are shared with the later-bad report under other column headings, so columns are
// set anew for each parse and not just the rows cleared.
CeDieBadTotals ParseRdtLog(const std::string& reportPath, const RdtLogOptions& options, ResultModel& model) {
    RdtReader reader{options, model};
    for (auto& ce : reader.totals)
        for (auto& t : ce) t = CeDieTotal{};
    ResetList(model, kListBadPerPlane, {"item", "CH", "CE", "Die", "Plane0", "Plane1", "Plane2", "Plane3"});
    ResetList(model, kListEarlyBad, {"CH", "CE", "Die", "Plane", options.physicalAddressHeading, "Page number",
                                     "Total Loop", "Run Loop", "Run Cycle", "Time Stamp", "Fail Type"});
    ResetList(model, kListLaterBad, {"CH", "CE", "Die", "Plane", "Physical address", "Page number", "Total Loop",
                                     "Run Loop", "Run Cycle", "ECC", "Fail Type"});
    if (options.keepLines) ResetList(model, kListLines, {""});
    ResetCeLists(model, {"All Bad", "OBB", "RBB"});
    for (const char* box : {kBoxEraseFail, kBoxProgramFail, kBoxReadFail}) model.SetBox(box, options.failCountStart);
    model.SetBox(kBoxTotalTime, "");
    model.SetBox(kBoxEcc, "");
    // When the option is off, these two boxes keep their earlier content until the log supplies a
    // new value.
    if (options.clearVersionAndTemperature) {
        model.SetBox(kBoxRdtVersion, "");
        model.SetBox(kBoxTemperature, "");
    }

    for (const std::string& line : ReadReportLines(reportPath)) reader.Line(line);
    if (options.writeSummary) reader.WriteSummary(reportPath);
    reader.CeSums();
    return reader.totals;
}

// ---- later-bad report

namespace {

// The counter arrays are indexed by channel and CE. curChannel and curCe are either both valid or
// both -1 and carry the CE named by one line over to the count lines that follow.
struct LaterBadReader {
    ResultModel& model;
    int allBad[2][16] = {}, earlyBad[2][16] = {}, rdtBad[2][16] = {};
    int earlyRows = 0, laterRows = 0, earlyBlockRows = 0;
    int eraseRdt = 0, programRdt = 0, readRdt = 0, eraseRun = 0, programRun = 0, readRun = 0;
    int curChannel = -1, curCe = -1;

    // Stripped of its labels, "3/1->0,5,0,2,1" gives CE 3, die 1, channel 0 and the plane counts
    // 5, 0, 2 and 1.
    static std::vector<std::string> CeDieFields(const std::string& line) {
        std::string t = RemoveAll(NoBlanks(line), {"Die_", "CENo_", "Plane:", "EarlyBad:", "AllBadBlockCount=", "Channel:"});
        t = RemoveAll(std::move(t), kPlaneLabels);
        return SplitFields(t, {"/", "->", ",", ",", ",", ","});  // CE, Die, CH, P0..P3
    }

    void EarlyLine(const std::string& line) {
        const auto f = CeDieFields(line);
        const int row = model.AddRow(kListBadPerPlane, f[2]);
        SetRow(model, kListBadPerPlane, row, 1, {f[0], f[1], f[3], f[4], f[5], f[6]});
        // Opens the matching row in the second list with channel, CE and die. Its plane columns
        // stay empty until LaterLine fills them.
        const int row2 = model.AddRow(kListCurrentLaterBad, f[2]);
        SetRow(model, kListCurrentLaterBad, row2, 1, {f[0], f[1]});
        ++earlyRows;
        const int channel = ChannelOf(f[2]), ce = CeOf(f[0]), die = LeadingNumber(f[1]);
        if (channel < 0 || ce < 0 || f[1].empty() || die < 0 || die > 7) return;
        SetCeCell(model, channel, ce, 1,
                  LeadingNumber(f[3]) + LeadingNumber(f[4]) + LeadingNumber(f[5]) + LeadingNumber(f[6]));
    }

    // Handles two kinds of line. One without "All Bad Block Count" names the current CE; one with
    // it adds a die's count to that CE. Dies with 12 and 5 bad blocks therefore show 12 first and
    // then 17.
    void CeDieLine(const std::string& line) {
        const auto f = CeDieFields(line);
        if (!Has(line, "All Bad Block Count")) {
            curChannel = ChannelOf(f[2]);
            curCe = CeOf(f[0]);
            // If either part is unreadable both are dropped, so that later counts are skipped and
            // not charged to the wrong CE.
            if (curChannel < 0 || curCe < 0) curChannel = curCe = -1;
            return;
        }
        // CE "/" Die "->" count "(" percent ")": the count is the field after "->".
        if (curChannel < 0) return;
        const int die = LeadingNumber(f[1]);
        if (f[1].empty() || die < 0 || die > 7) return;
        allBad[curChannel][curCe] += LeadingNumber(f[2]);
        SetCeCell(model, curChannel, curCe, 0, allBad[curChannel][curCe]);
    }

    // Pairs lines by order: the first later-bad line fills row 0 of the list, the next row 1. That
    // fits only if these lines come in the same order as the early-bad lines that opened the rows.
    void LaterLine(const std::string& line) {
        std::string t = RemoveAll(NoBlanks(line), {"Channel:", "LaterBad:"});
        const auto f = SplitFields(RemoveAll(std::move(t), kPlaneLabels), ',', 5);
        SetRow(model, kListCurrentLaterBad, laterRows, 3, {f[1], f[2], f[3], f[4]});
        ++laterRows;
    }

    // After stripping, "0,3,1,2;57(0x1A)EraseBad-RDT" splits into channel 0, CE 3, die 1, plane 2,
    // block 57, the address and the cause. Blanks are gone from the cause as well, so comparisons
    // must use "EraseBad", not "Erase Bad".
    static std::vector<std::string> BlockFields(const std::string& line) {
        const std::string t = RemoveAll(NoBlanks(line), {"Channel:", "CE:", "Die:", "Plane:", "EarlyBadBlock_", "LaterBadBlock_"});
        return SplitFields(t, {",", ",", ",", ";", "(", ")"});  // CH, CE, Die, Plane, block, address, cause
    }

    void BlockLine(const std::string& line) {
        const auto f = BlockFields(line);
        const int channel = ChannelOf(f[0]), ce = CeOf(f[1]), die = LeadingNumber(f[2]);
        const bool valid = channel >= 0 && ce >= 0 && !f[2].empty() && die >= 0 && die <= 7;
        const bool rdtCause = Has(line, "Erase Bad-RDT") || Has(line, "Program Bad-RDT") || Has(line, "Read Bad-RDT");
        const bool early = Has(line, "Early Bad Block_");
        // Early lines with one of the four OLB causes enter neither block list.
        const bool listedEarly = early && !Has(line, "Erase-OLB") && !Has(line, "Program-OLB") &&
                                 !Has(line, "Read-OLB") && !Has(line, "Raid-OLB");
        // A block line also moves the current CE, so an all-bad count that follows is added to the
        // CE named here.
        if ((rdtCause || listedEarly) && channel >= 0 && ce >= 0) {
            curChannel = channel;
            curCe = ce;
        }
        if (rdtCause && valid) SetCeCell(model, channel, ce, 2, ++rdtBad[channel][ce]);
        const std::vector<std::string> cells = {f[1], f[2], f[3], f[4], f[5], f[6]};
        if (listedEarly) {
            const int row = model.AddRow(kListEarlyBad, f[0]);
            SetRow(model, kListEarlyBad, row, 1, cells);
            // Counts rows, so a line whose position cannot be read is included here though it
            // changes no CE cell.
            model.SetBox(kBoxEarlyBadRows, std::to_string(++earlyBlockRows));
            if (!valid) return;
            // An early block with an RDT cause has already been counted in row 2 above, so it is
            // left out of the early count in row 1.
            if (!Has(f[6], "RDT")) ++earlyBad[channel][ce];
            SetCeCell(model, channel, ce, 1, earlyBad[channel][ce]);
        } else if (!early && Has(line, "Later Bad Block_")) {
            const int row = model.AddRow(kListLaterBad, f[0]);
            SetRow(model, kListLaterBad, row, 1, cells);
        }
    }

    void CauseLine(const std::string& line) {
        // The cause comes without blanks, and a line that lacks the block layout gives an empty
        // one. Nothing is counted then, but the boxes are still rewritten.
        const std::string cause = BlockFields(line)[6];
        if (cause == "EraseBad-RDT") ++eraseRdt;
        else if (cause == "ProgramBad-RDT") ++programRdt;
        else if (Has(cause, "ReadBad-RDT")) ++readRdt;
        else if (cause == "EraseBad-Run") ++eraseRun;
        else if (cause == "ProgramBad-Run") ++programRun;
        else if (Has(cause, "ReadBad-Run")) ++readRun;
        // Each box shows RDT failures before the slash and run failures after it: 2 and 5 give
        // "2/5".
        model.SetBox(kBoxEraseFail, qp::Format("%d/%d", eraseRdt, eraseRun));
        model.SetBox(kBoxProgramFail, qp::Format("%d/%d", programRdt, programRun));
        model.SetBox(kBoxReadFail, qp::Format("%d/%d", readRdt, readRun));
    }

    // The array size is deduced from the table, so entries can be added without changing a count.
    // The first marker found ends the search.
    template <std::size_t N>
    void FirstOf(const std::string& line, const std::pair<const char*, const char*> (&table)[N]) {
        for (const auto& [marker, box] : table)
            if (Has(line, marker)) return model.SetBox(box, ValueAfterEquals(line));
    }

    void Line(const std::string& line) {
        // Unlike in the log reader, the tests are not exclusive: an early-bad line goes to
        // EarlyLine and then to CeDieLine, which notes its CE. A block line can likewise reach
        // both BlockLine and CauseLine.
        const bool ceDie = Has(line, "/Die_");
        const bool allBadLine = Has(line, "All Bad Block Count");
        if (ceDie && !allBadLine && !Has(line, "LaterBad:")) EarlyLine(line);
        if (ceDie || allBadLine) CeDieLine(line);
        if (Has(line, "LaterBad:")) LaterLine(line);
        if (Has(line, "Early Bad Block_") || Has(line, "Later Bad Block_")) BlockLine(line);
        for (const char* cause : {"Erase Bad-Run", "Program Bad-Run", "Read Bad-Run", "Erase Bad-RDT",
                                  "Program Bad-RDT", "Read Bad-RDT"})
            if (Has(line, cause)) {
                CauseLine(line);
                // One line counts for one cause at most, even if it contains several of the texts.
                break;
            }
        // Counts.
        const std::string trimmed = TrimLeft(line);
        // The runs of blanks belong to the markers, as the line is searched in its original form.
        if (Has(line, "OB + OLB     Count")) model.SetBox(kBoxObCount, ValueAfterEquals(trimmed));
        else if (Has(line, "RDT      Bad Count")) model.SetBox(kBoxRdtBadCount, ValueAfterEquals(trimmed));
        else if (Has(line, "Later    Bad Count")) {
            model.SetBox(kBoxLaterBadCount, ValueAfterEquals(trimmed));
            // The number of later-bad rows is taken from the report's own count, not from the rows
            // added to the list.
            model.SetBox(kBoxLaterBadRows, ValueAfterEquals(trimmed));
        } else if (Has(line, "All Good Blk Count")) model.SetBox(kBoxGoodBlockCount, ValueAfterEquals(trimmed));
        // Information; read mode and multi-plane share a box, the later line wins.
        static const std::pair<const char*, const char*> kInfo[] = {
            {"RDT Info_RDT Loop", kBoxLoop},         {"RDT Info_RDT ECC", kBoxEcc},
            {"RDT Info_CE Map", kBoxCeMap},          {"RDT Info_Erase Mode", kBoxEraseMode},
            {"RDT Info_Program Mode", kBoxProgramMode}, {"RDT Info_Read Mode", kBoxMultiPlane},
            {"RDT Info_Read Retry", kBoxReadRetry},  {"Identify_FW Version", kBoxMpVersion},
            {"RDT Info_CacheTest", kBoxCacheMode},   {"RDT Info_ReTest", kBoxReRdt},
            {"RDT Info_MultiPlane", kBoxMultiPlane}, {"RDT Info_BBSource", kBoxBbSource}};
        FirstOf(line, kInfo);
        // Firmware.
        if (Has(line, "Info Block_Max Bad Percent")) model.SetBox(kBoxMaxBad, ValueAfterEquals(line));
        else if (Has(line, "SMART_Spare Block")) model.SetBox(kBoxSpareBlock, ValueAfterEquals(line));
        else if (Has(line, "RDT_Temperature")) model.SetBox(kBoxTemperature, RestAfterEquals(line));
        else if (Has(line, "RDT_TotalTime")) model.SetBox(kBoxTotalTime, RestAfterEquals(line));
        else if (Has(line, "RDT_FWVersion")) {
            const std::string rest = RestAfterEquals(line);
            model.SetBox(kBoxRdtVersion, rest.substr(0, rest.find(' ')));
        }
    }
};

}  // namespace

void ParseLaterBadReport(const std::string& reportPath, ResultModel& model) {
    const std::vector<std::string> planes = {"CH", "CE", "Die", "Plane0", "Plane1", "Plane2", "Plane3"};
    const std::vector<std::string> blocks = {"CH", "CE", "Die", "Plane", "BadBlock", "Address", "FailType"};
    ResetList(model, kListBadPerPlane, planes);
    ResetList(model, kListCurrentLaterBad, planes);
    ResetList(model, kListEarlyBad, blocks);
    ResetList(model, kListLaterBad, blocks);
    ResetCeLists(model, {"All Bad", "OB + OLB", "RBB"});
    // These starting values remain when the report has no matching line, so a zero or an "Enable"
    // does not prove that the report said so.
    for (const char* box : {kBoxEarlyBadRows, kBoxLaterBadRows, kBoxGoodBlockCount, kBoxObCount, kBoxRdtBadCount,
                            kBoxLaterBadCount, kBoxCeMap, kBoxXlcEcc, kBoxEcc, kBoxLoop})
        model.SetBox(box, "0");
    for (const char* box : {kBoxEraseFail, kBoxProgramFail, kBoxReadFail}) model.SetBox(box, " 0");
    for (const char* box : {kBoxReadRetry, kBoxMultiPlane, kBoxProgramMode, kBoxEraseMode}) model.SetBox(box, "Enable");
    model.SetBox(kBoxMpVersion, " ");

    // The reader's row counter starts at 0 and has to meet freshly cleared lists, so the resets
    // above must come first.
    LaterBadReader reader{model};
    for (const std::string& line : ReadReportLines(reportPath)) reader.Line(line);
}

}  // namespace results
