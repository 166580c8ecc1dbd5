/*
 * Checks two 16-bit CRCs against fixed values, over whole texts and over the same text in two
 * pieces. Init sets the start value, Update may then run several times on the same variable, and
 * CCrcCcitt needs Final before its value can be compared.
 */
#include "foundation/Crc16.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

uint16_t Modbus(std::string_view text) {
    uint16_t crc = 0;
    CCrc16::Init(crc);
    CCrc16::Update(crc, text);
    return crc;
}

uint16_t Genibus(std::string_view text) {
    uint16_t crc = 0;
    CCrcCcitt::Init(crc);
    CCrcCcitt::Update(crc, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    CCrcCcitt::Final(crc);
    return crc;
}

// An empty text shows what the frame around Update gives by itself: 0xFFFF for CCrc16 and 0x0000
// for CCrcCcitt.
TEST(Crc16, CheckValues) {
    const struct {
        const char* text;
        uint16_t modbus;
        uint16_t genibus;
    } cases[] = {
        {"123456789", 0x4B37, 0xD64E},
        {"abc", 0x5749, 0xAEB5},
        {"", 0xFFFF, 0x0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Modbus(c.text), c.modbus) << c.text;
        EXPECT_EQ(Genibus(c.text), c.genibus) << c.text;
    }
}

TEST(Crc16, UpdatesChainAcrossPieces) {
    uint16_t crc = 0;
    CCrc16::Init(crc);
    CCrc16::Update(crc, "1234");
    CCrc16::Update(crc, "56789");
    EXPECT_EQ(crc, 0x4B37);

    // The last byte, 0xFF, lies beyond the 4 + 5 = 9 bytes passed in, so reading one byte too many
    // would change the result.
    const uint8_t bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xFF};
    CCrcCcitt::Init(crc);
    CCrcCcitt::Update(crc, bytes, 4);
    CCrcCcitt::Update(crc, bytes + 4, 5);
    CCrcCcitt::Final(crc);
    EXPECT_EQ(crc, 0xD64E);
}

}  // namespace
