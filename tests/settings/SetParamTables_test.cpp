// The Set Param page's tables: flash type, maker and capacity code both ways
// with their unknown rules, the flash ID parser, the caption keys and the
// stored form of the SMART ID list.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "ui/settings/SetParam.h"

using namespace settings;

namespace {

TEST(SetParamTables, FlashTypeBothWaysWithUnknowns)
{
    const char* names[] = {"TLC_16K", "TLC_8K", "MLC_16K", "MLC_8K",  "MLC_4K", "MLC_2K",
                           "MLC",     "SLC_16K", "SLC_8K", "SLC_4K", "SLC_2K", "SLC"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(FlashTypeName(i), names[i]);
        EXPECT_EQ(FlashTypeIndex(names[i]), i);
    }
    EXPECT_EQ(FlashTypeIndex("tlc_8k"), 1);
    EXPECT_EQ(FlashTypeIndex("QLC"), 2);
    EXPECT_EQ(FlashTypeIndex(""), 2);
    EXPECT_EQ(FlashTypeName(12), "");
    EXPECT_EQ(FlashTypeName(-1), "");
}

TEST(SetParamTables, FlashMakerBothWaysWithUnknowns)
{
    const char* names[] = {"SamSung", "Toshiba", "SanDisk", "STMicro", "Hynix",   "Renesas",
                           "Infineon", "Fujitsu", "Micron", "Intel",   "Qimonda", "SpecTech"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(FlashMakerName(i), names[i]);
        EXPECT_EQ(FlashMakerIndex(names[i]), i) << names[i];
    }
    EXPECT_EQ(FlashMakerIndex("spectech"), 11);
    EXPECT_EQ(FlashMakerIndex("HYNIX"), 4);
    EXPECT_EQ(FlashMakerIndex("Kioxia"), 8);
    EXPECT_EQ(FlashMakerName(12), "");
}

TEST(SetParamTables, CapacityCodeBothWays)
{
    // Every code reads back to itself through its capacity, and no two
    // codes share one.
    std::set<int> capacities;
    for (unsigned code = 0; code <= 33; ++code) {
        const int mb = FlashCapacityFromCode(false, code);
        EXPECT_GT(mb, 0) << code;
        EXPECT_TRUE(capacities.insert(mb).second) << code;
        EXPECT_EQ(FlashCapacityFromCode(true, static_cast<unsigned>(mb)), static_cast<int>(code));
    }
    const struct {
        bool toCode;
        unsigned value;
        int result;
    } cases[] = {
        {true, 16384, 0},  {false, 0, 16384},  {true, 20480, 0},  {false, 34, 0},
        {false, 15, 8192}, {true, 174080, 33}, {true, 1179648, 29}, {false, 14, 1048576},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashCapacityFromCode(c.toCode, c.value), c.result) << c.toCode << " " << c.value;
    // A capacity not in the table reads back as 16384.
    EXPECT_EQ(FlashCapacityFromCode(false, static_cast<unsigned>(FlashCapacityFromCode(true, 20480))), 16384);
}

TEST(SetParamTables, ParseHexBytes)
{
    std::array<uint8_t, 7> bytes;
    bytes.fill(0xEE);
    ParseHexBytes("2c a4 08", bytes.data(), 7);
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{0x2C, 0xA4, 0x08, 0xEE, 0xEE, 0xEE, 0xEE}));

    // Upper case, a count below the text, digits that stop at a non-digit.
    bytes.fill(0);
    ParseHexBytes("98 3A 9zX", bytes.data(), 2);
    EXPECT_EQ(bytes[0], 0x98);
    EXPECT_EQ(bytes[1], 0x3A);
    EXPECT_EQ(bytes[2], 0);
    ParseHexBytes("zz 3A 9z", bytes.data(), 3);
    EXPECT_EQ(bytes[0], 0);   // no digits give 0
    EXPECT_EQ(bytes[2], 0x09);

    // Only the first 255 characters count.
    std::string longText(255, ' ');
    longText += "AB";
    bytes.fill(0x11);
    ParseHexBytes(longText, bytes.data(), 7);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);   // 255 / 3 positions of blanks only: 0 each
    uint8_t many[100];
    std::memset(many, 0x11, sizeof many);
    ParseHexBytes(longText, many, 100);
    EXPECT_EQ(many[84], 0);
    EXPECT_EQ(many[85], 0x11);   // position 255 is past the first 255 characters
}

TEST(SetParamTables, CaptionKeys)
{
    EXPECT_EQ(SetParamCaptionIds().size(), 60u);
    EXPECT_EQ(SetParamCaptionKey(1777), "IDC_BTN_DETECT");
    EXPECT_EQ(SetParamCaptionKey(1272), "IDC_BUTTON_MPBINCode");
    EXPECT_EQ(SetParamCaptionKey(1892), "IDC_STATIC_PRETEST");
    EXPECT_EQ(SetParamCaptionKey(1535), "Unknown");
    // Every key names a control of the page.
    CThirdPropertyPage page;
    for (int id : SetParamCaptionIds())
        EXPECT_TRUE(page.Controls().count(id)) << id;
}

TEST(SetParamTables, SmartIdTextBothWays)
{
    EXPECT_EQ(ParseSmartIdArray("C5,01 C3"), (std::vector<uint8_t>{0x01, 0xC3, 0xC5}));
    EXPECT_EQ(ParseSmartIdArray(" , c5,, ,C5 1ff"), (std::vector<uint8_t>{0xC5, 0xC5, 0xFF}));
    EXPECT_EQ(ParseSmartIdArray("zz"), (std::vector<uint8_t>{0x00}));
    EXPECT_TRUE(ParseSmartIdArray("").empty());
    EXPECT_EQ(FormatSmartIdArray({0x01, 0xC5, 0xC3}), "01, C5, C3");
    EXPECT_EQ(FormatSmartIdArray({0x0A}), "0A");
    EXPECT_EQ(FormatSmartIdArray({}), "");
}

TEST(SetParamTables, CandidateRecordLayout)
{
    FlashCandidateRecord record;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        EXPECT_EQ(bytes[i], 0) << i;   // a fresh record is the all-zero "Unknown"
}

}  // namespace
