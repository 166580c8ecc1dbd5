#pragma once
// The system's texts are 8-bit strings. Every control shows them through
// DisplayText: Latin-1, except the two bytes A1 F5 that the passing-slot text
// carries after "Pass" when the capacity was lowered, which stand for a
// downward arrow. SystemText is the way back, for code that reads a control's
// text as the system's 8-bit text.
#include <QString>

#include <string>
#include <string_view>

namespace qui {

inline constexpr char16_t kLoweredCapacityArrow = u'\u2193';

QString DisplayText(std::string_view text);
std::string SystemText(const QString& text);

}  // namespace qui
