#pragma once
// Data patterns of the copy-compare and burn-in tests, and the compare of
// what was read back. The fill is a fast 64-bit generator (xoshiro256**,
// seeded through splitmix64), written eight bytes at a time; the compare is
// memcmp, and the differing byte is looked for only after a mismatch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace device::pattern {

// Fills `size` bytes with random data from `seed`; the same seed gives the
// same bytes.
void FillRandom(uint8_t* buffer, std::size_t size, uint64_t seed);

// The burn-in pattern of a loop (0-based): 0 and 6 on random data from
// `seed`, 1 byte i = i mod 256, 2 all 10h, 3 all 01h, 4 all 00h, 5 all FFh.
void FillBurnIn(uint8_t* buffer, std::size_t size, int loop, uint64_t seed);

// Index of the first differing byte, or nullopt when the two are equal.
std::optional<std::size_t> FirstDifference(const uint8_t* a, const uint8_t* b, std::size_t size);

// A seed for a random fill: from the clock, or the one a test fixed.
uint64_t NextSeed();
void SetSeedForTesting(std::optional<uint64_t> seed);  // nullopt: the clock

}  // namespace device::pattern
