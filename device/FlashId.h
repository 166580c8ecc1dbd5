#pragma once
// Flash IDs as the checks compare them: the 7-byte text form, plausibility,
// the device-code normalisation of one maker's parts and the comparison
// under the production page's flash-ID mask. Shared by the flash-ID checks,
// step D, the controller-version check and the clock selection.
#include <cstdint>
#include <string>
#include <string_view>

namespace device {

// Bytes 0..6 as "%02x %02x %02x %02x %02x %02x %02x".
std::string FlashIdText(const uint8_t* id);

// Not an empty or floating answer: byte 0 set, bytes 1..3 not all 0, not
// FF ?? FF FF, not three equal leading bytes.
bool IsPlausibleFlashId(const uint8_t* id);

// Maker 98h: DE 95 32 7A 55 0A reads as EE (EE itself counts as normalised);
// D7 or E7 94 32 76 55 reads as E7. `anyByte6`: the second rule for any byte
// 6 (the searches); otherwise only for 0Ah, 0Ch, 0Dh (the per-flash list).
// Rewrites byte 1 in place; true when a rule applied.
bool NormalizeFlashId(uint8_t* id, bool anyByte6);

// The two IDs as 14 hexadecimal digits (blanks removed), split 8 + 6, each
// half ANDed with the same half of `mask`; equal halves match. A missing or
// short side (or mask) reads as 0; non-hex digits end a half.
bool FlashIdMatches(std::string_view a, std::string_view b, std::string_view mask);

}  // namespace device
