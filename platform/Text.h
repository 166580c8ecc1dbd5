#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace qp {

std::string Trim(std::string_view text);               // blanks, tabs, CR, LF on both sides
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view text);

// A text from a drive or an operator made safe to stand in a file name or a
// settings key: path separators, "..", control characters and ':' are replaced
// by '_' ("" becomes "_").
std::string SafeFileComponent(std::string_view text);

}  // namespace qp
