// The last sections of the burn-in (RDT) log reader: the bad-block log with
// its BadBlock and ECCBit CSV files, the ECC histogram, the later-bad address
// ranges, the judgement of the counts per CE, channel, die and plane, the SDR
// log with its DDR CSV file, and the end of the read. The walks are in
// badblock/RdtBadBlockLog.cpp; this file reads the logs and settings and
// writes the report, the temporary report and the files.
#include <algorithm>
#include <cstring>

#include "badblock/BbtRecords.h"
#include "badblock/BlockInfoRecord.h"
#include "badblock/RdtBadBlockLog.h"
#include "badblock/RdtLog.h"
#include "device/ReportFormat.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

constexpr const char* kToolSettings = ".\\Configuration\\System\\MPToolSetting.ini";
// Repeated from RdtLog.cpp, where the constants are local to that file. The values must stay
// equal, because RdtReadLog there compares the operation with its own copies.
constexpr uint8_t kOpBadBlockLog = 0x50;
constexpr uint8_t kOpSdrLog = 0x52;
constexpr const char* kSdrColumns = "Cycle,Step,Temp,Results,Time(ms)";
constexpr std::size_t kFlushBytes = 1 << 20;   // lines are written in pieces of about 1 MiB

// Lines gathered and written to one file in large pieces.
class BufferedLines {
public:
    // Nothing is written on destruction, so the owner must call Flush at the end or lose the last
    // lines. Add puts in no line breaks; each line brings its own.
    explicit BufferedLines(std::function<bool(const std::string&)> write) : write_(std::move(write)) {}
    void Add(const std::string& line) {
        text_ += line;
        if (text_.size() >= kFlushBytes) Flush();
    }
    bool Flush() {
        // A failed write is remembered in ok_ for good while its text is dropped. Add ignores the
        // result, so the final Flush also reports a failure from an earlier piece.
        if (!text_.empty() && !write_(text_)) ok_ = false;
        text_.clear();
        return ok_;
    }

private:
    std::function<bool(const std::string&)> write_;
    std::string text_;
    bool ok_ = true;
};

}  // namespace

void CSsdDevice::RdtAppendReportLines(const std::string& lines) {
    // Does nothing without a report folder, and m_LastReportPath then keeps its value.
    if (m_ReportFolder.empty() || lines.empty()) return;
    const std::string path = ReportPath();
    CheckWrite(m_TextWriter.AppendTextToFile(path, lines) == 0, path);
    m_LastReportPath = path;
}

void CSsdDevice::RdtMoveProgress(rdt::ReadRun& run, int32_t steps) {
    // The steps are added to a position kept in run, so callers pass distances, not absolute
    // positions.
    run.progressPosition += steps;
    ShowProgressPosition(run.progressPosition);
}

void CSsdDevice::BuildEccHistogram(bool slc, rdt::EccLists& lists) {
    const int32_t range = qp::IniReadInt("RDT", "RDT_ECC_Range", 0, ParamFdbIniPath.Get());
    for (const std::string& line : rdt::EccHistogramLines(slc, lists, range)) AddReportLine(line, 1);
}

// ---- the bad-block log

bool CSsdDevice::RdtReadBadBlockLog(rdt::ReadRun& run) {
    std::vector<uint8_t> log;
    if (!RdtReadLog(log, run.sizes.badBlockLogSectors, kOpBadBlockLog, false,
                    "Issue Get_RDT_BadBlock_Log command Failed !!"))
        return false;

    std::string badBlockPath, eccPath;
    if (run.saveCsvFiles) {
        const std::string head = rdt::CsvHeader(run.serialNumberText, m_RunningFwName, m_PhysicalSize,
                                                run.apVersionText, m_CENumber, run.flashIdText);
        const std::string serial = qp::SafeFileComponent(run.serialNumberText);
        // Creates the file with its header and hands the path back through the reference. A
        // failure is reported inside, so the caller only has to return false.
        auto open = [&](const char* kind, const std::string& columns, std::string& path) {
            const std::string folder = qp::Format("%s\\%s\\%s", m_ReportFolder.c_str(), "RDT", kind);
            if (GetFolderSize(folder) == 0) CreateDirectoryPath(folder);
            path = qp::Format("%s\\%s_%s_%d.csv", folder.c_str(), kind, serial.c_str(), m_SlotNo);
            if (m_TextWriter.WriteTextFile(path, head + columns + "\r\n") == 0) return true;
            return RdtFail("A_T08", qp::Format("Open %s Save File: %s Failed!!!", kind, path.c_str()));
        };
        if (!open("BadBlock", rdt::kBadBlockColumns, badBlockPath) ||
            !open("ECCBit", "CE,Physical block address,Max Error bit per block", eccPath))
            return false;
    }

    // An unfinished burn-in gets different report columns, matching settings.notCompleted, which
    // is passed to the walk below.
    if (run.rdtNotCompleted) {
        AddReportLine("Loop Mark,CE,Channel,Total_loop,Loop", 1);
    } else {
        AddReportLine("Bad Block Log:", 1);
        AddReportLine(rdt::kBadBlockColumns, 1);
    }

    const std::string fdb = ParamFdbIniPath.Get();
    rdt::BadBlockWalkSettings settings;
    // For example, 32 sectors of 512 bytes make pages of 16384 bytes.
    settings.pageBytes = m_PageSectors * uint32_t(rdt::kSectorSize);
    settings.planes = m_PlaneNumber;
    // Blocks per plane of one die.
    settings.blocksPerDiePlane = m_DiePerFlash == 0 || m_PlaneNumber == 0 ? 0 : m_BlocksPerCE / m_DiePerFlash / m_PlaneNumber;
    settings.programToRead = qp::IniReadInt("General Info", "ProgramtoRead", 0, kToolSettings) != 0;
    settings.notCompleted = run.rdtNotCompleted;
    settings.totalLoops = m_RdtTotalLoops;
    settings.saveCsv = run.saveCsvFiles;
    settings.faaXlcCycle = run.chkFaaXlcCycle;
    settings.faaSlcCycle = run.chkFaaSlcCycle;
    if (run.rdtInfoOut) {
        const uint8_t* info = run.rdtInfoOut;
        // One byte holds both rules: 0x21 gives 1 for even loops from the low half and 2 for odd
        // loops from the high half.
        settings.evenLoopRule = info[bbt::mpinfo::kLoopTestRules] & 0x0F;
        settings.oddLoopRule = info[bbt::mpinfo::kLoopTestRules] >> 4;
        const bool reverse = info[bbt::mpinfo::kRunInfoTests] & bbt::mpinfo::kReverseTest;
        // The reverse test doubles the SLC loops: a stored 3 counts as 6. Widening to 32 bits
        // first keeps the product from being cut to a byte.
        settings.slcLoops = uint32_t(info[bbt::mpinfo::kSlcRdtLoop]) * (reverse ? 2 : 1);
    } else {
        // Without the record the SLC loop correction has no source: none.
        settings.evenLoopRule = uint8_t(qp::IniReadInt("RDT", "RDT_EvenLoop", 0, fdb));
        settings.oddLoopRule = uint8_t(qp::IniReadInt("RDT", "RDT_OddLoop", 0, fdb));
    }

    auto appendTo = [this](const std::string& path) {
        // The path is captured by value because the returned function outlives the parameter it
        // was made from.
        return [this, path](const std::string& text) { return m_TextWriter.AppendTextToFile(path, text) == 0; };
    };
    BufferedLines report([this](const std::string& text) {
        RdtAppendReportLines(text);
        // Always true: a failed report write is handled by CheckWrite in RdtAppendReportLines and
        // does not stop the read, unlike a failed CSV write.
        return true;
    });
    BufferedLines badBlockCsv(appendTo(badBlockPath));
    BufferedLines eccCsv(appendTo(eccPath));
    rdt::BadBlockSinks sinks;
    sinks.reportRow = [&](const std::string& row) { report.Add(report::StepLine(row, true)); };
    // Without CSV files both sinks stay unset; settings.saveCsv carries the same flag to the walk.
    if (run.saveCsvFiles) {
        sinks.badBlockCsv = [&](const std::string& line) { badBlockCsv.Add(line); };
        sinks.eccCsv = [&](const std::string& line) { eccCsv.Add(line); };
    }
    sinks.progressStep = [&] { RdtMoveProgress(run, 1); };
    rdt::BadBlockWalk walk;
    rdt::WalkBadBlockLog(log, settings, sinks, walk);
    // Flushed before the histogram and range lines are added, since rows still held in the buffer
    // would otherwise reach the report after them.
    report.Flush();
    // clear() alone keeps the vector's memory; shrink_to_fit asks for this possibly large buffer
    // to be released before the remaining work.
    log.clear();
    log.shrink_to_fit();
    if (run.saveCsvFiles) {
        // The flush writes what is left and returns false if any earlier piece failed too.
        if (!badBlockCsv.Flush())
            return RdtFail("A_T08", qp::Format("Open BadBlock Save File: %s Failed!!!", badBlockPath.c_str()));
        if (!eccCsv.Flush())
            return RdtFail("A_T08", qp::Format("Open ECCBit Save File: %s Failed!!!", eccPath.c_str()));
    }

    if (!walk.slcEcc.Overall().empty()) BuildEccHistogram(true, walk.slcEcc);
    if (!walk.xlcEcc.Overall().empty()) BuildEccHistogram(false, walk.xlcEcc);
    const int32_t range = qp::IniReadInt("RDT", "RDT_BB_Range", 0, fdb);
    for (const std::string& line : rdt::LaterBadRangeLines(walk.laterBadAddresses, m_BlocksPerCE, range))
        AddReportLine(line, 1);

    if (run.rdtNotCompleted) {
        // The burn-in has not finished: the read fails with the status check's verdict.
        m_ErrorCode = "M_T24";
        m_ErrorMessage = "RDT Testing not completed !!!";
        WriteErrorReport();
        return false;
    }
    // Reached only for a finished burn-in. The counts are moved, not copied, so walk.counts must
    // not be used after this; the FAA hits wait in run until the end of the read.
    run.counts = std::move(walk.counts);
    run.xlcFaaHit = walk.xlcFaaHit;
    run.slcFaaHit = walk.slcFaaHit;
    run.firstXlcFaaBlock = walk.firstXlcFaaBlock;
    run.firstSlcFaaBlock = walk.firstSlcFaaBlock;
    return true;
}

// ---- the judgement of the counts

void CSsdDevice::RdtJudgeBadBlocks(rdt::ReadRun& run) {
    const std::string param = ParamIniPath.Get();
    rdt::JudgeInput in;
    in.maxAllBad = run.limits.maxAllBad;
    in.maxBadPerPlane = run.limits.maxBadPerPlane;
    in.maxBbOffset = run.maxBbOffset;
    in.cePresentMask = m_CePresentMask;
    in.sparseCeNumbering = m_SparseCeNumbering != 0;
    in.diesPerCe = m_DiePerFlash;
    in.planes = m_PlaneNumber;
    in.blocksPerCe = m_BlocksPerCE;
    // The RDT Result page's limit: its flag, then its text once.
    if (RdtResultActive.load() != 0) in.resultLimitText = qp::Trim(RdtBadLimitText.Get());

    // Stands in when run holds no counts; being static, it outlives the reference bound to it on
    // the next line.
    static const rdt::BadBlockCounts kNone{};
    const rdt::BadBlockCounts& counts = run.counts ? *run.counts : kNone;
    const rdt::Judgement j = rdt::JudgeBadBlocks(in, counts, run.rdtTableOut, [](int ce) { return GetFlashMapCE(ce); });
    // The flag is cleared only when the judgement really used the page's limit, so one entry
    // serves one judgement and an unused one stays active.
    if (j.resultLimitUsed) RdtResultActive.store(0);
    for (const rdt::JudgeLine& line : j.lines) {
        if (line.tempReport)
            AddTempReportLine(line.text, 1, "");
        else
            AddReportLine(line.text, 1);
    }
    // Set even when the counts pass, replacing whatever message was there; a failure below
    // overwrites it again.
    m_ErrorMessage = j.lastMessage;
    run.totalLaterBad = j.totalLaterBad;

    // Either ignoreBadBlockFail or a non-zero BBTtoSortBBT lets failing counts through. The lines
    // above have been reported by then, and the later-bad total has been stored.
    const bool failed = j.failed && !run.ignoreBadBlockFail && qp::IniReadInt("Options", "BBTtoSortBBT", 0, param) == 0;
    if (!failed) return;
    // The bin label needs both settings, the RDTResult station and a table to grade; without any
    // one of them the failure is reported without a label.
    if (qp::IniReadInt("Options", "ShowBinLevel", 0, param) != 0 &&
        qp::IniReadInt("Options", "SetBin1Cap", 0, param) != 0 && m_TestStation == int(Station::RDTResult) &&
        run.rdtTableOut) {
        m_FailLabelFlag = 1;
        m_FailLabelText = GradeRdtBinLevel(*run.rdtTableOut);
    }
    // Recorded instead of returned, so that RdtReadSdrLogAndFinish still reads the SDR log and
    // then returns false.
    run.failed = true;
    m_ErrorCode = "F_T31";
    m_ErrorMessage = "[end]RDT Testing failed!!! Replace above abnormal Flash." + j.lists;
    WriteErrorReport();
}

// ---- the SDR log and the end of the read

bool CSsdDevice::RdtReadSdrLogAndFinish(rdt::ReadRun& run) {
    const std::string fdb = ParamFdbIniPath.Get();
    const bool skipDram = qp::IniReadInt("RDT", "skip_DRAM", 0, fdb) != 0;
    RdtMoveProgress(run, run.progressStep);
    AddReportLine("", 1);
    uint32_t sdrTotalMs = 0;
    // A drive that reports no SDR log skips the whole section without failing, and sdrTotalMs
    // stays 0.
    if (run.sizes.sdrLogSectors != 0) {
        std::vector<uint8_t> log;
        if (!RdtReadLog(log, run.sizes.sdrLogSectors, kOpSdrLog, false, "Issue Get_RDT_SDR_Log command Failed !!"))
            return false;
        std::string csvPath;
        if (run.saveCsvFiles) {
            const std::string folder = qp::Format("%s\\%s\\DDR", m_ReportFolder.c_str(), "RDT");
            if (GetFolderSize(folder) == 0) CreateDirectoryPath(folder);
            csvPath = qp::Format("%s\\DDR_%s_%d.csv", folder.c_str(),
                                 qp::SafeFileComponent(run.serialNumberText).c_str(), m_SlotNo);
            const std::string head = rdt::CsvHeader(run.serialNumberText, m_RunningFwName, m_PhysicalSize,
                                                    run.apVersionText, m_CENumber, run.flashIdText);
            if (m_TextWriter.WriteTextFile(csvPath, head + kSdrColumns + "\r\n") != 0)
                return RdtFail("A_T08", qp::Format("Open SDR Save File: %s Failed!!!", csvPath.c_str()));
        }
        AddReportLine("DDR Log:", 1);
        AddReportLine(kSdrColumns, 1);
        const rdt::SdrWalk walk = rdt::WalkSdrLog(log, run.sensors);
        BufferedLines report([this](const std::string& text) {
            RdtAppendReportLines(text);
            return true;
        });
        // Capturing csvPath by reference works because both live in this block and csv is
        // destroyed first.
        BufferedLines csv([this, &csvPath](const std::string& text) {
            return m_TextWriter.AppendTextToFile(csvPath, text) == 0;
        });
        for (const rdt::SdrRow& row : walk.rows) {
            const std::string text = rdt::SdrRowText(row);
            if (run.saveCsvFiles) csv.Add(text + "\r\n");
            report.Add(report::StepLine(text, true));
        }
        // Written out before the testing-time line, so the rows come ahead of it in the report.
        report.Flush();
        if (run.saveCsvFiles && !csv.Flush())
            return RdtFail("A_T08", qp::Format("Open SDR Save File: %s Failed!!!", csvPath.c_str()));
        sdrTotalMs = walk.totalMs;
        const bool listed = !walk.rows.empty();
        if (listed) {
            AddReportLine(qp::Format("     SDR testing time= %u seconds", sdrTotalMs / 1000), 1);
        } else {
            // An empty log fails the read even with skip_DRAM set, under S_T13. D_T07 then
            // replaces code and message, and is reported as a second failure only when skip_DRAM
            // is off.
            run.failed = true;
            m_ErrorMessage = "[end] SDR Log is empty!!!";
            m_ErrorCode = "S_T13";
            WriteErrorReport();
            m_ErrorCode = "D_T07";
            m_ErrorMessage = "[end]Don't do SDR Testing !!!";
            if (!skipDram) {
                run.failed = true;
                WriteErrorReport();
            }
        }
        if (!walk.allPassed) {
            m_ErrorCode = "D_T07";
            m_ErrorMessage = "[end]SDR Testing Failed, replace it.";
            // With skip_DRAM set, a failed SDR row leaves its code and message in the members but
            // does not fail the read.
            if (!skipDram) {
                run.failed = true;
                WriteErrorReport();
            }
        }
    }

    if (!run.temperatureRecordsSeen) {
        // The message names a CE but has none to name: 0.
        return RdtFail("S_T13", qp::Format("[end]CE_%d, Temperature_Time Log is empty!!!", 0));
    }
    AddReportLine(qp::Format("     Flash testing time= %u seconds", run.maxLogTime / 1000), 1);
    const int64_t startWait = std::max(0, qp::IniReadInt("RDT", "start_wait_time", 15, fdb));
    // Widening the first term makes the whole sum 64-bit, so long times do not wrap at the 32-bit
    // limit; the result is capped again before it is narrowed.
    const uint64_t totalMs = uint64_t(sdrTotalMs) + run.maxLogTime + uint64_t(startWait);
    m_RdtTotalSeconds = uint32_t(std::min<uint64_t>(totalMs / 1000, UINT32_MAX));
    AddReportLine("", 1);
    AddReportLine("RDT Total testing time= " + rdt::HmsText(m_RdtTotalSeconds) + ".", 1);
    // A limit of 0 switches the check off, and reaching the limit still passes: with a limit of
    // 10, a total of 10 is accepted and 11 fails with F_T27.
    if (run.totalLaterBadSpec > 0 && run.totalLaterBad > run.totalLaterBadSpec) {
        run.failed = true;
        m_ErrorCode = "F_T27";
        m_ErrorMessage = qp::Format("[end]RDT Test Failed, Total Later Bad(%u) > Setting Spec.(%u)", run.totalLaterBad,
                                    run.totalLaterBadSpec);
        WriteErrorReport();
    }
    if (run.failed) return false;   // every failure was reported when it was found
    if (run.rdtNotCompleted) {
        // Only a DRAM-only read gets here with an unfinished burn-in (the
        // bad-block log fails it otherwise): it does not pass either.
        return RdtFail("M_T24", "RDT Testing not completed !!!");
    }
    // Judged last, so F_x14 appears only when nothing else failed. With hits at 0x1A and 0x2B the
    // message reads "FAA error! SLC fail(0x1A) TLC fail(0x2B) ".
    if (run.slcFaaHit || run.xlcFaaHit) {
        std::string message = "FAA error! ";
        if (run.slcFaaHit) message += qp::Format("SLC fail(0x%X) ", run.firstSlcFaaBlock);
        if (run.xlcFaaHit) message += qp::Format("TLC fail(0x%X) ", run.firstXlcFaaBlock);
        return RdtFail("F_x14", message);
    }
    // The last progress step is taken only on success; a failed read stops short of it.
    RdtMoveProgress(run, run.progressStep);
    AddReportLine("[end]Read RDT Log ok.", 0);
    return true;
}
