#pragma once
// Test-side 3rd-party bad-block tables written byte by byte from the table's
// documented layout, never through the product's builder.
#include <cstdint>
#include <vector>

namespace qtest {

// One CE's table: `entries[w]` is the entry of block index w (missing ones
// 0x00); each 512-byte sector holds the mark ("MVBT", or "MVBS" when
// sorted), 500 entries, the block count, 0, the number of bad entries
// (bits 7-6 = 10) and the 16-bit sum of bytes 0..509.
std::vector<uint8_t> MakeThirdBbtTable(const std::vector<uint8_t>& entries, uint32_t blocksPerCe, bool sorted);

// The table as the drive stores it: each sector followed by its complement.
std::vector<uint8_t> ThirdBbtWithComplements(const std::vector<uint8_t>& table);

}  // namespace qtest
