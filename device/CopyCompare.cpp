// Copy-compare and burn-in: data written through standard ATA commands over
// areas of the user space, read back and compared, then cleared.
//
// Every transfer uses the device's two 2 MB page buffers: the write buffer
// holds the pattern (one pattern serves every chunk of a pass), the read
// buffer receives and, zeroed, is the data of the clear. Nothing is
// allocated per chunk.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/DataPattern.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint64_t k48BitBoundary = 0xF000000;     // LBAs above it need 48-bit commands in 28-bit mode
constexpr uint32_t kDefaultChunkSectors = 128;     // 64 KB
constexpr uint32_t kUsb3ChunkSectors = 2048;       // 1 MB
constexpr uint32_t kMaxChunkSectors = 4096;        // the 2 MB page buffers
constexpr uint32_t kMax28BitSectors = 256;         // the count byte of a 28-bit command
constexpr uint32_t kProbeSectors = 1024;
constexpr uint32_t kUdmaAreaGapChunks = 20;
constexpr uint32_t kTestVoltageDefault = 53;
constexpr uint8_t kNormalVoltage = 1;
constexpr std::size_t kSector = 512;

// Scales the number of chunks with the physical size in MB, in bands that include their upper
// limit. With 100 and 100, 32768 MB gives 100 chunks, 65536 gives 200, 131072 gives 300, and
// anything larger 400.
uint32_t TransferCount(uint32_t physicalSizeMb, uint32_t upTo32G, uint32_t step) {
    if (physicalSizeMb <= 0x8000) return upTo32G;
    if (physicalSizeMb <= 0x10000) return upTo32G + step;
    if (physicalSizeMb <= 0x20000) return upTo32G + 2 * step;
    return upTo32G + 3 * step;
}

double SecondsSince(uint64_t startMs) { return static_cast<double>(qp::TickMs() - startMs) / 1000.0; }

}  // namespace

// ---------------------------------------------------------------- shared rules

bool CSsdDevice::FailDataTest(const char* code, std::string message) {
    // Code and message are stored before the report is written. The result is false in every case,
    // so a caller can fail and leave in one return statement.
    m_ErrorCode = code;
    m_ErrorMessage = std::move(message);
    ApplyStepLetter('K');
    WriteErrorReport();
    return false;
}

// For steps that failed inside another method: the error code and message stay as they are, and
// only the step letter and the report are added.
bool CSsdDevice::FailDataTestStep() {
    ApplyStepLetter('K');
    WriteErrorReport();
    return false;
}

// Fills the context from the parameter file, a missing key counting as 0 or as empty text. It has
// no failing path, which is why the callers do not look at the result.
bool CSsdDevice::ReadDataTestSettings(CopyCompareContext& test) {
    const std::string param = ParamIniPath.Get();
    test.disable48 = qp::IniReadInt("Options", "Disable48BitCommand", 0, param) == 1;
    test.configuredSectors = static_cast<uint32_t>(qp::IniReadInt("Write_Read BurnIn", "SC", 0, param));
    // A level of 0 stands for "not set" and selects the default of 53, so 0 itself cannot be
    // requested.
    const int32_t level = qp::IniReadInt("Options", "AdjustRWtestVoltage", 0, param);
    test.testVoltage = static_cast<uint8_t>(level == 0 ? kTestVoltageDefault : level);
    const std::string size = qp::Trim(qp::IniReadString("Device Info", "SSD Size", "", 20, param));
    // Only the first 13 characters are compared, so a size text with a suffix also counts. The
    // flag makes the PIO test and the burn-in leave their data in place instead of clearing it.
    test.bgaNand = size.size() >= 13 && qp::EqualsNoCase(size.substr(0, 13), "BGA_NAND_uSSD");
    // This is a copy: a later change of m_TesterType does not reach the context, so the type has
    // to be settled before this method is called.
    test.testerType = m_TesterType;
    return true;
}

// The sectors per command: 64 KB, 1 MB after the USB3 probe, or SC. An SC the
// buffers or the 28-bit count byte cannot carry is refused before any transfer.
bool CSsdDevice::ChooseChunkSectors(CopyCompareContext& test) {
    if (!CheckChunkSetting(test)) return false;
    // Reads the result of ProbeUsb3, so it has to run after the probe. A configured SC overrides
    // both sizes, whatever the probe found.
    test.chunkSectors = m_Usb3Transfer ? kUsb3ChunkSectors : kDefaultChunkSectors;
    if (test.configuredSectors != 0) test.chunkSectors = test.configuredSectors;
    return true;
}

// Kept apart from ChooseChunkSectors so that the tests can call it before ProbeUsb3, which already
// writes to the drive. An SC of 0 means no setting. A negative SC has become a huge unsigned
// number by now and fails the first limit.
bool CSsdDevice::CheckChunkSetting(const CopyCompareContext& test) {
    if (test.configuredSectors == 0) return true;
    if (test.configuredSectors > kMaxChunkSectors) {
        return FailDataTest("S_K24", qp::Format("[Write_Read BurnIn] SC=%u is above %u sectors (the 2 MB buffers).",
                                                 test.configuredSectors, kMaxChunkSectors));
    }
    // An SC of 512, for example, passes with 48-bit commands but is refused here, because a 28-bit
    // command carries at most 256 sectors.
    if (test.UsesTwentyEightBit() && test.configuredSectors > kMax28BitSectors) {
        return FailDataTest("S_K24",
                            qp::Format("[Write_Read BurnIn] SC=%u is above %u sectors (28-bit commands).",
                                       test.configuredSectors, kMax28BitSectors));
    }
    return true;
}

// A tester type 2, or 3 and 4 at output voltage 2, tests at its own level.
bool CSsdDevice::NeedsTestVoltage() const {
    return m_TesterType == 2 || ((m_TesterType == 3 || m_TesterType == 4) && m_TesterVoltage == 2);
}

// Does nothing and succeeds on testers that need no special level. RestoreVoltage asks the same
// question, so a level is put back exactly where one would have been set.
bool CSsdDevice::SetTestVoltage(const CopyCompareContext& test) {
    if (!NeedsTestVoltage()) return true;
    if (!AdjustCardVoltage(test.testVoltage)) return FailDataTestStep();
    return true;
}

bool CSsdDevice::RestoreVoltage() {
    if (!NeedsTestVoltage()) return true;
    if (!AdjustCardVoltage(kNormalVoltage)) return FailDataTestStep();
    return true;
}

// Tries one 512 KB write on testers that may support the faster transfer. It overwrites 1024
// sectors starting 1024 above the given LBA: a probe at LBA 0 touches sectors 1024 to 2047. A
// failed write is no error; m_Usb3Transfer merely keeps its value, so callers reset it to 0
// beforehand. Without zeroFirst the drive receives whatever the write buffer holds.
void CSsdDevice::ProbeUsb3(uint64_t lba, bool zeroFirst, const CopyCompareContext& test) {
    if (!(m_TesterType > 3 && !test.disable48 && m_NewTester && m_UsbGeneration == 3)) return;
    if (zeroFirst) std::memset(m_PageBuffer1.Data(), 0, kProbeSectors * kSector);
    if (m_pCommand->WriteDmaExtSectors(m_PageBuffer1.Data(), kProbeSectors, lba + kProbeSectors)) {
        m_Usb3Transfer = 1;
        AddReportLine("SATA3 Tester, use USB3 transfer.", 1);
    }
}

// The one place where a path becomes a command. Callers count in sectors, while most commands here
// take bytes and the DmaExtSectors pair takes a 16-bit sector count; the largest chunk, 4096
// sectors, fits both forms. The 28-bit paths pass on only the low 32 bits of the LBA, so choosing
// a path that suits the address is the caller's job.
bool CSsdDevice::SendDataChunk(DataPath path, bool write, uint8_t* buffer, uint32_t sectors, uint64_t lba) {
    const uint32_t bytes = sectors * static_cast<uint32_t>(kSector);
    CSsdCommand& command = *m_pCommand;
    switch (path) {
        case DataPath::Dma28:
            return write ? command.WriteDma(buffer, bytes, static_cast<uint32_t>(lba))
                         : command.ReadDma(buffer, bytes, static_cast<uint32_t>(lba));
        case DataPath::DmaExtBytes:
            return write ? command.WriteDmaExt(buffer, bytes, lba) : command.ReadDmaExt(buffer, bytes, lba);
        case DataPath::DmaExtSectors:
            return write ? command.WriteDmaExtSectors(buffer, static_cast<uint16_t>(sectors), lba)
                         : command.ReadDmaExtSectors(buffer, static_cast<uint16_t>(sectors), lba);
        case DataPath::Pio28:
            return write ? command.WriteSectors(buffer, bytes, static_cast<uint32_t>(lba))
                         : command.ReadSectors(buffer, bytes, static_cast<uint32_t>(lba));
        case DataPath::PioExt:
            return write ? command.WriteSectorsExt(buffer, bytes, lba) : command.ReadSectorsExt(buffer, bytes, lba);
    }
    return false;
}

// The UDMA test and the burn-in: 28-bit below the boundary when the tester or
// the settings ask for it (area 1 of the UDMA test always), 48-bit above it.
CSsdDevice::DataPath CSsdDevice::UdmaPath(const CopyCompareContext& test, uint64_t lba, bool mayGoAbove) {
    // Outside 28-bit mode the address plays no part.
    if (!test.UsesTwentyEightBit()) return DataPath::DmaExtSectors;
    // Only the start of the chunk is compared, and a chunk starting exactly on the boundary still
    // goes out as 28-bit. That fits, because 28-bit addressing ends at 0x10000000, which is
    // 0x1000000 sectors further on.
    return mayGoAbove && lba > k48BitBoundary ? DataPath::DmaExtBytes : DataPath::Dma28;
}

// Real PIO commands are sent only in 28-bit mode; otherwise the PIO test uses the same
// sector-counted DMA path as the UDMA test.
CSsdDevice::DataPath CSsdDevice::PioPath(const CopyCompareContext& test, uint64_t lba) {
    if (!test.UsesTwentyEightBit()) return DataPath::DmaExtSectors;
    return lba > k48BitBoundary ? DataPath::PioExt : DataPath::Pio28;
}

// Zero, read, compare, clear: the read-compare-clear of one chunk. Returns
// 0 on success, else which part failed (1 read, 2 compare, 3 clear).
int CSsdDevice::ReadCompareClear(DataPath path, uint32_t sectors, uint64_t lba, bool clear) {
    const std::size_t bytes = std::size_t(sectors) * kSector;
    uint8_t* readBuffer = m_PageBuffer2.Data();
    // Every chunk carries the same pattern, so data left from the previous chunk would compare as
    // equal. Zeroing first means that a read which delivers nothing shows up as a difference.
    std::memset(readBuffer, 0, bytes);
    if (!SendDataChunk(path, false, readBuffer, sectors, lba)) return 1;
    // The offset is split into sector and byte for the trace: offset 1000 in a chunk at LBA 256 is
    // byte 488 of LBA 257.
    if (const auto at = device::pattern::FirstDifference(readBuffer, m_PageBuffer1.Data(), bytes)) {
        qp::DebugOutput(qp::Format("copy-compare: slot %d LBA 0x%llx: byte %zu reads 0x%02x, written 0x%02x", m_SlotNo,
                                   static_cast<unsigned long long>(lba + *at / kSector), *at % kSector,
                                   readBuffer[*at], m_PageBuffer1.Data()[*at]));
        return 2;
    }
    if (!clear) return 0;
    // The zeros come from the read buffer because the write buffer must keep the pattern for the
    // chunks still to be compared.
    std::memset(readBuffer, 0, bytes);
    return SendDataChunk(path, true, readBuffer, sectors, lba) ? 0 : 3;
}

void CSsdDevice::AdvanceProgress(int32_t& progress, int32_t step) {
    progress += step;
    ShowProgressPosition(progress);
}

// The seed goes to the trace so that the pattern of a failed run can be rebuilt with FillRandom
// and the same size. Each call draws a seed of its own.
uint64_t CSsdDevice::FillRandomPattern(std::size_t bytes) {
    const uint64_t seed = device::pattern::NextSeed();
    qp::DebugOutput(qp::Format("copy-compare: slot %d pattern seed 0x%016llx", m_SlotNo,
                               static_cast<unsigned long long>(seed)));
    device::pattern::FillRandom(m_PageBuffer1.Data(), bytes, seed);
    return seed;
}

// The pattern file of the UDMA test, read whole into the zeroed write buffer.
bool CSsdDevice::LoadPatternFile(const std::string& name) {
    const std::string path = qp::MapPath(".\\" + name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FailDataTest("S_K01", "Create Pattern File handle Failed: INVALID_HANDLE_VALUE.");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return FailDataTest("S_K01", "Set Pattern File Pointer Failed: INVALID_SET_FILE_POINTER");
    }
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    // Checked before the first read, since the loop below writes straight into the page buffer up
    // to this size.
    if (size > m_PageBuffer1.Size()) {
        ::close(fd);
        return FailDataTest("S_K04", qp::Format("[RD Debug] WR Pattern File %s has %zu bytes, above %zu (2 MB).",
                                                name.c_str(), size, m_PageBuffer1.Size()));
    }
    std::memset(m_PageBuffer1.Data(), 0, size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, m_PageBuffer1.Data() + done, size - done);
        // A signal may interrupt the read before any byte arrives; that is no failure, so the same
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return FailDataTest("S_K04", "Read Pattern File Error!!!");
        }
        // The file ended before the size reported by fstat. The checks after the loop turn this
        // into an error, so a partly loaded pattern is not used.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done == 0) return FailDataTest("S_K04", "Read MP BIN File fail: Byte=0.");
    if (done != size) {
        return FailDataTest("S_K04", qp::Format("Read MP BIN File fail: Read Byte(%ld) != filesize",
                                                static_cast<long>(done)));
    }
    return true;
}

// Sets its own code and writes the report, but unlike FailDataTest applies no step letter.
bool CSsdDevice::FlushAfterDataTest() {
    if (m_pCommand->FlushCache()) return true;
    m_ErrorCode = "I_x32";
    m_ErrorMessage = "issue FLUSH_CACHE command failed!!!";
    WriteErrorReport();
    return false;
}

// ---------------------------------------------------------------- the UDMA copy-compare

bool CSsdDevice::CopyCompareTest(int32_t& progress, int32_t range) {
    // Writes one area at the start and one near the end of the user space, and reads, compares and
    // clears them only after both are written. Both page buffers are required first, as every
    // later step uses them. What was in the two areas is lost.
    if (!RequirePageBuffer(m_PageBuffer1, "S_K05") || !RequirePageBuffer(m_PageBuffer2, "S_K05")) {
        return FailDataTestStep();
    }
    const std::string param = ParamIniPath.Get();
    const bool skipBegin = qp::IniReadInt("RD Debug", "WR_DisBegin", 0, param) == 1;
    const bool skipEnd = qp::IniReadInt("RD Debug", "WR_DisEnd", 0, param) == 1;
    // Has to come before ReadDataTestSettings, which copies the tester type, and before ProbeUsb3,
    // which asks for a type above 3.
    if (UsbBridgeMode.load() != 0) m_TesterType = 4;
    m_Usb3Transfer = 0;
    CopyCompareContext test;
    ReadDataTestSettings(test);
    if (!CheckIdentify(0, false)) return FailDataTestStep();

    const uint32_t n = TransferCount(m_PhysicalSize, 100, 100);
    const uint64_t logical = m_LogicalSize_Sectors;
    // The gap is counted in default chunks of 128 sectors, whatever size is chosen later: with n
    // at 100 it is 120 * 128 = 15360 sectors, or 7.5 MB. On a drive no larger than the gap, area 2
    // starts at 0 and the loop of area 1 ends at once.
    const uint64_t gap = uint64_t(n + kUdmaAreaGapChunks) * kDefaultChunkSectors;
    uint64_t area2Start = logical > gap ? logical - gap : 0;

    AddReportLine(qp::Format("Copy-Compare Test Start: Flash Num=%d, Logical Size=%d MB", m_CENumber,
                             static_cast<int>(logical / 2048)),
                  1);
    const uint64_t start = qp::TickMs();
    if (!CheckChunkSetting(test)) return false;  // before anything is written, the probe included
    // The probe zeroes the write buffer, so it has to run before the pattern is loaded. It must
    // also come before ChooseChunkSectors, which depends on its outcome.
    ProbeUsb3(0, true, test);
    if (!ChooseChunkSectors(test)) return false;
    const uint32_t chunk = test.chunkSectors;
    const std::size_t chunkBytes = std::size_t(chunk) * kSector;
    // A pattern file may be shorter than a chunk, and these zeros then fill the remainder: a
    // 4096-byte file in a 64 KB chunk is followed by 61440 zeros. Of a longer file only the first
    // chunk is used.
    std::memset(m_PageBuffer1.Data(), 0, chunkBytes);
    std::memset(m_PageBuffer2.Data(), 0, chunkBytes);

    const std::string patternFile = qp::Trim(qp::IniReadString("RD Debug", "WR Pattern File", "", 256, param));
    if (!patternFile.empty()) {
        if (!LoadPatternFile(patternFile)) return false;
    } else {
        FillRandomPattern(chunkBytes);
    }

    if (!SetTestVoltage(test)) return false;
    if (!SetApKey(true, 300)) return FailDataTestStep();
    ClearCurrentBuffer();
    m_CurrentLogFlag = 1;

    // Area 1 from LBA 0; it stops before a chunk that would pass the drive or
    // reach into area 2.
    uint64_t area1End = 0;
    uint32_t area1Chunks = 0;
    // Writing and verifying each area count for a quarter. The division drops the remainder, so a
    // range of 10 advances the display by 8 at most.
    const int32_t step = range / 4;
    if (!skipBegin) {
        AddReportLine(qp::Format("     Write begin %d MB", static_cast<int>(uint64_t(n) * chunk / 2048)), 1);
        // area1Chunks counts the chunks really written, and the verify loop runs by that count, so
        // it never compares a chunk this pass did not write.
        for (uint64_t lba = 0; area1Chunks < n; lba += chunk, ++area1Chunks) {
            if (lba + chunk > logical || lba + chunk > area2Start) break;
            if (!SendDataChunk(UdmaPath(test, lba, false), true, m_PageBuffer1.Data(), chunk, lba)) {
                return FailDataTest("F_K17", qp::Format("Write Data In UDMA Mode Failed,LBA=0x%08x",
                                                         static_cast<uint32_t>(lba)));
            }
            area1End = lba + chunk;
        }
        AdvanceProgress(progress, step);
        AddReportLine(qp::Format("     Area1: start LBA=0x%x, End LBA= 0x%x", 0u, static_cast<uint32_t>(area1End)), 1);
    }

    // Area 2 near the end; below the boundary when 48-bit commands are off.
    uint32_t area2Chunks = 0;
    uint64_t area2End = area2Start;
    if (!skipEnd) {
        AddReportLine(qp::Format("     Write End %d MB", static_cast<int>(uint64_t(n) * chunk / 2048)), 1);
        // Area 2 moves down when it would cross the boundary. One chunk more than needed is taken
        // off: 400 chunks of 128 sectors give 401 * 128 = 51328, so the area ends 128 sectors
        // below the boundary. The new start is kept in area2Start because the verify loop begins
        // there too.
        if (test.disable48 && area2Start + uint64_t(n) * chunk > k48BitBoundary) {
            const uint64_t back = uint64_t(n + 1) * chunk;
            area2Start = k48BitBoundary > back ? k48BitBoundary - back : 0;
        }
        area2End = area2Start;
        // The end of the drive can stop the loop before n chunks. With 2048-sector chunks, a gap
        // of 15360 sectors holds 7 whole ones.
        for (uint64_t lba = area2Start; area2Chunks < n && lba + chunk <= logical; lba += chunk, ++area2Chunks) {
            if (!SendDataChunk(UdmaPath(test, lba, true), true, m_PageBuffer1.Data(), chunk, lba)) {
                return FailDataTest("F_K17", qp::Format("Write Data In UDMA Mode Fail,LBA=0x%08x",
                                                         static_cast<uint32_t>(lba)));
            }
            area2End = lba + chunk;
        }
        AdvanceProgress(progress, step);
        AddReportLine(qp::Format("     Area2: start LBA=0x%x, End LBA= 0x%x", static_cast<uint32_t>(area2Start),
                                 static_cast<uint32_t>(area2End)),
                      1);
    }

    if (!skipBegin) {
        AddReportLine(qp::Format("     Read_Compare_Clear begin %d MB", static_cast<int>(uint64_t(n) * chunk / 2048)), 1);
        for (uint64_t i = 0, lba = 0; i < area1Chunks; ++i, lba += chunk) {
            const int failed = ReadCompareClear(UdmaPath(test, lba, false), chunk, lba, true);
            // Messages show the low 32 bits of the LBA; the transfer itself uses the full value.
            const uint32_t at = static_cast<uint32_t>(lba);
            if (failed == 1) return FailDataTest("F_K18", qp::Format("Read Data In UDMA Mode Failed,LBA=0x%08x", at));
            if (failed == 2) return FailDataTest("F_K19", qp::Format("Compare Data In UDMA Mode Failed,LBA=0x%08x", at));
            if (failed == 3) return FailDataTest("F_K17", qp::Format("Clear Data In UDMA Mode Failed,LBA=0x%08x", at));
        }
    }
    AdvanceProgress(progress, step);

    if (!skipEnd) {
        AddReportLine(qp::Format("     Read_Compare_Clear End %d MB", static_cast<int>(uint64_t(n) * chunk / 2048)), 1);
        for (uint64_t i = 0, lba = area2Start; i < area2Chunks; ++i, lba += chunk) {
            const int failed = ReadCompareClear(UdmaPath(test, lba, true), chunk, lba, true);
            const uint32_t at = static_cast<uint32_t>(lba);
            if (failed == 1) return FailDataTest("F_K18", qp::Format("Read Data In UDMA Mode Failed,LBA=0x%06x", at));
            if (failed == 2) return FailDataTest("F_K19", qp::Format("Compare Data In UDMA Mode Failed,LBA=0x%08x", at));
            if (failed == 3) return FailDataTest("F_K17", qp::Format("Clear Data In UDMA Mode Failed,LBA=0x%06x", at));
        }
        AdvanceProgress(progress, step);
    }

    // The flush precedes RestoreVoltage, so cached clears are written out while the test level
    // still applies.
    if (!FlushAfterDataTest()) return false;
    qp::SleepMs(500);
    if (!RestoreVoltage()) return false;
    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format("Copy-Compare Test OK- Total take %2.3f sec.", m_StepSeconds), 0);
    return true;
}

// ---------------------------------------------------------------- the PIO copy-compare

bool CSsdDevice::CopyCompareTestPIO(int32_t& progress, int32_t range) {
    // Tests a single area, normally from the middle of the drive, with half as many chunks as the
    // UDMA test: 50 to 200.
    if (!RequirePageBuffer(m_PageBuffer1, "S_K05") || !RequirePageBuffer(m_PageBuffer2, "S_K05")) {
        return FailDataTestStep();
    }
    CopyCompareContext test;
    ReadDataTestSettings(test);
    m_Usb3Transfer = 0;
    if (!CheckIdentify(0, false)) return FailDataTestStep();

    const uint32_t n = TransferCount(m_PhysicalSize, 50, 50);
    const uint64_t logical = m_LogicalSize_Sectors;
    uint64_t areaStart = logical / 2;
    AddReportLine(qp::Format("Copy-Compare Test Start: Logical Size=%d MB", static_cast<int>(logical / 2048)), 0);
    const uint64_t start = qp::TickMs();
    if (!CheckChunkSetting(test)) return false;
    ProbeUsb3(areaStart, true, test);
    if (!ChooseChunkSectors(test)) return false;
    const uint32_t chunk = test.chunkSectors;
    const std::size_t chunkBytes = std::size_t(chunk) * kSector;
    std::memset(m_PageBuffer2.Data(), 0, chunkBytes);
    // The fill follows the probe because the probe zeroes the same buffer; in the opposite order
    // the drive would be tested with zeros in the first 512 KB of the pattern.
    FillRandomPattern(chunkBytes);
    if (!SetTestVoltage(test)) return false;

    // The same shift as for area 2 of the UDMA test, applied when the area from the middle would
    // pass the boundary.
    if (test.disable48 && areaStart + uint64_t(n) * chunk > k48BitBoundary) {
        const uint64_t back = uint64_t(n + 1) * chunk;
        areaStart = k48BitBoundary > back ? k48BitBoundary - back : 0;
    }
    uint32_t chunks = 0;
    uint64_t areaEnd = areaStart;
    for (uint64_t lba = areaStart; chunks < n && lba + chunk <= logical; lba += chunk, ++chunks) {
        if (!SendDataChunk(PioPath(test, lba), true, m_PageBuffer1.Data(), chunk, lba)) {
            return FailDataTest("F_K11", qp::Format("Write Data In PIO Mode Failed,LBA=0x%08x", static_cast<uint32_t>(lba)));
        }
        areaEnd = lba + chunk;
    }
    AdvanceProgress(progress, range / 2);
    AddReportLine(qp::Format("     Area: start LBA=0x%x, End LBA= 0x%x", static_cast<uint32_t>(areaStart),
                             static_cast<uint32_t>(areaEnd)),
                  1);

    for (uint64_t i = 0, lba = areaStart; i < chunks; ++i, lba += chunk) {
        // For a BGA_NAND_uSSD size the clear is left out, and the pattern stays on the drive.
        const int failed = ReadCompareClear(PioPath(test, lba), chunk, lba, !test.bgaNand);
        const uint32_t at = static_cast<uint32_t>(lba);
        if (failed == 1) return FailDataTest("F_K12", qp::Format("Read Data In PIO Mode Failed,LBA=0x%08x", at));
        if (failed == 2) return FailDataTest("F_K13", qp::Format("Compare Data In PIO Mode Failed,LBA=0x%08x", at));
        if (failed == 3) return FailDataTest("F_K11", qp::Format("Clear Data In PIO Mode Failed,LBA=0x%08x", at));
    }
    AdvanceProgress(progress, range / 2);

    if (!FlushAfterDataTest()) return false;
    qp::SleepMs(500);
    if (!RestoreVoltage()) return false;
    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format("Copy-Compare Test OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}

// ---------------------------------------------------------------- the burn-in

bool CSsdDevice::WriteReadBurnIn(int32_t& progress, int32_t range, float value, bool byCapacity, int32_t loops) {
    if (!RequirePageBuffer(m_PageBuffer1, "S_K05") || !RequirePageBuffer(m_PageBuffer2, "S_K05")) {
        return FailDataTestStep();
    }
    // Also keeps the divisor of the progress step from being zero or negative.
    if (loops <= 0) loops = 1;
    CopyCompareContext test;
    ReadDataTestSettings(test);
    m_Usb3Transfer = 0;
    if (byCapacity) {
        AddReportLine(qp::Format("Do Write-Read BurnIn Test, Loop=%d, Capacity=%f GB", loops, static_cast<double>(value)), 1);
    } else {
        AddReportLine(qp::Format("Do Write-Read BurnIn Test, Loop=%d, Percent=%f %s", loops, static_cast<double>(value), "%"),
                      1);
    }
    if (!CheckIdentify(0, false)) return FailDataTestStep();

    const uint64_t logical = m_LogicalSize_Sectors;
    // The value is either gigabytes or a percentage, turned into sectors: 1 GB is 1024 * 2048 =
    // 2097152 sectors, and 10 percent of 1000000 sectors is 100000.
    const double wanted = byCapacity ? static_cast<double>(value) * 1024.0 * 2048.0
                                     : static_cast<double>(value) * static_cast<double>(logical) / 100.0;
    // Converting a negative double to an unsigned type is undefined, so zero or less becomes
    // length 0. The window is then empty and the passes transfer nothing.
    const uint64_t length = wanted > 0 ? static_cast<uint64_t>(wanted) : 0;
    // The window lies at the end of the drive; a length at or above the logical size covers the
    // drive from LBA 0.
    uint64_t first = length < logical ? logical - length : 0;
    uint64_t end = logical;
    // With 48-bit commands off, a partial window slides down until it ends on the boundary. A
    // length greater than the boundary starts at 0.
    if (length < logical && test.disable48 && logical > k48BitBoundary) {
        end = k48BitBoundary;
        first = k48BitBoundary > length ? k48BitBoundary - length : 0;
    }
    AddReportLine(qp::Format("LogicalSize_Sectors=0x%x", static_cast<uint32_t>(logical)), 1);
    AddReportLine(qp::Format("     StartLBA= %x, EndLBA= %x", static_cast<uint32_t>(first), static_cast<uint32_t>(end)), 0);
    const uint64_t start = qp::TickMs();
    if (!CheckChunkSetting(test)) return false;
    ProbeUsb3(first, false, test);
    if (!SetTestVoltage(test)) return false;
    if (!ChooseChunkSectors(test)) return false;
    const uint32_t chunk = test.chunkSectors;
    const std::size_t chunkBytes = std::size_t(chunk) * kSector;
    // Three steps per loop: one for writing, two for reading, comparing and clearing. A range of
    // 100 over 2 loops gives a step of 16 and ends at 96.
    const int32_t step = range / (loops * 3);

    // The chunks of a pass: whole chunks while one ends below the end, then
    // the rest up to the end (a whole chunk when the length divides evenly).
    auto pass = [&](bool write) -> bool {
        uint64_t lba = first;
        // The strict comparison leaves the last piece to the line after the loop. For 0 to 300
        // with chunks of 128, the loop sends LBA 0 and 128 and the last call 44 sectors from 256;
        // for 0 to 256 the last call sends a full 128.
        for (; lba + chunk < end; lba += chunk) {
            if (!BurnInChunk(test, write, chunk, lba)) return false;
        }
        if (lba < end) return BurnInChunk(test, write, static_cast<uint32_t>(end - lba), lba);
        return true;
    };

    for (int32_t loop = 0; loop < loops; ++loop) {
        if (loops > 1) AddReportLine(qp::Format("Loop-%d:", loop), 1);
        std::memset(m_PageBuffer1.Data(), 0, chunkBytes);
        std::memset(m_PageBuffer2.Data(), 0, chunkBytes);
        // Loops 1 to 5 take the fixed patterns of FillBurnIn, which ignore the seed of 0 passed
        // here. Loop 0 and those from 6 on draw a fresh random pattern each.
        if (loop == 0 || loop >= 6) {
            FillRandomPattern(chunkBytes);
        } else {
            device::pattern::FillBurnIn(m_PageBuffer1.Data(), chunkBytes, loop, 0);
        }
        const uint64_t writeStart = qp::TickMs();
        // The complete window is written and flushed before any of it is read. That flush falls
        // between the two timers, so neither reported time includes it, whereas the second flush
        // counts towards the read time.
        if (!pass(true)) return false;
        AdvanceProgress(progress, step);
        AddReportLine(qp::Format("     Write OK.- Total take %.3f sec.", SecondsSince(writeStart)), 1);
        if (!FlushAfterDataTest()) return false;
        const uint64_t readStart = qp::TickMs();
        if (!pass(false)) return false;
        if (!FlushAfterDataTest()) return false;
        AdvanceProgress(progress, 2 * step);
        AddReportLine(qp::Format("     Read-Compare-Clear OK.- Total take %.3f sec.", SecondsSince(readStart)), 1);
    }
    if (!SetApKey(true, 300)) return FailDataTestStep();
    if (!RestoreVoltage()) return false;
    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format("Copy-Compare Test OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}

// Serves both passes, so a given LBA is written and read back over the same path. The result is
// false only after the failure has been reported.
bool CSsdDevice::BurnInChunk(const CopyCompareContext& test, bool write, uint32_t sectors, uint64_t lba) {
    const DataPath path = UdmaPath(test, lba, true);
    const uint32_t at = static_cast<uint32_t>(lba);
    if (write) {
        if (SendDataChunk(path, true, m_PageBuffer1.Data(), sectors, lba)) return true;
        return FailDataTest("F_K17", qp::Format("Write Data In UDMA Mode Failed,LBA=0x%08x", at));
    }
    const int failed = ReadCompareClear(path, sectors, lba, !test.bgaNand);
    if (failed == 1) return FailDataTest("F_K18", qp::Format("Read Data In UDMA Mode Failed,LBA=0x%08x", at));
    if (failed == 2) return FailDataTest("F_K19", qp::Format("Compare Data In UDMA Mode Failed,LBA=0x%08x", at));
    if (failed == 3) return FailDataTest("F_K17", qp::Format("Clear Data In UDMA Mode Failed,LBA=0x%08x", at));
    return true;
}

// ---------------------------------------------------------------- standby and the chunked transfers

bool CSsdDevice::StandByImmediate() {
    if (!m_pCommand->StandbyImmediate()) {
        m_ErrorCode = "I_x88";
        m_ErrorMessage = "issue StandBy_Imd command failed!!!";
        WriteErrorReport();
        return false;
    }
    AddReportLine("StandBy.", 0);
    return true;
}

// Sets no error code when a chunk fails, and leaves the chunks already sent as they are. The size
// is always 128 sectors at most, independent of SC and the USB3 probe, which suits 28-bit commands
// too.
bool CSsdDevice::TransferSectorsChunked(bool write, uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48) {
    // Only whole sectors are moved: 1000 bytes become one sector, and fewer than 512 bytes succeed
    // without a command.
    uint32_t sectors = byteCount / static_cast<uint32_t>(kSector);
    while (sectors > 0) {
        // 163840 bytes are 320 sectors and go out as 128, 128 and 64.
        const uint32_t now = std::min(sectors, kDefaultChunkSectors);
        const DataPath path = !use48 ? DataPath::Dma28 : m_TesterType == 4 ? DataPath::DmaExtSectors : DataPath::DmaExtBytes;
        if (!SendDataChunk(path, write, buffer, now, lba)) return false;
        buffer += std::size_t(now) * kSector;
        lba += now;
        sectors -= now;
    }
    return true;
}

bool CSsdDevice::WriteSectorsChunked(uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48) {
    return TransferSectorsChunked(true, buffer, byteCount, lba, use48);
}

bool CSsdDevice::ReadSectorsChunked(uint8_t* buffer, uint32_t byteCount, uint64_t lba, bool use48) {
    return TransferSectorsChunked(false, buffer, byteCount, lba, use48);
}
