#include "foundation/bigint/RsaKeyPair.h"

#include "foundation/bigint/Prime.h"

namespace {

constexpr std::uint32_t kMinimumBits = 8;
constexpr unsigned kConfirmLevel = 3;
constexpr int kPrimeKind = 1;

}  // namespace

CRsaKeyPair::CRsaKeyPair() { SeedRandom(m_generator); }

// Each prime is drawn until one passes the extra confirmation; q is drawn
// again while it equals p, since p = q gives a modulus no key pair can use.
void CRsaKeyPair::DrawPrimes(const CBigInteger& low, const CBigInteger& high) {
    bool foundP = false, foundQ = false;
    while (!foundP || !foundQ) {
        if (!foundP) {
            foundP = RandomOfKind(m_generator, m_primeP, low, high, kPrimeKind) &&
                     ConfirmPrime(m_generator, m_primeP, kConfirmLevel);
        }
        if (!foundQ) {
            foundQ = RandomOfKind(m_generator, m_primeQ, low, high, kPrimeKind) &&
                     ConfirmPrime(m_generator, m_primeQ, kConfirmLevel);
            if (foundP && foundQ && m_primeQ == m_primeP) foundQ = false;
        }
    }
}

bool CRsaKeyPair::GenerateKeys(std::uint32_t bits) {
    if (bits < kMinimumBits) return false;
    const std::uint32_t half = bits / 2;
    const CBigInteger one(1);
    const CBigInteger low = CBigInteger::PowerOfTwo(half - 1) + one;
    const CBigInteger high = CBigInteger::PowerOfTwo(half) - one;
    const CBigInteger exponentFloor = CBigInteger::PowerOfTwo(bits - 2) + one;

    // For an odd bit count two small primes can give a modulus below the
    // exponent floor; such a pair leaves no private exponent to draw.
    do {
        DrawPrimes(low, high);
        m_modulus = m_primeP * m_primeQ;
    } while (m_modulus - CBigInteger(2) < exponentFloor);

    const CBigInteger phi = (m_primeQ - one) * (m_primeP - one);
    const CBigInteger exponentCeiling = m_modulus - CBigInteger(2);
    do {
        RandomInRange(m_generator, m_privateExponent, exponentFloor, exponentCeiling);
    } while (!CBigInteger::GreatestCommonDivisor(m_privateExponent, phi).IsUnit());

    m_publicExponent = CBigInteger::ModInverse(m_privateExponent, phi);
    m_inverseQModP = CBigInteger::ModInverse(m_primeQ, m_primeP);
    m_privateExponentModP1 = m_privateExponent % (m_primeP - one);
    m_privateExponentModQ1 = m_privateExponent % (m_primeQ - one);
    return true;
}
