/*
 * Checks CBigInteger, the raw word-array multiplication and CMontgomeryDomain both against small
 * hand-worked values and against GMP on random operands. In the GMP tests an operand is drawn as a
 * CBigInteger, copied into an Mpz, run through the same operation in both libraries, and the two
 * results are compared with Same. Every test that draws numbers seeds its own generator with a
 * constant, so adding, removing or reordering draws changes all the later operands of that test.
 * The tests share only the Hex helper and the size table, so they can run in any order.
 */
#include "foundation/bigint/BigInteger.h"
#include "foundation/bigint/WordArray.h"

#include "tests/foundation/GmpOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using gmporacle::FromMpz;
using gmporacle::Mpz;
using gmporacle::RandomOperand;
using gmporacle::Same;

namespace {

CBigInteger Hex(const char* text) { return CBigInteger::ParseHex(text); }

// Word counts around every kernel and Karatsuba boundary (2, 4, 8, 16, ...)
// and the unequal-size paths.
const std::uint32_t kSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100, 128, 129};

}  // namespace

TEST(BigInteger, StorageAndQueries) {
    const CBigInteger zero;
    EXPECT_EQ(zero.AllocatedWords(), 2u);
    EXPECT_EQ(zero.BitCount(), 0u);
    EXPECT_EQ(zero.ByteCount(), 0u);
    // Zero carries no sign, whether it comes from negation or from parsing a lone minus.
    EXPECT_FALSE((-zero).IsNegative());
    EXPECT_TRUE(Hex("-").IsZero());
    EXPECT_FALSE(Hex("-").IsNegative());

    // Storage grows in powers of two with a floor of two words: 3 needs 4, 5 needs 8 and 9 needs
    // 16.
    const std::pair<std::uint32_t, std::uint32_t> rounding[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8},
                                                                 {8, 8}, {9, 16}, {17, 32}, {33, 64}, {65, 128}};
    for (auto [needed, size] : rounding) EXPECT_EQ(CBigInteger::RoundedSize(needed), size) << needed;
    // The second argument is a word count, so nine words round up to sixteen although the value 7
    // needs only one.
    EXPECT_EQ(CBigInteger(7u, 9).AllocatedWords(), 16u);

    const CBigInteger v = Hex("1234567890abcdef");
    // The leading digit 1 takes one bit and the other fifteen digits four each, hence 1 + 60 = 61.
    EXPECT_EQ(v.BitCount(), 61u);
    EXPECT_EQ(v.ByteCount(), 8u);
    EXPECT_EQ(v.Byte(0), 0xef);
    // Arguments are the start bit and the width: dropping the low four bits of ...abcdef leaves
    // ...abcde, whose low twelve bits are cde.
    EXPECT_EQ(v.Bits(4, 12), 0xcdeu);
    EXPECT_EQ(v.Bits(28, 8), 0x89u);  // straddles two words
    // Reading past the stored words gives a clear bit, as if the number had endless leading zeros.
    EXPECT_FALSE(v.Bit(5000));
    EXPECT_TRUE(CBigInteger(-1).IsUnit());

    CBigInteger bits;
    bits.SetBit(100);
    EXPECT_EQ(bits, CBigInteger::PowerOfTwo(100));
    // Bit 100 lies in word 3 (100 / 32), so SetBit has to grow the two-word storage to four.
    EXPECT_EQ(bits.AllocatedWords(), 4u);
    bits.ClearBit(100);
    // Clearing a bit far beyond the storage must leave the value as it is.
    bits.ClearBit(9999);
    EXPECT_TRUE(bits.IsZero());

    const std::uint32_t words[] = {0x11223344u, 0xaabbccddu};
    // The first array word is the least significant. With both flags set, the bytes inside each
    // word are reversed and the result is negative, but the order of the words stays.
    EXPECT_EQ(CBigInteger(words, 2, false, false), Hex("aabbccdd11223344"));
    EXPECT_EQ(CBigInteger(words, 2, true, true), Hex("-ddccbbaa44332211"));
    // Here the arguments are the sign, the high word and the low word: -(1 * 2^32 + 2).
    EXPECT_EQ(CBigInteger(true, 1, 2), Hex("-100000002"));
}

TEST(BigInteger, Int32Conversion) {
    struct Case {
        CBigInteger value;
        bool fits;
        std::int32_t result;
    };
    // The range is lopsided: -2^31 fits and +2^31 does not. A value out of range converts to -1,
    // which is also a legal result, so only FitsInt32 can tell the two apart.
    const Case cases[] = {
        {CBigInteger(0), true, 0},
        {CBigInteger(-5), true, -5},
        {CBigInteger::PowerOfTwo(31) - CBigInteger(1), true, 0x7fffffff},
        {CBigInteger::PowerOfTwo(31), false, -1},
        {-CBigInteger::PowerOfTwo(31), true, INT32_MIN},
        {-CBigInteger::PowerOfTwo(31) - CBigInteger(1), false, -1},
        {CBigInteger::PowerOfTwo(40), false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.FitsInt32(), c.fits);
        EXPECT_EQ(c.value.ToInt32(), c.result);
    }
}

TEST(BigInteger, ParseHexSkipsNonDigits) {
    EXPECT_EQ(Hex("-1f").ToInt32(), -31);
    // The leading 0 counts as a digit and the x is skipped, which leaves 010 in hex, or 16.
    EXPECT_EQ(Hex("0x10").ToInt32(), 16);
    EXPECT_EQ(Hex("12 34").ToInt32(), 0x1234);
    EXPECT_EQ(Hex("").ToInt32(), 0);
    EXPECT_EQ(Hex("1-2").ToInt32(), 0x12);  // a minus sign counts only in front
    EXPECT_EQ(CBigInteger("ABCdef"), Hex("abcdef"));

    std::mt19937_64 rng(11);
    for (std::uint32_t words : kSizes) {
        const CBigInteger x = RandomOperand(rng, words);
        const Mpz z(x);
        const std::string text = z.Hex();
        EXPECT_EQ(Hex(text.c_str()), x) << text;
    }
}

TEST(BigInteger, SignedDivisionKeepsRemainderNonNegative) {
    struct Case {
        int a, d, q, r;
    };
    // Each row satisfies a = q * d + r with 0 <= r < |d|. For -7 / 2 that means q = -4 and r = 1,
    // where the built-in int division would give -3 and -1.
    const Case cases[] = {{-7, 2, -4, 1}, {7, -2, -3, 1}, {-7, -2, 4, 1}, {7, 2, 3, 1}, {-8, 2, -4, 0}, {3, 7, 0, 3}, {-3, 7, -1, 4}};
    for (const Case& c : cases) {
        CBigInteger q, r;
        CBigInteger::Divide(CBigInteger(c.a), CBigInteger(c.d), q, r);
        EXPECT_EQ(q.ToInt32(), c.q) << c.a << "/" << c.d;
        EXPECT_EQ(r.ToInt32(), c.r) << c.a << "%" << c.d;
    }
    CBigInteger q;
    // The word version returns the remainder and writes the quotient to its last argument, under
    // the same rule: -7 = -2 * 4 + 1.
    EXPECT_EQ(CBigInteger::DivideByWord(CBigInteger(-7), 4, q), 1u);
    EXPECT_EQ(q.ToInt32(), -2);
    EXPECT_EQ(CBigInteger::DivideByWord(CBigInteger(-7), 3, q), 2u);
    EXPECT_EQ(q.ToInt32(), -3);
    CBigInteger r;
    // The second argument is an exponent, so this divides by 4 and must match the word division
    // above.
    CBigInteger::DivideByPowerOfTwo(CBigInteger(-7), 2, q, r);
    EXPECT_EQ(q.ToInt32(), -2);
    EXPECT_EQ(r.ToInt32(), 1);
}

TEST(BigInteger, DivisionByZeroIsDefined) {
    // q starts at 5 so that the zero check proves Divide really wrote to it.
    CBigInteger q(5), r;
    CBigInteger::Divide(CBigInteger(-9), CBigInteger(), q, r);
    EXPECT_TRUE(q.IsZero());
    // With a zero divisor the remainder is the dividend with its sign, the one case here where a
    // remainder may be negative.
    EXPECT_EQ(r.ToInt32(), -9);
    // Unlike Divide, the word forms report remainder 0 for a zero divisor instead of handing back
    // the dividend.
    EXPECT_EQ(CBigInteger::DivideByWord(CBigInteger(9), 0, q), 0u);
    EXPECT_TRUE(q.IsZero());
    EXPECT_EQ(CBigInteger(9).RemainderByWord(0), 0u);
    EXPECT_TRUE(CBigInteger::ModInverse(CBigInteger(3), CBigInteger()).IsZero());
    EXPECT_TRUE(CBigInteger::PowerMod(CBigInteger(3), CBigInteger(2), CBigInteger()).IsZero());
}

TEST(BigInteger, NumberTheoryEdgeCases) {
    auto inverse = [](int a, int m) { return CBigInteger::ModInverse(CBigInteger(a), CBigInteger(m)).ToInt32(); };
    EXPECT_EQ(inverse(3, 7), 5);
    // Zero is the answer for "no inverse": 2 and 4 share the factor 2.
    EXPECT_EQ(inverse(2, 4), 0);
    EXPECT_EQ(inverse(3, 8), 3);
    // A negative or oversized argument counts as its residue: -3 is 4 mod 7 and 4 * 2 = 8 = 1,
    // while 10 is 3 mod 7 and 3 * 5 = 15 = 1.
    EXPECT_EQ(inverse(-3, 7), 2);
    EXPECT_EQ(inverse(10, 7), 5);
    EXPECT_EQ(inverse(1, 8), 1);
    EXPECT_EQ(CBigInteger::ModInverse(3u, 7u), 5u);
    EXPECT_EQ(CBigInteger::ModInverse(4u, 8u), 0u);

    EXPECT_EQ(CBigInteger(15).SquareRoot().ToInt32(), 3);
    EXPECT_EQ(CBigInteger(16).SquareRoot().ToInt32(), 4);
    // A negative number has no real root, and the result is zero, not an error.
    EXPECT_EQ(CBigInteger(-16).SquareRoot().ToInt32(), 0);
    EXPECT_TRUE(CBigInteger(16).IsPerfectSquare());
    EXPECT_FALSE(CBigInteger(15).IsPerfectSquare());

    for (int m : {3, 5, 7, 99, 0x7fffffff}) {
        EXPECT_TRUE(CBigInteger::PowerMod(CBigInteger(12345), CBigInteger(0), CBigInteger(m)).IsUnit()) << m;
    }
    EXPECT_EQ(CBigInteger::GreatestCommonDivisor(CBigInteger(0), CBigInteger(5)).ToInt32(), 5);
    EXPECT_EQ(CBigInteger::GreatestCommonDivisor(CBigInteger(12), CBigInteger(18)).ToInt32(), 6);
    EXPECT_EQ(CBigInteger(1).MultiplicativeInverse().ToInt32(), 1);
    EXPECT_EQ(CBigInteger(-1).MultiplicativeInverse().ToInt32(), -1);
    // Over the integers only 1 and -1 have an inverse, so 2 yields zero.
    EXPECT_TRUE(CBigInteger(2).MultiplicativeInverse().IsZero());
    EXPECT_EQ(CBigInteger::MulMod(CBigInteger(7), CBigInteger(8), CBigInteger(5)).ToInt32(), 1);

    CBigInteger a(5), b(-9);
    a.Swap(b);
    EXPECT_EQ(a.ToInt32(), -9);
    EXPECT_EQ(b.ToInt32(), 5);
    // Stepping a negative number up shrinks its magnitude, so ++ has to subtract there: -9 becomes
    // -8.
    ++a;
    --b;
    EXPECT_EQ(a.ToInt32(), -8);
    EXPECT_EQ(b.ToInt32(), 4);
}

// A two-word value times a 40-word one (rounded to 64) takes the unequal
// path; the same product as two 64-word arrays takes Karatsuba.
TEST(BigInteger, UnequalSizesMatchEqualSizeProduct) {
    std::mt19937_64 rng(3);
    for (std::uint32_t shortWords : {1u, 2u, 4u, 16u}) {
        std::vector<std::uint32_t> a(64, 0), b(64, 0);
        for (std::uint32_t i = 0; i < shortWords; ++i) a[i] = std::uint32_t(rng());
        for (std::uint32_t i = 0; i < 40; ++i) b[i] = std::uint32_t(rng());
        // A one-word operand is passed as two words with the upper one zero, matching the two-word
        // minimum that RoundedSize gives.
        const std::uint32_t sa = shortWords < 2 ? 2 : shortWords;
        // Both products use the same scratch buffer, so the second call starts with whatever the
        // first left in it and must not expect zeros.
        std::vector<std::uint32_t> unequal(sa + 64), equal(128), scratch(wordarray::ScratchWords(64));
        wordarray::MultiplyUnequal(unequal.data(), a.data(), sa, b.data(), 64, scratch.data());
        wordarray::Multiply(equal.data(), a.data(), b.data(), 64, scratch.data());
        // The short operand fits in sa words, so the full product has only zeros above word sa +
        // 64. Padding with zeros makes the two vectors comparable.
        unequal.resize(128, 0);
        EXPECT_EQ(unequal, equal) << shortWords;

        const CBigInteger small(a.data(), sa, false, false), large(b.data(), 40, false, false);
        Mpz expected;
        mpz_mul(expected.get(), Mpz(small).get(), Mpz(large).get());
        // Both orders are tried because the operator must cope with the shorter operand on either
        // side.
        EXPECT_TRUE(Same(small * large, expected.get()));
        EXPECT_TRUE(Same(large * small, expected.get()));
    }
}

TEST(BigInteger, ArithmeticAgreesWithGmp) {
    std::mt19937_64 rng(20240611);
    for (std::uint32_t na : kSizes) {
        for (std::uint32_t nb : kSizes) {
            for (int round = 0; round < 2; ++round) {
                const CBigInteger a = RandomOperand(rng, na);
                const CBigInteger b = RandomOperand(rng, nb);
                const Mpz za(a), zb(b);
                Mpz sum, difference, product, quotient, remainder;
                mpz_add(sum.get(), za.get(), zb.get());
                mpz_sub(difference.get(), za.get(), zb.get());
                mpz_mul(product.get(), za.get(), zb.get());
                ASSERT_TRUE(Same(a + b, sum.get())) << na << "+" << nb;
                ASSERT_TRUE(Same(a - b, difference.get())) << na << "-" << nb;
                ASSERT_TRUE(Same(a * b, product.get())) << na << "*" << nb;
                // GMP raises a division error on a zero divisor, and size 0 in the table can
                // produce one.
                if (!b.IsZero()) {
                    mpz_mod(remainder.get(), za.get(), zb.get());  // always non-negative
                    // Taking the remainder off first leaves an exact multiple of b, which
                    // mpz_divexact requires. It also gives the quotient that belongs to a
                    // non-negative remainder: for -7 and 2, (-7 - 1) / 2 = -4.
                    mpz_sub(quotient.get(), za.get(), remainder.get());
                    mpz_divexact(quotient.get(), quotient.get(), zb.get());
                    CBigInteger q, r;
                    CBigInteger::Divide(a, b, q, r);
                    ASSERT_TRUE(Same(q, quotient.get())) << na << "/" << nb;
                    ASSERT_TRUE(Same(r, remainder.get())) << na << "%" << nb;
                    ASSERT_TRUE(Same(a % b, remainder.get()));
                }
                CBigInteger inPlace(a);
                // Source and destination are one object here, so the product must not overwrite
                // words it still has to read. The untouched a supplies the expected square.
                inPlace *= inPlace;
                Mpz square;
                mpz_mul(square.get(), za.get(), za.get());
                ASSERT_TRUE(Same(inPlace, square.get())) << na << "^2";
                ASSERT_TRUE(Same(a * a, square.get()));
            }
        }
    }
}

// Large Karatsuba depths and the division's correction steps on divisors
// whose top words are all ones or a lone top bit.
TEST(BigInteger, LargeOperandsAgreeWithGmp) {
    std::mt19937_64 rng(77);
    for (std::uint32_t n : {255u, 256u, 257u, 512u}) {
        const CBigInteger a = RandomOperand(rng, n);
        const CBigInteger b = RandomOperand(rng, n / 2 + 1);
        Mpz product, remainder;
        mpz_mul(product.get(), Mpz(a).get(), Mpz(b).get());
        EXPECT_TRUE(Same(a * b, product.get())) << n;
        mpz_mod(remainder.get(), Mpz(a).get(), Mpz(b).get());
        EXPECT_TRUE(Same(a % b, remainder.get())) << n;
    }
}

TEST(BigInteger, ShiftsWordOpsAndTestsAgreeWithGmp) {
    std::mt19937_64 rng(5);
    // The shifts sit on and beside word boundaries, and 200 pushes every bit out of the shorter
    // operands.
    const std::uint32_t shifts[] = {0, 1, 31, 32, 33, 64, 95, 200};
    const std::uint32_t divisors[] = {1, 2, 3, 4, 5, 7, 10, 0x10000, 0xffffffffu, 0x80000000u, 12345};
    for (std::uint32_t words : kSizes) {
        const CBigInteger a = RandomOperand(rng, words);
        const Mpz za(a);
        for (std::uint32_t s : shifts) {
            Mpz left, right;
            mpz_mul_2exp(left.get(), za.get(), s);
            mpz_tdiv_q_2exp(right.get(), za.get(), s);  // magnitude shift keeps the sign
            ASSERT_TRUE(Same(a << s, left.get())) << words << "<<" << s;
            ASSERT_TRUE(Same(a >> s, right.get())) << words << ">>" << s;
            CBigInteger q, r;
            CBigInteger::DivideByPowerOfTwo(a, s, q, r);
            Mpz fq, fr;
            // This division rounds down, unlike the right shift above: for -7 and two bits, the
            // shift gives -1, the division -2 with remainder 1.
            mpz_fdiv_q_2exp(fq.get(), za.get(), s);
            mpz_fdiv_r_2exp(fr.get(), za.get(), s);
            ASSERT_TRUE(Same(q, fq.get()));
            ASSERT_TRUE(Same(r, fr.get()));
        }
        for (std::uint32_t d : divisors) {
            Mpz fq, fr;
            mpz_fdiv_qr_ui(fq.get(), fr.get(), za.get(), d);
            CBigInteger q;
            const auto r = CBigInteger::DivideByWord(a, d, q);
            ASSERT_TRUE(Same(q, fq.get())) << words << "/" << d;
            ASSERT_EQ(r, mpz_get_ui(fr.get()));
            ASSERT_EQ(a.RemainderByWord(d), mpz_get_ui(fr.get())) << words << "%" << d;
        }
        EXPECT_EQ(a.IsDivisibleByThree(), mpz_divisible_ui_p(za.get(), 3) != 0);
        EXPECT_EQ((a * CBigInteger(3)).IsDivisibleByThree(), true);
        // mpz_sizeinbase reports 1 for zero, whereas BitCount reports 0.
        EXPECT_EQ(a.BitCount(), a.IsZero() ? 0u : std::uint32_t(mpz_sizeinbase(za.get(), 2)));
        Mpz root;
        mpz_sqrt(root.get(), Mpz(a.Abs()).get());
        EXPECT_TRUE(Same(a.Abs().SquareRoot(), root.get())) << words;
        const CBigInteger square = a * a;
        EXPECT_TRUE(square.IsPerfectSquare());
        // Neighbouring squares above zero differ by at least 3, so a nonzero square plus one is
        // never a square. Zero is left out because 0 + 1 is one.
        if (!a.IsZero()) {
            EXPECT_FALSE((square + CBigInteger(1)).IsPerfectSquare());
        }
    }
}

TEST(BigInteger, GcdAndInverseAgreeWithGmp) {
    std::mt19937_64 rng(9);
    for (std::uint32_t na : {1u, 2u, 3u, 8u, 17u, 33u}) {
        for (std::uint32_t nm : {1u, 2u, 5u, 16u, 33u}) {
            for (int round = 0; round < 3; ++round) {
                const CBigInteger a = RandomOperand(rng, na);
                CBigInteger m = RandomOperand(rng, nm, false);
                if (round == 2) m.SetBit(0);  // odd moduli every third round
                const Mpz za(a), zm(m);
                Mpz gcd, inverse;
                mpz_gcd(gcd.get(), Mpz(a.Abs()).get(), zm.get());
                EXPECT_TRUE(Same(CBigInteger::GreatestCommonDivisor(a.Abs(), m), gcd.get()));
                // The gcd with zero is worth comparing, but mpz_invert is not defined for a zero
                // modulus.
                if (m.IsZero()) continue;
                const bool exists = mpz_invert(inverse.get(), za.get(), zm.get()) != 0;
                const CBigInteger got = CBigInteger::ModInverse(a, m);
                // Modulo 1 the only residue is 0, so zero is expected there whatever GMP reports.
                if (exists && !m.IsUnit()) {
                    EXPECT_TRUE(Same(got, inverse.get())) << na << " mod " << nm;
                } else {
                    EXPECT_TRUE(got.IsZero()) << na << " mod " << nm;
                }
            }
        }
    }
    for (std::uint32_t m : {7u, 1000u, 65537u, 0xfffffffbu}) {
        // Covers the plain word overload, including arguments above the modulus and products that
        // overflow 32 bits. As an example, 999 is its own inverse mod 1000, since 999 * 999 =
        // 998001.
        for (std::uint32_t a : {0u, 2u, 3u, 999u, 0xfffffffeu}) {
            Mpz inverse;
            const Mpz za(CBigInteger(a, 1)), zm(CBigInteger(m, 1));
            const bool exists = mpz_invert(inverse.get(), za.get(), zm.get()) != 0;
            EXPECT_EQ(CBigInteger::ModInverse(a, m), exists ? mpz_get_ui(inverse.get()) : 0u) << a << " mod " << m;
        }
    }
}

TEST(BigInteger, PowerModAndMontgomeryAgreeWithGmp) {
    std::mt19937_64 rng(13);
    for (std::uint32_t nm : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 16u, 17u, 32u, 33u, 64u}) {
        for (int round = 0; round < 2; ++round) {
            CBigInteger m = RandomOperand(rng, nm, false);
            // Montgomery arithmetic needs an odd modulus. A modulus of 1 is replaced by 3, which
            // also keeps m above the operand 2 in the last Subtract check.
            m.SetBit(0);
            if (m.IsUnit()) m = CBigInteger(3);
            // The base gets one word more than the modulus, so PowerMod has to reduce it.
            const CBigInteger x = RandomOperand(rng, nm + 1);
            const CBigInteger e = RandomOperand(rng, nm, false);
            const Mpz zm(m), zx(x), ze(e);
            Mpz expected;
            mpz_powm(expected.get(), zx.get(), ze.get(), zm.get());
            ASSERT_TRUE(Same(CBigInteger::PowerMod(x, e, m), expected.get())) << nm;

            // Round trip through the domain and its products against plain a·b mod m.
            CMontgomeryDomain domain(m);
            // The domain is given residues in 0..m-1, and % provides them even for a negative x.
            const CBigInteger a = x % m;
            const CBigInteger b = RandomOperand(rng, nm, false) % m;
            const CBigInteger am = domain.ConvertIn(a);
            const CBigInteger bm = domain.ConvertIn(b);
            EXPECT_EQ(domain.ConvertOut(am), a);
            // In Montgomery form each value carries an extra factor R. Multiply removes one of the
            // two that meet in a product, so a single ConvertOut is enough to get a * b mod m.
            EXPECT_EQ(domain.ConvertOut(domain.Multiply(am, bm)), CBigInteger::MulMod(a, b, m));
            EXPECT_EQ(domain.ConvertOut(domain.Square(am)), CBigInteger::MulMod(a, a, m));
            CBigInteger difference = (a - b) % m;
            EXPECT_EQ(domain.ConvertOut(domain.Subtract(am, bm)), difference);
            // Subtract wraps below zero by adding m, so 1 - 2 gives m - 1. Raw residues will do
            // here because subtraction works the same with or without the factor R.
            EXPECT_EQ(domain.Subtract(CBigInteger(1), CBigInteger(2)), m - CBigInteger(1));
        }
    }
}
