#pragma once
// The five signature bytes of the AP key (the controller's vendor unlock),
// in the order sector count, LBA low, LBA mid, LBA high, device. They are a
// value of the controller firmware, so they live in a setting:
// .\Configuration\System\MPToolSetting.ini [General Info] "APKeySignature",
// ten hexadecimal digits, default "4D565180A0".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kApKeySettingFile = ".\\Configuration\\System\\MPToolSetting.ini";
inline constexpr const char* kApKeySignatureDefault = "4D565180A0";

using ApKeySignature = std::array<uint8_t, 5>;

// Ten hexadecimal digits (blanks around ignored) to the five bytes.
std::optional<ApKeySignature> ParseApKeySignature(std::string_view text);
// The setting as it stands now; nothing (and a reason in `error`) when it is
// not ten hexadecimal digits.
std::optional<ApKeySignature> ReadApKeySignature(std::string& error);
