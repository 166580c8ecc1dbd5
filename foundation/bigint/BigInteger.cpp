/*
 * Implements signed integers of variable length as a sign flag and a magnitude of 32-bit words,
 * lowest word first, plus Montgomery arithmetic for modular powers. The array size is a power of
 * two, at least 2, and words above the value stay zero, which the wordarray kernels and the shifts
 * build on. Zero carries sign 0; Normalise restores that where a step may reach zero. Addition,
 * subtraction and division work in locals and swap the result out last, so an output may also be
 * an input. PowerMod converts into a CMontgomeryDomain, multiplies there and converts back.
 */
#include "foundation/bigint/BigInteger.h"

#include "foundation/bigint/WordArray.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using Word = CBigInteger::Word;
using DWord = std::uint64_t;
namespace wa = wordarray;

namespace {

// The words must start at zero, because callers of Allocate often fill only some of them. The
// array is grown with realloc and released with free, so it cannot come from new[].
Word* AllocateWords(std::uint32_t count) {
    return static_cast<Word*>(std::calloc(count, sizeof(Word)));
}

// w & (w - 1) clears the lowest set bit, so only a single-bit word leaves 0: 8 & 7 is 0, but 12 &
// 11 is 8. Zero would pass that test and is excluded first.
bool IsPowerOfTwo(Word w) { return w != 0 && (w & (w - 1)) == 0; }

// Heap scratch for one call, freed on return; the kernels write before they read.
struct Scratch {
    explicit Scratch(std::uint32_t words) : data(new Word[words ? words : 1]) {}
    Word* get() { return data.get(); }
    std::unique_ptr<Word[]> data;
};

}  // namespace

// ---- storage ---------------------------------------------------------------

std::uint32_t CBigInteger::RoundedSize(std::uint32_t words) {
    // 0 to 2 words give 2, 3 give 4 and 5 give 8. The minimum makes m_words[0] readable even for
    // zero, and the doubling loop of CMontgomeryDomain needs the power of two.
    return words <= 2 ? 2 : std::bit_ceil(words);
}

// Discards the old value and leaves zeros, without touching the sign. The old array is freed
// first, so words still needed from it must be saved before the call.
void CBigInteger::Allocate(std::uint32_t words) {
    std::free(m_words);
    m_size = RoundedSize(words);
    m_words = AllocateWords(m_size);
}

// Only grows, and keeps the value. realloc leaves the added words undefined, hence the fill. The
// array may move, so a pointer taken from m_words earlier is no longer valid.
void CBigInteger::Reserve(std::uint32_t words) {
    const std::uint32_t size = RoundedSize(words);
    if (size <= m_size) return;
    m_words = static_cast<Word*>(std::realloc(m_words, size * sizeof(Word)));
    wa::Fill(m_words + m_size, size - m_size);
    m_size = size;
}

// Makes the value exactly the given words (non-negative), at their rounded size.
void CBigInteger::SetWords(const Word* words, std::uint32_t count) {
    // Leading zero words are dropped before the size is chosen. If the size changes, Allocate
    // frees the old array, so the source must not lie in it.
    count = wa::CountWords(words, count);
    if (m_size != RoundedSize(count)) Allocate(count);
    wa::Copy(m_words, words, count);
    wa::Fill(m_words + count, m_size - count);
    m_sign = 0;
}

// Compare goes by the sign alone when the signs differ, so a zero with sign 1 would rank below
// zero.
void CBigInteger::Normalise() {
    if (IsZero()) m_sign = 0;
}

CBigInteger::CBigInteger() { Allocate(0); }

CBigInteger::CBigInteger(std::int32_t value) {
    Allocate(1);
    m_sign = value < 0 ? 1 : 0;
    // The negation is unsigned, so the lowest int32 does not overflow: -2147483648 gives the
    // magnitude 0x80000000, and -5 gives 5.
    m_words[0] = value < 0 ? Word(0) - Word(value) : Word(value);
}

CBigInteger::CBigInteger(bool negative, Word high, Word low) {
    Allocate(2);
    m_words[0] = low;
    m_words[1] = high;
    m_sign = negative ? 1 : 0;
    Normalise();
}

// The length only sets how much room is allocated; the value is the single word.
CBigInteger::CBigInteger(Word word, std::uint32_t lengthInWords) {
    Allocate(lengthInWords);
    m_words[0] = word;
}

CBigInteger::CBigInteger(const char* hexText) : CBigInteger(ParseHex(hexText)) {}

CBigInteger::CBigInteger(const Word* words, std::uint32_t length, bool reverseBytes, bool negative) {
    // Copied before counting, since the byte order decides which words at the top are zero.
    std::vector<Word> copy(length);
    wa::Copy(copy.data(), words, length, reverseBytes);
    const std::uint32_t count = wa::CountWords(copy.data(), length);
    Allocate(count);
    wa::Copy(m_words, copy.data(), count);
    m_sign = negative ? 1 : 0;
    Normalise();
}

// Sized by the value and not by the other's array, so a copy can have fewer words than its source.
// Code that needs a fixed width has to reserve it.
CBigInteger::CBigInteger(const CBigInteger& other) {
    const std::uint32_t count = other.WordCount();
    Allocate(count);
    wa::Copy(m_words, other.m_words, count);
    m_sign = other.m_sign;
}

CBigInteger::CBigInteger(CBigInteger&& other) noexcept
    : m_words(other.m_words), m_size(other.m_size), m_sign(other.m_sign) {
    // The moved-from value stays a usable zero.
    other.m_size = 2;
    other.m_words = AllocateWords(2);
    other.m_sign = 0;
}

CBigInteger& CBigInteger::operator=(const CBigInteger& other) {
    // SetWords may free the array it would be reading from. It also clears the sign, which is why
    // the sign is copied after it.
    if (this == &other) return *this;
    SetWords(other.m_words, other.WordCount());
    m_sign = other.m_sign;
    return *this;
}

CBigInteger& CBigInteger::operator=(CBigInteger&& other) noexcept {
    // The other object receives the old value and releases it in its own destructor.
    Swap(other);
    return *this;
}

CBigInteger::~CBigInteger() { std::free(m_words); }

void CBigInteger::Swap(CBigInteger& other) noexcept {
    std::swap(m_words, other.m_words);
    std::swap(m_size, other.m_size);
    std::swap(m_sign, other.m_sign);
}

const CBigInteger& CBigInteger::Zero() {
    static const CBigInteger zero;
    return zero;
}

const CBigInteger& CBigInteger::One() {
    static const CBigInteger one(1);
    return one;
}

CBigInteger CBigInteger::PowerOfTwo(std::uint32_t e) {
    CBigInteger r;
    r.SetBit(e);
    return r;
}

// Every hexadecimal digit counts, anything else is skipped; a leading '-'
// makes the value negative.
CBigInteger CBigInteger::ParseHex(const char* text) {
    CBigInteger r;
    if (!text) return r;
    const bool negative = text[0] == '-';
    std::vector<std::uint8_t> digits;
    // A "0x" prefix does no harm: its 0 is a leading zero digit and the x is skipped.
    for (const char* p = text; *p; ++p) {
        const char ch = *p;
        if (ch >= '0' && ch <= '9') digits.push_back(std::uint8_t(ch - '0'));
        else if (ch >= 'a' && ch <= 'f') digits.push_back(std::uint8_t(ch - 'a' + 10));
        else if (ch >= 'A' && ch <= 'F') digits.push_back(std::uint8_t(ch - 'A' + 10));
    }
    // Eight digits fill a word; the extra word keeps the vector non-empty when there are no
    // digits. "123456789" has nine digits: the 1 is nibble 8 and lands in word 1, the rest make
    // word 0 0x23456789.
    std::vector<Word> words((digits.size() + 7) / 8 + 1, 0);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t nibble = digits.size() - 1 - i;  // position from the low end
        words[nibble / 8] |= Word(digits[i]) << (4 * (nibble % 8));
    }
    r.SetWords(words.data(), std::uint32_t(words.size()));
    r.m_sign = negative ? 1 : 0;
    r.Normalise();
    return r;
}

// ---- queries ---------------------------------------------------------------

bool CBigInteger::FitsInt32() const {
    if (WordCount() > 1) return false;
    const Word w = m_words[0];
    // The negative range reaches one further, so the magnitude 0x80000000 fits only with the sign
    // set.
    return m_sign ? w <= 0x80000000u : w <= 0x7fffffffu;
}

std::int32_t CBigInteger::ToInt32() const {
    // -1 is also a regular result, so a caller who must tell the two apart asks FitsInt32 first.
    if (!FitsInt32()) return -1;
    const Word w = m_words[0];
    return m_sign ? std::int32_t(Word(0) - w) : std::int32_t(w);
}

std::uint32_t CBigInteger::WordCount() const { return wa::CountWords(m_words, m_size); }

std::uint32_t CBigInteger::ByteCount() const {
    const std::uint32_t n = WordCount();
    if (n == 0) return 0;
    // Words below the top one count four bytes each, the top one only its used bytes. 0x12345 has
    // 17 bits, so (17 + 7) / 8 = 3; 2^32 has two words, so 4 + 1 = 5.
    return (n - 1) * 4 + (std::uint32_t(std::bit_width(m_words[n - 1])) + 7) / 8;
}

std::uint32_t CBigInteger::BitCount() const {
    const std::uint32_t n = WordCount();
    if (n == 0) return 0;
    return (n - 1) * 32 + std::uint32_t(std::bit_width(m_words[n - 1]));
}

bool CBigInteger::Bit(std::uint32_t i) const { return (GetWord(i / 32) >> (i % 32)) & 1; }

std::uint8_t CBigInteger::Byte(std::uint32_t i) const { return std::uint8_t(GetWord(i / 4) >> (8 * (i % 4))); }

Word CBigInteger::Bits(std::uint32_t i, std::uint32_t n) const {
    if (n == 0) return 0;
    const std::uint32_t shift = i % 32;
    // Two neighbouring words are joined so that the field may cross a word boundary: i = 30, n = 4
    // takes two bits from each. At most 32 bits come back.
    DWord both = (DWord(GetWord(i / 32 + 1)) << 32) | GetWord(i / 32);
    const Word w = Word(both >> shift);
    return n >= 32 ? w : w & ((Word(1) << n) - 1);
}

// A number is a multiple of three when its set bits at even positions minus
// those at odd positions are (2 ≡ -1 mod 3).
bool CBigInteger::IsDivisibleByThree() const {
    std::int64_t difference = 0;
    // A word has an even number of bits, so the same two masks fit each word. 21 is 10101 in
    // binary: three even bits, difference 3, divisible. 5 is 101: difference 2, not divisible.
    for (std::uint32_t i = 0; i < m_size; ++i) {
        difference += std::popcount(m_words[i] & 0x55555555u);
        difference -= std::popcount(m_words[i] & 0xaaaaaaaau);
    }
    return difference % 3 == 0;
}

int CBigInteger::CompareMagnitude(const CBigInteger& a, const CBigInteger& b) {
    const std::uint32_t na = a.WordCount();
    const std::uint32_t nb = b.WordCount();
    if (na != nb) return na < nb ? -1 : 1;
    return wa::Compare(a.m_words, b.m_words, na);
}

int CBigInteger::Compare(const CBigInteger& a, const CBigInteger& b) {
    if (a.m_sign != b.m_sign) return a.m_sign ? -1 : 1;
    const int magnitude = CompareMagnitude(a, b);
    // Among negative numbers the larger magnitude is the smaller value: -5 against -3 gives -1.
    return a.m_sign ? -magnitude : magnitude;
}

// ---- changes ---------------------------------------------------------------

void CBigInteger::SetBit(std::uint32_t i) {
    Reserve(i / 32 + 1);
    m_words[i / 32] |= Word(1) << (i % 32);
}

void CBigInteger::ClearBit(std::uint32_t i) {
    if (i / 32 >= m_size) return;
    m_words[i / 32] &= ~(Word(1) << (i % 32));
    // Clearing the last set bit of a negative number leaves zero, which must lose its sign.
    Normalise();
}

void CBigInteger::Negate() {
    if (!IsZero()) m_sign ^= 1;
}

CBigInteger CBigInteger::Abs() const {
    CBigInteger r(*this);
    r.m_sign = 0;
    return r;
}

CBigInteger CBigInteger::operator-() const {
    CBigInteger r(*this);
    r.Negate();
    return r;
}

CBigInteger& CBigInteger::operator++() { return *this += One(); }
CBigInteger& CBigInteger::operator--() { return *this -= One(); }

// ---- addition and subtraction ----------------------------------------------

void CBigInteger::AddMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& r) {
    const CBigInteger& longer = a.WordCount() >= b.WordCount() ? a : b;
    const CBigInteger& shorter = &longer == &a ? b : a;
    const std::uint32_t nl = longer.WordCount();
    const std::uint32_t ns = shorter.WordCount();
    CBigInteger sum;
    sum.Allocate(nl);
    // The shared low words are added first, the rest of the longer number is copied, and the carry
    // then runs through it. For 2^64 - 1 plus 1 the carry leaves both words, so the array grows to
    // 4 and word 2 becomes 1.
    Word carry = wa::Add(sum.m_words, longer.m_words, shorter.m_words, ns);
    wa::Copy(sum.m_words + ns, longer.m_words + ns, nl - ns);
    if (carry && wa::Increment(sum.m_words + ns, sum.m_size - ns, carry)) {
        // Carry out of the top: double the array and put the 1 above the old size.
        const std::uint32_t old = sum.m_size;
        sum.Reserve(old * 2);
        sum.m_words[old] = 1;
    }
    r.Swap(sum);
}

// Needs |a| >= |b|, otherwise na - nb wraps round and the last borrow is lost; callers compare
// first. The sign of the result is left to them.
void CBigInteger::SubtractMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& r) {
    const std::uint32_t na = a.WordCount();
    const std::uint32_t nb = b.WordCount();
    CBigInteger difference;
    difference.Allocate(na);
    const Word borrow = wa::Subtract(difference.m_words, a.m_words, b.m_words, nb);
    wa::Copy(difference.m_words + nb, a.m_words + nb, na - nb);
    wa::Decrement(difference.m_words + nb, na - nb, borrow);
    r.Swap(difference);
}

void CBigInteger::AddSigned(const CBigInteger& a, const CBigInteger& b, bool negateB, CBigInteger& r) {
    const std::uint32_t signA = a.m_sign;
    // Subtraction is addition with the sign of b flipped. For 3 - 5 the signs differ and b is
    // larger, so 5 - 3 = 2 takes the flipped sign and gives -2.
    const std::uint32_t signB = b.IsZero() ? 0 : (b.m_sign ^ (negateB ? 1 : 0));
    CBigInteger result;
    if (signA == signB) {
        AddMagnitudes(a, b, result);
        result.m_sign = signA;
    } else if (CompareMagnitude(a, b) >= 0) {
        SubtractMagnitudes(a, b, result);
        result.m_sign = signA;
    } else {
        SubtractMagnitudes(b, a, result);
        result.m_sign = signB;
    }
    result.Normalise();
    r.Swap(result);
}

CBigInteger operator+(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger r;
    CBigInteger::AddSigned(a, b, false, r);
    return r;
}

CBigInteger operator-(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger r;
    CBigInteger::AddSigned(a, b, true, r);
    return r;
}

CBigInteger& CBigInteger::operator+=(const CBigInteger& b) {
    AddSigned(*this, b, false, *this);
    return *this;
}

CBigInteger& CBigInteger::operator-=(const CBigInteger& b) {
    AddSigned(*this, b, true, *this);
    return *this;
}

// ---- multiplication --------------------------------------------------------

CBigInteger operator*(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger product;
    const std::uint32_t na = a.WordCount();
    const std::uint32_t nb = b.WordCount();
    if (na == 0 || nb == 0) return product;
    const std::uint32_t sa = CBigInteger::RoundedSize(na);
    const std::uint32_t sb = CBigInteger::RoundedSize(nb);
    // The kernels work on the rounded sizes, which both arrays are sure to hold. The product can
    // need sa + sb words; Allocate may round that up, and the words beyond stay zero.
    product.Allocate(sa + sb);
    Scratch scratch(wa::ScratchWords(sa > sb ? sa : sb));
    if (sa == sb) {
        // The same array on both sides means a value times itself, so the squaring kernel can be
        // used.
        if (a.m_words == b.m_words) {
            wa::Square(product.m_words, a.m_words, sa, scratch.get());
        } else {
            wa::Multiply(product.m_words, a.m_words, b.m_words, sa, scratch.get());
        }
    } else {
        wa::MultiplyUnequal(product.m_words, a.m_words, sa, b.m_words, sb, scratch.get());
    }
    product.m_sign = a.m_sign ^ b.m_sign;
    product.Normalise();
    return product;
}

CBigInteger& CBigInteger::operator*=(const CBigInteger& b) {
    CBigInteger product = *this * b;
    Swap(product);
    return *this;
}

// ---- division --------------------------------------------------------------

// Schoolbook long division on a normalised divisor (top bit set), one
// quotient word per step with the two-word estimate corrected by the
// divisor's second word, as in the classic algorithm.
void CBigInteger::DivideMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& q, CBigInteger& r) {
    const std::uint32_t na = a.WordCount();
    const std::uint32_t nb = b.WordCount();
    CBigInteger quotient, remainder;
    // With a smaller dividend the quotient is 0 and the remainder is |a|. The test for nb == 0
    // also keeps the indexing of the top divisor word below in range.
    if (nb == 0 || CompareMagnitude(a, b) < 0) {
        remainder = a;
        remainder.m_sign = 0;
        q.Swap(quotient);
        r.Swap(remainder);
        return;
    }
    quotient.Allocate(na - nb + 2);
    remainder.Allocate(nb);
    if (nb == 1) {
        const Word d = b.m_words[0];
        DWord rest = 0;
        for (std::uint32_t i = na; i-- > 0;) {
            // rest is below d here, so each quotient digit fits into one word.
            rest = (rest << 32) | a.m_words[i];
            quotient.m_words[i] = Word(rest / d);
            rest %= d;
        }
        remainder.m_words[0] = Word(rest);
    } else {
        // Shifting both numbers alike leaves the quotient unchanged, and a top divisor word of at
        // least 2^31 keeps the estimate close. The dividend gets one word more for the bits
        // shifted out.
        const unsigned shift = unsigned(std::countl_zero(b.m_words[nb - 1]));
        std::vector<Word> v(nb), u(na + 1);
        wa::ShiftLeftBits(v.data(), b.m_words, nb, shift);
        u[na] = wa::ShiftLeftBits(u.data(), a.m_words, na, shift);
        const DWord top = v[nb - 1];
        const DWord second = v[nb - 2];
        for (std::uint32_t j = na - nb + 1; j-- > 0;) {
            const DWord numerator = (DWord(u[j + nb]) << 32) | u[j + nb - 1];
            DWord estimate = numerator / top;
            DWord rest = numerator % top;
            // The first test keeps estimate * second within 64 bits. Once rest reaches 2^32 the
            // second test can no longer hold, and rest << 32 would lose bits, so the loop stops.
            while (estimate >> 32 || estimate * second > ((rest << 32) | u[j + nb - 2])) {
                --estimate;
                rest += top;
                if (rest >> 32) break;
            }
            // u[j .. j+nb] -= estimate · v
            DWord carry = 0;
            Word borrow = 0;
            for (std::uint32_t i = 0; i < nb; ++i) {
                // A product of two words plus a carry below 2^32 still fits into 64 bits. In the
                // subtraction a negative result wraps, which sets bit 32, the borrow.
                carry += estimate * v[i];
                const DWord d = DWord(u[i + j]) - Word(carry) - borrow;
                u[i + j] = Word(d);
                borrow = Word(d >> 32) & 1;
                carry >>= 32;
            }
            const DWord d = DWord(u[j + nb]) - Word(carry) - borrow;
            u[j + nb] = Word(d);
            if ((d >> 32) & 1) {  // estimate was one too large: add the divisor back
                --estimate;
                // The carry out of this addition cancels the borrow taken from the top word.
                u[j + nb] += wa::Add(u.data() + j, u.data() + j, v.data(), nb);
            }
            quotient.m_words[j] = Word(estimate);
        }
        // What is left in the low nb words of u is the shifted remainder, so the shift is undone.
        wa::ShiftRightBits(remainder.m_words, u.data(), nb, shift);
    }
    q.Swap(quotient);
    r.Swap(remainder);
}

void CBigInteger::Divide(const CBigInteger& a, const CBigInteger& d, CBigInteger& q, CBigInteger& r) {
    if (d.IsZero()) {
        // Division by zero gives quotient 0 and remainder a. The copy is taken first because q may
        // be the same object as a.
        CBigInteger remainder(a);
        q = Zero();
        r.Swap(remainder);
        return;
    }
    const bool negativeDividend = a.IsNegative();
    const bool negativeDivisor = d.IsNegative();
    CBigInteger quotient, remainder;
    DivideMagnitudes(a, d, quotient, remainder);
    // The remainder is kept in 0 to |d| - 1 by rounding the quotient down. -7 by 3: magnitudes
    // give 2 and 1, the quotient becomes -2 and then -3, the remainder 3 - 1 = 2.
    if (negativeDividend) {
        quotient.Negate();
        if (!remainder.IsZero()) {
            --quotient;
            SubtractMagnitudes(d, remainder, remainder);
        }
    }
    // Has to follow the correction above: -7 by -3 goes from -3 to 3, and 3 * -3 + 2 is -7.
    if (negativeDivisor) quotient.Negate();
    q.Swap(quotient);
    r.Swap(remainder);
}

CBigInteger operator/(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger q, r;
    CBigInteger::Divide(a, b, q, r);
    return q;
}

CBigInteger operator%(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger q, r;
    CBigInteger::Divide(a, b, q, r);
    return r;
}

CBigInteger& CBigInteger::operator%=(const CBigInteger& b) {
    CBigInteger q, r;
    Divide(*this, b, q, r);
    Swap(r);
    return *this;
}

Word CBigInteger::DivideByWord(const CBigInteger& a, Word d, CBigInteger& q) {
    if (d == 0) {
        q = Zero();
        return 0;
    }
    const std::uint32_t n = a.WordCount();
    CBigInteger quotient;
    quotient.Allocate(n);
    Word remainder;
    if (IsPowerOfTwo(d)) {
        // For a power of two the low bits are the remainder and a shift gives the quotient; d = 1
        // is the case with shift 0.
        const unsigned shift = unsigned(std::countr_zero(d));
        remainder = a.m_words[0] & (d - 1);
        wa::ShiftRightBits(quotient.m_words, a.m_words, n, shift);
    } else {
        DWord rest = 0;
        for (std::uint32_t i = n; i-- > 0;) {
            rest = (rest << 32) | a.m_words[i];
            quotient.m_words[i] = Word(rest / d);
            rest %= d;
        }
        remainder = Word(rest);
    }
    if (a.IsNegative()) {
        quotient.m_sign = 1;
        // Needed before the decrement: -3 by 4 has quotient 0, which must not carry a sign when it
        // becomes -1. The remainder is then 4 - 3 = 1.
        quotient.Normalise();
        if (remainder != 0) {
            --quotient;
            remainder = d - remainder;
        }
    }
    q.Swap(quotient);
    return remainder;
}

Word CBigInteger::RemainderByWord(Word d) const {
    if (d == 0) return 0;
    const std::uint32_t n = WordCount();
    Word remainder;
    if (IsPowerOfTwo(d)) {
        remainder = m_words[0] & (d - 1);
    } else if (d <= 5) {
        // 2^32 leaves 1 modulo 3 and modulo 5, so the plain word sum has the same remainder.
        DWord sum = 0;
        // Only 3 and 5 come here, as 1, 2 and 4 are powers of two. The 64-bit sum has room for
        // 2^32 full words.
        for (std::uint32_t i = 0; i < n; ++i) sum += m_words[i];
        remainder = Word(sum % d);
    } else {
        DWord rest = 0;
        for (std::uint32_t i = n; i-- > 0;) rest = ((rest << 32) | m_words[i]) % d;
        remainder = Word(rest);
    }
    // Matches the remainder of DivideByWord: -7 by 5 gives 5 - 2 = 3.
    if (IsNegative() && remainder != 0) remainder = d - remainder;
    return remainder;
}

void CBigInteger::DivideByPowerOfTwo(const CBigInteger& a, std::uint32_t n, CBigInteger& q, CBigInteger& r) {
    CBigInteger quotient = a.Abs() >> n;
    CBigInteger remainder = a.Abs();
    const std::uint32_t words = n / 32;
    for (std::uint32_t i = words; i < remainder.m_size; ++i) {
        // Keeps the low n bits: the word holding the boundary is masked and those above are
        // cleared. When n is a multiple of 32, the boundary word is cleared too.
        if (i == words && n % 32) remainder.m_words[i] &= (Word(1) << (n % 32)) - 1;
        else remainder.m_words[i] = 0;
    }
    // >> rounds towards zero, so a negative value is corrected to round down: -5 with n = 1 goes
    // from -2 and 1 to -3 and 2 - 1 = 1.
    if (a.IsNegative()) {
        quotient.Negate();
        if (!remainder.IsZero()) {
            --quotient;
            remainder = PowerOfTwo(n) - remainder;
        }
    }
    q.Swap(quotient);
    r.Swap(remainder);
}

// ---- shifts ----------------------------------------------------------------

CBigInteger& CBigInteger::operator<<=(std::uint32_t n) {
    const std::uint32_t count = WordCount();
    if (count == 0 || n == 0) return *this;
    const std::uint32_t words = n / 32;
    // A shift that is not a multiple of 32 can push bits into one more word, and the rounding up
    // makes room for it. 1 << 33 reserves three words: the 1 moves to word 1 and becomes 2 there.
    Reserve(count + (n + 31) / 32);
    std::memmove(m_words + words, m_words, count * sizeof(Word));
    wa::Fill(m_words, words);
    // Runs over count + 1 words so the top one catches the bits shifted out; it was zero before,
    // as it lies above the old value.
    if (n % 32) wa::ShiftLeftBits(m_words + words, m_words + words, count + 1, n % 32);
    return *this;
}

CBigInteger& CBigInteger::operator>>=(std::uint32_t n) {
    const std::uint32_t words = n / 32;
    if (words >= m_size) {
        wa::Fill(m_words, m_size);
    } else {
        std::memmove(m_words, m_words + words, (m_size - words) * sizeof(Word));
        wa::Fill(m_words + m_size - words, words);
        wa::ShiftRightBits(m_words, m_words, m_size - words, n % 32);
    }
    // Only the magnitude is shifted, so -1 >> 1 reaches zero and its sign has to go.
    Normalise();
    return *this;
}

CBigInteger CBigInteger::operator<<(std::uint32_t n) const {
    CBigInteger r(*this);
    r <<= n;
    return r;
}

CBigInteger CBigInteger::operator>>(std::uint32_t n) const {
    CBigInteger r(*this);
    r >>= n;
    return r;
}

// ---- number theory ---------------------------------------------------------

// Newton's iteration from a power of two above the root; stops when it no
// longer decreases, which leaves the floor of the root.
CBigInteger CBigInteger::SquareRoot() const {
    if (!IsPositive()) return CBigInteger();
    CBigInteger x;
    // The start must lie above the root, or the first step could rise and end the loop at once.
    // For 10, with 4 bits, it is 4; the next values are 3 and 3, so the result is 3.
    CBigInteger y = PowerOfTwo((BitCount() + 1) / 2);
    do {
        x = y;
        y = (x + *this / x) >> 1;
    } while (y < x);
    return x;
}

bool CBigInteger::IsPerfectSquare() const {
    const CBigInteger root = SquareRoot();
    // A negative number has root 0 here, so the comparison fails for it, while zero passes.
    return root * root == *this;
}

CBigInteger CBigInteger::MultiplicativeInverse() const { return IsUnit() ? *this : CBigInteger(); }

CBigInteger CBigInteger::GreatestCommonDivisor(const CBigInteger& a, const CBigInteger& b) {
    CBigInteger first(b), second(a), third;
    while (!second.IsZero()) {
        third = first % second;
        // The two swaps turn the pair into (second, remainder) without copying. For 12 and 18 it
        // runs through (18, 12), (12, 6) and (6, 0), giving 6.
        first.Swap(second);
        second.Swap(third);
    }
    return first;
}

// Almost inverse for odd m: r ≡ a^-1·2^k, then k halvings modulo m.
static CBigInteger OddModInverse(const CBigInteger& a, const CBigInteger& m) {
    // Expects 0 <= a < m. For a = 3, m = 7 the loop ends after k = 4 steps with u = 1 and r = 4; 7
    // - 4 = 3 is then halved four times through 5, 6 and 3 to 5, and 3 * 5 = 15 is 1 modulo 7.
    CBigInteger u(m), v(a), r, s(1);
    std::uint32_t k = 0;
    while (v.IsPositive()) {
        if (u.IsEven()) {
            u >>= 1;
            s <<= 1;
        } else if (v.IsEven()) {
            v >>= 1;
            r <<= 1;
        } else if (u > v) {
            u -= v;
            u >>= 1;
            r += s;
            s <<= 1;
        } else {
            v -= u;
            v >>= 1;
            s += r;
            r <<= 1;
        }
        ++k;
    }
    // u now holds the greatest common divisor; unless it is 1 there is no inverse, and 0 says so.
    if (!u.IsUnit()) return CBigInteger();
    if (r >= m) r -= m;
    r = m - r;
    for (; k > 0; --k) {
        // Adding the odd modulus makes r even without changing its residue, and the half stays
        // below m.
        if (r.IsOdd()) r += m;
        r >>= 1;
    }
    return r;
}

CBigInteger CBigInteger::ModInverse(const CBigInteger& a, const CBigInteger& m) {
    if (!m.IsPositive() || m.IsUnit()) return CBigInteger();  // modulo 1 everything is 0
    if (a.IsNegative() || a >= m) return ModInverse(a % m, m);
    if (m.IsOdd()) return OddModInverse(a, m);
    // Both numbers are even here, so they share the factor 2 and no inverse exists.
    if (a.IsEven()) return CBigInteger();
    if (a.IsUnit()) return One();
    // Even m: from u = m^-1 mod a, (m·(a - u) + 1) / a is a^-1 mod m.
    const CBigInteger u = ModInverse(m, a);
    if (u.IsZero()) return CBigInteger();
    return (m * (a - u) + One()) / a;
}

Word CBigInteger::ModInverse(Word a, Word m) {
    if (m == 0) return 0;
    // Extended Euclid in which r stays congruent to t * a modulo m. The signed 64-bit type holds
    // the negative t: for a = 3, m = 7 it ends with t0 = -2, and adding 7 gives 5.
    std::int64_t r0 = m, r1 = a % m, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t quotient = r0 / r1;
        std::int64_t next = r0 - quotient * r1;
        r0 = r1;
        r1 = next;
        next = t0 - quotient * t1;
        t0 = t1;
        t1 = next;
    }
    if (r0 != 1) return 0;
    if (t0 < 0) t0 += m;
    return Word(t0);
}

CBigInteger CBigInteger::MulMod(const CBigInteger& a, const CBigInteger& b, const CBigInteger& c) {
    return (a * b) % c;
}

// Left-to-right binary exponentiation over every bit position the modulus
// has words for, one Montgomery reduction per product.
CBigInteger CBigInteger::PowerMod(const CBigInteger& x, const CBigInteger& e, const CBigInteger& m) {
    if (m.IsZero()) return CBigInteger();
    CMontgomeryDomain domain(m);
    const std::uint32_t n = domain.Words();
    std::vector<Word> base(n), acc(n), next(n);
    // ConvertIn returns a reference to the domain's own result, which the next conversion
    // overwrites, so the words are copied out at once. It also guarantees that n words can be
    // read.
    wa::Copy(base.data(), domain.ConvertIn(x).m_words, n);
    wa::Copy(acc.data(), domain.ConvertIn(One()).m_words, n);
    // acc starts as 1 in Montgomery form, so squarings before the first set bit of e leave it at
    // 1.
    for (std::uint32_t i = 32 * m.WordCount(); i-- > 0;) {
        domain.SquareWords(next.data(), acc.data());
        acc.swap(next);
        if (e.Bit(i)) {
            domain.MultiplyWords(next.data(), base.data(), acc.data());
            acc.swap(next);
        }
    }
    CBigInteger result;
    result.SetWords(acc.data(), n);
    // ConvertOut refers to a member of the local domain; returning by value copies it before the
    // domain is destroyed.
    return domain.ConvertOut(result);
}

// ---- Montgomery domain -----------------------------------------------------

CMontgomeryDomain::CMontgomeryDomain(const CBigInteger& m) : m_modulus(m) {
    m_modulus.m_sign = 0;
    m_n = m_modulus.m_size;
    m_scratch = AllocateWords(7 * m_n);
    m_kernelScratch = AllocateWords(wa::ScratchWords(m_n));
    m_result.Allocate(m_n);
    m_result2.Allocate(m_n);

    // u = m^-1 mod 2^32 by Newton from the three bits that m mod 8 gives,
    // then lifted, doubling the words per step: u = u·(2 - m·u).
    Word x = m_modulus.m_words[0] & 7;
    const Word m0 = m_modulus.m_words[0];
    // An odd number is its own inverse modulo 8, so x starts with three correct bits. Each round
    // doubles them: 6, 12, 24, 48, so four rounds cover 32.
    for (int i = 0; i < 4; ++i) x *= 2 - m0 * x;
    m_inverse.Allocate(m_n);
    m_inverse.m_words[0] = x;
    Word* t = m_scratch;
    Word* t2 = m_scratch + m_n;
    // Each pass makes the low k words of the inverse correct from the k / 2 already found. The
    // words above must still be zero, as Allocate left them.
    for (std::uint32_t k = 2; k <= m_n; k *= 2) {
        wa::MultiplyLow(t, m_modulus.m_words, m_inverse.m_words, k, m_kernelScratch);
        for (std::uint32_t i = 0; i < k; ++i) t[i] = ~t[i];
        wa::Increment(t, k, 3);  // 2 - m·u = ~(m·u) + 3
        wa::MultiplyLow(t2, m_inverse.m_words, t, k, m_kernelScratch);
        wa::Copy(m_inverse.m_words, t2, k);
    }
}

CMontgomeryDomain::~CMontgomeryDomain() {
    std::free(m_scratch);
    std::free(m_kernelScratch);
}

// (X - q·m) / R with q = X_low·u mod R: the low halves cancel exactly, so
// only the high half of q·m is needed; a borrow means add m once.
void CMontgomeryDomain::Reduce(Word* r, const Word* x) {
    // The same steps with R = 10, m = 7, u = 3 and X = 25: q = 5 * 3 mod 10 = 5, q * m = 35, and
    // the high digits give 2 - 3 = -1, corrected to 6. Indeed 6 * 10 = 60 and 25 both leave 4
    // modulo 7.
    Word* q = m_scratch + 2 * m_n;
    Word* t = m_scratch + 3 * m_n;
    wa::MultiplyLow(q, x, m_inverse.m_words, m_n, m_kernelScratch);
    wa::MultiplyHigh(t, q, m_modulus.m_words, m_n, m_kernelScratch);
    if (wa::Subtract(r, x + m_n, t, m_n)) wa::Add(r, r, m_modulus.m_words, m_n);
}

// Gives a * b / R modulo m, so two factors in Montgomery form yield a product in that form.
// Neither may lie in the first 2 * m_n scratch words, which take the full product.
void CMontgomeryDomain::MultiplyWords(Word* r, const Word* a, const Word* b) {
    Word* x = m_scratch;
    wa::Multiply(x, a, b, m_n, m_kernelScratch);
    Reduce(r, x);
}

void CMontgomeryDomain::SquareWords(Word* r, const Word* a) {
    Word* x = m_scratch;
    wa::Square(x, a, m_n, m_kernelScratch);
    Reduce(r, x);
}

// The value as N words; values above the modulus are reduced first.
const Word* CMontgomeryDomain::Padded(const CBigInteger& a, Word* buffer) const {
    const CBigInteger* value = &a;
    // Declared outside the branch because value may point to it until the copy is done. Only a
    // negative number or one of more than m_n words is reduced.
    CBigInteger reduced;
    if (a.IsNegative() || a.WordCount() > m_n) {
        reduced = a % m_modulus;
        value = &reduced;
    }
    const std::uint32_t count = value->WordCount();
    wa::Copy(buffer, value->m_words, count);
    wa::Fill(buffer + count, m_n - count);
    return buffer;
}

// The returned reference holds its value only until the next operation that writes m_result.
const CBigInteger& CMontgomeryDomain::Store(const Word* words) {
    wa::Copy(m_result.m_words, words, m_n);
    m_result.m_sign = 0;
    return m_result;
}

const CBigInteger& CMontgomeryDomain::ConvertIn(const CBigInteger& x) {
    m_result = (x << (32 * m_n)) % m_modulus;
    // A small remainder can arrive with a shorter array, as for x = 0, while Store and PowerMod
    // work on m_n words.
    m_result.Reserve(m_n);
    return m_result;
}

const CBigInteger& CMontgomeryDomain::ConvertOut(const CBigInteger& a) {
    Word* x = m_scratch;
    Padded(a, x);
    // With a zero upper half the value is a itself, so Reduce just divides by R and takes it out
    // of Montgomery form.
    wa::Fill(x + m_n, m_n);
    Word* out = m_scratch + 4 * m_n;
    Reduce(out, x);
    return Store(out);
}

const CBigInteger& CMontgomeryDomain::Multiply(const CBigInteger& a, const CBigInteger& b) {
    // Both operands are copied before Store writes, so either may be the result of the previous
    // call.
    const Word* pa = Padded(a, m_scratch + 5 * m_n);
    const Word* pb = Padded(b, m_scratch + 6 * m_n);
    Word* out = m_scratch + 4 * m_n;
    MultiplyWords(out, pa, pb);
    return Store(out);
}

const CBigInteger& CMontgomeryDomain::Square(const CBigInteger& a) {
    const Word* pa = Padded(a, m_scratch + 5 * m_n);
    Word* out = m_scratch + 4 * m_n;
    SquareWords(out, pa);
    return Store(out);
}

const CBigInteger& CMontgomeryDomain::Subtract(const CBigInteger& a, const CBigInteger& b) {
    if (a.IsNonNegative() && b.IsNonNegative() && a.WordCount() <= m_n && b.WordCount() <= m_n) {
        const Word* pa = Padded(a, m_scratch + 5 * m_n);
        const Word* pb = Padded(b, m_scratch + 6 * m_n);
        Word* out = m_scratch + 4 * m_n;
        // With operands below the modulus one addition is enough: for m = 7, 2 - 5 borrows and
        // becomes 4.
        if (wa::Subtract(out, pa, pb, m_n)) wa::Add(out, out, m_modulus.m_words, m_n);
        return Store(out);
    }
    // Operands that are negative or too long take the general subtraction, whose result goes to a
    // member of its own and leaves m_result as it was.
    m_result2 = a - b;
    if (m_result2.IsNegative()) m_result2 += m_modulus;
    return m_result2;
}
