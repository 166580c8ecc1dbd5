/*
 * Lays out a table sector by sector, with the checksum last, and can then interleave each sector
 * with its inverted copy to give 1024 bytes per sector.
 */
#include "tests/support/ThirdBbtFixtures.h"

namespace qtest {

std::vector<uint8_t> MakeThirdBbtTable(const std::vector<uint8_t>& entries, uint32_t blocksPerCe, bool sorted) {
    // Rounds up: 1000 blocks need 2 sectors, 1001 need 3.
    const uint32_t sectors = (blocksPerCe + 499) / 500;
    std::vector<uint8_t> table(std::size_t(sectors) * 512, 0);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* sector = table.data() + std::size_t(s) * 512;
        const char* mark = sorted ? "MVBS" : "MVBT";
        for (int i = 0; i < 4; ++i) sector[i] = uint8_t(mark[i]);
        unsigned bad = 0;
        for (uint32_t j = 0; j < 500; ++j) {
            const std::size_t w = std::size_t(s) * 500 + j;
            if (w >= entries.size()) break;
            sector[4 + j] = entries[w];
            // Only 0x80 to 0xBF count as bad; 0xC0 shifts to 3 and does not.
            if ((entries[w] >> 6) == 2) ++bad;
        }
        sector[504] = uint8_t(blocksPerCe);
        sector[505] = uint8_t(blocksPerCe >> 8);
        sector[508] = uint8_t(bad);
        sector[509] = uint8_t(bad >> 8);
        // Runs after the mark, entries and counts are in place because it covers them all. The sum
        // can reach 130,050, of which the low 16 bits are stored.
        unsigned sum = 0;
        for (int i = 0; i < 510; ++i) sum += sector[i];
        sector[510] = uint8_t(sum);
        sector[511] = uint8_t(sum >> 8);
    }
    return table;
}

std::vector<uint8_t> ThirdBbtWithComplements(const std::vector<uint8_t>& table) {
    std::vector<uint8_t> drive;
    for (std::size_t s = 0; s + 512 <= table.size(); s += 512) {
        drive.insert(drive.end(), table.begin() + long(s), table.begin() + long(s + 512));
        // 0x4D becomes 0xB2, so each pair of bytes adds up to 0xFF.
        for (std::size_t i = 0; i < 512; ++i) drive.push_back(uint8_t(0xFF - table[s + i]));
    }
    return drive;
}

}  // namespace qtest
