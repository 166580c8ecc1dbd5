#pragma once
// Splits one fuzz input into typed values, so a target can build several
// arguments from it. The same bytes decode the same way wherever a target is
// built (under libFuzzer, or as the plain replay program of the normal test
// builds, where no fuzzer headers need be installed): integers come from the
// end of the input, one byte per 8 bits of their range, most significant
// first; byte runs and strings come from the front. The seeds in corpus/
// were made for this layout.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace qfuzz {

class DataProvider {
public:
    DataProvider(const uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}

    std::size_t remaining_bytes() const { return remaining_; }

    // A value in [min, max]; min when the input is used up.
    template <typename T>
    T ConsumeIntegralInRange(T min, T max) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
        if (min > max) std::abort();
        const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
        uint64_t result = 0;
        std::size_t offset = 0;
        while (offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && remaining_ != 0) {
            --remaining_;
            result = (result << CHAR_BIT) | data_[remaining_];
            offset += CHAR_BIT;
        }
        if (range != std::numeric_limits<uint64_t>::max()) result = result % (range + 1);
        return static_cast<T>(static_cast<uint64_t>(min) + result);
    }

    template <typename T>
    T ConsumeIntegral() {
        return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    bool ConsumeBool() { return (ConsumeIntegral<uint8_t>() & 1) != 0; }

    template <typename T>
    std::vector<T> ConsumeBytes(std::size_t count) {
        static_assert(sizeof(T) == 1);
        count = count < remaining_ ? count : remaining_;
        std::vector<T> out(count);
        if (count != 0) std::memcpy(out.data(), data_, count);
        Advance(count);
        return out;
    }
    template <typename T>
    std::vector<T> ConsumeRemainingBytes() {
        return ConsumeBytes<T>(remaining_);
    }

    std::string ConsumeBytesAsString(std::size_t count) {
        count = count < remaining_ ? count : remaining_;
        std::string out(reinterpret_cast<const char*>(data_), count);
        Advance(count);
        return out;
    }
    std::string ConsumeRemainingBytesAsString() { return ConsumeBytesAsString(remaining_); }

    // Up to maxLength characters from the front; a backslash followed by
    // anything but a backslash ends the string ("\\" stands for one), so an
    // input chooses each string's length itself.
    std::string ConsumeRandomLengthString(std::size_t maxLength) {
        std::string out;
        for (std::size_t i = 0; i < maxLength && remaining_ != 0; ++i) {
            char next = static_cast<char>(data_[0]);
            Advance(1);
            if (next == '\\' && remaining_ != 0) {
                next = static_cast<char>(data_[0]);
                Advance(1);
                if (next != '\\') break;
            }
            out += next;
        }
        return out;
    }
    std::string ConsumeRandomLengthString() { return ConsumeRandomLengthString(remaining_); }

private:
    void Advance(std::size_t count) {
        data_ += count;
        remaining_ -= count;
    }

    const uint8_t* data_;
    std::size_t remaining_;
};

}  // namespace qfuzz
