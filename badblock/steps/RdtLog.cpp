// The burn-in (RDT) log reader: one call reads what the burn-in firmware left
// on the drive, section after section, into the slot report and CSV files.
// The walks over the logs are in badblock/RdtLog.cpp; this file sends the
// commands, reads the settings and writes the report.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "badblock/BbtRecords.h"
#include "badblock/RdtBadBlockLog.h"
#include "badblock/BlockInfoRecord.h"
#include "badblock/RdtLog.h"
#include "device/AtaText.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kIdentifyStatusByte = 282;
// A status byte of 0x30 carries both marks and means a finished burn-in; 0x20 means one that
// started and did not finish, 0x10 an end mark without a start.
constexpr uint8_t kStartMark = 0x20;
constexpr uint8_t kEndMark = 0x10;
constexpr std::size_t kGoodMarkByte = 511;   // ubAP_GoodMark of the stored InfoBlock
constexpr uint8_t kMpGoodMark = 0x01;
constexpr uint8_t kBurnInGoodMark = 0x04;
// The four kOp values choose the read command in RdtReadLog's switch. A value without a case there
// leaves read false, so the section fails with I_T51.
constexpr uint8_t kOpTemperatureLog = 0x51;
constexpr uint8_t kOpSpecialLog = 0x54;
constexpr uint8_t kOpBadBlockLog = 0x50;
constexpr uint8_t kOpSdrLog = 0x52;
constexpr const char* kMallocFail = "Memory malloc fail !!";
constexpr const char* kTemperatureColumns = "Cycle,Step,Temp1,Temp2,Temp3,Temp4,Temp5,Temp6,Time(ms)";

}  // namespace

// Stores code and message before WriteErrorReport, which takes no arguments, and returns false so
// that a section can report and leave in one return statement.
bool CSsdDevice::RdtFail(const char* code, std::string message) {
    m_ErrorCode = code;
    m_ErrorMessage = std::move(message);
    WriteErrorReport();
    return false;
}

// For a failed routine such as SetApKey or CompareFlashIDWithIni: no code or message is chosen
// here, so the report rests on what the members hold once ApplyStepLetter has run.
bool CSsdDevice::RdtFailWithRoutineCode() {
    ApplyStepLetter('T');
    WriteErrorReport();
    return false;
}

// The sections run in a fixed order because they hand results on through run: the status step
// supplies the serial number and log sizes, the temperature step the longest log time, the limits
// step the bounds RdtJudgeBadBlocks applies. A section that returns false has already written its
// error report and ends the read. A bad-block verdict only sets run.failed, so the SDR log is
// still read before the call returns false. Both out pointers may be null; a non-null rdtInfoOut
// needs room for bbt::kRecordSize bytes.
bool CSsdDevice::ReadRdtLog(bool saveCsvFiles, bool /*unusedFlag*/, int32_t progressShare, bool onlyDramTest,
                            bool checkBeforeMp, uint8_t* rdtInfoOut, bbt::BlockInfoRecord* rdtTableOut,
                            bool ignoreBadBlockFail) {
    AddTempReportLine("START", 0, "");
    // Cleared first, so a read that stops before the RDT information record is decoded does not
    // leave the result code of an earlier call.
    m_RdtResultCode = 0;
    rdt::ReadRun run;
    run.saveCsvFiles = saveCsvFiles;
    run.progressShare = progressShare;
    run.onlyDramTest = onlyDramTest;
    run.rdtInfoOut = rdtInfoOut;
    run.rdtTableOut = rdtTableOut;
    run.ignoreBadBlockFail = ignoreBadBlockFail;
    run.isDynamicCe = qp::IniReadInt("Options", "AutoCapacity_DynamicCE_En", 0, ParamFdbIniPath.Get()) != 0;
    // The clamp comes before the cast to unsigned: a setting of -5 becomes 0 instead of
    // 4294967291.
    run.maxBbOffset = uint32_t(std::max(0, qp::IniReadInt("Options", "MaxBBOffset", 0, ParamIniPath.Get())));
    // The tool's version for the CSV headers, known from the start.
    run.apVersionText = qp::Format("%d.%02x %s", 2, 0x0A, "");
    // The check form leaves here, before any log is read, and uses nothing of what was put into
    // run.
    if (checkBeforeMp) return RdtCheckBeforeMp();
    if (!RdtReadStatusAndSizes(run) || !RdtReadTemperatureLog(run) || !RdtCheckSerialAndFlashId(run) ||
        !RdtComputeLimits(run) || !RdtReadSpecialLogs(run))
        return false;
    // The bad-block log and its verdict (skipped for a DRAM-only burn-in),
    // then the SDR log and the end of the read.
    if (!run.onlyDramTest) {
        if (!RdtReadBadBlockLog(run)) return false;
        RdtJudgeBadBlocks(run);
    }
    return RdtReadSdrLogAndFinish(run);
}

// ---- check form: the drive must still run the burn-in firmware

bool CSsdDevice::RdtCheckBeforeMp() {
    if (!m_ROMMode) return RdtFail("M_T50", "Device NOT run on RDT FW and run on Boot Mode !!!");
    // This is the only way to pass. Everything below ends in a failure, and the page is read just
    // to choose the code that explains it.
    if (m_RdtFirmware) return true;
    if (!SetApKey(true, kApKeyPauseMs)) return RdtFailWithRoutineCode();
    uint8_t* page = m_DataBuffer.get();
    // Cleared so that the "Morvek" comparison after a failed read cannot match bytes an earlier
    // command left in the shared buffer.
    std::memset(page, 0, 512);
    if (!m_pCommand->ReadSystemInfo(page, 0)) {
        // A failed read is still accepted when the page begins with these six bytes, and the marks
        // are then taken from it.
        if (std::memcmp(page, "Morvek", 6) != 0) return RdtFail("I_T45", "Issue ReadInfoPage Command Failed!!!");
        AddReportLine("Read Second SystemInfo.", 0);
    }
    const uint8_t marks = page[kGoodMarkByte];
    // The MP bit is tested first, so 0x00 and 0x04 both give M_T29. With it set, 0x05 gives M_T49
    // and 0x01 falls through to M_T23.
    if (!(marks & kMpGoodMark))
        return RdtFail("M_T29", "Device run on Normal Code(MP Fail), Can't get RDT Table.!!!");
    if (marks & kBurnInGoodMark)
        return RdtFail("M_T49", "Device run on Normal Code(MP OK), And have RDT Good Card Mark!!!");
    return RdtFail("M_T23", "Device run on Normal Code(MP OK), Can't get RDT Table.!!!");
}

// ---- status marks, Identify, system information and log sizes

bool CSsdDevice::RdtReadStatusAndSizes(rdt::ReadRun& run) {
    if (!m_RdtFirmware) return RdtFail("M_T35", "Device NOT run on RDT FW !!!");
    if (!GetSystemInfo()) return RdtFailWithRoutineCode();
    // A drive that reports no dies or planes leaves the limits without meaning.
    if (m_DiePerFlash == 0 || m_PlaneNumber == 0)
        return RdtFail("I_T08", qp::Format("System information reports 0 %s.",
                                           m_DiePerFlash == 0 ? "dies per CE" : "planes per die"));
    uint8_t* identify = m_DataBuffer.get();
    std::memset(identify, 0, 512);
    if (!m_pCommand->IdentifyDevice(identify)) return RdtFail("I_T06", "Issue Identify Command Fail.");
    // With the skip setting on, neither mark is looked at and run.rdtNotCompleted keeps its
    // initial value, so the later sections do not treat the burn-in as unfinished because of the
    // marks.
    if (qp::IniReadInt("Options", "Skip_RDT_Status_Check", 0, ParamIniPath.Get()) == 0) {
        const uint8_t status = identify[kIdentifyStatusByte];
        const bool start = status & kStartMark, end = status & kEndMark;
        if (!start) {
            m_ErrorMessage = qp::Format("   Don't got RDT Flash testing start mark. (%02x)", status);
            AddReportLine(m_ErrorMessage, 1);
        } else {
            AddReportLine("   RDT Flash start mark ok.", 1);
        }
        if (!end) {
            m_ErrorMessage = qp::Format("   Don't got RDT Flash testing end mark. (%02x)", status);
            AddReportLine(m_ErrorMessage, 1);
        } else {
            AddReportLine("   RDT Flash end mark ok.", 1);
        }
        // True only for a start without an end. RdtReadBadBlockLog then lists loop marks and fails
        // the read after its walk; a DRAM-only read fails at the end of RdtReadSdrLogAndFinish
        // instead.
        run.rdtNotCompleted = start && !end;
        if (!start && !end) return RdtFail("M_T18", "Don't do RDT Testing !!!");
        // Two cases arrive here. An end without a start is reported and stops the read; a start
        // without an end goes on with M_T24 set but not yet reported.
        if (!(start && end)) {
            m_ErrorCode = "M_T24";
            m_ErrorMessage = "RDT Testing not completed !!!";
            // Only a started burn-in goes on (the bad-block log reads it).
            if (!run.rdtNotCompleted) {
                WriteErrorReport();
                return false;
            }
        }
    }
    // Bytes 20 to 39 are Identify words 10 to 19, the serial number, and bytes 46 to 53 are words
    // 23 to 26, the firmware revision. Both are taken into strings here because identify points
    // into the shared m_DataBuffer.
    run.serialNumberText = qp::Trim(device::AtaText(identify, 20, 20));
    m_RdtFwVersion = qp::Trim(device::AtaText(identify, 46, 8));
    // Integer division: a share of 50 gives steps of 12. RdtReadSdrLogAndFinish moves by this step
    // once on entry and once on success; the bad-block walk moves by single positions in between.
    run.progressStep = run.progressShare / 4;

    std::memset(m_SystemInfoBuffer, 0, kSystemInfoBufferSize);
    // The key is sent directly before the read, as RdtReadLog does again for each piece of a log.
    if (!SetApKey(true, kApKeyPauseMs)) return RdtFailWithRoutineCode();
    if (!m_pCommand->GetSystemInfo(m_SystemInfoBuffer, 1))
        return RdtFail("I_T08", "Issue GetSystemInfo Command Failed.");
    run.sizes = rdt::DecodeLogSizes(m_SystemInfoBuffer);
    m_RDT_Loops = run.sizes.rdtLoops;
    m_RDTFastPageLoops = run.sizes.fastPageLoops;
    m_SpecialLogSectors = run.sizes.specialLogSectors;
    AddReportLine(qp::Format("m_RDT_Loops= %u, m_RDTFastPageLoops= %u", m_RDT_Loops, m_RDTFastPageLoops), 1);
    // This has to stay ahead of the first RdtReadLog, which narrows its start sector to 16 bits:
    // sector 65536 would wrap to 0 and read the beginning of the log again.
    if (!run.sizes.oversizeLog.empty())
        return RdtFail("I_T51", qp::Format("%s size out of range !!", run.sizes.oversizeLog.c_str()));
    return true;
}

// ---- reading a log in 64 KiB pieces

bool CSsdDevice::RdtReadLog(std::vector<uint8_t>& log, uint32_t sectors, uint8_t operation, bool lastKeyUnchecked,
                            const char* failMessage) {
    // The size comes from what the drive reported, so a failed allocation becomes an I_T51 report
    // instead of an exception leaving the reader. Zero sectors give an empty log and success
    // without a command being sent.
    try {
        log.assign(std::size_t(sectors) * rdt::kSectorSize, 0);
    } catch (const std::bad_alloc&) {
        return RdtFail("I_T51", kMallocFail);
    }
    // With 128-sector pieces, a log of 300 sectors gives full = 2 and rest = 44: two whole pieces,
    // then one of 44 sectors at start sector 256.
    const uint32_t full = sectors / rdt::kReadPieceSectors;
    const uint32_t rest = sectors % rdt::kReadPieceSectors;
    for (uint32_t k = 0; k < full + (rest ? 1 : 0); ++k) {
        // True only for a short final piece. A log of exactly 256 sectors has rest = 0 and ends at
        // k = 1, so lastKeyUnchecked changes nothing for it.
        const bool last = k == full;
        const uint32_t count = last ? rest : rdt::kReadPieceSectors;
        if (!SetApKey(!(last && lastKeyUnchecked), kApKeyPauseMs)) return RdtFailWithRoutineCode();
        uint8_t* into = log.data() + std::size_t(k) * rdt::kReadPieceSectors * rdt::kSectorSize;
        const uint16_t start = uint16_t(k * rdt::kReadPieceSectors);   // fits: sizes were checked
        bool read = false;
        switch (operation) {
            case kOpTemperatureLog:
                read = m_pCommand->GetRdtTemperatureTimeLog(into, 0, start, uint8_t(count));
                break;
            // This command takes the count before the start sector, the reverse of the other
            // three. Both are integers, so swapped arguments would still compile.
            case kOpSpecialLog: read = m_pCommand->GetRdtBadBlockSpecialLog(into, uint8_t(count), start); break;
            case kOpBadBlockLog: read = m_pCommand->GetRdtBadBlockLog(into, 0, start, uint8_t(count)); break;
            case kOpSdrLog: read = m_pCommand->GetRdtSdrLog(into, 0, start, uint8_t(count)); break;
            default: break;
        }
        if (!read) return RdtFail("I_T51", failMessage);
    }
    return true;
}

// ---- temperature/time log and the RDT information record

bool CSsdDevice::RdtReadTemperatureLog(rdt::ReadRun& run) {
    std::vector<uint8_t> log;
    if (!RdtReadLog(log, run.sizes.temperatureLogSectors, kOpTemperatureLog, false,
                    "Issue Get_RDT_Temperature_Time_Log command Failed !!"))
        return false;
    std::string csvPath;
    if (run.saveCsvFiles) {
        const std::string folder = qp::Format("%s\\%s\\Temperature", m_ReportFolder.c_str(), "RDT");
        csvPath = qp::Format("%s\\Temperature_%s_%d.csv", folder.c_str(),
                             qp::SafeFileComponent(run.serialNumberText).c_str(), m_SlotNo);
        if (GetFolderSize(folder) == 0) CreateDirectoryPath(folder);
        const std::string head = rdt::CsvHeader(run.serialNumberText, m_RunningFwName, m_PhysicalSize, run.apVersionText,
                                           m_CENumber, "") +
                                 kTemperatureColumns + "\r\n";
        // The file is written with its header before the walk, so a path that cannot be written
        // fails early; the rows are gathered in csv and appended in one write afterwards.
        if (m_TextWriter.WriteTextFile(csvPath, head) != 0)
            return RdtFail("A_T08", qp::Format("Open Temperature Save File: %s Failed!!!", csvPath.c_str()));
    }
    AddReportLine("Temperature_Time Log:", 1);
    AddReportLine(kTemperatureColumns, 1);
    const rdt::TemperatureWalk walk = rdt::WalkTemperatureLog(log, run.sensors);
    std::string csv;
    for (const rdt::TemperatureRow& row : walk.rows) {
        const std::string text = rdt::TemperatureRowText(row, run.onlyDramTest);
        csv += text + "\r\n";
        AddReportLine(text, 1);
    }
    // Kept for two later uses: JudgeResultCode gets it together with the time limit, and
    // RdtReadSdrLogAndFinish adds it to the total testing time.
    run.maxLogTime = walk.maxTimeMs;
    // Not judged here. RdtReadSdrLogAndFinish fails the read with S_T13 when no record was seen,
    // after the other logs have been read.
    run.temperatureRecordsSeen = walk.recordsSeen;
    if (run.saveCsvFiles && !csv.empty() && m_TextWriter.AppendTextToFile(csvPath, csv) != 0)
        return RdtFail("A_T08", qp::Format("Open Temperature Save File: %s Failed!!!", csvPath.c_str()));

    const std::optional<std::size_t> at = rdt::FindRdtInfo(log);
    // A log without the information record is no failure: m_RdtResultCode stays 0, rdtInfoOut and
    // the table's CE map are left alone, and no result code is judged.
    if (!at) return true;
    const uint8_t* record = log.data() + *at;
    const rdt::RdtInfo info = rdt::DecodeRdtInfo(record);
    // The dynamic-CE mark is set in the caller's copy after the copying, so the record in the log
    // stays as read. m_CEMap is replaced only in this combination, with a buffer given and dynamic
    // CE on.
    if (run.rdtInfoOut) {
        std::memcpy(run.rdtInfoOut, record, bbt::kRecordSize);
        if (run.isDynamicCe) {
            rdt::SetDynamicCe(run.rdtInfoOut);
            m_CEMap = info.ceBitMap;
        }
    }
    AddReportLine(qp::Format("Get CE Map=%x, bIsDynamicCE=%d", info.ceBitMap, run.isDynamicCe ? 1 : 0), 1);
    const std::string fdb = ParamFdbIniPath.Get();
    run.chkFaaXlcCycle = qp::IniReadInt("Options", "Chk_FAA_XLC_Cycle", 0, fdb);
    run.chkFaaSlcCycle = qp::IniReadInt("Options", "Chk_FAA_SLC_Cycle", 0, fdb);
    m_RdtResultCode = info.resultCode;
    if (run.rdtTableOut) run.rdtTableOut->SetCeBitMap(info.ceBitMap);
    for (const std::string& line : rdt::RdtInfoLines(info, run.sizes.firmwareDate)) AddReportLine(line, 1);
    const int32_t timeOutLimit = qp::IniReadInt("RDT", "TimeOutLimit_MV", 0, fdb);
    if (auto verdict = rdt::JudgeResultCode(info, run.maxLogTime, timeOutLimit))
        return RdtFail(verdict->code.c_str(), verdict->message);
    return true;
}

// ---- serial number from the burn-in Identify, flash ID

bool CSsdDevice::RdtCheckSerialAndFlashId(rdt::ReadRun& run) {
    // Only the value 1 turns this on. The serial number read from Identify then replaces
    // m_SerialNumber, and an empty one fails before that member is touched.
    if (qp::IniReadInt("BardCode Setting", "GetSN_From_SelfBNLog", 0, ParamIniPath.Get()) == 1) {
        m_SelfBnSerial = run.serialNumberText;
        if (m_SelfBnSerial.empty())
            return RdtFail("S_T15", "GetSN_From_SelfBNLog is empty, Check used RDT F/W version!");
        m_SerialNumber = m_SelfBnSerial;
    }
    if (!CompareFlashIDWithIni(false, false)) return RdtFailWithRoutineCode();
    return true;
}

// ---- bad-block limits

bool CSsdDevice::RdtComputeLimits(rdt::ReadRun& run) {
    const std::string param = ParamIniPath.Get();
    // The mask limits each value to one byte, so every field prints as exactly two hexadecimal
    // digits.
    run.flashIdText = qp::Format("%02xh %02xh %02xh %02xh %02xh %02xh %02xh", m_FlashId[0] & 0xFF, m_FlashId[1] & 0xFF,
                                 m_FlashId[2] & 0xFF, m_FlashId[3] & 0xFF, m_FlashId[4] & 0xFF, m_FlashId[5] & 0xFF,
                                 m_FlashId[6] & 0xFF);
    if (qp::IniReadInt("Options", "skip_BadSpec_byFW", 0, param) == 0) {
        // The code is a power of two for the whole CE, shared among its dies: code 9 with 2 dies
        // gives 512 / 2 = 256. The cap at 63 keeps the shift within 64 bits.
        const double dieBits = double(uint64_t(1) << std::min<uint32_t>(m_DieSizeCode, 63));
        run.dieSizeGb = int32_t(dieBits / double(m_DiePerFlash));
        AddReportLine(qp::Format("Die Size = %d GB", run.dieSizeGb), 1);
    }
    rdt::LimitInput in;
    in.blocksPerCe = m_BlocksPerCE;
    in.diesPerCe = m_DiePerFlash;
    in.planes = m_PlaneNumber;
    in.maxBbOffset = run.maxBbOffset;
    in.earlyBadSpec = qp::Trim(qp::IniReadString("Options", "EarlyBad_Spec", "", 20, param));
    in.earlyBadSpecPercent = qp::Trim(qp::IniReadString("Options", "EarlyBad_Spec_Percent", "", 5, param));
    run.totalLaterBadSpec = uint32_t(qp::IniReadInt("Options", "Total_LaterBad_Spec", 0, param));
    run.maxBadPercent = qp::IniReadInt("Options", "Scan_MaxBadPercent", 0, param);
    // A percentage in the settings wins. At 0 it is looked up by drive size, taken from SetSSDSize
    // or, when that is blank or "0", from SelectCapacity; if the lookup gives 0 as well,
    // ComputeLimits receives 0.
    if (run.maxBadPercent == 0) {
        const std::string sizeText = qp::Trim(qp::IniReadString("Options", "SetSSDSize", "", 20, param));
        const uint32_t size = sizeText.empty() || sizeText == "0" ? SelectCapacity()
                                                                  : uint32_t(std::strtoul(sizeText.c_str(), nullptr, 10));
        const int32_t percent = GetMaxBadPercentForSize(size);
        if (percent != 0) {
            run.maxBadPercent = percent;
            AddReportLine(qp::Format("Get XCE %u GB, Max Bad block number Percent= %d ", size, percent), 1);
        }
    }
    in.maxBadPercent = run.maxBadPercent;
    AddReportLine(qp::Format("Die Per Flash    = %u;", m_DiePerFlash), 1);
    AddReportLine(qp::Format("Plane Number     = %u;", m_PlaneNumber), 1);
    AddReportLine(qp::Format("Max Block Per CE = %u; ", m_BlocksPerCE), 1);
    AddReportLine(qp::Format("Get Max Bad block number Percent   = %d ", run.maxBadPercent), 1);
    rdt::ComputeLimits(in, run.limits);   // dies and planes were checked at the start
    const rdt::Limits& l = run.limits;
    AddReportLine(qp::Format("Get Max Bad block number per Plane = %u", l.maxBadPerPlane), 1);
    AddReportLine(qp::Format("Max All Bad Block = %u, EarlyBad_Spec = %u", l.maxAllBadBeforeEarly, l.earlyBadSpecKey),
                  1);
    if (l.raisedToEarlyBad) AddReportLine(qp::Format("Max All Bad Block = EarlyBad_Spec = %u", l.maxAllBad), 1);
    // The table gets the same limits that RdtJudgeBadBlocks later applies, so both must come from
    // this one ComputeLimits result.
    if (run.rdtTableOut) {
        run.rdtTableOut->SetSignature(bbt::BlockInfoRecord::Form::Rdt);
        run.rdtTableOut->SetLimit(l.maxBadPerPlane);
        run.rdtTableOut->SetMaxAllBad(l.maxAllBad);
    }
    AddReportLine("Read RDT Log:", 1);
    AddReportLine(qp::Format("[start]Total CE Number = %d, Die per CE = %u", m_CENumber, m_DiePerFlash), 1);
    return true;
}

// ---- special-test logs (STL and BTL) and their verdicts

bool CSsdDevice::RdtReadSpecialLogs(rdt::ReadRun& run) {
    const std::string param = ParamIniPath.Get();
    const uint32_t stlSpec = uint32_t(qp::IniReadInt("Options", "STL_LaterBad_Spec", 0, param));
    const uint32_t btlSpec = uint32_t(qp::IniReadInt("Options", "BTL_LaterBad_Spec", 0, param));
    // No special log means nothing to judge, which passes. A DRAM-only read also skips this
    // section when the drive has no bad-block log.
    if (m_SpecialLogSectors == 0 || (run.onlyDramTest && run.sizes.badBlockLogSectors == 0)) return true;
    std::vector<uint8_t> log;
    // The special log is the one read here that passes true for lastKeyUnchecked.
    if (!RdtReadLog(log, m_SpecialLogSectors, kOpSpecialLog, true,
                    "Issue Get_RDT_BadBlock_SpecialLog command Failed !!"))
        return false;

    // One part: its headings, then its rows appended to the report in one write.
    auto writePart = [&](rdt::SpecialPart part, rdt::SpecialTally& tally) {
        AddReportLine(rdt::SpecialPartHeading(part), 1);
        AddReportLine(rdt::SpecialPartColumns(part), 1);
        const std::string reportPath = m_LastReportPath;
        std::string rows;
        rdt::WalkSpecialPart(log, part, tally, [&](const std::string& row) {
            // Without a report path each row goes through AddReportLine and rows stays empty, so
            // the append below is skipped. Otherwise the rows are gathered with their own indent
            // and line ends for a single write.
            if (reportPath.empty())
                AddReportLine(row, 1);
            else
                rows += "   " + row + " \r\n";
        });
        if (rows.empty()) return true;
        if (!CheckWrite(m_TextWriter.AppendTextToFile(reportPath, rows) == 0, reportPath))
            return RdtFail("A_T08", qp::Format("Open Log Save File: %s Failed!!!", reportPath.c_str()));
        return true;
    };
    auto label = [](int ce) { return GetFlashMapCE(ce); };

    rdt::SpecialTally stl;
    // Both STL parts add to the same tally, so the verdict covers TLC and SLC together. It is
    // judged before any BTL row is walked, and an STL failure leaves the BTL parts out of the
    // report.
    if (!writePart(rdt::SpecialPart::TlcStl, stl) || !writePart(rdt::SpecialPart::SlcStl, stl)) return false;
    const rdt::LaterBadVerdict stlVerdict = rdt::JudgeLaterBad(stl.laterBad, stlSpec, "STL", label);
    for (const std::string& line : stlVerdict.errorLines) {
        m_ErrorMessage = line;
        AddReportLine(line, 1);
    }
    if (stlVerdict.failed)
        return RdtFail("F_T36", "RDT STL Testing failed!!! Replace above abnormal Flash." + stlVerdict.lists);
    if (stl.overEcc) return RdtFail("F_T37", "Have found Over ECC in STL log !!!");
    // This stricter check is optional and applies to STL only; each entry is listed before the
    // read fails, so the report shows all of them.
    if (qp::IniReadInt("Options", "SpecialTest_CheckECC", 0, param) != 0) {
        for (const rdt::OverEccEntry& entry : stl.overEccList) AddReportLine(rdt::OverEccLine(entry), 1);
        if (!stl.overEccList.empty()) return RdtFail("F_T40", "Max Error Bit Over Criteria.");
    }

    // A fresh tally keeps the STL counts out of the BTL verdict, which has its own limit in
    // btlSpec.
    rdt::SpecialTally btl;
    if (!writePart(rdt::SpecialPart::TlcBtl, btl) || !writePart(rdt::SpecialPart::SlcBtl, btl)) return false;
    const rdt::LaterBadVerdict btlVerdict = rdt::JudgeLaterBad(btl.laterBad, btlSpec, "BTL", label);
    for (const std::string& line : btlVerdict.errorLines) {
        m_ErrorMessage = line;
        AddReportLine(line, 1);
    }
    if (btlVerdict.failed)
        return RdtFail("F_T36", "RDT BTL Testing failed!!! Replace above abnormal Flash." + btlVerdict.lists);
    if (btl.overEcc) return RdtFail("F_T37", "Have found Over ECC in BTL log !!!");
    return true;
}
