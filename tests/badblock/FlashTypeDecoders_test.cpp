// The flash-type code decoders, case by case.
#include <gtest/gtest.h>

#include "device/SsdDevice.h"

namespace {

// Feeds short type codes to the decoders and compares the block flag, unit counts and entry count.
// The block count, CE count and dies per flash are set on the device by hand, so no drive is
// needed.
TEST(FlashTypeDecoders, BlocksUnitsAndEntries) {
    CSsdDevice device(0, 0, "", 0);
    device.m_BlocksPerCE = 16384;
    struct Case {
        const char* code;
        bool blocks;
    };
    for (const Case& c : std::vector<Case>{{"A0x", true}, {"B99", true}, {"801", true}, {"702", true},
                                           {"704", false}, {"70x", false}, {"700", false}, {"7", false}}) {
        EXPECT_EQ(device.DecodeFlashTypeBlocks(c.code), c.blocks) << c.code;
    }
    EXPECT_EQ(device.DecodeFlashTypeUnits("C12"), 16);
    EXPECT_EQ(device.DecodeFlashTypeUnits("731"), 24);
    EXPECT_EQ(device.DecodeFlashTypeUnits("541"), 24);
    EXPECT_EQ(device.DecodeFlashTypeUnits("H42"), 24);
    EXPECT_EQ(device.DecodeFlashTypeUnits("542"), 32);
    struct Units2 {
        const char* code;
        int32_t units;
    };
    // The empty code and 599 both give 16, so a code without a match still yields a usable count.
    for (const Units2& c : std::vector<Units2>{{"A01", 8}, {"A02", 6}, {"A04", 16}, {"B01", 16}, {"B02", 8},
                                               {"B04", 4}, {"C01", 8}, {"C44", 6}, {"C04", 16}, {"D99", 8},
                                               {"799", 12}, {"599", 16}, {"", 16}}) {
        EXPECT_EQ(device.DecodeFlashTypeUnits2(c.code), c.units) << c.code;
    }
    device.m_CENumber = 16;
    device.m_DiePerFlash = 4;
    EXPECT_EQ(device.DecodeFlashTypeCode("542"), 32);
    // 16 CEs x 4 dies / 32 units = 2 entries. With one die the units drop to 16, and 16 x 1 / 16 =
    // 1.
    EXPECT_EQ(device.DecodeFlashTypeEntry("542"), 2);
    device.m_DiePerFlash = 1;
    EXPECT_EQ(device.DecodeFlashTypeCode("542"), 16);
    EXPECT_EQ(device.DecodeFlashTypeEntry("542"), 1);
    // No CEs must give no entries, not one as a minimum.
    device.m_CENumber = 0;
    EXPECT_EQ(device.DecodeFlashTypeEntry("542"), 0);
}

}  // namespace
