/*
 * Checks the prime-number routines against three references: hand-picked values, a sieve of
 * Eratosthenes for small numbers, and GMP for numbers of several words. Operands come from
 * std::mt19937_64 with fixed seeds, while the routines that need randomness draw from an
 * IsaacGenerator seeded by the fixture. Each draw advances that generator, so tests that care
 * about the exact stream copy it first and replay the draws on the copy. Composites known to fool
 * a single test are tried on the separate stages as well as on the combined check, so that one
 * stage cannot hide an error in another.
 */
#include "foundation/bigint/Prime.h"

#include "tests/foundation/GmpOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

using gmporacle::Mpz;
using gmporacle::RandomOperand;

namespace {

// Splits the magnitude into two 32-bit words, low word first, and passes the sign apart:
// 4294967311 is 2^32 + 15 and becomes {15, 1}. The smallest int64 value must not be passed, since
// its negation overflows.
CBigInteger Big(std::int64_t v) {
    const std::uint32_t words[] = {std::uint32_t(v < 0 ? -v : v), std::uint32_t((v < 0 ? -v : v) >> 32)};
    return CBigInteger(words, 2, false, v < 0);
}

// A generator with a fixed seed, so every draw in these tests repeats.
class PrimeTest : public ::testing::Test {
protected:
    // The seed word must be stored before IsaacInit runs, because ISAAC's initialiser mixes the
    // results array into its state when its flag is true.
    void SetUp() override {
        generator.results[0] = 0x5eed;
        IsaacInit(generator, true);
    }
    IsaacGenerator generator;
};

// Returns limit + 1 flags, so prime[limit] may be read. The limit must be at least 1, as entry 1
// is written, and small enough that i * i and j stay within 32 bits; the limits used here go up to
// 120000.
std::vector<bool> SieveOfEratosthenes(std::uint32_t limit) {
    std::vector<bool> prime(limit + 1, true);
    prime[0] = prime[1] = false;
    // Crossing out can stop at the square root and start at i * i, because a smaller multiple of i
    // has a smaller prime factor and is already struck. For a limit of 30 the primes 2, 3 and 5 do
    // all the work.
    for (std::uint32_t i = 2; i * i <= limit; ++i)
        if (prime[i])
            for (std::uint32_t j = i * i; j <= limit; j += i) prime[j] = false;
    return prime;
}

// Composites that pass the Fermat test for every base coprime to them. 561 = 3·11·17 is one
// because 2, 10 and 16 all divide 560. The last entry exceeds 32 bits, so it needs both words in
// Big.
const std::int64_t kCarmichael[] = {561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265, 321197185, 5394826801};
// Strong pseudoprimes to base 2 and to base 3.
const std::int64_t kStrongPseudoprimesBase2[] = {2047, 3277, 4033, 4681, 8321, 15841, 29341, 42799, 49141, 52633,
                                                 65281, 74665, 80581, 85489, 88357, 90751, 3215031751};
// 121 = 11² shows why such numbers pass: 120 = 8·15 and 3^5 = 243 = 2·121 + 1, so 3^15 is 1 modulo
// 121 and the test for base 3 is met at once.
const std::int64_t kStrongPseudoprimesBase3[] = {121, 703, 1891, 3281, 8401, 8911, 10585, 12403, 16531, 18721, 19345,
                                                 23521, 31621};

}  // namespace

// The table ends at 32719, one prime short of 32749. The tests below use 32749 as a prime that has
// to be recognised without being in the table.
TEST(Prime, SmallPrimeTable) {
    const auto table = BuildSmallPrimeTable();
    ASSERT_EQ(table.size(), 3511u);
    EXPECT_EQ(table[0], 2);
    EXPECT_EQ(table[1], 3);
    EXPECT_EQ(table[2], 5);
    EXPECT_EQ(table.back(), 32719);
    const auto prime = SieveOfEratosthenes(32719);
    std::vector<std::uint16_t> expected;
    for (std::uint32_t i = 2; i <= 32719; ++i)
        if (prime[i]) expected.push_back(std::uint16_t(i));
    EXPECT_EQ(table, expected);
}

TEST(Prime, JacobiSymbol) {
    // The squares modulo 7 are 1, 2 and 4, so 2 gives 1 and 3 gives -1. 7 and 21 share a factor,
    // which gives 0, and -1 is 6 modulo 7, again not a square.
    EXPECT_EQ(JacobiSymbol(Big(2), Big(7)), 1);
    EXPECT_EQ(JacobiSymbol(Big(3), Big(7)), -1);
    EXPECT_EQ(JacobiSymbol(Big(7), Big(21)), 0);
    EXPECT_EQ(JacobiSymbol(Big(-1), Big(7)), -1);
    std::mt19937_64 rng(1);
    for (int i = 0; i < 300; ++i) {
        // The size arguments cycle with periods 6 and 5, so 300 rounds go through all 30 pairs of
        // sizes ten times.
        const CBigInteger a = RandomOperand(rng, 1 + i % 6);
        CBigInteger b = RandomOperand(rng, 1 + i % 5, false);
        // The Jacobi symbol is defined for an odd positive lower argument, so the low bit is
        // forced on.
        b.SetBit(0);
        ASSERT_EQ(JacobiSymbol(a, b), mpz_jacobi(Mpz(a).get(), Mpz(b).get())) << i;
    }
}

// V_k(P, 1) by its plain recurrence V_k+1 = P·V_k - V_k-1.
TEST(Prime, LucasSequenceMatchesRecurrence) {
    // The moduli cover one word, just above 2^32, and a product of two primes near 10^18. The
    // recurrence holds for any modulus, so a composite one is a fair case too.
    for (std::int64_t n : {7LL, 101LL, 4294967311LL, 1000000007LL * 998244353LL}) {
        for (std::int64_t p : {3LL, 5LL, 11LL}) {
            Mpz mn(Big(n)), vPrev, v, next;
            // V_0 is 2 and V_1 is P, so the loop starts at k = 1 with v already right. For P = 3
            // the values run 2, 3, 7, 18, 47.
            mpz_set_ui(vPrev.get(), 2);
            mpz_set_ui(v.get(), std::uint64_t(p));
            for (int k = 1; k <= 70; ++k) {
                const CBigInteger got = LucasSequence(Big(k), Big(p), Big(n));
                Mpz expected;
                // The sequence itself is kept unreduced and just a copy is taken modulo n, which
                // keeps the reference free of the modular steps under test.
                mpz_mod(expected.get(), v.get(), mn.get());
                ASSERT_TRUE(gmporacle::Same(got, expected.get())) << "n=" << n << " p=" << p << " k=" << k;
                mpz_mul_ui(next.get(), v.get(), std::uint64_t(p));
                mpz_sub(next.get(), next.get(), vPrev.get());
                // vPrev has to take the old v before v is overwritten, or the next step would
                // subtract the wrong term.
                vPrev = v;
                v = next;
            }
        }
    }
    // An index of zero must give V_0 = 2 without a single step.
    EXPECT_EQ(LucasSequence(CBigInteger(), Big(3), Big(7)), Big(2));
}

// Pins the answers for the smallest numbers, where the general tests have special cases. A caller
// has to know that 5 is reported as not prime; NextPrimeInRange starting at 5 moves on to 7 for
// the same reason.
TEST(Prime, SmallValuesAndKnownCases) {
    struct Case {
        std::int64_t n;
        bool passes;
    };
    // 5 fails: the Lucas search meets a Jacobi symbol of 0 at b = 3.
    const Case cases[] = {{0, false}, {1, false}, {4, false}, {9, false}, {5, false},
                          {2, true},  {3, true},  {7, true},  {32749, true}, {2147483647, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(PassesPrimeTests(Big(c.n)), c.passes) << c.n;
        // Each case gets a generator of its own, so no verdict depends on how many draws an
        // earlier case made.
        IsaacGenerator g;
        IsaacInit(g, false);
        EXPECT_EQ(ConfirmPrime(g, Big(c.n), 1), c.passes) << c.n;
    }
    EXPECT_FALSE(StrongLucasTest(Big(5)));
    EXPECT_TRUE(StrongLucasTest(Big(2)));
    EXPECT_FALSE(StrongLucasTest(Big(4)));
}

TEST_F(PrimeTest, CompositesThatFoolSingleTestsAreRejected) {
    for (std::int64_t n : kCarmichael) {
        EXPECT_FALSE(PassesPrimeTests(Big(n))) << n;
        // The Lucas test is asserted alone as well, so its own rejection is proved even where
        // another stage would already have caught the number.
        EXPECT_FALSE(StrongLucasTest(Big(n))) << n;
        EXPECT_FALSE(ConfirmPrime(generator, Big(n), 1)) << n;
    }
    for (std::int64_t n : kStrongPseudoprimesBase2) {
        // Passing base 2 is asserted first, since the rejections below mean little unless the
        // number really fools that base. For 2047 = 23·89, 2^11 = 2048 is 1 modulo 2047, and 1023,
        // the odd part of 2046, is a multiple of 11.
        EXPECT_TRUE(StrongProbablePrimeTest(Big(n), Big(2))) << n;
        EXPECT_FALSE(PassesPrimeTests(Big(n))) << n;
        EXPECT_FALSE(StrongLucasTest(Big(n))) << n;
    }
    for (std::int64_t n : kStrongPseudoprimesBase3) {
        EXPECT_TRUE(StrongProbablePrimeTest(Big(n), Big(3))) << n;
        EXPECT_FALSE(StrongLucasTest(Big(n))) << n;
        EXPECT_FALSE(PassesPrimeTests(Big(n))) << n;
    }
    // Squares never give a Jacobi symbol of -1; the perfect-square check ends the search.
    for (std::int64_t root : {59LL, 1009LL, 65537LL, 2147483647LL}) {
        const CBigInteger square = Big(root) * Big(root);
        EXPECT_FALSE(StrongLucasTest(square)) << root;
        EXPECT_FALSE(PassesPrimeTests(square)) << root;
    }
}

// Starts at 6 because 5 is prime and yet expected to fail. The limit lies well above 32719, so
// primes outside the small prime table are covered too.
TEST(Prime, PassesPrimeTestsMatchesSieveForSmallNumbers) {
    const std::uint32_t limit = 60000;
    const auto prime = SieveOfEratosthenes(limit);
    for (std::uint32_t n = 6; n <= limit; ++n) {
        ASSERT_EQ(PassesPrimeTests(Big(n)), bool(prime[n])) << n;
    }
}

TEST_F(PrimeTest, LargePrimesAgreeWithGmp) {
    std::mt19937_64 rng(2);
    for (std::uint32_t words : {2u, 4u, 8u, 16u}) {
        for (int i = 0; i < 3; ++i) {
            CBigInteger n = RandomOperand(rng, words, false);
            n.SetBit(0);
            // A random odd number is usually composite, so the expected verdict is taken from GMP
            // rather than assumed.
            const bool prime = mpz_probab_prime_p(Mpz(n).get(), 30) != 0;
            EXPECT_EQ(PassesPrimeTests(n), prime);
            // Mersenne-like and products of two primes of the same size as well.
            Mpz p, q, product;
            mpz_set(p.get(), Mpz(n).get());
            // mpz_nextprime gives a prime strictly above its argument, so p and q differ. Their
            // product is then a composite whose two factors are both about as large as n, the
            // hardest shape for trial division.
            mpz_nextprime(p.get(), p.get());
            mpz_nextprime(q.get(), p.get());
            mpz_mul(product.get(), p.get(), q.get());
            EXPECT_TRUE(PassesPrimeTests(gmporacle::FromMpz(p.get())));
            EXPECT_TRUE(ConfirmPrime(generator, gmporacle::FromMpz(p.get()), 1));
            EXPECT_FALSE(PassesPrimeTests(gmporacle::FromMpz(product.get())));
        }
    }
}

// Both bounds are inclusive, as 97 to 97 shows, and a reversed range finds nothing. The search
// keeps the parity of its start: from 90 it meets just even numbers and misses 97, while from 91
// it finds it. A start of 2 is the exception and is returned itself.
TEST(Prime, NextPrimeInRangeEdgeCases) {
    struct Case {
        std::int64_t start, max;
        bool found;
        std::int64_t prime;
    };
    const Case cases[] = {{91, 100, true, 97}, {90, 100, false, 0}, {3, 10, true, 3}, {2, 10, true, 2},
                          {5, 10, true, 7},    {98, 100, false, 0}, {97, 97, true, 97}, {99, 97, false, 0},
                          {32717, 32800, true, 32717}, {32721, 32800, true, 32749}};
    for (const Case& c : cases) {
        CBigInteger p = Big(c.start);
        EXPECT_EQ(NextPrimeInRange(p, Big(c.max)), c.found) << c.start;
        // The value left in p is compared after a success alone; what it holds after a failed
        // search is not fixed here.
        if (c.found) { EXPECT_EQ(p, Big(c.prime)) << c.start; }
    }
}

TEST(Prime, NextPrimeInRangeMatchesSieveAndGmp) {
    // The largest start is 7 + 2·49999 = 100005 and the widest range adds 199, so the index into
    // the sieve stays below this limit. Starts are odd and at least 7, which avoids the special
    // answers for 2 and 5.
    const std::uint32_t limit = 120000;
    const auto prime = SieveOfEratosthenes(limit);
    std::mt19937_64 rng(4);
    for (int i = 0; i < 150; ++i) {
        const std::uint32_t start = 7 + 2 * std::uint32_t(rng() % 50000);
        const std::uint32_t max = start + std::uint32_t(rng() % 200);
        // -1 stands for a range without a prime, which must make the search return false.
        std::int64_t expected = -1;
        for (std::uint32_t n = start; n <= max; n += 2)
            if (prime[n]) {
                expected = n;
                break;
            }
        CBigInteger p = Big(start);
        ASSERT_EQ(NextPrimeInRange(p, Big(max)), expected >= 0) << start;
        if (expected >= 0) { ASSERT_EQ(p, Big(expected)) << start; }
    }
    // Large starts, and a range of more than one 32768-candidate window.
    for (std::uint32_t words : {3u, 8u}) {
        CBigInteger start = RandomOperand(rng, words, false);
        start.SetBit(0);
        Mpz next;
        // One is taken off first because mpz_nextprime looks strictly above its argument, while
        // NextPrimeInRange may return the start itself.
        mpz_sub_ui(next.get(), Mpz(start).get(), 1);
        mpz_nextprime(next.get(), next.get());
        CBigInteger p = start;
        ASSERT_TRUE(NextPrimeInRange(p, start + Big(100000)));
        EXPECT_TRUE(gmporacle::Same(p, next.get()));
    }
    CBigInteger p = Big(1000001);
    CBigInteger beyond = Big(1000001 + 2 * 40000);  // a gap of 80000 has no prime this low; the end is the limit
    ASSERT_TRUE(NextPrimeInRange(p, beyond));
    EXPECT_EQ(p, Big(1000003));
}

// Positions struck across windows: a candidate survives when no table prime
// divides it other than itself and, with a delta, no odd table prime divides
// (n - delta)/2 other than itself. Below 80004 every composite has a table
// factor, so that is: n prime, and (n - 1)/2 an odd prime or a power of two.
TEST(Prime, CandidateSieveStrikesSmallFactors) {
    // From 3 to 80003 there are 40001 odd candidates, more than the 32768 of one window, so the
    // sieve has to carry its strike positions across a window boundary.
    const std::int64_t first = 3, last = 3 + 2 * 40000;
    const auto prime = SieveOfEratosthenes(std::uint32_t(last));
    for (std::int32_t delta : {0, 1}) {
        CCandidateSieve sieve(Big(first), Big(last), Big(2), delta);
        std::vector<std::int64_t> got;
        CBigInteger c;
        while (sieve.NextCandidate(c)) got.push_back(std::int64_t(c.GetWord(0)));
        std::vector<std::int64_t> expected;
        for (std::int64_t n = first; n <= last; n += 2) {
            // With a delta of 1, 23 stays since half is the prime 11, and 17 stays since half is
            // 8, which no odd prime divides. 13 goes because 3 divides its half, 6. For n = 3 half
            // is 1, which the power-of-two test lets through.
            const std::int64_t half = (n - 1) / 2;
            const bool halfFree = (half & (half - 1)) == 0 || (half % 2 == 1 && prime[half]);
            if (prime[n] && (delta == 0 || halfFree)) expected.push_back(n);
        }
        EXPECT_EQ(got, expected) << "delta " << delta;
    }
}

TEST_F(PrimeTest, RandomInRangeStaysInRangeAndUsesWordsBottomUp) {
    std::set<std::int32_t> seen;
    CBigInteger v;
    for (int i = 0; i < 400; ++i) {
        RandomInRange(generator, v, Big(10), Big(13));
        ASSERT_GE(v, Big(10));
        ASSERT_LE(v, Big(13));
        seen.insert(v.ToInt32());
    }
    // Four distinct values in 400 draws show that both ends of 10 to 13 can be returned.
    EXPECT_EQ(seen.size(), 4u);

    const CBigInteger low = CBigInteger::PowerOfTwo(100);
    const CBigInteger high = low + CBigInteger::PowerOfTwo(90);
    for (int i = 0; i < 50; ++i) {
        RandomInRange(generator, v, low, high);
        ASSERT_TRUE(v >= low && v <= high);
    }

    // The copy must be made before the call. A range covering all 64-bit values needs no reduction
    // or offset, so the result must equal the raw draws, the first one in the low word.
    IsaacGenerator copy = generator;
    RandomInRange(generator, v, Big(0), CBigInteger::PowerOfTwo(64) - Big(1));
    const std::uint32_t w0 = NextRandom(copy);
    const std::uint32_t w1 = NextRandom(copy);
    EXPECT_EQ(v.GetWord(0), w0);
    EXPECT_EQ(v.GetWord(1), w1);
}

// Kind 0 asks for an odd number and kind 1 for a prime, while kind 2 is refused. A range whose low
// end is not below its high end is refused too, even 7 to 7, which holds a prime.
TEST_F(PrimeTest, RandomOfKind) {
    CBigInteger v;
    EXPECT_FALSE(RandomOfKind(generator, v, Big(7), Big(7), 1));
    EXPECT_FALSE(RandomOfKind(generator, v, Big(9), Big(7), 0));
    EXPECT_FALSE(RandomOfKind(generator, v, Big(3), Big(100), 2));
    EXPECT_FALSE(RandomOfKind(generator, v, Big(24), Big(28), 1));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(RandomOfKind(generator, v, Big(4), Big(5), 0));
        EXPECT_EQ(v, Big(5));
        // This range may end without a result, so the value is checked just when the call reports
        // success; 3 is the one odd number in it.
        if (RandomOfKind(generator, v, Big(2), Big(4), 0)) { EXPECT_EQ(v, Big(3)); }
        // An even lower bound with a prime in range: the 16th-attempt check still finds it.
        ASSERT_TRUE(RandomOfKind(generator, v, Big(24), Big(30), 1));
        EXPECT_EQ(v, Big(29));
    }
    // These bounds make each result a 128-bit number with its top bit set.
    const CBigInteger low = CBigInteger::PowerOfTwo(127) + Big(1);
    const CBigInteger high = CBigInteger::PowerOfTwo(128) - Big(1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(RandomOfKind(generator, v, low, high, 1));
        EXPECT_TRUE(v >= low && v <= high);
        EXPECT_NE(mpz_probab_prime_p(Mpz(v).get(), 30), 0);
    }
}

// Without a prime in range the search gives up only when the 16th attempt's
// check fails: fifteen range draws first, and none after the check.
TEST_F(PrimeTest, RandomOfKindGivesUpAtTheSixteenthAttempt) {
    // The replay copy is taken before the call, so both generators start from the same state.
    IsaacGenerator replay = generator;
    CBigInteger v, x;
    ASSERT_FALSE(RandomOfKind(generator, v, Big(24), Big(28), 1));
    for (int attempt = 1; attempt < 16; ++attempt) RandomInRange(replay, x, Big(24), Big(28));
    // Equal counts and buffers show that both streams stand at the same place; a sixteenth range
    // draw, or one after the check, would separate them. The next draw confirms it.
    EXPECT_EQ(generator.count, replay.count);
    EXPECT_EQ(std::memcmp(generator.results, replay.results, sizeof replay.results), 0);
    EXPECT_EQ(NextRandom(generator), NextRandom(replay));
}

TEST_F(PrimeTest, MillerRabinRounds) {
    EXPECT_TRUE(MillerRabinRounds(generator, Big(2), 5));
    EXPECT_TRUE(MillerRabinRounds(generator, Big(3), 5));
    EXPECT_FALSE(MillerRabinRounds(generator, Big(1), 5));
    EXPECT_FALSE(MillerRabinRounds(generator, Big(4), 5));
    EXPECT_TRUE(MillerRabinRounds(generator, Big(2147483647), 10));
    // A random base lets a composite through with a chance of at most 1 in 4, so ten rounds leave
    // less than one in a million. The fixed seed makes the outcome repeat.
    EXPECT_FALSE(MillerRabinRounds(generator, Big(5394826801), 10));
}
