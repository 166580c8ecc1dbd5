/*
 * Adds, subtracts, compares, shifts and multiplies little-endian arrays of 32-bit words whose
 * lengths and memory come from the caller. Products of 2, 4 and 8 words are formed column by
 * column; larger sizes are halved recursively until they reach one of these. The recursive kernels
 * keep intermediates at the front of the scratch array t and pass the part behind them down.
 * Carries and borrows come back as return values, and the full-width products feed them into their
 * upper words through Increment.
 */
#include "foundation/bigint/WordArray.h"

#include <cstring>

namespace wordarray {

namespace {

// Column accumulator of the Comba kernels: a column of at most eight word
// products stays far below 2^128, so one wide sum replaces three carry words.
__extension__ typedef unsigned __int128 Wide;

struct Accumulator {
    Wide sum = 0;

    void Add(DWord product) { sum += product; }
    // Hands out the finished column and keeps the rest of the sum as the carry into the next one.
    Word Shift() {
        const Word low = Word(sum);
        sum >>= 32;
        return low;
    }
    Word Low() const { return Word(sum); }
};

// Column products of two N-word arrays: each column sums every a[i]*b[k-i].
template <std::uint32_t N>
void CombaMultiply(Word* r, const Word* a, const Word* b) {
    Accumulator acc;
    for (std::uint32_t k = 0; k < 2 * N - 1; ++k) {
        // The bounds keep both i and k - i inside 0..N-1: for N = 4, k = 5 they give i = 2 and 3,
        // so a[2]*b[3] + a[3]*b[2].
        const std::uint32_t first = k < N ? 0 : k - N + 1;
        const std::uint32_t last = k < N ? k : N - 1;
        for (std::uint32_t i = first; i <= last; ++i) acc.Add(DWord(a[i]) * b[k - i]);
        r[k] = acc.Shift();
    }
    r[2 * N - 1] = acc.Low();
}

// Squaring columns: the products below the diagonal are counted twice.
template <std::uint32_t N>
void CombaSquare(Word* r, const Word* a) {
    Accumulator acc;
    for (std::uint32_t k = 0; k < 2 * N - 1; ++k) {
        const std::uint32_t first = k < N ? 0 : k - N + 1;
        // Takes each unequal pair once, with i < k - i: for k = 3 that is a[0]*a[3] and a[1]*a[2].
        for (std::uint32_t i = first; 2 * i < k; ++i) {
            const DWord p = DWord(a[i]) * a[k - i];
            // Added twice rather than doubled first, since 2 * p may not fit in 64 bits.
            acc.Add(p);
            acc.Add(p);
        }
        if (k % 2 == 0) acc.Add(DWord(a[k / 2]) * a[k / 2]);
        r[k] = acc.Shift();
    }
    r[2 * N - 1] = acc.Low();
}

// Only the low N columns of the product.
template <std::uint32_t N>
void CombaMultiplyLow(Word* r, const Word* a, const Word* b) {
    Accumulator acc;
    for (std::uint32_t k = 0; k < N; ++k) {
        for (std::uint32_t i = 0; i <= k; ++i) acc.Add(DWord(a[i]) * b[k - i]);
        // What remains in acc after the last column belongs to word N and above and is dropped.
        r[k] = acc.Shift();
    }
}

// |x - y| of two h-word halves; true when x < y.
bool AbsoluteDifference(Word* r, const Word* x, const Word* y, std::uint32_t h) {
    // Comparing first means the subtraction never ends in a borrow.
    if (Compare(x, y, h) >= 0) {
        Subtract(r, x, y, h);
        return false;
    }
    Subtract(r, y, x, h);
    return true;
}

}  // namespace

Word Add(Word* r, const Word* a, const Word* b, std::uint32_t n) {
    DWord carry = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Word i is read before it is written, so r may be a or b; Multiply relies on this.
        carry += DWord(a[i]) + b[i];
        r[i] = Word(carry);
        carry >>= 32;
    }
    return Word(carry);
}

Word Subtract(Word* r, const Word* a, const Word* b, std::uint32_t n) {
    Word borrow = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // A negative difference wraps modulo 2^64 and sets bit 32: 0 - 1 stores 0xffffffff and
        // borrows 1.
        const DWord d = DWord(a[i]) - b[i] - borrow;
        r[i] = Word(d);
        borrow = Word(d >> 32) & 1;
    }
    return borrow;
}

int Compare(const Word* a, const Word* b, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool Increment(Word* a, std::uint32_t n, Word w) {
    for (std::uint32_t i = 0; i < n && w; ++i) {
        a[i] += w;
        // A wrapped sum is smaller than what was added: 0xffffffff + 2 gives 1, so 1 is carried
        // on. The loop ends once nothing is left to carry.
        w = a[i] < w ? 1 : 0;
    }
    return w != 0;
}

bool Decrement(Word* a, std::uint32_t n, Word w) {
    for (std::uint32_t i = 0; i < n && w; ++i) {
        const Word before = a[i];
        a[i] -= w;
        w = before < w ? 1 : 0;
    }
    return w != 0;
}

Word ShiftLeftBits(Word* r, const Word* a, std::uint32_t n, unsigned bits) {
    // Zero needs its own path because the loop would shift a 32-bit word by 32, which is
    // undefined.
    if (bits == 0) {
        std::memmove(r, a, n * sizeof(Word));
        return 0;
    }
    Word carry = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Word w = a[i];
        // With bits = 4, the word 0x80000001 becomes 0x00000010 and 8 moves into the next word.
        r[i] = (w << bits) | carry;
        carry = w >> (32 - bits);
    }
    return carry;
}

Word ShiftRightBits(Word* r, const Word* a, std::uint32_t n, unsigned bits) {
    if (bits == 0) {
        std::memmove(r, a, n * sizeof(Word));
        return 0;
    }
    Word carry = 0;
    // Runs from the top word down, as the bits leaving a word enter the top of the one below it.
    for (std::uint32_t i = n; i-- > 0;) {
        const Word w = a[i];
        r[i] = (w >> bits) | carry;
        carry = w << (32 - bits);
    }
    return carry;
}

void Copy(Word* r, const Word* a, std::uint32_t n, bool reverseBytes) {
    if (n == 0) return;  // empty arrays may come as null pointers
    if (!reverseBytes) {
        std::memmove(r, a, n * sizeof(Word));
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const Word w = a[i];
        r[i] = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
    }
}

void Fill(Word* r, std::uint32_t n, Word value) {
    for (std::uint32_t i = 0; i < n; ++i) r[i] = value;
}

std::uint32_t CountWords(const Word* a, std::uint32_t n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

Word MultiplyWordAdd(Word* r, const Word* a, std::uint32_t n, Word w) {
    DWord carry = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Cannot overflow: (2^32-1)^2 + 2*(2^32-1) is exactly 2^64-1.
        carry += DWord(a[i]) * w + r[i];
        r[i] = Word(carry);
        carry >>= 32;
    }
    return Word(carry);
}

// Karatsuba: a*b = a1b1·X² + (a1b1 + a0b0 + (a1 - a0)(b0 - b1))·X + a0b0,
// with the middle product taken of absolute differences and its sign kept apart.
void Multiply(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* t) {
    // Halving must end at 8, 4 or 2, so n has to be a power of two of at least 2. r must not
    // overlap a or b, whose upper halves are read after r is partly written.
    switch (n) {
        case 2: CombaMultiply<2>(r, a, b); return;
        case 4: CombaMultiply<4>(r, a, b); return;
        case 8: CombaMultiply<8>(r, a, b); return;
        default: break;
    }
    const std::uint32_t h = n / 2;
    const bool aSwapped = AbsoluteDifference(t, a + h, a, h);  // |a1 - a0|
    const bool bSwapped = AbsoluteDifference(t + h, b, b + h, h);  // |b0 - b1|
    // The differences fill t[0..n) and their product t[n..2n), so deeper calls get scratch from t
    // + 2n on.
    Multiply(t + n, t, t + h, h, t + 2 * n);                   // middle
    Multiply(r, a, b, h, t + 2 * n);                            // low
    Multiply(r + n, a + h, b + h, h, t + 2 * n);                // high

    // From here t[0..n) holds the sum; the differences stored there are no longer needed.
    int carry = int(Add(t, r, r + n, n));                        // low + high
    // Equal flags mean the signed product is not negative. With a1 = 3, a0 = 1, b1 = 2, b0 = 5:
    // low 5, high 6, product 2*3 = 6, and 5 + 6 + 6 = 17 = 3*5 + 1*2.
    if (aSwapped == bSwapped) {
        carry += int(Add(t, t, t + n, n));
    } else {
        carry -= int(Subtract(t, t, t + n, n));
    }
    carry += int(Add(r + h, r + h, t, n));
    // The whole middle term is non-negative, so what is left here is 0, 1 or 2.
    if (carry > 0) Increment(r + h + n, h, Word(carry));
}

void Square(Word* r, const Word* a, std::uint32_t n, Word* t) {
    switch (n) {
        case 2: CombaSquare<2>(r, a); return;
        case 4: CombaSquare<4>(r, a); return;
        case 8: CombaSquare<8>(r, a); return;
        default: break;
    }
    const std::uint32_t h = n / 2;
    // Both half squares may use all of t, because nothing is kept there yet.
    Square(r, a, h, t);
    Square(r + n, a + h, h, t);
    Multiply(t, a, a + h, h, t + n);  // a0·a1, added twice into the middle
    Word carry = Add(r + h, r + h, t, n);
    carry += Add(r + h, r + h, t, n);
    if (carry) Increment(r + h + n, h, carry);
}

void MultiplyLow(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* t) {
    switch (n) {
        case 2: CombaMultiplyLow<2>(r, a, b); return;
        case 4: CombaMultiplyLow<4>(r, a, b); return;
        case 8: CombaMultiplyLow<8>(r, a, b); return;
        default: break;
    }
    const std::uint32_t h = n / 2;
    // The product a1·b1 is left out, as it starts at word n. Carries out of the two additions
    // below are dropped for the same reason.
    Multiply(r, a, b, h, t);  // a0·b0 fills all n words
    MultiplyLow(t, a, b + h, h, t + h);
    Add(r + h, r + h, t, h);
    MultiplyLow(t, a + h, b, h, t + h);
    Add(r + h, r + h, t, h);
}

void MultiplyHigh(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* t) {
    // The full product is built in t, with its own scratch behind it, and r is written only at the
    // end.
    Multiply(t, a, b, n, t + 2 * n);
    Copy(r, t + n, n);
}

void MultiplyUnequal(Word* r, const Word* a, std::uint32_t na, const Word* b, std::uint32_t nb, Word* t) {
    if (na > nb) {
        MultiplyUnequal(r, b, nb, a, na, t);
        return;
    }
    Fill(r, na + nb);
    // A one-word factor needs a single pass. It accumulates into r, hence the Fill before it,
    // which also leaves the top word r[nb + 1] zero.
    if (na == 2 && a[1] == 0) {
        r[nb] = MultiplyWordAdd(r, b, nb, a[0]);
        return;
    }
    // The longer operand is cut into blocks of na words.
    for (std::uint32_t k = 0; k < nb; k += na) {
        Multiply(t, a, b + k, na, t + 2 * na);
        const Word carry = Add(r + k, r + k, t, 2 * na);
        // The length is the number of words above this block: for na = 2, nb = 8 it is 6, 4, 2 and
        // 0. No carry can leave the last block, since the product fits in na + nb words.
        if (carry) Increment(r + k + 2 * na, na + nb - k - 2 * na, carry);
    }
}

}  // namespace wordarray
