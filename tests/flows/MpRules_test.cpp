// The MP station's decisions that need no drive.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "flows/stations/MpRules.h"

namespace {

// Feeds literal settings and hand-built byte records to the decision functions of namespace mp and
// compares their verdicts, numbers and display texts. Most tests are tables whose rows sit on both
// sides of a limit or show which of two settings wins. Results also pass from one function to the
// next: a size factor goes into the capacity functions, and the 57241 MB computed for 60 GB
// returns in the size and pass texts. The records carry their fields at fixed offsets without
// terminators, so a version given to this helper needs at least three characters.
std::array<uint8_t, 64> MpInfoWithVersion(const char* version, uint8_t byte27 = 0) {
    std::array<uint8_t, 64> record{};
    std::memcpy(record.data(), "MVRT", 4);
    std::memcpy(record.data() + 51, version, 3);
    record[27] = byte27;
    return record;
}

// Identify data with the ATA strings laid out as a drive sends them: two
// characters per word, the second character in the low byte.
std::array<uint8_t, 512> IdentifyWith(const std::string& serial20, const std::string& model40) {
    std::array<uint8_t, 512> block{};
    // Pads with blanks, or cuts, to the field length, which must be even because the loop reads
    // two characters per step. For "AB" at offset 20, byte 20 gets 'B' and byte 21 gets 'A'.
    auto put = [&](std::size_t offset, std::string text, std::size_t length) {
        text.resize(length, ' ');
        for (std::size_t i = 0; i < length; i += 2) {
            block[offset + i] = static_cast<uint8_t>(text[i + 1]);
            block[offset + i + 1] = static_cast<uint8_t>(text[i]);
        }
    };
    put(20, serial20, 20);
    put(54, model40, 40);
    return block;
}

TEST(MpRdtVersion, MatchTable) {
    struct Case {
        const char* setting;
        const char* drive;
        bool match;
    } cases[] = {
        {"1X3", "173", true},   // X: any middle character
        {"1x3", "1A3", true},
        {"173", "173", true},
        {"173", "183", false},
        {"2X3", "173", false},
        {"1X4", "173", false},
        {" 173", "173", false},  // compared as read: a leading blank is a character
        {"17", "173", false},    // a short setting compares a NUL third character
    };
    // The wildcard frees the middle character alone: "2X3" still fails against "173" on the first
    // character and "1X4" on the third.
    for (const auto& c : cases) {
        const auto record = MpInfoWithVersion(c.drive);
        EXPECT_EQ(mp::RdtVersionMatches(c.setting, record.data()), c.match) << c.setting << " vs " << c.drive;
    }
    // The temporary record lives until the end of the full expression, so its pointer stays valid
    // during the call.
    EXPECT_EQ(mp::RdtVersionText(MpInfoWithVersion("1A3").data()), "1A3");
}

// An empty or "0" setting turns the check off. Both low bits of byte27 count: 5 is 101b and skips
// like 1, while 3 is 11b and does not, so testing bit 0 alone would break the last row. A passing
// log lifts that skip but not the SortMP one.
TEST(MpRdtVersion, WhenTheCheckRuns) {
    struct Case {
        const char* setting;
        bool sortMp;
        uint8_t byte27;
        bool afterPassingLog;
        bool applies;
    } cases[] = {
        {"1X3", false, 0, false, true},
        {"", false, 0, false, false},
        {"0", false, 0, false, false},
        {"1X3", true, 0, false, false},   // SortMP never checks
        {"1X3", true, 0, true, false},
        {"1X3", false, 1, false, false},  // low bits 01: skipped ...
        {"1X3", false, 5, false, false},
        {"1X3", false, 1, true, true},    // ... but not after a passing burn-in result
        {"1X3", false, 2, false, true},
        {"1X3", false, 3, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mp::RdtVersionCheckApplies(c.setting, c.sortMp, c.byte27, c.afterPassingLog), c.applies)
            << "'" << c.setting << "' sort=" << c.sortMp << " b27=" << int(c.byte27) << " after=" << c.afterPassingLog;
    }
}

// Versions with and without the dot give the same answer, and the limit lies between 0.5 and 0.6.
// Force overrides an old or empty version, but skip overrides force.
TEST(MpScanWindow, BurnerVersionAndSwitches) {
    struct Case {
        const char* burner;
        int32_t skip;
        int32_t force;
        bool runs;
    } cases[] = {
        {"0.5", 0, 0, false}, {"005", 0, 0, false}, {"0.6", 0, 0, true}, {"006", 0, 0, true},
        {"1.0", 0, 0, true},  {"100", 0, 0, true},  {"0.5", 0, 1, true}, {"0.6", 1, 0, false},
        {"0.5", 1, 1, false}, {"", 0, 0, false},    {"", 0, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mp::ScanWindowApplies(c.burner, c.skip, c.force), c.runs)
            << "'" << c.burner << "' skip=" << c.skip << " do=" << c.force;
    }
    EXPECT_EQ(mp::BurnerWindowVersion("10100"), "1.1");
}

// Entries are 8 bytes long; 0 to 7 belong to channel 0 and 8 to 15 to channel 1. Unequal counts
// are unsupported, as with {0, 8, 9}, which gives 1 against 2. The exception is the lone CE on
// channel 0.
TEST(MpChannelCheck, PresentCesPerChannel) {
    struct Case {
        std::vector<int> entries;  // entries with a flash ID
        int32_t total;
        bool unsupported;
    } cases[] = {
        {{0}, 1, false},               // a single CE on channel 0 passes
        {{0, 1}, 2, true},             // one channel, more than one CE
        {{0, 8}, 2, false},
        {{0, 1, 8, 9}, 4, false},
        {{0, 8, 9}, 3, true},          // more on channel 1
        {{16, 17}, 0, false},          // entries past the first 16 are not counted
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 512> scan{};
        // Entry 8, for example, is marked at byte 8 x 8 + 6 = 70.
        for (int e : c.entries) scan[std::size_t(e) * 8 + 6] = 0x01;  // the seventh byte is enough
        const mp::ChannelCount count = mp::CountChannelCes(scan.data());
        EXPECT_EQ(count.Total(), c.total);
        EXPECT_EQ(count.UnsupportedLayout(), c.unsupported) << c.entries.size();
    }
    std::array<uint8_t, 512> eighthByteOnly{};
    eighthByteOnly[7] = 0xFF;  // only the first seven bytes decide
    EXPECT_EQ(mp::CountChannelCes(eighthByteOnly.data()).Total(), 0);
}

// The formula in the first row counts from 50 GB, so smaller sizes subtract: 0 GB gives 97,696,368
// - 1,953,504 x 50 = 21,168 sectors, and 21,168 / 2048 truncates to 10. The sum therefore has to
// cope with a negative step as well as with more than 32 bits.
TEST(MpCapacity, LimitsInMb) {
    struct Case {
        uint32_t gb;
        uint64_t mb;
    } cases[] = {
        {60, 57241},       // (97,696,368 + 1,953,504 x 10) / 2048
        {50, 47703},
        {0, 10},
        {2198, 2096593},
        {2199, 2097547},   // its sector count no longer fits 32 bits (wrapped: 395 MB)
        {4000, 3815447},
    };
    for (const auto& c : cases) EXPECT_EQ(mp::CapacityLimitMb(c.gb), c.mb) << c.gb << " GB";
}

TEST(MpCapacity, SizePercentFactor) {
    EXPECT_FALSE(mp::SizePercentFactor(""));
    EXPECT_FALSE(mp::SizePercentFactor("0"));
    // 57241 x 0.9 is about 51516.9, so rounding to nearest would give 51517 and fail.
    EXPECT_EQ(mp::ApplySizeFactor(57241, mp::SizePercentFactor("0.9")), 51516u);  // single precision, truncated
    EXPECT_EQ(mp::ApplySizeFactor(57241, std::nullopt), 57241u);
    // Unreadable text is not the same as no setting: it still yields a factor, and the size
    // becomes 0 instead of staying 57241. A negative factor also ends at 0 and does not wrap round
    // in the unsigned result.
    EXPECT_EQ(mp::ApplySizeFactor(57241, mp::SizePercentFactor("abc")), 0u);
    EXPECT_EQ(mp::ApplySizeFactor(57241, mp::SizePercentFactor("-1")), 0u);
}

// A maximum of 0 switches the check off, and so does a minimum above the maximum. The -1 row runs
// although -1 is below 0 as a signed number, so a plain signed max >= min test would change it.
TEST(MpCapacity, RangeCheckRuns) {
    struct Case {
        int32_t max, min;
        bool runs;
    } cases[] = {{60, 60, true}, {64, 32, true}, {0, 0, false}, {0, 32, false}, {32, 64, false}, {-1, 0, true}};
    for (const auto& c : cases) EXPECT_EQ(mp::CapacityRangeApplies(c.max, c.min), c.runs) << c.max << "/" << c.min;
}

// Just "" and "0" in the first setting fall through to the second. "default" there ends the search
// without a fixed size, even with "60" in the tool's setting.
TEST(MpCapacity, FixedCapacity) {
    struct Case {
        const char* setSsdSize;
        const char* toolCapacity;
        std::optional<uint64_t> mb;
    } cases[] = {
        {"60", "120", 57241},        // SetSSDSize first
        {"0", "60", 57241},          // "0": the tool's Capacity
        {"", "60", 57241},
        {"", "default", std::nullopt},
        {"", "MaxSize", std::nullopt},
        {"", "", std::nullopt},
        {"0", "", std::nullopt},
        {"default", "60", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mp::FixedCapacityMb(c.setSsdSize, c.toolCapacity, std::nullopt), c.mb)
            << "'" << c.setSsdSize << "' '" << c.toolCapacity << "'";
    }
    // The factor applies to the megabytes, after the conversion: 60 GB becomes 57241 MB and then
    // 51516. Scaling the gigabytes first would give 54 GB, which converts to 51518 MB.
    EXPECT_EQ(mp::FixedCapacityMb("60", "", mp::SizePercentFactor("0.9")), 51516u);
}

// Gigabytes start strictly above 1024 MB and are truncated: 57241 / 1024 is about 55.9 and shows
// as 55.
TEST(MpCapacity, SizeText) {
    EXPECT_EQ(mp::SizeText(57241), "55 GB");
    EXPECT_EQ(mp::SizeText(1025), "1 GB");
    EXPECT_EQ(mp::SizeText(1024), "1024 MB");
    EXPECT_EQ(mp::SizeText(1), "1 MB");
    EXPECT_EQ(mp::SizeText(0), "");
}

// Texts are cut into pieces of ten characters joined by "*". Inner pieces keep their padding while
// the last one loses its trailing blanks, so "SSD 120GB" keeps a blank before "*" with 8 slots but
// not with 16 or 24, where it is the last piece.
TEST(MpIdentity, TextsBySlotCount) {
    const auto identify = IdentifyWith("AB12345678CD90", "MV00 SATA SSD 120GB");
    EXPECT_EQ(mp::IdentifySerialNumber(identify.data()), "AB12345678CD90");
    EXPECT_EQ(mp::SerialText(identify.data()), "AB12345678*CD90");
    // 8 slots: four pieces; the blank pieces leave the text ending in "*".
    EXPECT_EQ(mp::ModelText(identify.data(), 8), "MV00 SATA *SSD 120GB *          *");
    EXPECT_EQ(mp::ModelText(identify.data(), 16), "MV00 SATA *SSD 120GB");
    EXPECT_EQ(mp::ModelText(identify.data(), 24), "MV00 SATA *SSD 120GB");

    const auto longModel = IdentifyWith("S1", "0123456789abcdefghijKLMNOPQRSTuvwxyz0123");
    EXPECT_EQ(mp::ModelText(longModel.data(), 8), "0123456789*abcdefghij*KLMNOPQRST*uvwxyz0123");
    EXPECT_EQ(mp::ModelText(longModel.data(), 16), "0123456789*abcdefghij");
    EXPECT_EQ(mp::SerialText(longModel.data()), "S1        *");  // a short number keeps its blanks before "*"
}

TEST(MpBinCheck, BinCodeAndDate) {
    std::array<uint8_t, 1024> sysinfo{};
    std::memcpy(sysinfo.data() + 348, "38217A", 6);  // stored word-swapped: "8312", then "7A" ...
    // This copy overwrites the last two of the six bytes above, at 352 and 353, so it must come
    // second. The date is stored in reading order, unlike the code before it.
    std::memcpy(sysinfo.data() + 352, "240315-01", 9);
    EXPECT_EQ(mp::FirmwareBinCode(sysinfo.data()), "8312");
    EXPECT_EQ(mp::FirmwareDateText(sysinfo.data()), "FW Date: 240315-01");
}

// The second type is chosen when the third argument is from 1 to 16 and the fourth is greater than
// it. So 0 with 8 and 17 with 32 both keep the first type, although the fourth argument is the
// greater one there too.
TEST(MpBinCheck, ExpectedBinType) {
    EXPECT_EQ(mp::ExpectedBinType(" 8312 ", "8314", 0, 8), "8312");
    EXPECT_EQ(mp::ExpectedBinType("8312", "8314", 4, 8), "8314");
    EXPECT_EQ(mp::ExpectedBinType("8312", "8314", 4, 4), "8312");  // not above the limit
    EXPECT_EQ(mp::ExpectedBinType("8312", "8314", 16, 17), "8314");
    EXPECT_EQ(mp::ExpectedBinType("8312", "8314", 17, 32), "8312");
}

TEST(MpBinCheck, Verdicts) {
    EXPECT_FALSE(mp::CheckBinCode("8312", "8312").Failed());
    // A type without the leading digit is accepted, so a plain equality test would break this
    // line.
    EXPECT_FALSE(mp::CheckBinCode("8312", "312").Failed());
    const auto mismatch = mp::CheckBinCode("8312", "8314");
    EXPECT_EQ(mismatch.code, "S_x30");
    EXPECT_EQ(mismatch.message, "Bin file fail!! FW do not equal to ini(8312)");

    // The first two types fail with one CE whatever the flash, while "7312" needs the B0KB flag as
    // well to fail. Two CEs lift both refusals.
    struct Case {
        const char* type;
        int32_t ces;
        bool b0kb;
        const char* message;  // "" passes
    } cases[] = {
        {"8311", 1, false, "1CE do not support 1P mode!"},
        {"8315", 1, false, "1CE do not support 1P mode!"},
        {"7312", 1, true, "B0KB 1CE do not support 2P mode!"},
        {"7312", 1, false, ""},
        {"8311", 2, false, ""},
        {"7312", 2, true, ""},
        {"8312", 1, true, ""},
    };
    for (const auto& c : cases) {
        const auto result = mp::CheckSingleCeBinType(c.type, c.ces, c.b0kb);
        EXPECT_EQ(result.message, c.message) << c.type << " " << c.ces << " " << c.b0kb;
        EXPECT_EQ(result.code, std::string(c.message).empty() ? "" : "S_x31");
    }
}

// With 24 slots the megabyte piece is left out. At 1024 MB the size is not yet shown in gigabytes,
// so a single MB piece carries the selected capacity in brackets.
TEST(MpPassText, CapacityBySlotCount) {
    EXPECT_EQ(mp::CapacityPassText(57241, 8, 60), "57241 MB*55(60) GB");
    EXPECT_EQ(mp::CapacityPassText(57241, 16, 60), "57241 MB*55(60) GB");
    EXPECT_EQ(mp::CapacityPassText(57241, 24, 60), "55(60) GB");
    EXPECT_EQ(mp::CapacityPassText(1024, 8, 1), "1024(1) MB");
}

TEST(MpPassText, Forms) {
    mp::PassTextParts parts;
    parts.sizeMb = 57241;
    parts.shownCapacity = 60;
    parts.model = "MV00 SATA *SSD 120GB";
    parts.serial = "AB12345678*CD90";
    parts.summary = "CE0:1";
    parts.firmwareDate = "FW Date: 240315-01";
    EXPECT_EQ(mp::PassText(parts), "Pass*57241 MB*55(60) GB*MV00 SATA *SSD 120GB*AB12345678*CD90*CE0:1*FW Date: 240315-01");

    // The joiner adds "*" just when the text so far does not end in one; otherwise the blank model
    // pieces would be followed by "**".
    parts.model = "MV00 SATA *SSD 120GB *          *";  // ends with "*": no empty piece
    EXPECT_EQ(mp::PassText(parts),
              "Pass*57241 MB*55(60) GB*MV00 SATA *SSD 120GB *          *AB12345678*CD90*CE0:1*FW Date: 240315-01");

    parts.lowered = true;
    const std::string lowered = mp::PassText(parts);
    // The lowered mark is two bytes between "Pass" and the first "*", which makes the compared
    // prefix 4 + 2 + 1 = 7 bytes long.
    EXPECT_EQ(lowered.substr(0, 7), std::string("Pass\xA1\xF5*"));

    // Clears the lowered flag, summary and date left from the checks above, since the same object
    // is reused.
    parts = {};
    parts.sizeMb = 57241;
    parts.shownCapacity = 60;
    parts.model = "M";
    parts.serial = "S";
    EXPECT_EQ(mp::PassText(parts), "Pass*57241 MB*55(60) GB*M*S**");  // empty summary and date keep their places
}

// The suffix needs scan text and a count of 8 here; with 16 or 0 the text comes back unchanged. A
// blank goes in before the "*".
TEST(MpPassText, ScanWindowSuffix) {
    EXPECT_EQ(mp::WithScanWindowText("Pass*Short*Enabled", 8, "CH0sw:R=1/W=2*CH1sw:R=3/W=4"),
              "Pass*Short*Enabled *CH0sw:R=1/W=2*CH1sw:R=3/W=4");
    EXPECT_EQ(mp::WithScanWindowText("Pass", 16, "CH0"), "Pass");
    EXPECT_EQ(mp::WithScanWindowText("Pass", 0, "CH0"), "Pass");  // scans switched off
    EXPECT_EQ(mp::WithScanWindowText("Pass", 8, ""), "Pass");
}

// With autoCap on, a non-zero scan value replaces the selected one, even when it is larger: 64
// against 60 shows 64. It counts as lowered just when it is smaller, as with 55 against 60.
TEST(MpPassText, ShownCapacityAndKind) {
    struct Case {
        bool autoCap;
        uint32_t scan, selected, shown;
        bool lowered;
    } cases[] = {
        {true, 55, 60, 55, true}, {true, 60, 60, 60, false}, {true, 0, 60, 60, false},
        {false, 55, 60, 60, false}, {true, 64, 60, 64, false},
    };
    for (const auto& c : cases) {
        const auto shown = mp::ChooseShownCapacity(c.autoCap, c.scan, c.selected);
        EXPECT_EQ(shown.shown, c.shown);
        EXPECT_EQ(shown.lowered, c.lowered);
    }
    // The first flag wins over the third and gives 9, but setting the second flag as well turns
    // the result back to 7.
    EXPECT_EQ(mp::PassKind(true, false, true), 9);
    EXPECT_EQ(mp::PassKind(true, true, true), 7);
    EXPECT_EQ(mp::PassKind(false, false, true), 7);
    EXPECT_EQ(mp::PassKind(false, false, false), 1);
}

// F_J27 and F_J10 ask for the empty extra text after either scan, given 8 slots and both switches
// on; changing one of these in the F_J10 rows removes it. F_x15 asks for the erase when it comes
// from the first scan with lbbIncreasing at 2, and a value of 1 is not enough.
TEST(MpScanEnding, ByCode) {
    struct Case {
        const char* code;
        bool first;
        int32_t slots, showBin, bin1Cap, lbbIncreasing;
        bool erase, emptyExtra;
    } cases[] = {
        {"F_J27", true, 8, 1, 1, 0, false, true},
        {"F_J10", false, 8, 1, 1, 0, false, true},
        {"F_J10", true, 16, 1, 1, 0, false, false},
        {"F_J10", true, 8, 0, 1, 0, false, false},
        {"F_J10", true, 8, 1, 0, 0, false, false},
        {"F_x15", true, 8, 1, 1, 2, true, false},
        {"F_x15", false, 8, 0, 0, 2, false, false},  // only after the first scan
        {"F_x15", true, 8, 0, 0, 1, false, false},
        {"F_J03", true, 8, 1, 1, 2, false, false},
    };
    for (const auto& c : cases) {
        const auto ending = mp::ChooseScanFailEnding(c.code, c.first, c.slots, c.showBin, c.bin1Cap, c.lbbIncreasing);
        EXPECT_EQ(ending.eraseFirst, c.erase) << c.code;
        EXPECT_EQ(ending.emptyExtra, c.emptyExtra) << c.code;
    }
}

}  // namespace
