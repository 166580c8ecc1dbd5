#pragma once
// The capacity lists of the settings: the standard product sizes and the
// number lists of the auto-capacity keys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace device {

// Standard drive sizes in GB, largest first.
inline constexpr uint32_t kStandardSizesGb[] = {1024, 960, 896, 840, 720, 600, 480, 420, 384, 360, 320, 300,
                                                240,  220, 180, 120, 90,  60,  44,  30,  20,  15,  7};

// A list split at blanks and commas, each piece a decimal number.
inline std::vector<uint32_t> NumberList(const std::string& text) {
    std::vector<uint32_t> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" ,\t", at);
        if (start == std::string::npos) break;
        const std::size_t end = text.find_first_of(" ,\t", start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        numbers.push_back(static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 10)));
        at = end == std::string::npos ? text.size() : end;
    }
    return numbers;
}

}  // namespace device
