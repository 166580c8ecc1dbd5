#pragma once
// ISAAC-32 random-number generator (256-word state). Results of each
// generation step are handed out from the last word down to the first.
#include <cstdint>

struct IsaacGenerator {
    std::uint32_t count = 0;          // results of the current step not yet handed out
    std::uint32_t results[256] = {};
    std::uint32_t memory[256] = {};
    std::uint32_t a = 0, b = 0, c = 0;
    std::uint8_t seedBytes[256] = {};
};

// Seeds from the clock through srand/rand and initialises with that seed.
void SeedRandom(IsaacGenerator& generator);
std::uint32_t NextRandom(IsaacGenerator& generator);

// The two ISAAC steps. With useSeed the current result words are the seed.
void IsaacInit(IsaacGenerator& generator, bool useSeed);
void IsaacRefill(IsaacGenerator& generator);
