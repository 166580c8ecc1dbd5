#pragma once
// Conversions between CBigInteger and GMP, the independent oracle of the
// big-integer and prime tests.
#include "foundation/bigint/BigInteger.h"

#include <gmp.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace gmporacle {

class Mpz {
public:
    Mpz() { mpz_init(v); }
    explicit Mpz(const CBigInteger& x) {
        mpz_init(v);
        mpz_import(v, x.WordCount(), -1, sizeof(std::uint32_t), 0, 0, x.Words());
        if (x.IsNegative()) mpz_neg(v, v);
    }
    Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
    Mpz& operator=(const Mpz& o) {
        mpz_set(v, o.v);
        return *this;
    }
    ~Mpz() { mpz_clear(v); }
    mpz_ptr get() { return v; }
    mpz_srcptr get() const { return v; }
    std::string Hex() const {
        std::vector<char> text(mpz_sizeinbase(v, 16) + 2);
        mpz_get_str(text.data(), 16, v);
        return text.data();
    }

private:
    mpz_t v;
};

inline CBigInteger FromMpz(mpz_srcptr z) {
    std::vector<std::uint32_t> words(mpz_sizeinbase(z, 2) / 32 + 2, 0);
    std::size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(std::uint32_t), 0, 0, z);
    return CBigInteger(words.data(), std::uint32_t(count), false, mpz_sgn(z) < 0);
}

inline bool Same(const CBigInteger& x, mpz_srcptr z) { return mpz_cmp(Mpz(x).get(), z) == 0; }

// Operands of a given word count with the patterns that break carries:
// random words, all-ones words, a lone top bit and sparse words.
inline CBigInteger RandomOperand(std::mt19937_64& rng, std::uint32_t words, bool allowNegative = true) {
    std::vector<std::uint32_t> w(words);
    switch (rng() % 5) {
        case 0:
            for (auto& x : w) x = 0xffffffffu;
            break;
        case 1:
            if (words) w[words - 1] = 0x80000000u;
            break;
        case 2:
            for (auto& x : w) x = (rng() % 4 == 0) ? std::uint32_t(rng()) : 0;
            if (words) w[words - 1] |= 1;
            break;
        default:
            for (auto& x : w) x = std::uint32_t(rng());
            if (words && w[words - 1] == 0) w[words - 1] = 1;
            break;
    }
    return CBigInteger(w.data(), words, false, allowNegative && rng() % 2 == 0);
}

}  // namespace gmporacle

// Failure messages show values in hexadecimal.
inline void PrintTo(const CBigInteger& x, std::ostream* os) { *os << gmporacle::Mpz(x).Hex(); }
