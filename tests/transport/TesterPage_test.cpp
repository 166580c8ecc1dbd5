// The tester page decoded from a page laid out by offset, and the tester
// firmware version compared as a number.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/TesterPage.h"

namespace {

using tester::TesterFirmwareVersion;

// One buffer serves two rounds: it is filled, read through the view, then changed in place and
// read again. The view is built once, before the changes, so the later checks hold only if it
// looks at the live bytes and keeps no copy of its own.
TEST(TesterPage, DecodesTheFieldsAtTheirOffsets) {
    std::vector<uint8_t> bytes(528, 0);
    // Both ids are stored low byte first: 7D 0D at offset 8 reads as 0x0D7D, and 4F 14 at offset
    // 10 as 0x144F.
    bytes[8] = 0x7D, bytes[9] = 0x0D, bytes[10] = 0x4F, bytes[11] = 0x14;
    const char name[] = " SATA3 T #";  // 10 characters, then the number digits
    // Character i sits at 98 + 2 * i, which puts the closing '#' at 116, right before the digits
    // at 118 and 120.
    for (int i = 0; i < 10; ++i) bytes[98 + 2 * i] = uint8_t(name[i]);
    bytes[99] = 'X';  // odd bytes are not part of the name
    // The same two digits are read twice, as the hex number 0x1F and as the tail of the name.
    bytes[118] = '1', bytes[120] = 'F';
    std::memcpy(bytes.data() + 196, "VaZeRe", 6);
    bytes[256] = 3, bytes[257] = 2, bytes[258] = 1;
    std::memcpy(bytes.data() + 458, "TUCR", 4);
    // High byte first, unlike the ids: 01 40 reads as 0x0140.
    bytes[462] = 0x01, bytes[463] = 0x40;
    bytes[484] = 4, bytes[486] = 2;

    const tester::TesterPageView page(bytes.data());
    EXPECT_EQ(page.VendorId(), 0x0D7D);
    EXPECT_EQ(page.ProductId(), 0x144F);
    EXPECT_TRUE(page.HasTesterIds());
    EXPECT_TRUE(page.HasBoardSignature());
    EXPECT_EQ(page.TesterNumber(), 0x1F);
    EXPECT_EQ(page.UsbGeneration(), 3);
    EXPECT_EQ(page.SataGeneration(), 2);
    EXPECT_EQ(page.SataPowerOn(), 1);
    EXPECT_TRUE(page.HasCalibration());
    EXPECT_EQ(page.CalibrationReading(), 0x0140);
    EXPECT_EQ(page.TesterType(), 4);
    EXPECT_EQ(page.OutputVoltage(), 2);

    // The name runs over the number digits at 118 and 120 and ends at a NUL.
    EXPECT_EQ(page.Name(), " SATA3 T #1F");
    bytes[120] = 0;
    EXPECT_EQ(page.Name(), " SATA3 T #1");

    // A single changed byte makes the product id 0x154F, and "TUCX" differs from "TUCR" in its
    // last letter alone, so a comparison of just the leading bytes would fail here.
    bytes[11] = 0x15;
    std::memcpy(bytes.data() + 196, "MORVEk", 6);
    std::memcpy(bytes.data() + 458, "TUCX", 4);
    EXPECT_FALSE(page.HasTesterIds());
    EXPECT_FALSE(page.HasBoardSignature());
    EXPECT_FALSE(page.HasCalibration());
}

TEST(TesterFirmwareVersion, ReadsTheReplyAndShowsItAsTheToolDoes) {
    uint8_t reply[16] = {};
    // The minor byte is shown as two hex digits: 0x09 becomes "09" and 0x33 becomes "33", not 51.
    // The major byte is shown in decimal, as 10 further down gives "10".
    reply[8] = 3, reply[9] = 0x09;
    EXPECT_EQ(TesterFirmwareVersion::FromReply(reply).Text(), "3.09");
    reply[8] = 1, reply[9] = 0x33;
    EXPECT_EQ(TesterFirmwareVersion::FromReply(reply).Text(), "1.33");
    EXPECT_EQ((TesterFirmwareVersion{0, 0}.Text()), "0.00");  // a failed read
    EXPECT_EQ((TesterFirmwareVersion{10, 0}.Text()), "10.00");
}

TEST(TesterFirmwareVersion, ComparesAsNumbersNotAsText) {
    // A single minor digit counts as a low one: "1.4" is 0x04, below 0x33. Spaces around the text
    // are accepted, and "0a" is above "09" because the minor part is hex.
    struct Case {
        const char* version;
        const char* minimum;
        bool meets;
    } cases[] = {
        {"3.09", "3.09", true},  {"3.10", "3.09", true},   {"3.08", "3.09", false},
        {"10.00", "3.09", true},  // as text "10.00" < "3.09"
        {"2.99", "3.09", false}, {"1.33", "1.33", true},   {"1.4", "1.33", false},
        {"4.00", "1.33", true},  {" 3.0a ", "3.09", true},
    };
    for (const Case& c : cases) {
        auto version = TesterFirmwareVersion::Parse(c.version);
        auto minimum = TesterFirmwareVersion::Parse(c.minimum);
        // Both results must hold a value before the next line dereferences them.
        ASSERT_TRUE(version && minimum) << c.version << " " << c.minimum;
        EXPECT_EQ(*version >= *minimum, c.meets) << c.version << " against " << c.minimum;
    }
}

TEST(TesterFirmwareVersion, RefusesTextsThatAreNoVersion) {
    // The refused texts cover an empty text, a missing dot, an empty part on either side, a third
    // minor digit, a letter outside the allowed digits, a fourth major digit and a comma.
    for (const char* text : {"", "3", ".09", "3.", "3.123", "a.09", "3.0g", "1000.00", "3,09"})
        EXPECT_FALSE(TesterFirmwareVersion::Parse(text)) << '"' << text << '"';
    // One accepted text guards against a parser that refuses everything.
    EXPECT_EQ(TesterFirmwareVersion::Parse("3.09"), (TesterFirmwareVersion{3, 0x09}));
}

TEST(TesterFirmwareVersion, MinimumDependsOnTheTesterType) {
    EXPECT_EQ(tester::MinimumTesterFirmware(4).Text(), "3.09");
    for (uint8_t type : {0, 1, 2, 3, 5}) EXPECT_EQ(tester::MinimumTesterFirmware(type).Text(), "1.33");
}

}  // namespace
