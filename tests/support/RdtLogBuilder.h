#pragma once
// Test-side burn-in logs written byte by byte from their documented layouts
// (never through the product's walks): the temperature/time log with its end
// record and the RDT information record (MpInfo), and the special-test log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

// One 8-byte temperature/time record: cycle, step (high nibble of byte 2),
// kind (low nibble), byte 3, bytes 4..7.
void AddTemperatureRecord(std::vector<uint8_t>& log, uint8_t cycle, uint8_t step, uint8_t kind, uint8_t code,
                          uint32_t value = 0);
void AddTemperatureEnd(std::vector<uint8_t>& log);   // AA 55 AA 55 AA 55 AA 55

// The RDT information record's fields the reader reports.
struct RdtInfoFields {
    uint8_t resultCode = 0;
    uint32_t badBlkNumber = 0;       // 24 bits
    uint16_t ceBitMap = 0x000F;
    bool dynamicCe = false, twoPass = false, reTest = false, cacheTest = false;
    uint8_t tests = 0;               // byte 23: skip erase 04h, program 08h, read 10h, retry 40h, reverse 80h
    uint16_t testUnitNum = 0;
    uint8_t minTemperature = 0, maxTemperature = 0, temperature = 0;
    std::string fwVersion = "V12x";
    uint8_t slcLoop = 0, tlcLoop = 0, slcEcc = 0, tlcEcc = 0;
    uint32_t totalSeconds = 0;
};
std::vector<uint8_t> MakeRdtInfo(const RdtInfoFields& f);
// Appends the 64-byte record (the log is kept at 8-byte records).
void AddRdtInfo(std::vector<uint8_t>& log, const std::vector<uint8_t>& info64);

struct SpecialRecord {
    uint8_t type = 0;
    uint8_t ce = 0;
    uint8_t channel = 0;
    uint8_t plane = 0;
    uint32_t block = 0;      // bytes 4..5, or 4..7 for types 10 and 11
    uint16_t page = 0;
    int8_t temperature = 0;
    uint8_t retry = 0;
    uint8_t btlPart = 0;     // byte 10: 0 TLC, 1 SLC
    uint16_t rawBits = 0;
    uint8_t kind = 0x1B;     // 1Bh TLC STL, 1Dh SLC STL, 1Ch BTL
    uint32_t programUs = 0;
    uint16_t cycle = 0;
};
void AddSpecialRecord(std::vector<uint8_t>& log, const SpecialRecord& r);
void AddSpecialEnd(std::vector<uint8_t>& log);   // EE EE EE EE 00 00 00 00 EE EE EE EE 11 11 11 11 + 16 zeros

// One 32-byte bad-block log record.
struct BadBlockRecord {
    uint8_t type = 2;
    uint8_t ce = 0;
    uint8_t channel = 0;
    uint8_t totalLoop = 0;
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t runLoop = 0;
    uint8_t runCycle = 0;
    uint8_t step = 0;        // byte 10, high nibble
    uint8_t stage = 0;       // byte 10, low nibble
    uint16_t overBits = 0;   // bytes 11..12
    uint32_t timeStamp = 0;  // bytes 13..15
    uint8_t slc = 0;         // byte 30
    uint8_t plane = 0;       // byte 31
};
void AddBadBlockRecord(std::vector<uint8_t>& log, const BadBlockRecord& r);
void AddBadBlockPadding(std::vector<uint8_t>& log);   // a record of blanks (20h)
// One entry of the error-bit section.
struct ErrorBitEntry {
    uint8_t ce = 0;
    uint8_t bits = 0;
    uint16_t block = 0;
};
// The AA 55 x4 marker record, padding up to the next page boundary of
// `pageBytes`, the header CC 33 CC 33, the entries, 33 CC 33 CC, and padding
// to a whole record. `withHeader` false leaves the header out.
void AddErrorBitSection(std::vector<uint8_t>& log, std::size_t pageBytes, const std::vector<ErrorBitEntry>& entries,
                        bool withHeader = true);

// One 8-byte SDR record: result, cycle, step (high nibble of byte 2),
// temperature code, time in ms.
void AddSdrRecord(std::vector<uint8_t>& log, uint8_t result, uint8_t cycle, uint8_t step, uint8_t code,
                  uint32_t timeMs);
// The end: a record with result FFh, or (`marker`) CC 33 CC 33 CC 33 CC 33.
void AddSdrEnd(std::vector<uint8_t>& log, bool marker = false);

void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A drive that finished its burn-in, as the result pages read it: a record
// with the ECC threshold `tlcEcc`, a factory-bad block (CE 0, block 405h,
// plane 1), an erase failure (CE 1, block 40h) and a read failure (CE 1,
// block 3, page 12). The logs go into `folder`; returns the drive's profile
// keys (burn-in firmware, its status and the two logs).
std::string WriteFinishedBurnInLogs(const std::string& folder, uint8_t tlcEcc);

}  // namespace qtest
