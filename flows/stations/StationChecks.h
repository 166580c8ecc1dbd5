#pragma once
// Small rules the station procedures share.
#include <string>

namespace stations {

// The drive check's codes for a slot without a drive: the slot shows empty.
inline bool IsEmptySlotCode(const std::string& code) { return code == "P_A01" || code == "P_x01"; }

}  // namespace stations
