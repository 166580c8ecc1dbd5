// Create Ini's checks of the typed values against the sample drive: the unit
// parse, the rounding to what a drive reports, UltraMLC, the DDR rule and
// question, the SSD size, and the names of maker codes and flash kinds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/settings/CreateIniChecks.h"

using namespace settings::createini;

namespace {

// An empty optional means that no unit was found, which differs from a keyed capacity of 0.
struct CapacityCase {
    const char* text;
    std::optional<uint32_t> keyed;
};

TEST(CreateIniCapacity, UnitParseTakesTheFirstUnitInItsOrder)
{
    // Results are in MB: 480GB is 480 x 1024 = 491520 and 1TB is 1024 x 1024. Blanks around the
    // text do not matter.
    const CapacityCase cases[] = {
        {"480GB", 491520u},
        {" 1TB ", 1048576u},
        {"1000MB", 1000u},
        {"512", std::nullopt},            // no unit
        {"128gb", std::nullopt},          // units are case-sensitive
        {"2TBGB", 2048u},                 // "GB" is looked for first; atoi("2TB") is 2
        {"GB", 0u},                       // no number before the unit
        {"-1GB", 4294967295u},            // taken as unsigned: beyond any drive
        {"99999999TB", 4294967295u},      // beyond 32 bits: saturated, never wrapped onto a size
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyedCapacityMb(c.text), c.keyed) << c.text;
}

TEST(CreateIniCapacity, RoundingAboveAndBelow820Mb)
{
    // Larger values go by the remainder r over a multiple of 1024: above 819.2 they round up,
    // otherwise r is dropped. Smaller ones move to a power of two P when they lie between 0.8 x P
    // and 1.2 x P: 110 is above 102.4 and becomes 128, 9 is below 9.6 and becomes 8. A value in no
    // window is kept.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {491520, 491520},   // 480 GB stays
        {1000, 1024},       // r = 1000 > 819.2
        {821, 1024},
        {2048 + 819, 2048}, // r = 819 is not above 819.2
        {2048 + 820, 3072},
        {820, 1024},        // 819.2 < 820
        {110, 128},
        // 0.8 x 128 is 102.4, so 100 lies in no window and stays (the rule
        // as stated; an example beside it reckons 128).
        {100, 100},
        {60, 64},
        {45, 45},           // between 38.4 and 51.2 no P matches
        {9, 8},
        {7, 8},
        {0, 0},
    };
    for (const auto& [typed, rounded] : cases)
        EXPECT_EQ(RoundCapacityMb(typed), rounded) << typed;
    EXPECT_EQ(CapacityToCompareMb(262144, true), 131072u) << "UltraMLC halves 256GB";
    EXPECT_EQ(CapacityToCompareMb(1000, true), 512u) << "rounded first, then halved";
}

TEST(CreateIniCapacity, DefaultDdrSizeDoublesBackForUltraMlc)
{
    // The limit is 32768 MB and belongs to the small side. For UltraMLC the halved capacity is
    // doubled before the comparison: 16384 gives 32768 and so 8, 16385 gives 32770 and so 32.
    EXPECT_EQ(DefaultDdrSizeMb(32768, false), 8u);
    EXPECT_EQ(DefaultDdrSizeMb(32769, false), 32u);
    EXPECT_EQ(DefaultDdrSizeMb(16384, true), 8u);
    EXPECT_EQ(DefaultDdrSizeMb(16385, true), 32u);
}

// A 256 GB drive with 32 MB DDR, typed as such.
DriveCheckInput Matching()
{
    // Passes every check as it stands, so a test changes just the field it is about. The station
    // is non-zero because 0 turns the checks off, and 32 is the default DDR size for 256 GB, so no
    // question comes up.
    DriveCheckInput in;
    in.station = 3;
    in.capacityText = "256GB";
    in.ddrText = " 32 ";
    in.driveCapacityMb = 262144;
    in.driveDdrMb = 32;
    return in;
}

TEST(CreateIniDriveCheck, MatchingValuesPassWithoutAQuestion)
{
    int asked = 0;
    // The second argument is the question to the user. It counts its calls, because a pass alone
    // would not show whether the user was bothered.
    const DriveCheckResult r = CheckAgainstDrive(Matching(), [&] { ++asked; return true; });
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r.keyedCapacityMb, 262144u);
    EXPECT_EQ(r.ssdSizeGb, 0);
}

TEST(CreateIniDriveCheck, EachStopHasItsMessage)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; each works on the
        // input passed to it.
        void (*change)(DriveCheckInput&);
        const char* message;
    };
    const Case cases[] = {
        {"no unit", [](DriveCheckInput& in) { in.capacityText = "512"; }, kNoUnit},
        {"capacity", [](DriveCheckInput& in) { in.capacityText = "240GB"; },
         "Key In Total Capacity: 245760MB\n        Not Matched\nCard actually size: 262144MB !!!\n\n"},
        {"ultra mlc", [](DriveCheckInput& in) { in.ultraMlc = true; },
         "Key In Total Capacity: 131072MB\n        Not Matched\nCard actually size: 262144MB !!!\n\n"},
        {"ddr", [](DriveCheckInput& in) { in.ddrText = "8"; },
         "Key In DDR Size: 8MB\n        Not Matched\nDevice used DDR size: 32MB !!!\n\n"},
        {"ssd size", [](DriveCheckInput& in) { in.setSsdSize = true; in.ssdSizeText = "257"; },
         "Set SSD Size: 263168 Can't > device Size: 262144 MB"},
    };
    for (const auto& c : cases) {
        DriveCheckInput in = Matching();
        c.change(in);
        // Answers yes, so a refused question cannot be the reason for a failure. The SSD size row
        // compares in MB: 257 x 1024 = 263168 against 262144.
        const DriveCheckResult r = CheckAgainstDrive(in, [] { return true; });
        EXPECT_FALSE(r.passed) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
}

TEST(CreateIniDriveCheck, UltraMlcDriveOf256GbTypedComparesHalf)
{
    DriveCheckInput in = Matching();
    in.ultraMlc = true;
    // The typed 256GB is halved to 131072 MB, which is what such a drive reports. The default DDR
    // size comes from the doubled value and stays 32, so nothing is asked.
    in.driveCapacityMb = 131072;
    const DriveCheckResult r = CheckAgainstDrive(in, [] { return true; });
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_EQ(r.keyedCapacityMb, 131072u);
}

TEST(CreateIniDriveCheck, DdrOtherThanTheDefaultAsksAndNoStopsSilently)
{
    DriveCheckInput in = Matching();
    // The typed 32 agrees with the drive but not with the default of 8 for this capacity, so it is
    // a matter for the user and not an error. A no fails with an empty message, which leaves the
    // caller nothing to show.
    in.capacityText = "32GB";       // default 8
    in.driveCapacityMb = 32768;
    int asked = 0;
    DriveCheckResult r = CheckAgainstDrive(in, [&] { ++asked; return false; });
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(asked, 1);
    r = CheckAgainstDrive(in, [&] { ++asked; return true; });
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(asked, 2);
}

TEST(CreateIniDriveCheck, SsdSizeIsComparedWithTheRoundedCapacity)
{
    DriveCheckInput in = Matching();
    // 255 x 1024 = 261120 is a whole multiple of 1024 and stays. An SSD size of 255 is equal and
    // passes; 256 is 262144 and too large.
    in.capacityText = "255GB";      // rounds to 261120, not 256 GB
    in.driveCapacityMb = 261120;
    in.setSsdSize = true;
    in.ssdSizeText = "255";
    DriveCheckResult r = CheckAgainstDrive(in, [] { return true; });
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_EQ(r.ssdSizeGb, 255);
    in.ssdSizeText = "256";
    r = CheckAgainstDrive(in, [] { return true; });
    EXPECT_EQ(r.message, "Set SSD Size: 262144 Can't > device Size: 261120 MB");
}

TEST(CreateIniDriveCheck, StationZeroChecksNothing)
{
    DriveCheckInput in = Matching();
    // The fields below would each stop the check at another station. Here they are not looked at,
    // and ssdSizeGb stays 0 instead of taking over 9999.
    in.station = 0;
    in.capacityText = "512";
    in.ddrText = "1";
    in.setSsdSize = true;
    in.ssdSizeText = "9999";
    int asked = 0;
    const DriveCheckResult r = CheckAgainstDrive(in, [&] { ++asked; return false; });
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r.ssdSizeGb, 0);
}

TEST(CreateIniReadout, MakerCodesAndFlashKinds)
{
    const std::pair<uint8_t, const char*> makers[] = {
        {0xEC, "SamSung"}, {0x98, "Toshiba"}, {0x45, "SanDisk"}, {0x20, "STMicro"},
        {0xAD, "Hynix"},   {0x07, "Renesas"}, {0xC1, "Infineon"}, {0x04, "Fujitsu"},
        {0x2C, "Micron"},  {0x89, "Intel"},   {0x51, "Qimonda"}, {0xB5, "SpecTech"},
    };
    for (const auto& [code, name] : makers) {
        ASSERT_NE(FlashMakerOfCode(code), nullptr) << int(code);
        EXPECT_STREQ(FlashMakerOfCode(code), name);
    }
    // An unknown code gives a null pointer and not an empty name, so callers have to test before
    // they print it.
    EXPECT_EQ(FlashMakerOfCode(0x00), nullptr);
    EXPECT_EQ(FlashMakerOfCode(0x9B), nullptr);

    // Flags are searched from index 0 upwards. The test sets 11, then 3, then 0 without clearing
    // the earlier ones, and the name changes each time because the lower index wins.
    FlashKindFlags flags{};
    EXPECT_EQ(FlashKindName(flags), "");
    flags[11] = true;
    EXPECT_EQ(FlashKindName(flags), "SLC");
    flags[3] = true;
    EXPECT_EQ(FlashKindName(flags), "TLC_8K") << "the first set flag decides";
    flags[0] = true;
    EXPECT_EQ(FlashKindName(flags), "TLC_16K");
}

}  // namespace
