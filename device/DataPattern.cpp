/*
 * Produces the data for write tests and finds where read data departs from it. Random fills depend
 * only on seed and size, so keeping the seed is enough to repeat one. NextSeed draws it from the
 * clocks unless a fixed seed has been set, which is held in two atomics shared by all threads.
 */
#include "device/DataPattern.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace device::pattern {
namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::atomic<bool> fixedSeedSet{false};
std::atomic<uint64_t> fixedSeed{0};

}  // namespace

void FillRandom(uint8_t* buffer, std::size_t size, uint64_t seed) {
    uint64_t s[4];
    // SplitMix advances seed on each call, giving four different words. The state thus cannot be
    // all zero, even for seed 0; an all-zero state would produce nothing but zeros.
    for (uint64_t& word : s) word = SplitMix(seed);
    std::size_t at = 0;
    auto next = [&s] {
        const uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    };
    for (; at + 8 <= size; at += 8) {
        const uint64_t value = next();
        std::memcpy(buffer + at, &value, 8);
    }
    // A size of 20 takes two full words and four bytes of a third.
    if (at < size) {
        const uint64_t value = next();
        std::memcpy(buffer + at, &value, size - at);
    }
}

void FillBurnIn(uint8_t* buffer, std::size_t size, int loop, uint64_t seed) {
    switch (loop) {
        case 1: {
            for (std::size_t i = 0; i < size && i < 256; ++i) buffer[i] = static_cast<uint8_t>(i);
            // Double the filled run: whole copies of the 256-byte ramp.
            for (std::size_t filled = 256; filled < size; filled *= 2) {
                std::memcpy(buffer + filled, buffer, std::min(filled, size - filled));
            }
            return;
        }
        case 2: std::memset(buffer, 0x10, size); return;
        case 3: std::memset(buffer, 0x01, size); return;
        case 4: std::memset(buffer, 0x00, size); return;
        case 5: std::memset(buffer, 0xFF, size); return;
        default: FillRandom(buffer, size, seed); return;
    }
}

std::optional<std::size_t> FirstDifference(const uint8_t* a, const uint8_t* b, std::size_t size) {
    if (std::memcmp(a, b, size) == 0) return std::nullopt;
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return i;
    }
    return std::nullopt;
}

uint64_t NextSeed() {
    if (fixedSeedSet.load()) return fixedSeed.load();
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void SetSeedForTesting(std::optional<uint64_t> seed) {
    // The value is stored before the flag, so a thread that sees the flag newly set also finds the
    // seed.
    fixedSeed.store(seed.value_or(0));
    fixedSeedSet.store(seed.has_value());
}

}  // namespace device::pattern
