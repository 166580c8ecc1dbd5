/*
 * Finds and tests primes. A search starts from a given or randomly drawn number, a sieve strikes
 * out later numbers that have a small factor, and the survivors face a strong test to base 2, then
 * one to base 3 and a strong Lucas test. Confirmation repeats the last two and adds strong tests
 * to random bases. Randomness comes from the caller's generator, so the order and number of draws
 * decide what follows.
 */
#include "foundation/bigint/Prime.h"

#include <algorithm>
#include <bit>

using Word = CBigInteger::Word;

namespace {

constexpr std::uint32_t kSmallPrimeCount = 3511;
// Staying below 2^15 lets each prime fit 16 bits and keeps the product of two residues in Strike
// within 32 bits.
constexpr std::uint32_t kLargestSmallPrime = 32719;
// Counts positions, not integers: with step 2 a full window spans 65536 numbers.
constexpr std::uint32_t kWindowSize = 32768;

// n - 1 (or n + 1) as m·2^a with m odd.
std::uint32_t SplitPowerOfTwo(const CBigInteger& value, CBigInteger& odd) {
    // Zero has no set bit, so without the IsZero check the scan would not end. For 12 it stops at
    // a = 2 and leaves odd = 3.
    std::uint32_t a = 0;
    while (!value.IsZero() && !value.Bit(a)) ++a;
    odd = value >> a;
    return a;
}

bool IsTwoOrThree(const CBigInteger& n) { return n == CBigInteger(2) || n == CBigInteger(3); }

// Whether [min, max] holds a prime that the search can reach: 2 itself, or
// one found by the odd progression from the first odd number not below min.
bool RangeHoldsPrime(const CBigInteger& min, const CBigInteger& max) {
    if (min <= CBigInteger(2) && CBigInteger(2) <= max) return true;
    CBigInteger start = min < CBigInteger(3) ? CBigInteger(3) : min;
    if (start.IsEven()) ++start;
    return NextPrimeInRange(start, max);
}

}  // namespace

std::vector<std::uint16_t> BuildSmallPrimeTable() {
    std::vector<std::uint16_t> primes;
    primes.reserve(kSmallPrimeCount);
    primes.push_back(2);
    primes.push_back(3);
    for (std::uint32_t j = 5; j <= kLargestSmallPrime; j += 2) {
        bool prime = true;
        // Starts at index 1 because j is odd, and stops once the prime's square exceeds j, as a
        // composite j has a factor no larger than its root.
        for (std::size_t k = 1; k < primes.size() && std::uint32_t(primes[k]) * primes[k] <= j; ++k) {
            if (j % primes[k] == 0) {
                prime = false;
                break;
            }
        }
        if (prime) primes.push_back(std::uint16_t(j));
    }
    return primes;
}

// Words are drawn from the bottom up, the top one masked to the bit length of
// max; draws outside the range are thrown away whole, which keeps it uniform.
void RandomInRange(IsaacGenerator& generator, CBigInteger& value, const CBigInteger& min, const CBigInteger& max) {
    const std::uint32_t w = max.WordCount();
    if (w == 0) {
        value = CBigInteger();
        return;
    }
    const int topBits = std::bit_width(max.GetWord(w - 1));
    // A full top word needs its own case, since shifting a 32-bit word by 32 is undefined. For max
    // = 1000 the mask is 1023, so draws of 1001 to 1023 are repeated.
    const Word mask = topBits == 32 ? ~Word(0) : (Word(1) << topBits) - 1;
    std::vector<Word> words(w);
    do {
        for (std::uint32_t i = 0; i + 1 < w; ++i) words[i] = NextRandom(generator);
        words[w - 1] = NextRandom(generator) & mask;
        value = CBigInteger(words.data(), w, false, false);
    } while (value < min || value > max);
}

bool RandomOfKind(IsaacGenerator& generator, CBigInteger& value, const CBigInteger& min, const CBigInteger& max,
                  int kind) {
    if (max <= min) return false;
    if (kind == 0) {
        RandomInRange(generator, value, min, max);
        value.SetBit(0);
        // Setting the low bit can step past an even max: in [4, 10] a draw of 10 becomes 11 and
        // the call fails, with value already overwritten.
        return value <= max;
    }
    if (kind != 1) return false;
    const CBigInteger reach(std::int32_t(2 * max.BitCount()));
    for (unsigned attempt = 1;; ++attempt) {
        // Checked once, after fifteen failed draws, because a range without a reachable prime
        // would keep this loop running forever.
        if (attempt == 16 && !RangeHoldsPrime(min, max)) return false;
        CBigInteger x;
        RandomInRange(generator, x, min, max);
        CBigInteger upper = x + reach;
        if (upper > max) upper = max;
        // An even start above 2 meets just even numbers, fails and leads to a new draw. value is
        // written on success alone.
        if (NextPrimeInRange(x, upper)) {
            value = x;
            return true;
        }
    }
}

bool NextPrimeInRange(CBigInteger& p, const CBigInteger& max) {
    if (p > max) return false;
    CCandidateSieve sieve(p, max, CBigInteger(2), 0);
    const CBigInteger two(2);
    CBigInteger candidate;
    while (sieve.NextCandidate(candidate)) {
        // Base 2 goes first so that most composites cost one exponentiation. p keeps its old value
        // when the search fails.
        if (StrongProbablePrimeTest(candidate, two) && PassesPrimeTests(candidate)) {
            p = candidate;
            return true;
        }
    }
    return false;
}

// ---- sieve -----------------------------------------------------------------

CCandidateSieve::CCandidateSieve(const CBigInteger& first, const CBigInteger& last, const CBigInteger& step,
                                 std::int32_t delta)
    : m_primes(BuildSmallPrimeTable()), m_first(first), m_last(last), m_step(step), m_delta(delta) {
    SieveWindow();
}

void CCandidateSieve::SieveWindow() {
    std::uint32_t size = 0;
    if (m_last >= m_first && m_step.IsPositive()) {
        // Both ends count: 101 to 199 by 2 gives 98 / 2 + 1 = 50 positions. ToInt32 is used only
        // after FitsInt32, as it returns -1 for larger counts.
        const CBigInteger count = (m_last - m_first) / m_step + CBigInteger(1);
        size = count.FitsInt32() ? std::min<std::uint32_t>(kWindowSize, std::uint32_t(count.ToInt32()))
                                 : kWindowSize;
    }
    m_window.assign(size, 0);
    const CBigInteger halfStart = (m_first - CBigInteger(m_delta)) / CBigInteger(2);
    const CBigInteger halfStep = m_step >> 1;
    for (const std::uint16_t p : m_primes) {
        const std::uint32_t inverse = CBigInteger::ModInverse(m_step.RemainderByWord(p), p);
        Strike(p, m_first, m_step, inverse);
        // Halving the step doubles its inverse modulo p. The positions line up with those of
        // m_window when the step and m_first - m_delta are both even.
        if (m_delta != 0) Strike(p, halfStart, halfStep, (2 * inverse) % p);
    }
}

// Strikes every position j with p | start + j·step; p itself stays a candidate.
void CCandidateSieve::Strike(std::uint16_t prime, const CBigInteger& start, const CBigInteger& step,
                             std::uint32_t inverse) {
    if (inverse == 0) return;
    const std::uint32_t p = prime;
    // Solves start + j·step = 0 modulo p. With start 101, step 2 and p = 7 the inverse is 4, so j
    // = (7 - 3)·4 mod 7 = 2, and 101 + 4 = 105 = 15·7.
    std::uint32_t j = ((p - start.RemainderByWord(p)) * inverse) % p;
    // From start 3 with step 2, p = 5 gives j = 1, which is 5 itself; striking then begins at j =
    // 6, the number 15.
    if (start.WordCount() <= 1 && start + step * CBigInteger(std::int32_t(j)) == CBigInteger(std::int32_t(p))) {
        j += p;
    }
    for (std::size_t k = j; k < m_window.size(); k += p) m_window[k] = 1;
}

bool CCandidateSieve::NextCandidate(CBigInteger& candidate) {
    for (;;) {
        while (m_next < m_window.size()) {
            const std::uint32_t j = m_next++;
            if (m_window[j] == 0) {
                candidate = m_first + m_step * CBigInteger(std::int32_t(j));
                return true;
            }
        }
        if (m_window.empty()) return false;
        // m_first is the base for window positions, so it moves on by a whole window while m_next
        // returns to 0. Clearing the window at the end makes later calls return false too.
        m_first += m_step * CBigInteger(std::int32_t(m_window.size()));
        if (m_first > m_last) {
            m_window.clear();
            return false;
        }
        m_next = 0;
        SieveWindow();
    }
}

// ---- primality tests -------------------------------------------------------

bool StrongProbablePrimeTest(const CBigInteger& n, const CBigInteger& base) {
    if (n <= CBigInteger(3)) return IsTwoOrThree(n);
    // The base must not be a multiple of n, or a prime n would be turned down here. Ruling out
    // even n also meets PowerMod's need for an odd modulus.
    if (n.IsEven() || !CBigInteger::GreatestCommonDivisor(base, n).IsUnit()) return false;
    const CBigInteger nMinusOne = n - CBigInteger(1);
    CBigInteger m;
    const std::uint32_t a = SplitPowerOfTwo(nMinusOne, m);
    CBigInteger z = CBigInteger::PowerMod(base, m, n);
    if (z.IsUnit() || z == nMinusOne) return true;
    for (std::uint32_t i = 1; i < a; ++i) {
        z = CBigInteger::MulMod(z, z, n);
        if (z == nMinusOne) return true;
        // Reaching 1 without passing n - 1 exposes a square root of 1 other than ±1, so n is
        // composite. For n = 341 and base 2, m = 85 gives 32, and 32² mod 341 = 1.
        if (z.IsUnit()) return false;
    }
    return false;
}

int JacobiSymbol(const CBigInteger& a0, const CBigInteger& b0) {
    CBigInteger b(b0);
    CBigInteger a = a0 % b;
    int result = 1;
    while (!a.IsZero()) {
        std::uint32_t twos = 0;
        while (a.IsEven()) {
            a >>= 1;
            ++twos;
        }
        const Word b8 = b.RemainderByWord(8);
        // A factor 2 flips the sign when b is 3 or 5 modulo 8, so pairs of twos cancel. The next
        // line applies quadratic reciprocity before the swap.
        if ((twos & 1) && (b8 == 3 || b8 == 5)) result = -result;
        if (a.RemainderByWord(4) == 3 && b.RemainderByWord(4) == 3) result = -result;
        a.Swap(b);
        a %= b;
    }
    return b.IsUnit() ? result : 0;
}

// V_e(p, 1) modulo n by the binary ladder (v, w) = (V_k, V_k+1).
CBigInteger LucasSequence(const CBigInteger& e, const CBigInteger& p, const CBigInteger& n) {
    // V_0 is 2; returning here also keeps BitCount() - 1 from wrapping round below.
    if (e.IsZero()) return CBigInteger(2);
    CMontgomeryDomain domain(n);
    // Copied into values, because the domain overwrites its results on later calls.
    const CBigInteger pm = domain.ConvertIn(p % n);
    const CBigInteger two = domain.ConvertIn(CBigInteger(2));
    CBigInteger v = pm;
    CBigInteger w = domain.Subtract(domain.Square(v), two);
    for (std::uint32_t i = e.BitCount() - 1; i-- > 0;) {
        if (e.Bit(i)) {
            // Uses V_2k+1 = V_k·V_k+1 - p and V_2k = V_k² - 2. The product comes first in both
            // branches as it needs the old v and w. For e = 5 the index pairs run (1, 2), (2, 3),
            // (5, 6).
            v = domain.Subtract(domain.Multiply(v, w), pm);
            w = domain.Subtract(domain.Square(w), two);
        } else {
            w = domain.Subtract(domain.Multiply(v, w), pm);
            v = domain.Subtract(domain.Square(v), two);
        }
    }
    return domain.ConvertOut(v);
}

bool StrongLucasTest(const CBigInteger& n) {
    if (n <= CBigInteger(1)) return false;
    if (n.IsEven()) return n == CBigInteger(2);
    CBigInteger b(3);
    for (unsigned ones = 0;;) {
        const int symbol = JacobiSymbol(b * b - CBigInteger(4), n);
        if (symbol == 0) return false;
        if (symbol != 1) break;
        b += CBigInteger(2);
        // A square n never gives -1; look for that only after many tries.
        if (++ones == 64 && n.IsPerfectSquare()) return false;
    }
    const CBigInteger nMinusTwo = n - CBigInteger(2);
    const CBigInteger two(2);
    CBigInteger m;
    const std::uint32_t a = SplitPowerOfTwo(n + CBigInteger(1), m);
    CBigInteger z = LucasSequence(m, b, n);
    if (z == two || z == nMinusTwo) return true;
    for (std::uint32_t i = 1; i < a; ++i) {
        // Doubles the index. For n = 7 and b = 3, n + 1 = 1·2^3 and z runs 3, 0, 5; 5 is n - 2, so
        // 7 passes.
        z = (z * z - two) % n;
        if (z == nMinusTwo) return true;
        if (z == two) return false;
    }
    return false;
}

bool PassesPrimeTests(const CBigInteger& n) {
    return StrongProbablePrimeTest(n, CBigInteger(3)) && StrongLucasTest(n);
}

bool MillerRabinRounds(IsaacGenerator& generator, const CBigInteger& n, unsigned rounds) {
    if (n <= CBigInteger(3)) return IsTwoOrThree(n);
    const CBigInteger low(2);
    // Leaves out 1 and n - 1, which pass for any odd n and would waste a round.
    const CBigInteger high = n - CBigInteger(2);
    CBigInteger base;
    for (unsigned i = 0; i < rounds; ++i) {
        RandomInRange(generator, base, low, high);
        if (!StrongProbablePrimeTest(n, base)) return false;
    }
    return true;
}

bool ConfirmPrime(IsaacGenerator& generator, const CBigInteger& n, unsigned level) {
    if (!PassesPrimeTests(n) || !MillerRabinRounds(generator, n, 1)) return false;
    // Level is a switch, not a round count: any non-zero value adds ten rounds to the one already
    // done.
    return level == 0 || MillerRabinRounds(generator, n, 10);
}
