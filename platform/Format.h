#pragma once
// Checked printf-style formatting: the format texts of the reports and logs
// are used as they stand. The compiler checks the arguments against literal
// formats; the result is never cut.
#include <cstdarg>
#include <string>

namespace qp {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

}  // namespace qp
