#pragma once
// Makes and holds one RSA key pair; it neither encrypts nor signs.
#include "foundation/bigint/BigInteger.h"
#include "foundation/random/Isaac.h"

#include <cstdint>

class CRsaKeyPair {
public:
    CRsaKeyPair();  // seeds its generator from the clock
    virtual ~CRsaKeyPair() = default;

    // New primes p != q of bits/2 bits, a random private exponent of at least
    // 2^(bits-2)+1 and the public exponent as its inverse modulo (p-1)(q-1).
    // False only for bits below 8, which cannot hold two such primes.
    bool GenerateKeys(std::uint32_t bits);

    CBigInteger& PublicExponent() { return m_publicExponent; }
    CBigInteger& PrivateExponent() { return m_privateExponent; }
    CBigInteger& Modulus() { return m_modulus; }
    CBigInteger& PrimeP() { return m_primeP; }
    CBigInteger& PrimeQ() { return m_primeQ; }
    CBigInteger& InverseQModP() { return m_inverseQModP; }
    CBigInteger& PrivateExponentModP1() { return m_privateExponentModP1; }
    CBigInteger& PrivateExponentModQ1() { return m_privateExponentModQ1; }

    // The generator behind every draw, so that a caller can seed it itself.
    IsaacGenerator& Generator() { return m_generator; }

private:
    void DrawPrimes(const CBigInteger& low, const CBigInteger& high);

    IsaacGenerator m_generator;
    CBigInteger m_publicExponent;
    CBigInteger m_privateExponent;
    CBigInteger m_modulus;
    CBigInteger m_primeP;
    CBigInteger m_primeQ;
    CBigInteger m_inverseQModP;
    CBigInteger m_privateExponentModP1;
    CBigInteger m_privateExponentModQ1;
};
