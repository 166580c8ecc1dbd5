// The flash data base without the page: the flash-ID compare, FlashInfo.ini
// numbers, the capacity text and user size, and the MP BIN file's flash
// records (files made by the test builder from the documented layout).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/BinFileBuilder.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/FlashDatabase.h"

using namespace settings;
namespace bin = qtest::binfile;
using Bytes = std::vector<uint8_t>;

namespace {

// A count of n covers n bytes written as two digits with a space between them, so 3n - 1
// characters: 2 gives 5 and 7 gives 20. A count of 0 stands for six bytes, which gives 17.
TEST(FlashIdCompare, LengthComesFromTheCheckDigitCount)
{
    EXPECT_EQ(FlashIdCompareLength(0), 17);
    EXPECT_EQ(FlashIdCompareLength(2), 5);
    EXPECT_EQ(FlashIdCompareLength(7), 20);
}

TEST(FlashIdCompare, FirstNCharactersIgnoringCase)
{
    struct Case {
        const char* a;
        const char* b;
        int n;
        bool match;
    };
    // A length of 17 ends with the sixth byte, so 04 against 05 there is a mismatch, while 5
    // covers just "2c a4". A text that ends early matches only if the other ends at the same
    // place.
    const Case cases[] = {
        {"2c a4 64 32 aa 04 00", "2C A4 64 32 AA 04 FF", 17, true},   // the seventh byte is not compared
        {"2c a4 64 32 aa 04 00", "2C A4 64 32 AA 05 00", 17, false},
        {"2c a4 64 32 aa 04 00", "2c a4 99 99 99 99 99", 5, true},
        {"2c a4", "2c a4 64", 17, false},                              // one text ends earlier
        {"2c a4", "2C A4", 17, true},
        {"", "", 17, true},
        {"2c a4 64", "2c a4 65", -4, false},                           // negative: whole texts
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlashIdTextsMatch(c.a, c.b, c.n), c.match) << c.a << " / " << c.b << " / " << c.n;
}

TEST(FlashInfoNumbers, BaseSignAndLowEightBits)
{
    // Leading blanks and a sign are accepted, then digits are read up to the first character
    // outside the base, and no digits at all give 0. The result keeps only the low eight bits: 300
    // is 0x12C and becomes 0x2C, and -1 becomes 0xFF.
    EXPECT_EQ(FlashInfoNumber("  1F", 16), 0x1F);
    EXPECT_EQ(FlashInfoNumber("1fz9", 16), 0x1F);
    EXPECT_EQ(FlashInfoNumber("0x10", 16), 0);     // digits stop at 'x'
    EXPECT_EQ(FlashInfoNumber("300", 10), 300 & 0xFF);
    EXPECT_EQ(FlashInfoNumber("-1", 10), 0xFF);
    EXPECT_EQ(FlashInfoNumber("+12abc", 10), 12);
    EXPECT_EQ(FlashInfoNumber("", 10), 0);
    EXPECT_EQ(FlashInfoNumber("abc", 10), 0);
}

TEST(FlashCandidateShow, CapacityTextAndUserSize)
{
    // The capacity is in MB and is cut down to whole units: 25000 / 1024 is 24.4 and shows as
    // 24GB, and 2097151, one short of 2 TB, still shows as 1TB. The user size is known for certain
    // capacities only: 540672 MB, which is 528 GB, gives 480, while 25000 gives no value and not
    // an estimate.
    EXPECT_EQ(FlashCapacityText(262144), "256GB");
    EXPECT_EQ(FlashCapacityText(25000), "24GB");
    EXPECT_EQ(FlashCapacityText(1048576), "1TB");
    EXPECT_EQ(FlashCapacityText(2097151), "1TB");
    EXPECT_EQ(FlashCapacityText(1000), "1000MB");
    EXPECT_EQ(FlashCapacityText(0), "0MB");
    EXPECT_EQ(UserSizeForCapacity(16384), 15);
    EXPECT_EQ(UserSizeForCapacity(540672), 480);
    EXPECT_EQ(UserSizeForCapacity(1048576), 960);
    EXPECT_EQ(UserSizeForCapacity(25000), std::nullopt);
}

class MpBinRecordsTest : public qtest::TempFolderTest {
protected:
    // Writes the bytes to fw.bin, replacing the file of an earlier call, and reads them back. The
    // flag must say how the bytes were stored.
    MpBinFlashRecords Read(const Bytes& stored, bool scrambled = true)
    {
        bin::WriteFileBytes(Folder() / "fw.bin", stored);
        return ReadMpBinFlashRecords(".\\fw.bin", scrambled);
    }
    static Bytes Container()
    {
        // This record fills its fields with values that can be told apart. The two IDs differ only
        // in the sixth byte, 0x4A and 0x4B, so a reader that mixed them up would be caught.
        bin::FlashRecordSpec a;
        a.flashType = 1;
        a.maker = 4;
        a.capacity = 5;
        a.flashCount = 4;
        a.mpBinType = "8312";
        a.flashId = {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x4A, 0x00};
        a.partNo = "H27QDG8";
        a.rdtBinType = "7312";
        a.secondId = {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x4B, 0x00};
        a.limits = {3, 4, 5, 6, 7, 8};
        bin::FlashRecordSpec b;
        b.partNo = "second";
        bin::ImageSpec image;
        // Two records share a container with a single image, so the number of records does not
        // depend on the number of images.
        return bin::BuildContainer({a, b}, {{"8312", bin::BuildImage(image)}});
    }
};

TEST_F(MpBinRecordsTest, ContainerRecordsReadAsStoredScrambledOrPlainWrappedOrNot)
{
    for (const bool scrambled : {true, false})
        for (const bool wrapped : {false, true}) {
            // The reader is told about the scrambling but not about the wrapper, so it has to find
            // out for itself whether one is there.
            const Bytes stored = bin::StoredFile(Container(), scrambled,
                                                 wrapped ? std::optional<uint8_t>(0x31) : std::nullopt);
            const MpBinFlashRecords r = Read(stored, scrambled);
            ASSERT_EQ(r.status, MpBinReadStatus::Read) << scrambled << wrapped;
            ASSERT_EQ(r.records.size(), 2u);
            // The offsets are fixed places in a raw record: the maker at 3 and the part number
            // from 16. The second ID's sixth byte is at 53, so that ID starts at 48, and the last
            // of the six limits is at 60.
            EXPECT_EQ(r.records[0][3], 4);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.records[0][16]), 7), "H27QDG8");
            EXPECT_EQ(r.records[0][53], 0x4B);
            EXPECT_EQ(r.records[0][60], 8);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.records[1][16]), 6), "second");
        }
}

TEST_F(MpBinRecordsTest, SingleImageHasNoRecords)
{
    bin::ImageSpec image;
    const MpBinFlashRecords r = Read(bin::StoredFile(bin::BuildImage(image)));
    // A file without records still counts as read, so a caller has to look at the list as well as
    // at the status.
    EXPECT_EQ(r.status, MpBinReadStatus::Read);
    EXPECT_TRUE(r.records.empty());
}

TEST_F(MpBinRecordsTest, FailuresReadErrorOrSumError)
{
    Bytes stored = bin::StoredFile(Container());
    // The bit is flipped after the file was built with its sum, so the contents no longer fit the
    // sum.
    stored[200] ^= 0x01;
    EXPECT_EQ(Read(stored).status, MpBinReadStatus::SumError);
    EXPECT_EQ(Read({}).status, MpBinReadStatus::ReadError);
    EXPECT_EQ(ReadMpBinFlashRecords(".\\missing.bin", true).status, MpBinReadStatus::ReadError);
    // A record count reaching past the file is refused without reading outside it.
    Bytes plain = Container();
    // Changed before StoredFile builds the file, so the sum fits and the count itself is what gets
    // refused.
    plain[4] = 0x01;
    EXPECT_EQ(Read(bin::StoredFile(plain)).status, MpBinReadStatus::ReadError);
}

TEST_F(MpBinRecordsTest, ReadOnlyFileIsRead)
{
    // This call only puts the file in place. With the write permission then taken away, the second
    // read works only if the file is opened for reading alone.
    Read(bin::StoredFile(Container()));
    std::filesystem::permissions(Folder() / "fw.bin", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    const MpBinFlashRecords r = ReadMpBinFlashRecords(".\\fw.bin", true);
    EXPECT_EQ(r.status, MpBinReadStatus::Read);
    EXPECT_EQ(r.records.size(), 2u);
}

TEST_F(MpBinRecordsTest, DefaultPathFromTheParameterFileOrTheFirstBinInFwMp)
{
    EXPECT_EQ(DefaultMpBinPath(".\\param.ini"), "");
    // The contents are no real BIN, so the choice rests on names alone. 0.txt sorts first but has
    // the wrong extension, and a.bin comes before b.BIN although it was made later. Once the
    // parameter file names a path, that path wins over the search.
    WriteFile("FW/MP/b.BIN", "x");
    WriteFile("FW/MP/a.bin", "x");
    WriteFile("FW/MP/0.txt", "x");
    EXPECT_EQ(DefaultMpBinPath(".\\param.ini"), ".\\FW\\MP\\a.bin");
    WriteFile("param.ini", "[Device Info]\nISP_MPBINCode=.\\FW\\MP\\b.BIN\n");
    EXPECT_EQ(DefaultMpBinPath(".\\param.ini"), ".\\FW\\MP\\b.BIN");
}

}  // namespace
