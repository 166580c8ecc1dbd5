/*
 * Describes flash layouts, writes them as 64-byte records and computes where a block's byte lies
 * in the map. A geometry comes from one of the two geometry makers, which fill in the map size
 * last because it depends on the other fields. The same geometry then goes to the record writer
 * and to the position rule, so both describe one layout. Nothing is kept between calls; random
 * layouts draw on the caller's generator.
 */
#include "tests/support/BbtFixtures.h"

#include <cstring>

namespace qtest {

namespace {

// Low byte first: 0x1234 is stored as 34 12. The vector must already reach past at + 1, since
// nothing here grows it.
void Put16(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

// Rounds up to whole sectors: 40 rows, 2 die slots, 8 columns and 1 plane make 640 bytes, so (640
// + 511) / 512 gives 2. The first factor is widened so that the product is formed in 64 bits.
uint16_t BbtMapSectorsFor(const BbtGeometry& g) {
    const uint64_t bytes = uint64_t(g.rowsPerDie) * g.diePerRow * g.cePerRow * g.planeNum;
    return uint16_t((bytes + 511) / 512);
}

BbtGeometry SimpleBbtGeometry(uint32_t ces, uint32_t dies, uint32_t planes, uint32_t rows) {
    BbtGeometry g;
    g.channels = 1;
    g.diesPerCe = dies;
    for (uint32_t i = 0; i < ces; ++i) g.ceIndex.push_back(uint8_t(i));
    g.rowsPerDie = rows;
    g.ceGroupSize = uint8_t(ces);
    g.cePerRow = uint8_t(ces);
    g.diePerRow = uint8_t(dies);
    g.planeNum = uint8_t(planes);
    g.rowsPerUnit = uint16_t(rows);
    g.mapSectors = BbtMapSectorsFor(g);
    return g;
}

BbtGeometry RandomBbtGeometry(std::mt19937& rng) {
    // Both ends are included. A seed reproduces a layout only while the order of the picks stays
    // the same.
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    BbtGeometry g;
    g.channels = pick(1, 2);
    const uint32_t perChannel = pick(1, 8);
    const uint32_t positions = perChannel * g.channels;  // CE positions per fold step
    // Logical CEs: every CE number of the channels, some of them missing.
    for (uint32_t ch = 0; ch < g.channels; ++ch)
        for (uint32_t j = 0; j < perChannel; ++j)
            g.ceIndex.push_back(pick(0, 5) == 0 ? uint8_t('?') : uint8_t(ch * 8 + j));
    if (g.channels == 1) {
        // Numbers count densely on one channel.
        for (auto& b : g.ceIndex)
            if (b != '?') b = uint8_t(b % 8);
    }
    const uint32_t planes[] = {1, 2, 4};
    g.planeNum = uint8_t(planes[pick(0, 2)]);
    g.rowsPerDie = pick(1, 40);
    // Up to three unused rows per unit. As rowsPerUnit is never below rowsPerDie, the blocks of
    // neighbouring dies cannot overlap.
    g.rowsPerUnit = uint16_t(g.rowsPerDie + pick(0, 3));
    if (pick(0, 1) == 0) {
        g.diePerRow = uint8_t(pick(1, 4));
        g.diesPerCe = g.diePerRow;
        g.cePerRow = uint8_t(positions);
        g.ceGroupSize = uint8_t(positions);
        g.dieFoldEnable = 0;
        g.foldDivisor = 1;
    } else {
        // Folding gives each further group of diePerRow dies its own set of columns: 4 positions
        // and 2 folds make 8 columns.
        const uint32_t folds = pick(2, 3);
        g.diePerRow = uint8_t(pick(1, 2));
        g.diesPerCe = g.diePerRow * folds;
        g.cePerRow = uint8_t(positions * folds);
        g.ceGroupSize = g.cePerRow;
        g.dieFoldEnable = 1;
        g.foldDivisor = uint8_t(folds);
    }
    g.mapSectors = uint16_t(BbtMapSectorsFor(g) + pick(0, 2));
    return g;
}

std::vector<uint8_t> MakeBbtParameter(const BbtGeometry& g) {
    std::vector<uint8_t> r(64, 0);
    std::memcpy(r.data(), "DBTP", 4);
    // The record has room for 32 CEs, and slots past the list are marked absent.
    for (std::size_t i = 0; i < 32; ++i) r[4 + i] = i < g.ceIndex.size() ? g.ceIndex[i] : uint8_t('?');
    Put32(r, 36, g.rowsPerDie);
    r[40] = g.ceGroupSize;
    r[41] = g.dieFoldEnable;
    r[42] = g.foldDivisor;
    r[43] = g.cePerRow;
    r[44] = g.diePerRow;
    r[45] = g.planeNum;
    Put16(r, 46, g.mapSectors);
    Put16(r, 48, g.rowsPerUnit);
    return r;
}

std::optional<BbtSpot> BbtPosition(const BbtGeometry& g, uint32_t ce, uint32_t die, uint32_t row,
                                   uint32_t plane) {
    if (ce >= g.ceIndex.size() || g.ceIndex[ce] == '?') return std::nullopt;
    const uint32_t b = g.ceIndex[ce];
    // With two channels the columns alternate between them: CE 9 is number 1 on channel 1, so it
    // gets 1 * 2 + 1 = 3.
    uint32_t q = g.channels == 1 ? b : (b & 7) * 2 + (b >> 3);
    uint32_t s = die;
    const uint32_t step = g.cePerRow / g.foldDivisor;
    // With diePerRow 2 and step 4, die 3 moves one step right and takes slot 1, so position 1
    // becomes 5.
    if (g.dieFoldEnable && die >= g.diePerRow) {
        q = (q + (die / g.diePerRow) * step) % 256;
        s = die % g.diePerRow;
    }
    const uint32_t c = q % g.ceGroupSize;
    uint32_t u = s;
    // Recovers the unit from the column: column 5, step 4 and slot 1 give 1 * 2 + 1 = 3, the
    // original die.
    if (g.dieFoldEnable) u = g.diePerRow > 1 ? (c / step) * g.diePerRow + s : c / step;
    BbtSpot spot;
    // The plane varies fastest, then the column, the die slot and the row.
    spot.index = ((std::size_t(row) * g.diePerRow + s) * g.cePerRow + c) * g.planeNum + plane;
    spot.block = (uint32_t(g.rowsPerUnit) * u + row) * g.planeNum + plane;
    return spot;
}

std::vector<uint8_t> MakeMpInfo(const MpInfoFields& f) {
    std::vector<uint8_t> r(64, 0);
    std::memcpy(r.data(), "MVRT", 4);
    Put16(r, 12, f.dynamicCe ? 0x0002 : 0);
    // The field starts at the odd offset 15, so bit 20 appears as 0x10 in byte 17.
    Put32(r, 15, f.rdtBuildDbt ? (1u << 20) : 0);
    Put16(r, 19, f.ceBitMap);
    Put16(r, 21, f.checksum);
    r[27] = f.byte27;
    return r;
}

// The register starts at all ones and is inverted at the end, so empty input returns 0.
uint16_t GenibusCrc(const uint8_t* data, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return uint16_t(~crc);
}

}  // namespace qtest
