#pragma once
// Test-side bad-block tables: geometries, parameter records, maps and
// burn-in result records written byte by byte from the table's documented
// layout (never through the product's encoders), and the documented position
// rule as an independent oracle.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qtest {

struct BbtGeometry {
    uint32_t channels = 1;              // 1 or 2
    uint32_t diesPerCe = 1;             // dies the drive reports per CE
    std::vector<uint8_t> ceIndex;       // per logical CE: CE number or '?'
    uint32_t rowsPerDie = 0;
    uint8_t ceGroupSize = 0;
    uint8_t dieFoldEnable = 0;
    uint8_t foldDivisor = 1;
    uint8_t cePerRow = 0;
    uint8_t diePerRow = 0;
    uint8_t planeNum = 0;
    uint16_t mapSectors = 0;
    uint16_t rowsPerUnit = 0;

    uint32_t CeCount() const { return uint32_t(ceIndex.size()); }
    std::size_t MapBytes() const { return std::size_t(mapSectors) * 512; }
};

// One channel, no folding: CE i in column i, dies in die slots.
BbtGeometry SimpleBbtGeometry(uint32_t ces, uint32_t dies, uint32_t planes, uint32_t rows);

// A random layout: one or two channels, CEs missing at random, dies folded
// onto further columns or not, 1, 2 or 4 planes. Every (CE, die, row, plane)
// has a position of its own inside the map.
BbtGeometry RandomBbtGeometry(std::mt19937& rng);

// Map sectors for rows x die slots x columns x planes bytes.
uint16_t BbtMapSectorsFor(const BbtGeometry& g);

// The 64-byte "DBTP" record.
std::vector<uint8_t> MakeBbtParameter(const BbtGeometry& g);

struct BbtSpot {
    std::size_t index = 0;
    uint32_t block = 0;
};

// The documented position rule; nullopt for an absent CE.
std::optional<BbtSpot> BbtPosition(const BbtGeometry& g, uint32_t ce, uint32_t die, uint32_t row,
                                   uint32_t plane);

// A 64-byte "MVRT" record with the fields the tests look at.
struct MpInfoFields {
    uint16_t ceBitMap = 0;
    uint16_t checksum = 0;
    bool rdtBuildDbt = false;
    bool dynamicCe = false;
    uint8_t byte27 = 0;
};
std::vector<uint8_t> MakeMpInfo(const MpInfoFields& f);

// CRC-16/GENIBUS, bit by bit.
uint16_t GenibusCrc(const uint8_t* data, std::size_t length);

}  // namespace qtest
