#pragma once
// What kind of drive a simulated slot holds: controller geometry, flash,
// firmware names, identity and timings. One profile is shared by many disks
// of a world; per-disk keys (serial number) override it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/BbtProfile.h"

namespace sim {

// Unit of the burn-in log sizes the system information gives in 16 KiB.
inline constexpr std::size_t kRdtLogUnit = 16384;

enum class RunningCode : uint8_t { Boot, Burner, Flash, BurnIn };

// Which firmware the flash holds.
enum class FlashImage : uint8_t { None, Normal, BurnIn };

// Values of an SDLL scan result for the scans it selects (duty value, bank,
// die; -1 any): the eight window values in block order (channel 0 read
// min/max, write min/max, then channel 1); an absent value keeps the one
// before.
struct ScanOverride {
    int duty = -1, bank = -1, die = -1;
    std::array<int32_t, 8> values = {-1, -1, -1, -1, -1, -1, -1, -1};
};

struct DriveProfile {
    // Identity (IDENTIFY DEVICE).
    std::string model = "MV00 SATA SSD 120GB";
    std::string serial;                       // empty: generated from the world seed and disk
    bool blankSerial = false;                 // IDENTIFY shows the serial number as blanks
    uint64_t capacitySectors = 234441648;     // 120 GB by the capacity rule
    uint8_t sataCapabilities = 0x0E;          // word 76 low byte (Gen1..3)
    uint16_t sataCurrentSpeed = 0x0006;       // word 77
    bool devSlpSupported = true;
    uint16_t securityEraseUnits = 1;          // word 89, units of 2 minutes
    bool securityFrozen = false;
    bool securityLocked = false;              // security enabled and locked at every power-on
    bool securityCountExpired = false;        // word 128 bit 4: password attempts used up

    // Running code and its names (IDENTIFY firmware revision).
    RunningCode initialCode = RunningCode::Flash;
    FlashImage flashImage = FlashImage::Normal;
    std::string bootName = "SBR10500";
    std::string burnerName = "SBB10100";
    std::string firmwareName = "SBF10100";
    std::string burnInName = "RDT10100";

    // Controller and flash geometry (system-information sector).
    uint8_t ceCount = 4;
    uint8_t channels = 2;                     // also the flash-kind byte
    uint8_t ddrSizeCode = 5;                  // DDR MB = 1 << code
    uint8_t diesPerCe = 1;
    uint32_t pageSectors = 32;
    uint32_t pagesPerBlock = 512;             // raw flash = CEs x blocks per CE x pages x page sectors
    uint32_t blocksPerCe = 4096;
    uint32_t blocksPerPlane = 4096;
    uint32_t sizeFactor = 131072;
    uint8_t planes = 1;                       // 1, 2 or 4
    std::string cell = "TLC";                 // SLC, MLC, TLC
    uint32_t pageKb = 16;                     // 2, 4, 8, 16
    std::string dashVersion = "00";
    uint16_t errorId = 0;
    uint32_t errorInfo = 0;
    std::array<uint8_t, 2> channelCeMask = {0x03, 0x03};
    uint32_t ddrTestSectors = 2048;           // system-info 312..315
    std::array<uint8_t, 8> flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00, 0x00};
    // Further system-information fields (the sector keeps 0 where unset).
    bool interfaceFlagA = false;              // byte 222 bit 2
    bool interfaceFlagB = false;              // byte 225 bit 7
    bool b0kb = false;                        // byte 226 bit 6
    bool flashNotSupported = false;           // byte 230 bit 4
    bool dpsTable = false;                    // byte 233 bit 0
    uint32_t sysInfo16 = 0;                   // bytes 16..19
    uint16_t sysInfo204 = 0;                  // 204..205
    uint32_t secondSizeBlocks = 0;            // 216..219
    uint8_t sysInfo310 = 0;                   // 310
    uint32_t foreignBbtParam2 = 0;            // 332..335
    uint8_t dieSizeCode = 0;                  // 361
    uint8_t foreignBbt = 0;                   // 362
    uint8_t rdtLoops = 0;                     // 365
    uint8_t rdtFastPageLoops = 0;             // 366
    uint16_t stlLogSize = 0;                  // 464..465
    // Raw sector bytes set last ("229:18 0:41"), for garbled sectors.
    std::vector<std::pair<uint16_t, uint8_t>> systemInfoBytes;
    uint64_t noFlashCes = 0;                  // CEs without flash: zero IDs, the CE count stays
    bool scanAllByChannel = false;            // Scan-all entries at the CE numbers of channelCeMask
    int32_t uniqueIdFailCe = -1;              // the unique-ID read of this CE is aborted

    // Controller identity registers and fuses.
    uint8_t icVariant = 0;                    // 0/1 MV5180, 2 another part
    uint8_t ctlVersion = 1;
    bool trimGoodDie = true;
    bool uartDisabled = false;
    bool jtagDisabled = false;
    // Die identity fields Y, X, wafer, lot 4, lot 3, lot 2, lot 1; -1: drawn
    // from the world seed (never zero).
    std::array<int16_t, 7> dieId = {-1, -1, -1, -1, -1, -1, -1};

    // Health.
    uint8_t temperatureC = 40;
    uint8_t temperatureEntries = 1;           // C2h entries of SMART READ DATA: 0, 1 or 2
    uint8_t secondTemperatureC = 40;          // the second entry's value
    // SMART entry page without a pre-format: this entry (0..29) carries the
    // protect-mode code 0702h at its bytes 8..9; FFh none.
    uint8_t smartProtectModeEntry = 0xFF;
    uint8_t thermalSensorPosition = 0xFF;     // where 31h/52h finds a sensor (0..15); FFh none
    uint64_t ddrFlipSector = UINT64_MAX;      // DRAM sector whose first byte reads flipped
    uint8_t securityEraseEndStatus = 0x50;    // the status a security erase ends with
    uint8_t resetSmartEndStatus = 0x50;       // the status a SMART reset ends with

    // Timings in program milliseconds (on the platform clock).
    uint32_t powerOnReadyMs = 500;            // busy after power-on or reset
    uint32_t jumpReadyMs = 200;               // busy after a jump to boot code
    uint32_t eraseMs = 3000;                  // an erase of all blocks
    // SDLL scan window: every scan reads 100..300 and writes 120..320 on both
    // channels unless an override selects it; current settings 200/220.
    std::vector<ScanOverride> scanResults;
    std::array<uint16_t, 4> scanCurrent = {200, 220, 200, 220};
    uint32_t sdllFailCes = 0;                 // the SDLL block is refused, these CEs reported failing
    uint8_t eraseEndStatus = 0x50;            // status after an erase: 00h/FFh the drive stops answering
    uint32_t programFlashMs = 2000;           // committing firmware to flash
    uint32_t securityEraseMs = 2000;
    uint32_t resetSmartMs = 200;
    uint32_t preFormatMs = 3000;              // the pre-format works this long inside its command
    bool enforceRunningCode = true;           // vendor operations only in the code that has them
    uint32_t commandMs = 0;                   // every command: a base time ...
    uint32_t sectorCostUs = 0;                // ... plus this per sector moved

    // The bad-block table (sim/BbtTable.h).
    BbtProfile bbt;

    // Burn-in results (sim/VendorCommands.cpp VrRdtLog): IDENTIFY byte 282
    // (bit 5 start mark, bit 4 end mark) and the logs the burn-in firmware
    // left, as fixture files read when the world loads.
    uint8_t burnInStatus = 0;
    std::vector<uint8_t> rdtTemperatureLog;   // 8-byte records, end record, MpInfo
    std::vector<uint8_t> rdtSpecialLog;       // 32-byte records, end record
    std::vector<uint8_t> rdtBadBlockLog;      // 32-byte records, marker, error-bit section
    std::vector<uint8_t> rdtSdrLog;           // 8-byte records, end record

    // The built-in burn-in (sim/BurnIn.h): once the burn-in firmware runs
    // with a settings record from the pre-format, the drive burns in for
    // BurnInMs; sensor temperatures per loop (degrees C, 1..6 sensors); the
    // ECC profile (over-threshold bit counts per tested block: most near the
    // typical value, one drawn block at the worst); the outcome.
    uint32_t burnInMs = 60000;
    std::vector<uint8_t> burnInTemperatures = {40, 50};
    uint16_t eccTypical = 6;
    uint16_t eccWorst = 18;
    uint8_t burnInResultCode = 0;             // Result_Code of the record: 0 or 11h..15h
    std::vector<std::pair<uint8_t, uint8_t>> burnInSpecialFailures;   // (CE, channel) with a program failure
    // Scenarios of the built-in burn-in's bad-block and SDR logs.
    std::vector<std::pair<uint32_t, uint32_t>> burnInSlcBlocks;   // (CE, block): burn-in-bad blocks that failed in SLC mode
    uint8_t burnInSdr = 0;                    // the SDR rows: 0 all pass, 1 the last one failed, 2 unknown, 3 none
    bool burnInUnknownType = false;           // a record of a type the host does not know (9) in the last loop
    bool burnInRecordsAfterEnd = false;       // a failure record behind the end record
};

// Fills a profile from a settings section; keys that are absent keep the
// value already in the profile. Unknown values give a message in errors.
void LoadProfile(std::string_view file, std::string_view section, DriveProfile& profile,
                 std::vector<std::string>& errors);

std::string_view RunningCodeText(RunningCode code);

}  // namespace sim
