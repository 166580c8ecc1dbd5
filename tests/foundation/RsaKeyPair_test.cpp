/*
 * Generates RSA key pairs of many sizes and checks the arithmetic that ties their parts together.
 * Most tests reseed the pair's own generator, generate, and then verify the ranges of the primes,
 * the exponents, and a full encrypt and decrypt round trip. The sizes go down to the smallest that
 * can work, where retries are frequent.
 */
#include "foundation/bigint/RsaKeyPair.h"

#include "tests/foundation/GmpOracle.h"

#include <gtest/gtest.h>

using gmporacle::Mpz;

namespace {

// A key pair whose generator has a fixed seed, so the keys repeat.
class RsaKeyPairTest : public ::testing::Test {
protected:
    void Reseed(std::uint32_t seed) {
        IsaacGenerator& g = keys.Generator();
        // The whole state is cleared before the seed goes in, so the keys depend on the seed alone
        // and not on draws made for earlier keys.
        g = IsaacGenerator{};
        g.results[0] = seed;
        IsaacInit(g, true);
    }

    // Everything a usable pair must satisfy.
    void ExpectConsistent(std::uint32_t bits) {
        const CBigInteger one(1);
        CBigInteger& p = keys.PrimeP();
        CBigInteger& q = keys.PrimeQ();
        const CBigInteger& n = keys.Modulus();
        const CBigInteger& e = keys.PublicExponent();
        const CBigInteger& d = keys.PrivateExponent();
        // An odd size rounds down, so 8 and 9 bits both use primes of 4 bits. Those lie between 9
        // and 15, which leaves just 11 and 13.
        const std::uint32_t half = bits / 2;
        for (CBigInteger* prime : {&p, &q}) {
            EXPECT_GE(*prime, CBigInteger::PowerOfTwo(half - 1) + one);
            EXPECT_LE(*prime, CBigInteger::PowerOfTwo(half) - one);
            EXPECT_NE(mpz_probab_prime_p(Mpz(*prime).get(), 30), 0);
        }
        EXPECT_NE(p, q);
        EXPECT_EQ(n, p * q);
        // For 8 bits with primes 11 and 13, n is 143, so d must lie between 65 and 141.
        EXPECT_GE(d, CBigInteger::PowerOfTwo(bits - 2) + one);
        EXPECT_LE(d, n - CBigInteger(2));
        const CBigInteger phi = (p - one) * (q - one);
        EXPECT_TRUE(CBigInteger::MulMod(e, d, phi).IsUnit());
        EXPECT_TRUE(CBigInteger::MulMod(keys.InverseQModP(), q, p).IsUnit());
        EXPECT_EQ(keys.PrivateExponentModP1(), d % (p - one));
        EXPECT_EQ(keys.PrivateExponentModQ1(), d % (q - one));

        // Encrypt with e, decrypt with d directly and by the CRT parts.
        for (std::int32_t message : {0, 1, 2, 0x42, 0x7fffffff}) {
            // The message is reduced first, because a small modulus such as 143 cannot carry
            // 0x7fffffff.
            const CBigInteger m = CBigInteger(message) % n;
            const CBigInteger c = CBigInteger::PowerMod(m, e, n);
            EXPECT_EQ(CBigInteger::PowerMod(c, d, n), m) << message;
            const CBigInteger mp = CBigInteger::PowerMod(c, keys.PrivateExponentModP1(), p);
            const CBigInteger mq = CBigInteger::PowerMod(c, keys.PrivateExponentModQ1(), q);
            // Recombines the two halves: h·q corrects mq so that it also matches mp modulo p. The
            // difference can be negative, so the check relies on MulMod giving a residue from 0 to
            // p - 1.
            const CBigInteger h = CBigInteger::MulMod(keys.InverseQModP(), mp - mq, p);
            EXPECT_EQ(mq + h * q, m) << message;
        }
    }

    CRsaKeyPair keys;
};

}  // namespace

TEST_F(RsaKeyPairTest, Generates512BitPair) {
    Reseed(512);
    ASSERT_TRUE(keys.GenerateKeys(512));
    const std::uint32_t modulusBits = keys.Modulus().BitCount();
    // Two primes of at least 2^255 give a product of at least 2^510, so the modulus may come out
    // one bit short of 512.
    EXPECT_TRUE(modulusBits == 511 || modulusBits == 512) << modulusBits;
    ExpectConsistent(512);
}

// Small and odd sizes: few primes to choose from, so p = q and a modulus
// below the exponent floor both come up and must be drawn again.
TEST_F(RsaKeyPairTest, SmallAndOddSizes) {
    for (std::uint32_t bits : {8u, 9u, 10u, 11u, 13u, 16u, 17u, 33u, 64u, 65u, 127u}) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            Reseed(seed * 1000 + bits);
            ASSERT_TRUE(keys.GenerateKeys(bits)) << bits;
            ExpectConsistent(bits);
        }
    }
}

TEST_F(RsaKeyPairTest, RefusesSizesTooSmallForTwoPrimes) {
    for (std::uint32_t bits : {0u, 1u, 2u, 4u, 6u, 7u}) EXPECT_FALSE(keys.GenerateKeys(bits)) << bits;
    // A refusal must leave no partial key behind.
    EXPECT_TRUE(keys.Modulus().IsZero());
}

// Without a reseed the keys are not fixed, so just a relation that holds for any valid pair is
// checked.
TEST(RsaKeyPair, ClockSeededPairIsUsable) {
    CRsaKeyPair keys;
    ASSERT_TRUE(keys.GenerateKeys(128));
    const CBigInteger one(1);
    const CBigInteger phi = (keys.PrimeP() - one) * (keys.PrimeQ() - one);
    EXPECT_TRUE(CBigInteger::MulMod(keys.PublicExponent(), keys.PrivateExponent(), phi).IsUnit());
}
