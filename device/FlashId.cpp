/*
 * Turns raw flash ID bytes into text, sorts out implausible answers, unifies variants of byte 1
 * and compares two IDs under a mask. Nothing is kept between calls. Bytes have to be normalised
 * before they are made into text, because the comparison works on the digits alone.
 */
#include "device/FlashId.h"

#include <cstdlib>

#include "platform/Format.h"

namespace device {

std::string FlashIdText(const uint8_t* id) {
    return qp::Format("%02x %02x %02x %02x %02x %02x %02x", id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
}

bool IsPlausibleFlashId(const uint8_t* id) {
    if (id[0] == 0) return false;
    if (id[1] == 0 && id[2] == 0 && id[3] == 0) return false;
    if (id[0] == 0xFF && id[2] == 0xFF && id[3] == 0xFF) return false;
    if (id[0] == id[1] && id[1] == id[2]) return false;
    return true;
}

bool NormalizeFlashId(uint8_t* id, bool anyByte6) {
    if (id[0] != 0x98) return false;
    if ((id[1] == 0xDE || id[1] == 0xEE) && id[2] == 0x95 && id[3] == 0x32 && id[4] == 0x7A && id[5] == 0x55 &&
        id[6] == 0x0A) {
        id[1] = 0xEE;
        return true;
    }
    if ((id[1] == 0xD7 || id[1] == 0xE7) && id[2] == 0x94 && id[3] == 0x32 && id[4] == 0x76 && id[5] == 0x55 &&
        (anyByte6 || id[6] == 0x0A || id[6] == 0x0C || id[6] == 0x0D)) {
        id[1] = 0xE7;
        return true;
    }
    return false;
}

namespace {

struct Halves {
    uint32_t high = 0;  // first 8 digits
    uint32_t low = 0;   // next 6
};

// Fourteen digits do not fit 32 bits, hence two halves: "98 de 95 32 7a 55 0a" gives high 98DE9532
// and low 7A550A.
Halves Split(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    auto parse = [](const std::string& part) { return uint32_t(std::strtoul(part.c_str(), nullptr, 16)); };
    Halves h;
    h.high = parse(digits.substr(0, 8));
    if (digits.size() > 8) h.low = parse(digits.substr(8, 6)) & 0xFFFFFF;
    return h;
}

}  // namespace

bool FlashIdMatches(std::string_view a, std::string_view b, std::string_view mask) {
    // An empty mask becomes 0 in both halves, and then any two IDs match.
    const Halves x = Split(a), y = Split(b), m = Split(mask);
    return (x.high & m.high) == (y.high & m.high) && (x.low & m.low) == (y.low & m.low);
}

}  // namespace device
