/*
 * Decodes the raw bytes of a tester page and the text form of a firmware version. The page methods
 * read fixed offsets without a length check, so the view needs a full page behind it.
 * HexDigitValue serves both the tester number and the version's minor part.
 */
#include "transport/TesterPage.h"

#include <cstring>

#include "platform/Format.h"
#include "platform/Text.h"

namespace tester {

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return 0;
}

bool TesterPageView::HasTesterIds() const {
    static constexpr uint8_t kIds[4] = {0x7D, 0x0D, 0x4F, 0x14};
    return std::memcmp(m_Bytes + 8, kIds, sizeof kIds) == 0;
}

bool TesterPageView::HasBoardSignature() const {
    return std::memcmp(m_Bytes + 196, "MORVEK", 6) == 0 ||
           std::memcmp(m_Bytes + 196, "VaZeRe", 6) == 0;
}

std::string TesterPageView::Name() const {
    std::string name;
    // The last two characters, at 118 and 120, are the same bytes that TesterNumber reads as
    // digits.
    for (std::size_t at = 98; at <= 120; at += 2) {
        if (m_Bytes[at] == 0) break;
        name.push_back(char(m_Bytes[at]));
    }
    return name;
}

int TesterPageView::TesterNumber() const {
    return HexDigitValue(char(m_Bytes[118])) * 16 + HexDigitValue(char(m_Bytes[120]));
}

bool TesterPageView::HasCalibration() const { return std::memcmp(m_Bytes + 458, "TUCR", 4) == 0; }

std::optional<TesterFirmwareVersion> TesterFirmwareVersion::Parse(std::string_view text) {
    const std::string trimmed = qp::Trim(text);
    const std::size_t dot = trimmed.find('.');
    // At most three major digits are let through, so the sum below cannot overflow before the 255
    // check.
    if (dot == std::string::npos || dot == 0 || dot > 3) return std::nullopt;
    const std::size_t minorDigits = trimmed.size() - dot - 1;
    if (minorDigits < 1 || minorDigits > 2) return std::nullopt;
    unsigned major = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (trimmed[i] < '0' || trimmed[i] > '9') return std::nullopt;
        major = major * 10 + unsigned(trimmed[i] - '0');
    }
    if (major > 255) return std::nullopt;
    unsigned minor = 0;
    for (std::size_t i = dot + 1; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        // HexDigitValue gives 0 for '0' and for non-digits alike, hence the second test.
        if (HexDigitValue(c) == 0 && c != '0') return std::nullopt;
        minor = minor * 16 + HexDigitValue(c);
    }
    return TesterFirmwareVersion{uint8_t(major), uint8_t(minor)};
}

std::string TesterFirmwareVersion::Text() const { return qp::Format("%d.%02x", major, minor); }

TesterFirmwareVersion MinimumTesterFirmware(uint8_t testerType) {
    // Minors are hexadecimal, as Parse reads them: "1.33" becomes 1 and 0x33, which is 51.
    return testerType == 4 ? TesterFirmwareVersion{3, 0x09} : TesterFirmwareVersion{1, 0x33};
}

}  // namespace tester
