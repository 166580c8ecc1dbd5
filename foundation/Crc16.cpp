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

void CCrcCcitt::Update(uint16_t& crc, const uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) | (crc << 8));
        crc = static_cast<uint16_t>(crc ^ buffer[i]);
        crc = static_cast<uint16_t>(crc ^ ((crc & 0xFF) >> 4));
        crc = static_cast<uint16_t>(crc ^ (crc << 12));
        crc = static_cast<uint16_t>(crc ^ ((crc & 0xFF) << 5));
    }
}
