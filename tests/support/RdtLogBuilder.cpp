/*
 * Builds binary test logs in memory by appending records to a byte vector, and writes them to
 * disk. The order of the Add calls is the order in the file, and padding is worked out from the
 * vector's size, so the vector has to begin at the log's first byte. Multi-byte numbers go in low
 * byte first, whatever the host's byte order. The last function chains these steps into a pair of
 * log files and returns the profile text that points to them.
 */
#include "tests/support/RdtLogBuilder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qtest {
namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    // Put16 drops the bits above 16, so the low half needs no mask: 0x00010405 becomes 05 04 01
    // 00.
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

void AddTemperatureRecord(std::vector<uint8_t>& log, uint8_t cycle, uint8_t step, uint8_t kind, uint8_t code,
                          uint32_t value) {
    // Step and kind share byte 2: step 2 with kind 15 gives 0x2F. A step above 15 loses its upper
    // bits in the cast.
    uint8_t r[8] = {cycle, 0, uint8_t(step << 4 | (kind & 0x0F)), code};
    Put32(r + 4, value);
    log.insert(log.end(), r, r + 8);
}

void AddTemperatureEnd(std::vector<uint8_t>& log) {
    for (int i = 0; i < 4; ++i) {
        log.push_back(0xAA);
        log.push_back(0x55);
    }
}

std::vector<uint8_t> MakeRdtInfo(const RdtInfoFields& f) {
    std::vector<uint8_t> r(64, 0);
    std::memcpy(r.data(), "MVRT", 4);
    r[4] = f.resultCode;
    r[9] = uint8_t(f.badBlkNumber);
    r[10] = uint8_t(f.badBlkNumber >> 8);
    r[11] = uint8_t(f.badBlkNumber >> 16);
    Put16(&r[12], (f.dynamicCe ? 0x0002 : 0) | (f.twoPass ? 0x0004 : 0));
    // Bits 30 and 31 of the number starting at byte 15 end up in byte 18, as 0x40 and 0x80.
    Put32(&r[15], (f.reTest ? 1u << 30 : 0) | (f.cacheTest ? 1u << 31 : 0));
    Put16(&r[19], f.ceBitMap);
    r[23] = f.tests;
    Put16(&r[42], f.testUnitNum);
    r[47] = f.minTemperature;
    r[48] = f.maxTemperature;
    r[49] = f.temperature;
    // Takes at most four characters; a shorter version leaves the zeros of the initial fill.
    for (std::size_t i = 0; i < 4 && i < f.fwVersion.size(); ++i) r[50 + i] = uint8_t(f.fwVersion[i]);
    r[56] = f.slcLoop;
    r[57] = f.tlcLoop;
    r[58] = f.slcEcc;
    r[59] = f.tlcEcc;
    Put32(&r[60], f.totalSeconds);
    return r;
}

void AddRdtInfo(std::vector<uint8_t>& log, const std::vector<uint8_t>& info64) {
    while (log.size() % 8) log.push_back(0);
    log.insert(log.end(), info64.begin(), info64.end());
}

void AddSpecialRecord(std::vector<uint8_t>& log, const SpecialRecord& s) {
    uint8_t r[32] = {};
    r[0] = s.type;
    r[1] = s.ce;
    r[2] = s.channel;
    r[3] = s.plane;
    // Types 10 and 11 spread the block over bytes 4 to 7, where the page otherwise goes, so their
    // page is not written.
    if (s.type == 10 || s.type == 11) {
        Put32(r + 4, s.block);
    } else {
        Put16(r + 4, s.block);
        Put16(r + 6, s.page);
    }
    r[8] = uint8_t(s.temperature);
    r[9] = s.retry;
    r[10] = s.btlPart;
    Put16(r + 11, s.rawBits);
    r[13] = s.kind;
    Put32(r + 14, s.programUs);
    Put16(r + 18, s.cycle);
    log.insert(log.end(), r, r + 32);
}

void AddSpecialEnd(std::vector<uint8_t>& log) {
    const uint8_t end[32] = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11};
    log.insert(log.end(), end, end + 32);
}

void AddBadBlockRecord(std::vector<uint8_t>& log, const BadBlockRecord& b) {
    uint8_t r[32] = {};
    r[0] = b.type;
    r[1] = b.ce;
    r[2] = b.channel;
    r[3] = b.totalLoop;
    Put16(r + 4, b.block);
    Put16(r + 6, b.page);
    r[8] = b.runLoop;
    r[9] = b.runCycle;
    r[10] = uint8_t(b.step << 4 | (b.stage & 0x0F));
    Put16(r + 11, b.overBits);
    // Three bytes hold the time, so only its low 24 bits are kept: 300 becomes 2C 01 00.
    r[13] = uint8_t(b.timeStamp);
    r[14] = uint8_t(b.timeStamp >> 8);
    r[15] = uint8_t(b.timeStamp >> 16);
    r[30] = b.slc;
    r[31] = b.plane;
    log.insert(log.end(), r, r + 32);
}

void AddBadBlockPadding(std::vector<uint8_t>& log) { log.insert(log.end(), 32, 0x20); }

void AddErrorBitSection(std::vector<uint8_t>& log, std::size_t pageBytes, const std::vector<ErrorBitEntry>& entries,
                        bool withHeader) {
    const uint8_t marker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    log.insert(log.end(), marker, marker + 8);
    // Blanks fill the marker out to a 32-byte record, then on to the next multiple of pageBytes,
    // which must not be zero. With 512-byte pages, a 64-byte log grows to 96 and then to 512,
    // where the header starts.
    log.insert(log.end(), 24, 0x20);
    while (log.size() % pageBytes) log.push_back(0x20);
    if (withHeader) {
        const uint8_t header[4] = {0xCC, 0x33, 0xCC, 0x33};
        log.insert(log.end(), header, header + 4);
    }
    for (const ErrorBitEntry& e : entries) {
        const uint8_t entry[4] = {e.ce, e.bits, uint8_t(e.block), uint8_t(e.block >> 8)};
        log.insert(log.end(), entry, entry + 4);
    }
    const uint8_t end[4] = {0x33, 0xCC, 0x33, 0xCC};
    // A header, three entries and this end mark take 20 bytes, so after a page start that is a
    // multiple of 32 the loop below adds 12 blanks.
    log.insert(log.end(), end, end + 4);
    while (log.size() % 32) log.push_back(0x20);
}

void AddSdrRecord(std::vector<uint8_t>& log, uint8_t result, uint8_t cycle, uint8_t step, uint8_t code,
                  uint32_t timeMs) {
    uint8_t r[8] = {result, cycle, uint8_t(step << 4), code};
    Put32(r + 4, timeMs);
    log.insert(log.end(), r, r + 8);
}

void AddSdrEnd(std::vector<uint8_t>& log, bool marker) {
    const uint8_t end[8] = {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33};
    if (marker) {
        log.insert(log.end(), end, end + 8);
    } else {
        log.push_back(0xFF);
        log.insert(log.end(), 7, 0);
    }
}

void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also sets the stream's fail state, so this one test reports a missing folder
    // too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string WriteFinishedBurnInLogs(const std::string& folder, uint8_t tlcEcc) {
    std::vector<uint8_t> temperature;
    AddTemperatureRecord(temperature, 0, 0, 1, 8);
    AddTemperatureRecord(temperature, 1, 2, 15, 0, 60000);
    AddTemperatureEnd(temperature);
    RdtInfoFields info;
    info.tlcLoop = 2;
    info.slcLoop = 1;
    info.tlcEcc = tlcEcc;
    info.totalSeconds = 3725;
    // The log is 24 bytes long by now, so no padding is added and tlcEcc, byte 59 of the record,
    // lands at file offset 83.
    AddRdtInfo(temperature, MakeRdtInfo(info));
    std::vector<uint8_t> badBlock;
    AddBadBlockRecord(badBlock, {.type = 1, .totalLoop = 4, .block = 0x405, .timeStamp = 100, .plane = 1});
    AddBadBlockRecord(badBlock, {.type = 2, .ce = 1, .totalLoop = 4, .block = 0x40, .runLoop = 1, .step = 1,
                                 .stage = 1, .overBits = 25, .timeStamp = 200});
    AddBadBlockRecord(badBlock, {.type = 4, .ce = 1, .totalLoop = 4, .block = 0x3, .page = 12, .runLoop = 2,
                                 .runCycle = 1, .step = 2, .stage = 3, .overBits = 12, .timeStamp = 300});
    AddBadBlockRecord(badBlock, {.type = 15, .totalLoop = 4, .runLoop = 4});
    AddBadBlockRecord(badBlock, {.type = 255});
    AddBadBlockPadding(badBlock);
    WriteBinaryFile(folder + "/temperature.bin", temperature);
    WriteBinaryFile(folder + "/badblock.bin", badBlock);
    return "RunningCode = BurnIn\nFlashImage = BurnIn\nBurnInStatus = 0x30\nRdtTemperatureLog = " + folder +
           "/temperature.bin\nRdtBadBlockLog = " + folder + "/badblock.bin\n";
}

}  // namespace qtest
