/*
 * Computes two table-driven CRC-16s whose tables are built at compile time, the static_asserts
 * pinning known entries. Both Update methods continue from the caller's value, so a message may be
 * fed in pieces between Init and the final result.
 */
#include "foundation/Crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeModbusTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr auto kModbusTable = MakeModbusTable();
static_assert(kModbusTable[1] == 0xC0C1 && kModbusTable[2] == 0xC181);

}  // namespace

void CCrc16::Update(uint16_t& crc, std::string_view text) {
    for (const char c : text) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kModbusTable[(crc ^ static_cast<uint8_t>(c)) & 0xFF]);
    }
}

namespace {

// Slicing by eight: table k advances a byte's contribution by k more bytes,
// so eight bytes cost one short chain of lookups.
using CcittTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CcittTables MakeCcittTables() {
    CcittTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[0][i] = static_cast<uint16_t>(crc);
    }
    // Each table pushes the previous one's entry through one more zero byte: t[0][1] is 0x1021, so
    // t[1][1] is 0x2100 ^ t[0][0x10], or 0x3331.
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr CcittTables kCcitt = MakeCcittTables();
static_assert(kCcitt[0][1] == 0x1021);

}  // namespace

void CCrcCcitt::Update(uint16_t& crc, const uint8_t* buffer, std::size_t length) {
    unsigned c = crc;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t* b = buffer + i;
        // The first two bytes absorb the old CRC's high and low halves; the other six need none of
        // it. Byte 0 uses table 7 because seven bytes follow it. A 20-byte buffer takes two such
        // blocks, then four single steps.
        c = kCcitt[7][((c >> 8) ^ b[0]) & 0xFF] ^ kCcitt[6][(c ^ b[1]) & 0xFF] ^ kCcitt[5][b[2]] ^
            kCcitt[4][b[3]] ^ kCcitt[3][b[4]] ^ kCcitt[2][b[5]] ^ kCcitt[1][b[6]] ^ kCcitt[0][b[7]];
    }
    for (; i < length; ++i) c = ((c << 8) ^ kCcitt[0][((c >> 8) ^ buffer[i]) & 0xFF]) & 0xFFFF;
    crc = static_cast<uint16_t>(c);
}
