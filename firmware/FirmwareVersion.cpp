/*
 * Condenses version texts into the five bytes of a drive record. PackProjectVersion trims the
 * project and build texts, gathers project, stage and kind into byte 0, and takes byte 3 from
 * ParseBuildTNumber. The cut T text also decides where the kind is searched, so it must be parsed
 * before byte 0 is composed. Parts that are not found fall back to defaults instead of raising an
 * error.
 */
#include "firmware/FirmwareVersion.h"

#include <cctype>

#include "platform/Text.h"

namespace {

// The leading decimal number of a text, 0 when it starts with no digit.
// Large numbers stop growing: only their low byte or first digit is used.
int LeadingNumber(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + (c - '0');
        if (value > 0xFFFFFF) break;
    }
    return value;
}

std::string Slice(const std::string& text, std::size_t at, std::size_t count) {
    return at < text.size() ? text.substr(at, count) : std::string();
}

}  // namespace

BuildTNumber ParseBuildTNumber(const std::string& build) {
    BuildTNumber t;
    // True means the mark was found past position 0, even if no number follows, and then the
    // second mark is not tried. In "V2.05_T12_X" the mark is at 5, the tail is "12_X" and the text
    // becomes "12".
    auto cut = [&](const char* mark, char end) {
        const std::size_t at = build.find(mark);
        if (at == std::string::npos || at == 0) return false;
        const std::string tail = build.substr(at + 2);
        const std::size_t stop = tail.find(end);
        t.separated = stop != std::string::npos && stop > 0;
        t.text = t.separated ? tail.substr(0, stop) : tail;
        return true;
    };
    if (!cut("_T", '_') && !cut("(T", ')')) return t;
    t.value = LeadingNumber(t.text);
    return t;
}

std::array<uint8_t, 5> PackProjectVersion(const std::string& projectName, const std::string& buildVersion,
                                          const std::string& mpBinPath) {
    std::array<uint8_t, 5> v{};
    const std::string project = qp::Trim(projectName);
    const std::string build = qp::Trim(buildVersion);

    uint8_t projectBits = qp::EqualsNoCase(project, "MV5180L") ? 1 : qp::EqualsNoCase(project, "KR3370") ? 3 : 0;
    uint8_t stage = 0;
    const std::size_t vAt = build.find('V');
    if (vAt != std::string::npos) {
        const std::string digit = Slice(build, vAt + 1, 1);
        const int d = digit.empty() || !std::isdigit(static_cast<unsigned char>(digit[0])) ? 0 : digit[0] - '0';
        stage = d >= 1 && d <= 5 ? uint8_t(d) : 0;
        // Fixed two-character slices: "V2.05" gives "2." and "05", hence 2 and 5.
        v[1] = static_cast<uint8_t>(LeadingNumber(Slice(build, vAt + 1, 2)));
        v[2] = static_cast<uint8_t>(LeadingNumber(Slice(build, vAt + 3, 2)));
    }
    // Stage 4 replaces the bits chosen from the project name, so this must precede the composition
    // of byte 0.
    if (stage == 4) projectBits = 2;

    const BuildTNumber t = ParseBuildTNumber(build);
    v[3] = static_cast<uint8_t>(t.value);
    const std::string search = t.separated ? t.text : build;
    const uint8_t kind = search.find("IM") != std::string::npos ? 1 : search.find("ST") != std::string::npos ? 0 : 2;
    // Project bits 2, stage 4 and kind 2 give 2 + 16 + 64 = 0x52.
    v[0] = static_cast<uint8_t>(projectBits | stage << 2 | kind << 5);

    std::string path = mpBinPath;
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    std::string name = path.substr(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
    // Drops a four-character extension; a name of four characters or fewer becomes empty and ends
    // as 255.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    v[4] = name.find("15002") != std::string::npos ? static_cast<uint8_t>(LeadingNumber(name.substr(name.size() - 2)))
                                                    : 255;
    return v;
}
