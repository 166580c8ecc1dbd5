/*
 * Implements the ISAAC random number generator on state held in the caller's IsaacGenerator.
 * Initialisation spreads the seed words from results over memory, a refill turns memory into 256
 * new results, and NextRandom hands these out one by one. SeedRandom or IsaacInit must run before
 * the first draw; equal seed words give equal sequences.
 */
#include "foundation/random/Isaac.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9e3779b9u;

// Each statement uses words changed by the ones before it, so the order is part of the algorithm.
void Mix(std::uint32_t (&w)[8]) {
    w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
    w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
    w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
    w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
    w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
    w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
    w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
    w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

// One pass over memory in blocks of eight words; `source` (when given) is
// added into the mixing state before each block is mixed.
void InitPass(IsaacGenerator& g, std::uint32_t (&w)[8], const std::uint32_t* source) {
    for (int i = 0; i < 256; i += 8) {
        if (source) {
            for (int k = 0; k < 8; ++k) w[k] += source[i + k];
        }
        // w is carried from block to block, so later blocks depend on all earlier source words.
        Mix(w);
        for (int k = 0; k < 8; ++k) g.memory[i + k] = w[k];
    }
}

}  // namespace

void IsaacRefill(IsaacGenerator& g) {
    std::uint32_t* m = g.memory;
    g.c += 1;
    g.b += g.c;
    for (int i = 0; i < 256; ++i) {
        switch (i & 3) {
            case 0: g.a ^= g.a << 13; break;
            case 1: g.a ^= g.a >> 6; break;
            case 2: g.a ^= g.a << 2; break;
            default: g.a ^= g.a >> 16; break;
        }
        const std::uint32_t x = m[i];
        g.a += m[(i + 128) & 255];
        const std::uint32_t y = m[(x >> 2) & 255] + g.a + g.b;
        // Must be stored before the next lookup, which may pick this very word.
        m[i] = y;
        g.b = m[(y >> 10) & 255] + x;
        g.results[i] = g.b;
    }
}

void IsaacInit(IsaacGenerator& g, bool useSeed) {
    std::uint32_t w[8];
    for (auto& v : w) v = kGoldenRatio;
    g.a = g.b = g.c = 0;
    for (int i = 0; i < 4; ++i) Mix(w);
    if (useSeed) {
        // Reads the seed from results, so it has to run before the refill overwrites them.
        InitPass(g, w, g.results);
        InitPass(g, w, g.memory);  // second pass spreads every seed word over all of memory
    } else {
        InitPass(g, w, nullptr);
    }
    IsaacRefill(g);
    g.count = 256;
}

void SeedRandom(IsaacGenerator& g) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < 256; ++i) {
        const int r1 = std::rand();
        const int r2 = std::rand();
        g.seedBytes[i] = static_cast<std::uint8_t>(((r1 % 256) << 4) | (r2 % 256));
    }
    // Keeps leftovers of an earlier batch out of the seed.
    std::memset(g.results, 0, sizeof g.results);
    std::memcpy(g.results, g.seedBytes, sizeof g.seedBytes);
    IsaacInit(g, true);
}

std::uint32_t NextRandom(IsaacGenerator& g) {
    // count is the number of unread results. They are taken from index 255 down to 0, then a new
    // batch is made.
    if (g.count == 0) {
        IsaacRefill(g);
        g.count = 256;
    }
    --g.count;
    return g.results[g.count];
}
