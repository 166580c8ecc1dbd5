/*
 * Formats into a small stack buffer first and allocates the exact length only for longer results.
 */
#include "platform/Format.h"

#include <cstdio>

namespace qp {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string FormatV(const char* format, va_list args) {
    char small[256];
    va_list copy;
    // The first pass uses up its argument list, and a long result needs a second.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    // 255 characters fit with the terminator; 256 do not.
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string out(static_cast<std::size_t>(needed), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

}  // namespace qp
