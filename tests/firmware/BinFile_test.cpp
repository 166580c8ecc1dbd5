// The drive-free reading steps: scrambling, checksum digits, image selection,
// the header check, the bin-type setting and the word-parallel CRC-32.
#include "firmware/BinFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/TempFolder.h"

namespace {

namespace bf = qtest::binfile;

// ---- scrambling and checksum digits

TEST(UnscrambleBin, IndexesCountFromTheFirstContentByte) {
    // With all-zero input, byte i comes out as 0xFF ^ (i mod 256), so the expected values show the
    // index directly: 0xFF at 0, 0xFE at 1, 0x00 at 255.
    std::vector<uint8_t> bytes(300, 0x00);
    UnscrambleBin(bytes.data(), bytes.size());
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[255], 0x00);
    EXPECT_EQ(bytes[256], 0xFF);  // the index is taken mod 256
    // The transform undoes itself, since ~(~x ^ i) ^ i is x again. A second call must therefore
    // bring back the zeros.
    UnscrambleBin(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, std::vector<uint8_t>(300, 0x00));
}

TEST(UnscrambleBin, MatchesTheGeneratorsScrambling) {
    std::vector<uint8_t> plain = bf::BuildImage({});
    std::vector<uint8_t> stored = plain;
    bf::Scramble(stored);
    UnscrambleBin(stored.data(), stored.size());
    EXPECT_EQ(stored, plain);
}

struct DigitsCase {
    const char* name;
    // The words trailing, leading and wrong are keys, not field contents: the test body replaces
    // them with digits derived from the builder's sum. Other non-empty text is written as it
    // stands.
    std::string digits;  // 13 characters written at 35..47; "" = the generator's
    bool passes;
};

class SumDigitsTest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(SumDigitsTest, ReadsTheDigitsAsTheToolDoes) {
    std::vector<uint8_t> plain = bf::BuildImage({});
    // Every case starts from a valid digit field, so a case with empty digits tests exactly what
    // the builder wrote.
    bf::WriteSumDigits(plain);
    const std::string good = bf::SumDigits(plain);
    std::string digits = GetParam().digits;
    if (digits == "trailing") {
        // The value without its leading zeros, then blanks.
        digits = std::to_string(std::stoul(good));
        // The copy below takes exactly 13 bytes, so each variant is stretched to that length. A
        // sum of 123456 would become those six digits and seven blanks.
        digits.resize(13, ' ');
    } else if (digits == "leading") {
        // Covers both ends of the parse: blanks before the number are skipped, and the first x
        // ends it without making the field invalid.
        digits = "  " + std::to_string(std::stoul(good));
        digits.resize(13, 'x');
    } else if (digits == "wrong") {
        digits = good;
        // Changes the last digit by one step, with 9 going to 0, so the field still parses as a
        // number but never equals the sum.
        digits[12] = digits[12] == '9' ? '0' : char(digits[12] + 1);
    }
    if (!digits.empty()) std::memcpy(plain.data() + 35, digits.data(), 13);
    EXPECT_EQ(CheckBinSumDigits(plain.data(), plain.size()), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Digits, SumDigitsTest,
                         ::testing::Values(DigitsCase{"LeadingZeros", "", true},
                                           DigitsCase{"TrailingBlanks", "trailing", true},
                                           DigitsCase{"LeadingBlanksThenStop", "leading", true},
                                           DigitsCase{"Wrong", "wrong", false},
                                           DigitsCase{"NoDigits", "ABCDEFGHIJKLM", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The wide byte loops against one byte at a time, over every tail length and
// run position.
TEST(UnscrambleAndSum, WideLoopsMatchTheBytewiseRule) {
    // The fixed seed makes every run use the same bytes, so a failing length can be reproduced.
    std::mt19937 random(48);
    // Each length from 0 to 40 is tried, then the step grows: 2 from 40, 3 from 80 and so on.
    // Short tails are covered in full while the longer buffers stay few.
    for (std::size_t count = 0; count < 700; count += 1 + count / 40) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes) b = uint8_t(random());
        std::vector<uint8_t> expected = bytes;
        uint32_t sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            expected[i] = uint8_t(~expected[i] ^ (i & 0xFF));
            // The digit field at 35..47 is left out of its own sum. That is why the digits can be
            // written into the content afterwards without changing the value they state.
            if (i < 35 || i > 47) sum += expected[i];
        }
        // The field ends at index 47, so 48 bytes is the shortest content that can hold it.
        // Shorter buffers keep their random bytes and are expected to fail the check.
        if (count >= 48) {
            // Write digits that the unscrambled content will carry.
            char digits[16];
            // Thirteen digits and the terminator need 14 bytes. The sum stays below 700 * 255, so
            // the zero padding always gives exactly 13 characters.
            std::snprintf(digits, sizeof digits, "%013u", sum);
            for (int k = 0; k < 13; ++k) {
                expected[35 + k] = uint8_t(digits[k]);
                // Stores the scrambled form of the digit, so that unscrambling yields it. For '0'
                // (0x30) at index 35 (0x23), ~0x30 is 0xCF and 0xCF ^ 0x23 is 0xEC; going back,
                // ~0xEC is 0x13 and 0x13 ^ 0x23 is 0x30.
                bytes[35 + k] = uint8_t(~uint8_t(digits[k]) ^ (35 + k));
            }
        }
        std::vector<uint8_t> separate = bytes;
        UnscrambleBin(separate.data(), count);
        EXPECT_EQ(separate, expected) << count;
        // The combined call gets its own scrambled copy, because the separate call has already
        // changed the other one in place. Under 48 bytes it must return false and still unscramble
        // the whole buffer.
        std::vector<uint8_t> fused = bytes;
        EXPECT_EQ(UnscrambleAndCheckBinSumDigits(fused.data(), count), count >= 48) << count;
        EXPECT_EQ(fused, expected) << count;
        EXPECT_EQ(CheckBinSumDigits(expected.data(), count), count >= 48) << count;
        // Unlike the sum above, this total includes the digit field. ByteSum16 is expected to give
        // its low 16 bits, so the total is cut down only in the comparison.
        uint32_t all = 0;
        for (uint8_t b : expected) all += b;
        EXPECT_EQ(ByteSum16(expected.data(), count), uint16_t(all)) << count;
        // Starting three bytes in moves the data off the vector's own alignment, so the wide loop
        // must give the same sum from an odd address. The three skipped bytes are subtracted from
        // the full total.
        if (count > 3) {
            EXPECT_EQ(ByteSum16(expected.data() + 3, count - 3),
                      uint16_t(all - expected[0] - expected[1] - expected[2]));
        }
    }
}

TEST(CheckBinSumDigits, ContentUnder48BytesNeverPasses) {
    // One byte short of a complete field: the thirteenth digit would be at index 47, which is
    // outside this buffer.
    std::vector<uint8_t> zeros(47, 0);
    EXPECT_FALSE(CheckBinSumDigits(zeros.data(), zeros.size()));
}

// ---- image selection

std::vector<uint8_t> ThreeEntryContainer() {
    // The container carries two flash records and four image entries. Two entries share the name
    // B16A and one differs from them only in case, so exact matching and the choice between
    // duplicates can both be tested.
    bf::FlashRecordSpec record;
    record.mpBinType = "8312";
    record.flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    bf::FlashRecordSpec other;
    other.mpBinType = "9999";
    other.flashId = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x08};
    std::vector<bf::ImageEntrySpec> entries;
    for (const char* name : {"b16a", "B16A", "B16A", "83.2"}) {
        bf::ImageSpec spec;
        // The size is read before the push, so entry i gets seed i + 10. EntryImage relies on the
        // same formula.
        spec.seed = uint32_t(entries.size() + 10);
        entries.push_back({name, bf::BuildImage(spec)});
    }
    // The record for 8312 goes second, so a lookup that finds it has to step over the 9999 record
    // first.
    return bf::BuildContainer({other, record}, entries);
}

// Rebuilds the image stored at the given entry from its seed, so a test can tell which entry was
// copied. The seed formula must stay the same as in ThreeEntryContainer.
std::vector<uint8_t> EntryImage(std::size_t index) {
    bf::ImageSpec spec;
    spec.seed = uint32_t(index + 10);
    return bf::BuildImage(spec);
}

struct SelectCase {
    const char* name;
    std::string binType;
    // Makes a difference only when a name occurs more than once: for B16A, false picks entry 1 and
    // true picks entry 2.
    bool lastMatch;
    int expectedEntry;  // -1: no match
};

class SelectBinImageTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectBinImageTest, PicksTheEntryByExactName) {
    const std::vector<uint8_t> file = ThreeEntryContainer();
    std::vector<uint8_t> dest(kBinImageBufferSize, 0xEE);
    // Starts at a value no case expects, so the NoMatch cases prove that the call itself sets the
    // length to 0.
    std::size_t length = 99;
    std::string error;
    const BinSelect result = SelectBinImage(file.data(), file.size(), GetParam().binType, GetParam().lastMatch,
                                            dest.data(), dest.size(), length, error);
    if (GetParam().expectedEntry < 0) {
        EXPECT_EQ(result, BinSelect::NoMatch);
        EXPECT_EQ(length, 0u);
        return;
    }
    ASSERT_EQ(result, BinSelect::Selected) << error;
    const std::vector<uint8_t> image = EntryImage(std::size_t(GetParam().expectedEntry));
    // Stops here on a wrong length, before the byte comparison. The destination is larger than the
    // image, so only the first image.size() bytes are compared.
    ASSERT_EQ(length, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dest.begin()));
}

// Names are compared in full and without trimming: neither the prefix B16 nor B16A with a blank
// after it finds an entry. In a container an empty bin type matches nothing, whereas a single
// image needs none.
INSTANTIATE_TEST_SUITE_P(
    Entries, SelectBinImageTest,
    ::testing::Values(SelectCase{"LowerCaseEntryNotUpper", "b16a", false, 0},
                      SelectCase{"UpperCaseFirstMatch", "B16A", false, 1},
                      SelectCase{"UpperCaseLastMatch", "B16A", true, 2},
                      SelectCase{"DotCode", "83.2", false, 3},
                      SelectCase{"ShorterTextMatchesNothing", "B16", false, -1},
                      SelectCase{"LongerTextMatchesNothing", "B16A ", false, -1},
                      SelectCase{"EmptyMatchesNothing", "", false, -1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SelectBinImage, SingleImageIsTakenWholeWithoutBinType) {
    const std::vector<uint8_t> image = bf::BuildImage({});
    std::vector<uint8_t> dest(kBinImageBufferSize);
    std::size_t length = 0;
    std::string error;
    ASSERT_EQ(SelectBinImage(image.data(), image.size(), "", false, dest.data(), dest.size(), length, error),
              BinSelect::Selected);
    EXPECT_EQ(length, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dest.begin()));
}

TEST(SelectBinImage, RefusesWhatReachesOutsideTheFile) {
    std::vector<uint8_t> dest(kBinImageBufferSize);
    std::size_t length = 0;
    std::string error;
    const std::vector<uint8_t> good = ThreeEntryContainer();

    // A container cut inside its entry table.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 48 + 2 * 64 + 20);
    // The cut leaves 196 bytes: the header, two 64-byte records, one whole 16-byte entry and 4
    // bytes of the next. The full table would need 48 + 128 + 64 = 240.
    EXPECT_EQ(SelectBinImage(cut.data(), cut.size(), "B16A", false, dest.data(), dest.size(), length, error),
              BinSelect::OutOfBounds);
    EXPECT_NE(error.find("reach past the end"), std::string::npos) << error;

    // Counts near 2^32 must not wrap the table bound.
    std::vector<uint8_t> counts = good;
    // Both counts become 4294967295. At 64 bytes a record and 16 an entry, the table would take
    // over 343 thousand million bytes, a size that does not fit in 32 bits.
    counts[0] = counts[1] = counts[2] = counts[3] = 0xFF;
    counts[4] = counts[5] = counts[6] = counts[7] = 0xFF;
    EXPECT_EQ(SelectBinImage(counts.data(), counts.size(), "B16A", false, dest.data(), dest.size(), length, error),
              BinSelect::OutOfBounds);

    // The chosen entry's block past the end, and a block shorter than its head.
    const std::size_t entry1 = 48 + 2 * 64 + 16;
    std::vector<uint8_t> past = good;
    past[entry1 + 12] = 0x7F;
    EXPECT_EQ(SelectBinImage(past.data(), past.size(), "B16A", false, dest.data(), dest.size(), length, error),
              BinSelect::OutOfBounds);
    std::vector<uint8_t> shortBlock = good;
    std::memset(shortBlock.data() + entry1 + 8, 0, 4);
    // Entry bytes 8 to 11 hold the block length, high byte first. Zeros followed by 47 give a
    // length one below the 48 bytes that a block's head takes.
    shortBlock[entry1 + 11] = 47;
    EXPECT_EQ(SelectBinImage(shortBlock.data(), shortBlock.size(), "B16A", false, dest.data(), dest.size(), length,
                             error),
              BinSelect::OutOfBounds);

    // A container under its 48-byte header.
    std::vector<uint8_t> tiny(20, 0);
    EXPECT_EQ(SelectBinImage(tiny.data(), tiny.size(), "", false, dest.data(), dest.size(), length, error),
              BinSelect::OutOfBounds);
}

TEST(SelectBinImage, RefusesAnImageOverTheBuffer) {
    bf::ImageSpec spec;
    // A body of 3 MiB alone exceeds the 2 MiB destination, so the image is too large both by
    // itself and inside a container. Both routes are tried below.
    spec.normalBodyLength = 3 * 1024 * 1024;
    const std::vector<uint8_t> image = bf::BuildImage(spec);
    const std::vector<uint8_t> container = bf::BuildContainer({}, {{"8312", image}});
    std::vector<uint8_t> dest(kBinImageBufferSize);
    std::size_t length = 0;
    std::string error;
    EXPECT_EQ(SelectBinImage(image.data(), image.size(), "", false, dest.data(), dest.size(), length, error),
              BinSelect::TooLarge);
    EXPECT_EQ(SelectBinImage(container.data(), container.size(), "8312", false, dest.data(), dest.size(), length,
                             error),
              BinSelect::TooLarge);
    // The message has to state the limit, 2 * 1024 * 1024 bytes, and a refused image must leave
    // the length at 0.
    EXPECT_NE(error.find("2097152"), std::string::npos) << error;
    EXPECT_EQ(length, 0u);
}

TEST(BinTypeFromFlashRecords, ComparesTheFlashIdIgnoringCase) {
    const std::vector<uint8_t> file = ThreeEntryContainer();
    EXPECT_EQ(BinTypeFromFlashRecords(file.data(), file.size(), "2C A4 64 32 AA 04 00"), "8312");
    EXPECT_EQ(BinTypeFromFlashRecords(file.data(), file.size(), "2c a4 64 32 aa 04 00"), "8312");
    EXPECT_EQ(BinTypeFromFlashRecords(file.data(), file.size(), "98 3c 98 b3 76 72 08"), "9999");
    // Six of the seven ID bytes are not enough: a matching prefix does not select a record.
    EXPECT_EQ(BinTypeFromFlashRecords(file.data(), file.size(), "2c a4 64 32 aa 04"), "");
    const std::vector<uint8_t> single = bf::BuildImage({});
    // A single image has no flash records to search, so the result is empty rather than an error.
    EXPECT_EQ(BinTypeFromFlashRecords(single.data(), single.size(), "2c a4 64 32 aa 04 00"), "");
    std::vector<uint8_t> cut(file.begin(), file.begin() + 100);
    // At 100 bytes, the file ends 52 bytes into the first 64-byte record. The lookup must return
    // empty instead of reading on.
    EXPECT_EQ(BinTypeFromFlashRecords(cut.data(), cut.size(), "2c a4 64 32 aa 04 00"), "");
}

// ---- the image header

struct HeaderCase {
    const char* name;
    // A plain function pointer, so the lambdas in the case list must not capture anything.
    void (*mutate)(std::vector<uint8_t>&);
    int selector;
    bool rdtRequired;
    std::string message;  // "" passes; "{P}" etc. filled in below
};

// Puts the image's own numbers into an expected message: {L} is the length after the 512-byte
// header, {P} and {N} the big-endian sizes at bytes 7 and 14. Only the first occurrence of each
// key is replaced, and a message without keys comes back unchanged.
std::string Filled(std::string text, const std::vector<uint8_t>& image) {
    auto be32 = [&](std::size_t at) {
        return (uint32_t(image[at]) << 24) | (uint32_t(image[at + 1]) << 16) | (uint32_t(image[at + 2]) << 8) |
               image[at + 3];
    };
    auto replace = [&](const std::string& key, const std::string& value) {
        const std::size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), value);
    };
    replace("{L}", std::to_string(image.size() - 512));
    replace("{P}", std::to_string(be32(7)));
    replace("{N}", std::to_string(be32(14)));
    return text;
}

class HeaderCheckTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCheckTest, MessagesByteForByte) {
    bf::ImageSpec spec;
    std::vector<uint8_t> image = bf::BuildImage(spec);
    // The change must come before Filled runs, because the expected numbers are read from the
    // changed image. With one byte added, {L} is 48129 while {P} and {N} stay 23040 and 25088.
    GetParam().mutate(image);
    BinCodeSizes sizes;
    EXPECT_EQ(CheckBinImageHeader(image.data(), image.size(), GetParam().selector, GetParam().rdtRequired, sizes),
              Filled(GetParam().message, image));
}

// Apart from the two header-mark cases, each change breaks one rule and leaves the others intact,
// so the message identifies the check that fired. The IC type prints in decimal: 0x0C28 is 3112.
// The last two cases show that a wrong sum is ignored unless the selector asks for it.
INSTANTIATE_TEST_SUITE_P(
    Header, HeaderCheckTest,
    ::testing::Values(
        HeaderCase{"Passes", [](std::vector<uint8_t>&) {}, BinSumPram, false, ""},
        HeaderCase{"No55AA", [](std::vector<uint8_t>& i) { i[511] = 0xAB; }, BinSumNone, false,
                   "BINHeaderCheck: Invalid Header(Don't have 55AA) !!!"},
        HeaderCase{"NotRdt", [](std::vector<uint8_t>&) {}, BinSumNone, true,
                   "BINHeaderCheck: NOT RDT FW.(Byte-97~99) !!!"},
        HeaderCase{"RdtMarked", [](std::vector<uint8_t>& i) { std::memcpy(i.data() + 97, "RDT", 3); }, BinSumNone,
                   true, ""},
        HeaderCase{"IcType0C28", [](std::vector<uint8_t>& i) { i[3] = 0x28; }, BinSumNone, false,
                   "BINHeaderCheck: IC Type on Header NOT correct -(3112) !!!"},
        HeaderCase{"DashLowerCasePasses", [](std::vector<uint8_t>& i) { i[21] = 's', i[22] = 'b'; }, BinSumNone,
                   false, ""},
        HeaderCase{"DashWrong", [](std::vector<uint8_t>& i) { i[21] = 'S', i[22] = 'C'; }, BinSumNone, false,
                   "BINHeaderCheck: IC dash ver. on Header NOT SB -(SC) !!!"},
        HeaderCase{"OneByteMore", [](std::vector<uint8_t>& i) { i.push_back(0); }, BinSumNone, false,
                   "Check File Size NOT matched: {L} != {P}+{N} !!!\n"},
        HeaderCase{"WrongSumUncheckedWithNone", [](std::vector<uint8_t>& i) { i[11] ^= 1, i[18] ^= 1; },
                   BinSumNone, false, ""},
        HeaderCase{"WrongNormalSumUncheckedWithPram", [](std::vector<uint8_t>& i) { i[18] ^= 1; }, BinSumPram,
                   false, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CheckBinImageHeader, SumMessagesPrintStoredFirst) {
    std::vector<uint8_t> image = bf::BuildImage({});
    // The stored sums, high byte first, are saved before being overwritten. They lie in the
    // header, outside the summed code, so the checker still computes these old values and prints
    // them second.
    const uint32_t pramSum = uint32_t(image[11]) << 8 | image[12];
    const uint32_t normalSum = uint32_t(image[18]) << 8 | image[19];
    image[11] = 0x12;
    image[12] = 0x34;
    image[18] = 0xAB;
    image[19] = 0xCD;
    BinCodeSizes sizes;
    char expected[128];
    std::snprintf(expected, sizeof expected, "BINHeaderCheck: PRAM Code CHKSUM NOT matched (1234-%04x) !!!",
                  pramSum);
    // Both stored sums are wrong at this point, so the selector alone decides which one is
    // reported.
    EXPECT_EQ(CheckBinImageHeader(image.data(), image.size(), BinSumPram, false, sizes), expected);
    std::snprintf(expected, sizeof expected, "BINHeaderCheck: Normal Code CHKSUM NOT matched (abcd-%04x) !!!",
                  normalSum);
    EXPECT_EQ(CheckBinImageHeader(image.data(), image.size(), BinSumNormal, false, sizes), expected);
}

TEST(CheckBinImageHeader, SizesAreReadBeforeTheSizeTestOnly) {
    std::vector<uint8_t> image = bf::BuildImage({});
    // One extra byte makes the size test fail, yet the sizes must be filled in by then so that a
    // caller can still show them.
    image.push_back(0);
    BinCodeSizes sizes;
    CheckBinImageHeader(image.data(), image.size(), BinSumNone, false, sizes);
    EXPECT_TRUE(sizes.read);
    // The parts add up to 0x5A00, or 23040, for PRAM and 0x6200, or 25088, for normal code. With
    // the 512-byte header that makes an image of 48640 bytes.
    EXPECT_EQ(sizes.pram, 0x4000u + 0x1200 + 0x400 + 0x400);
    EXPECT_EQ(sizes.normal, 0x4000u + 0x2200);

    // A wrong IC type is found before the sizes are read, so the fresh result below must keep its
    // read flag false.
    image[3] = 0x28;
    BinCodeSizes notReached;
    CheckBinImageHeader(image.data(), image.size(), BinSumNone, false, notReached);
    EXPECT_FALSE(notReached.read);
}

TEST(CheckBinImageHeader, ImageUnder512BytesNamesTheBound) {
    std::vector<uint8_t> image(511, 0);
    BinCodeSizes sizes;
    EXPECT_EQ(CheckBinImageHeader(image.data(), image.size(), BinSumNone, false, sizes),
              "BINHeaderCheck: image of 511 bytes is shorter than the 512-byte header !!!");
    // A null pointer with length 0 must get the same answer, which requires the length test to
    // come before any byte is read.
    EXPECT_EQ(CheckBinImageHeader(nullptr, 0, BinSumNone, false, sizes),
              "BINHeaderCheck: image of 0 bytes is shorter than the 512-byte header !!!");
    EXPECT_FALSE(sizes.read);
}

TEST(CheckBinImageHeader, HugeSizesDoNotWrapTheSizeTest) {
    std::vector<uint8_t> image = bf::BuildImage({});
    // P + N = 2^32 + (length - 512): equal only if the sum wrapped.
    const uint64_t body = image.size() - 512;
    const uint32_t p = 0xFFFFFFFFu;
    // Adding this to p gives 2^32 + body. For a body of 48128, n is 48129, and a 32-bit sum would
    // come out as exactly 48128 and pass.
    const uint32_t n = uint32_t(body + 1);
    // Both sizes are stored high byte first: i = 0 shifts by 24 and i = 3 by 0.
    for (int i = 0; i < 4; ++i) image[7 + i] = uint8_t(p >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) image[14 + i] = uint8_t(n >> (24 - 8 * i));
    BinCodeSizes sizes;
    EXPECT_NE(CheckBinImageHeader(image.data(), image.size(), BinSumPram, false, sizes), "");
}

// ---- the bin-type setting

struct SecondBinCase {
    int limit;
    int ceCount;
    const char* expected;
};

class ReadBinTypeSettingTest : public qtest::TempFolderTest, public ::testing::WithParamInterface<SecondBinCase> {
protected:
    // The setting is read through a global path. This relative one finds the file only while the
    // temporary folder is the current directory.
    void SetUp() override { ParamFdbIniPath.Set(".\\paramFDB.ini"); }
    // The path is global state, so it is cleared to keep later tests from reading this fixture's
    // setting.
    void TearDown() override { ParamFdbIniPath.Clear(); }
};

TEST_P(ReadBinTypeSettingTest, SecondBinTypeAboveTheCeLimit) {
    // The blanks after 8312 are deliberate: the value must come back without them.
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=8312  \r\nFlh_RDTBinType=7312\r\n"
                              "Flash2ndMPBinType=83.4\r\nFlash2ndRDTBinType=73.4\r\nFlash2ndBinCELimit=" +
                                  std::to_string(GetParam().limit) + "\r\n");
    EXPECT_EQ(ReadBinTypeSetting(false, GetParam().ceCount), GetParam().expected);
    std::string rdt = GetParam().expected;
    // The RDT names in the file differ from the MP names only in the first character, 8312 against
    // 7312 and 83.4 against 73.4, so one expected value serves both calls.
    rdt[0] = '7';
    EXPECT_EQ(ReadBinTypeSetting(true, GetParam().ceCount), rdt);
}

// The second type applies only when the CE count is above the limit: limit 4 gives the first type
// for 4 CEs and the second for 8. Limits 0 and 17 turn the rule off, even at 32 CEs, while 16
// still works.
INSTANTIATE_TEST_SUITE_P(Limits, ReadBinTypeSettingTest,
                         ::testing::Values(SecondBinCase{0, 4, "8312"}, SecondBinCase{0, 8, "8312"},
                                           SecondBinCase{4, 4, "8312"}, SecondBinCase{4, 8, "83.4"},
                                           SecondBinCase{8, 4, "8312"}, SecondBinCase{8, 8, "8312"},
                                           SecondBinCase{17, 4, "8312"}, SecondBinCase{17, 32, "8312"},
                                           SecondBinCase{16, 32, "83.4"}));

TEST_F(ReadBinTypeSettingTest, EmptySecondBinTypeGivesEmpty) {
    // The file has a limit but no second type. Above the limit the result is empty, with no
    // fallback to the first type; at a count of 2 the limit is not exceeded and the first type is
    // used.
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=8312\r\nFlash2ndBinCELimit=2\r\n");
    EXPECT_EQ(ReadBinTypeSetting(false, 4), "");
    EXPECT_EQ(ReadBinTypeSetting(false, 2), "8312");
}

// ---- CRC-32

// The oracle: a plain shift register fed each word's bytes most significant first.
uint32_t BitwiseCrc(const std::vector<uint32_t>& words, uint32_t crc) {
    for (uint32_t w : words) {
        for (int b = 3; b >= 0; --b) {
            // Each byte enters at the top of the register, which then shifts left eight times,
            // applying the polynomial whenever a 1 bit drops out. The result is returned without a
            // final inversion.
            crc ^= uint32_t(uint8_t(w >> (8 * b))) << 24;
            for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

TEST(Crc32WordParallel, MatchesTheBitwiseRegisterOnRandomWords) {
    std::mt19937 random(21);
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 0 to 299, so an empty input can occur as well as odd and even word
        // counts.
        std::vector<uint32_t> words(random() % 300);
        for (uint32_t& w : words) w = random();
        // Alternates between the usual all-ones start and a random one, so the start value must
        // really feed into the result.
        const uint32_t initial = round % 2 ? random() : 0xFFFFFFFFu;
        EXPECT_EQ(Crc32WordParallel(words.data(), words.size(), initial), BitwiseCrc(words, initial));
    }
}

TEST(Crc32WordParallel, Vectors) {
    // With no words the start value comes back unchanged and the null pointer is not read.
    EXPECT_EQ(Crc32WordParallel(nullptr, 0, 0x12345678u), 0x12345678u);
    const uint32_t zero = 0;
    EXPECT_EQ(Crc32WordParallel(&zero, 1, 0), 0u);
    // "1234" as one word, MSB first, from 0: the unreflected CRC-32 register
    // without inversions (CRC-32/MPEG-2 of "1234" from 0 start).
    const uint32_t word = 0x31323334u;
    EXPECT_EQ(Crc32WordParallel(&word, 1, 0), BitwiseCrc({word}, 0));
    const uint32_t one = 1;
    // The single 1 bit is at the bottom of the word. After 31 shifts it reaches the top, and the
    // 32nd drops it out and leaves just the polynomial.
    EXPECT_EQ(Crc32WordParallel(&one, 1, 0), 0x04C11DB7u);
}

}  // namespace
