#pragma once
// Two CRC-16 objects. They hold only the operations; the CRC value lives in
// the caller.
#include <cstddef>
#include <cstdint>
#include <string_view>

// CRC-16/MODBUS over the characters of a text (reflected 8005h, start FFFFh).
class CCrc16 {
public:
    static void Init(uint16_t& crc) { crc = 0xFFFF; }
    static void Update(uint16_t& crc, std::string_view text);
};

// CRC-16/GENIBUS over bytes (1021h, MSB first, start FFFFh, inverted at the end).
class CCrcCcitt {
public:
    static void Init(uint16_t& crc) { crc = 0xFFFF; }
    static void Update(uint16_t& crc, const uint8_t* buffer, std::size_t length);
    static void Final(uint16_t& crc) { crc = static_cast<uint16_t>(~crc); }
};
