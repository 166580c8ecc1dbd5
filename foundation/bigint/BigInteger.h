#pragma once
// Arbitrary-precision signed integer (sign and magnitude). The word array is
// always allocated at a power-of-two size of at least two words, so that the
// Karatsuba and column kernels split it evenly; words above the value are zero.
//
// Division by zero: a zero divisor gives quotient 0 and the dividend as the
// remainder (so a = q·d + r still holds); a zero word divisor gives 0 and 0;
// a zero modulus gives 0 from ModInverse and PowerMod.
#include <cstdint>

class CBigInteger {
public:
    using Word = std::uint32_t;

    CBigInteger();
    CBigInteger(std::int32_t value);  // NOLINT: a plain number reads as a value
    CBigInteger(bool negative, Word high, Word low);
    CBigInteger(Word word, std::uint32_t lengthInWords);
    explicit CBigInteger(const char* hexText);
    CBigInteger(const Word* words, std::uint32_t length, bool reverseBytes, bool negative);
    CBigInteger(const CBigInteger& other);
    CBigInteger(CBigInteger&& other) noexcept;
    CBigInteger& operator=(const CBigInteger& other);
    CBigInteger& operator=(CBigInteger&& other) noexcept;
    ~CBigInteger();

    static CBigInteger ParseHex(const char* text);
    static CBigInteger PowerOfTwo(std::uint32_t e);
    static const CBigInteger& Zero();
    static const CBigInteger& One();
    static std::uint32_t RoundedSize(std::uint32_t words);

    // -1 when the value does not fit in a signed 32-bit integer.
    std::int32_t ToInt32() const;
    bool FitsInt32() const;

    std::uint32_t WordCount() const;
    std::uint32_t ByteCount() const;
    std::uint32_t BitCount() const;
    std::uint32_t AllocatedWords() const { return m_size; }
    const Word* Words() const { return m_words; }
    Word GetWord(std::uint32_t i) const { return i < m_size ? m_words[i] : 0; }
    bool Bit(std::uint32_t i) const;
    std::uint8_t Byte(std::uint32_t i) const;
    Word Bits(std::uint32_t i, std::uint32_t n) const;  // n <= 32, bit i lowest
    bool IsZero() const { return WordCount() == 0; }
    bool IsNegative() const { return m_sign != 0; }
    bool IsNonNegative() const { return m_sign == 0; }
    bool IsPositive() const { return m_sign == 0 && !IsZero(); }
    bool IsEven() const { return (m_words[0] & 1) == 0; }
    bool IsOdd() const { return (m_words[0] & 1) != 0; }
    bool IsUnit() const { return WordCount() == 1 && m_words[0] == 1; }
    bool IsDivisibleByThree() const;

    static int CompareMagnitude(const CBigInteger& a, const CBigInteger& b);
    static int Compare(const CBigInteger& a, const CBigInteger& b);

    void SetBit(std::uint32_t i);
    void ClearBit(std::uint32_t i);
    void Negate();
    CBigInteger Abs() const;
    CBigInteger operator-() const;
    CBigInteger& operator++();
    CBigInteger& operator--();

    friend CBigInteger operator+(const CBigInteger& a, const CBigInteger& b);
    friend CBigInteger operator-(const CBigInteger& a, const CBigInteger& b);
    friend CBigInteger operator*(const CBigInteger& a, const CBigInteger& b);
    friend CBigInteger operator/(const CBigInteger& a, const CBigInteger& b);
    friend CBigInteger operator%(const CBigInteger& a, const CBigInteger& b);
    CBigInteger& operator+=(const CBigInteger& b);
    CBigInteger& operator-=(const CBigInteger& b);
    CBigInteger& operator*=(const CBigInteger& b);
    CBigInteger& operator%=(const CBigInteger& b);
    CBigInteger& operator<<=(std::uint32_t n);
    CBigInteger& operator>>=(std::uint32_t n);
    CBigInteger operator<<(std::uint32_t n) const;
    CBigInteger operator>>(std::uint32_t n) const;

    friend bool operator==(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) == 0; }
    friend bool operator!=(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) != 0; }
    friend bool operator<(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) < 0; }
    friend bool operator<=(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) <= 0; }
    friend bool operator>(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) > 0; }
    friend bool operator>=(const CBigInteger& a, const CBigInteger& b) { return Compare(a, b) >= 0; }

    // a = q·d + r with 0 <= r < |d|.
    static void Divide(const CBigInteger& a, const CBigInteger& d, CBigInteger& q, CBigInteger& r);
    // Returns the remainder (0 <= r < d).
    static Word DivideByWord(const CBigInteger& a, Word d, CBigInteger& q);
    Word RemainderByWord(Word d) const;
    static void DivideByPowerOfTwo(const CBigInteger& a, std::uint32_t n, CBigInteger& q, CBigInteger& r);

    CBigInteger SquareRoot() const;
    bool IsPerfectSquare() const;
    CBigInteger MultiplicativeInverse() const;
    static CBigInteger ModInverse(const CBigInteger& a, const CBigInteger& m);
    static Word ModInverse(Word a, Word m);
    static CBigInteger GreatestCommonDivisor(const CBigInteger& a, const CBigInteger& b);
    static CBigInteger MulMod(const CBigInteger& a, const CBigInteger& b, const CBigInteger& c);
    // m odd; e below 2^(32·word count of m).
    static CBigInteger PowerMod(const CBigInteger& x, const CBigInteger& e, const CBigInteger& m);

    void Swap(CBigInteger& other) noexcept;

    // Grows the array (zero-filled) to the rounded size of `words`.
    void Reserve(std::uint32_t words);

private:
    void Allocate(std::uint32_t words);
    void SetWords(const Word* words, std::uint32_t count);
    void Normalise();  // zero is never negative
    static void AddMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& r);
    static void SubtractMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& r);  // |a| >= |b|
    static void AddSigned(const CBigInteger& a, const CBigInteger& b, bool negateB, CBigInteger& r);
    static void DivideMagnitudes(const CBigInteger& a, const CBigInteger& b, CBigInteger& q, CBigInteger& r);

    Word* m_words = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_sign = 0;

    friend class CMontgomeryDomain;
};

// Montgomery arithmetic modulo one odd m of N allocated words, R = 2^(32N).
// Results are references to the domain's own values, valid until its next call.
class CMontgomeryDomain {
public:
    explicit CMontgomeryDomain(const CBigInteger& m);
    ~CMontgomeryDomain();
    CMontgomeryDomain(const CMontgomeryDomain&) = delete;
    CMontgomeryDomain& operator=(const CMontgomeryDomain&) = delete;

    const CBigInteger& ConvertIn(const CBigInteger& x);
    const CBigInteger& ConvertOut(const CBigInteger& a);
    const CBigInteger& Multiply(const CBigInteger& a, const CBigInteger& b);
    const CBigInteger& Square(const CBigInteger& a);
    const CBigInteger& Subtract(const CBigInteger& a, const CBigInteger& b);

    std::uint32_t Words() const { return m_n; }
    const CBigInteger& Modulus() const { return m_modulus; }

    // Word-level forms used by the exponentiation loop: r, a, b have N words.
    void MultiplyWords(CBigInteger::Word* r, const CBigInteger::Word* a, const CBigInteger::Word* b);
    void SquareWords(CBigInteger::Word* r, const CBigInteger::Word* a);

private:
    void Reduce(CBigInteger::Word* r, const CBigInteger::Word* x);  // x has 2N words
    const CBigInteger& Store(const CBigInteger::Word* words);
    const CBigInteger::Word* Padded(const CBigInteger& a, CBigInteger::Word* buffer) const;

    std::uint32_t m_n;
    CBigInteger m_result;
    CBigInteger m_result2;
    CBigInteger m_modulus;
    CBigInteger m_inverse;           // m^-1 modulo R
    CBigInteger::Word* m_scratch;    // 5N words for the reduction
    CBigInteger::Word* m_kernelScratch;
};
