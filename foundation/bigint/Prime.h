#pragma once
// Random numbers in a range, random primes and the primality tests behind
// them. Random words come from the caller's ISAAC generator.
#include "foundation/bigint/BigInteger.h"
#include "foundation/random/Isaac.h"

#include <cstdint>
#include <vector>

// The 3511 primes from 2 to 32719.
std::vector<std::uint16_t> BuildSmallPrimeTable();

// Uniform draw in [min, max]; the value ends non-negative. min must not be above max.
void RandomInRange(IsaacGenerator& generator, CBigInteger& value, const CBigInteger& min, const CBigInteger& max);
// kind 0: a random odd number in [min, max]; kind 1: a random prime in [min, max].
bool RandomOfKind(IsaacGenerator& generator, CBigInteger& value, const CBigInteger& min, const CBigInteger& max,
                  int kind);
// p becomes the first prime of p, p + 2, p + 4, ... not above max.
bool NextPrimeInRange(CBigInteger& p, const CBigInteger& max);

bool StrongProbablePrimeTest(const CBigInteger& n, const CBigInteger& base);
bool StrongLucasTest(const CBigInteger& n);
int JacobiSymbol(const CBigInteger& a, const CBigInteger& b);
CBigInteger LucasSequence(const CBigInteger& e, const CBigInteger& p, const CBigInteger& n);
bool PassesPrimeTests(const CBigInteger& n);
bool MillerRabinRounds(IsaacGenerator& generator, const CBigInteger& n, unsigned rounds);
bool ConfirmPrime(IsaacGenerator& generator, const CBigInteger& n, unsigned level);

// Candidates first, first + step, ... up to last, with every position that a
// small prime divides struck out (and, with a non-zero delta, also those where
// (n - delta) / 2 has a small factor).
class CCandidateSieve {
public:
    CCandidateSieve(const CBigInteger& first, const CBigInteger& last, const CBigInteger& step, std::int32_t delta);
    bool NextCandidate(CBigInteger& candidate);

private:
    void SieveWindow();
    void Strike(std::uint16_t prime, const CBigInteger& start, const CBigInteger& step, std::uint32_t inverse);

    std::vector<std::uint16_t> m_primes;
    CBigInteger m_first, m_last, m_step;
    std::int32_t m_delta;
    std::uint32_t m_next = 0;
    std::vector<std::uint8_t> m_window;  // 1 = struck out
};
