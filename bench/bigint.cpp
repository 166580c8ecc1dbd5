// Big-integer multiplication, modular exponentiation and prime search beside
// GMP's mpz_mul, mpz_powm and mpz_nextprime on the same operands; the
// "ours / GMP" time ratios are printed after the table.
#include "foundation/bigint/BigInteger.h"
#include "foundation/bigint/Prime.h"
#include "foundation/random/Isaac.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"

namespace {

// Times CBigInteger against GMP in pairs of benchmarks. Both sides of a pair start from this same
// fixed generator state; the multiply and power pairs also draw their operands in the same order,
// so they work on equal numbers, and reordering the draws on one side would break that. The prime
// pair shares only the start state and searches in different ways.
IsaacGenerator FixedGenerator() {
    IsaacGenerator g;
    g.results[0] = 0xbe0c4;
    IsaacInit(g, true);
    return g;
}

// A random value of exactly `bits` bits, odd when asked.
CBigInteger RandomBits(IsaacGenerator& g, std::uint32_t bits, bool odd) {
    std::vector<std::uint32_t> words((bits + 31) / 32);
    for (auto& w : words) w = NextRandom(g);
    // Clears the bits above the requested size: 1023 bits take 32 words, and the last keeps its
    // low 31. A multiple of 32 must skip this, since the mask would then be 0 and wipe the top
    // word. bits must be at least 1.
    if (bits % 32) words.back() &= (1u << (bits % 32)) - 1;
    CBigInteger value(words.data(), std::uint32_t(words.size()), false, false);
    value.SetBit(bits - 1);
    if (odd) value.SetBit(0);
    return value;
}

void ToMpz(mpz_t out, const CBigInteger& x) {
    // The -1 means least significant word first, the order RandomBits fills. out must already be
    // initialised.
    mpz_import(out, x.WordCount(), -1, sizeof(std::uint32_t), 0, 0, x.Words());
}

void Multiply_Ours(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    const CBigInteger a = RandomBits(g, bits, false), b = RandomBits(g, bits, false);
    for (auto _ : state) benchmark::DoNotOptimize(a * b);
}

void Multiply_Gmp(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    mpz_t a, b, r;
    mpz_inits(a, b, r, nullptr);
    ToMpz(a, RandomBits(g, bits, false));
    ToMpz(b, RandomBits(g, bits, false));
    for (auto _ : state) {
        mpz_mul(r, a, b);
        benchmark::ClobberMemory();
    }
    mpz_clears(a, b, r, nullptr);
}

void PowerMod_Ours(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    const CBigInteger m = RandomBits(g, bits, true);
    // With one bit fewer than m, whose top bit is set, x is below the modulus: for 1024 bits, x <
    // 2^1023 <= m.
    const CBigInteger x = RandomBits(g, bits - 1, false), e = RandomBits(g, bits, false);
    for (auto _ : state) benchmark::DoNotOptimize(CBigInteger::PowerMod(x, e, m));
}

void PowerMod_Gmp(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    mpz_t m, x, e, r;
    mpz_inits(m, x, e, r, nullptr);
    ToMpz(m, RandomBits(g, bits, true));
    ToMpz(x, RandomBits(g, bits - 1, false));
    ToMpz(e, RandomBits(g, bits, false));
    for (auto _ : state) {
        mpz_powm(r, x, e, m);
        benchmark::ClobberMemory();
    }
    mpz_clears(m, x, e, r, nullptr);
}

// One random prime of `bits` bits per iteration: ours through the random
// prime draw, GMP's as the next prime after a random odd start of that size.
void NextPrime_Ours(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    // The bounds are the smallest and largest odd values of that size, 9 and 15 for 4 bits.
    const CBigInteger low = CBigInteger::PowerOfTwo(bits - 1) + CBigInteger(1);
    const CBigInteger high = CBigInteger::PowerOfTwo(bits) - CBigInteger(1);
    CBigInteger prime;
    for (auto _ : state) benchmark::DoNotOptimize(RandomOfKind(g, prime, low, high, 1));
}

void NextPrime_Gmp(benchmark::State& state) {
    IsaacGenerator g = FixedGenerator();
    const auto bits = std::uint32_t(state.range(0));
    mpz_t start, prime;
    mpz_inits(start, prime, nullptr);
    for (auto _ : state) {
        // Drawn inside the loop so that each search has a new start; the draw and conversion are
        // therefore timed too.
        ToMpz(start, RandomBits(g, bits, true));
        mpz_nextprime(prime, start);
        benchmark::ClobberMemory();
    }
    mpz_clears(start, prime, nullptr);
}

// The argument is the operand size in bits and becomes part of the name, so Multiply_Ours/512 is
// paired with Multiply_Gmp/512. Keep sizes and time units equal within a pair: a size without its
// partner prints no ratio, and the ratio divides times as given in their units.
BENCHMARK(Multiply_Ours)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(Multiply_Gmp)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(PowerMod_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(PowerMod_Gmp)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(NextPrime_Ours)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(NextPrime_Gmp)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_Gmp", "GMP's"); }
