#pragma once
// Kernels on little-endian arrays of 32-bit words. Sizes passed to the
// multiplication kernels are powers of two (at least 2); the callers in
// BigInteger keep every array at such a size.
#include <cstdint>

namespace wordarray {

using Word = std::uint32_t;
using DWord = std::uint64_t;

Word Add(Word* r, const Word* a, const Word* b, std::uint32_t n);       // returns the carry
Word Subtract(Word* r, const Word* a, const Word* b, std::uint32_t n);  // returns the borrow
int Compare(const Word* a, const Word* b, std::uint32_t n);             // -1, 0, 1 from the top word down
bool Increment(Word* a, std::uint32_t n, Word w);                      // true on overflow out of the top
bool Decrement(Word* a, std::uint32_t n, Word w);                      // true on borrow out of the top
Word ShiftLeftBits(Word* r, const Word* a, std::uint32_t n, unsigned bits);   // 0 <= bits < 32, returns bits out
Word ShiftRightBits(Word* r, const Word* a, std::uint32_t n, unsigned bits);  // returns bits out (at the top)
void Copy(Word* r, const Word* a, std::uint32_t n, bool reverseBytes = false);
void Fill(Word* r, std::uint32_t n, Word value = 0);
std::uint32_t CountWords(const Word* a, std::uint32_t n);  // index of the top non-zero word + 1

// r[0..n] += a[0..n) * w, returns the word carried out.
Word MultiplyWordAdd(Word* r, const Word* a, std::uint32_t n, Word w);

// r[0..2n) = a * b. scratch holds ScratchWords(n) words.
void Multiply(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* scratch);
// r[0..2n) = a * a.
void Square(Word* r, const Word* a, std::uint32_t n, Word* scratch);
// r[0..n) = (a * b) mod 2^(32n).
void MultiplyLow(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* scratch);
// r[0..n) = (a * b) >> 32n.
void MultiplyHigh(Word* r, const Word* a, const Word* b, std::uint32_t n, Word* scratch);
// r[0..na+nb) = a * b for power-of-two sizes na != nb.
void MultiplyUnequal(Word* r, const Word* a, std::uint32_t na, const Word* b, std::uint32_t nb, Word* scratch);

constexpr std::uint32_t ScratchWords(std::uint32_t n) { return 8 * n + 32; }

}  // namespace wordarray
