// The shared reading steps of the device object, on files from the test-side
// generator: the six readers' options, the wrapper, scrambling, checksum
// digits, bin types, selection, header check, and bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/BinFile.h"
#include "firmware/BinReadOptions.h"
#include "foundation/ProgramHelpers.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/ScriptedAnswerer.h"

namespace {

namespace bf = qtest::binfile;
namespace fs = std::filesystem;
using devtest::DeviceTest;

// Both Param's default path and PutMp use this name, so the file a test stores is the one
// param.ini points to.
constexpr const char* kMpName = "15002C0100MP0101.bin";
// The same seven bytes as the second record in Container, in lower case with single blanks between
// them.
constexpr const char* kFlashIdText = "2c a4 64 32 aa 04 00";

// The length of section 0 goes straight into the PRAM size the tests expect. With the default,
// m_PramCodeSize is 0x4000 + 0x1200 + 0x400 + 0x400 = 0x5A00. Changing the default means changing
// the sums in StoredFormTest too.
bf::ImageSpec Spec(uint32_t seed, bool rdt = false, uint32_t section0 = 0x1200) {
    bf::ImageSpec spec;
    spec.seed = seed;
    spec.rdt = rdt;
    spec.sectionLength[0] = section0;
    return spec;
}

// Entries "b16a", "B16A", "B16A", "8312", "83.4"; entry i built from Spec(i + 1)
// with a section 0 of (i + 1) * 0x200 bytes, so P tells which one was taken.
bf::ImageSpec EntrySpec(int i, bool rdt = false) { return Spec(uint32_t(i + 1), rdt, uint32_t(i + 1) * 0x200); }

// The foreign flash ID comes first, so a search by flash ID has to go past a record that does not
// match. The two records and five entries take 48 + 2 * 64 + 5 * 16 = 256 bytes ahead of the
// images; the bounds tests and the mutation test compute positions from this layout, so adding a
// record or an entry shifts them.
std::vector<uint8_t> Container(bool rdt = false) {
    bf::FlashRecordSpec other;
    other.mpBinType = "9999";
    other.flashId = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x08};
    bf::FlashRecordSpec record;
    record.mpBinType = "83.4";
    record.flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    std::vector<bf::ImageEntrySpec> entries;
    int i = 0;
    for (const char* name : {"b16a", "B16A", "B16A", "8312", "83.4"}) entries.push_back({name, bf::BuildImage(EntrySpec(i++, rdt))});
    return bf::BuildContainer({other, record}, entries);
}

// Neighbouring entries lie 0x200 apart: entry 0 gives 0x4A00, entry 1 0x4C00, entry 3 0x5000 and
// entry 4 0x5200. One number therefore proves which entry a load picked, without comparing the
// images.
uint32_t PramOfEntry(int i) { return 0x4000 + (uint32_t(i + 1) * 0x200) + 0x400 + 0x400; }

// Keeps one device whose report has been started, and writes the firmware and settings files its
// loads read. A test normally stores a file, sets the bin types, loads, and then looks at the
// device's sizes, error fields and the report lines added since SetUp.
class BinReadTest : public DeviceTest {
protected:
    // The report is started here and its length noted afterwards. Steps() then returns just what
    // the loads added, which lets tests compare it with exact text.
    void SetUp() override {
        DeviceTest::SetUp();
        Param("");
        device = StationDevice();
        device->AddReportLine("START", 0);
        reportHead = Report().size();
    }

    // The report's lines after its head.
    std::string Steps() const { return Report().substr(reportHead); }

    // param.ini with the BIN paths and `extra` lines of [Device Info].
    void Param(const std::string& extra, const std::string& mpPath = std::string(".\\fw\\") + kMpName) {
        // The text is the complete param.ini, so a later call replaces the lines an earlier one
        // gave. `extra` comes last and thus belongs to [Device Info]; each of its lines needs its
        // own line end.
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=" + mpPath +
                                   "\r\nISP_RDTBINCode=.\\fw\\15002T0100RD0101.bin\r\n" + extra);
    }
    // Gives the MP and the RDT type the same value, so a test can load either file with one call.
    // `extra` continues [Flash Info], which is where the second bin type and its CE limit are put.
    void BinTypes(const std::string& mp, const std::string& extra = "") {
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=" + mp + "\r\nFlh_RDTBinType=" + mp + "\r\n" + extra);
    }
    void PutMp(const std::vector<uint8_t>& bytes) { bf::WriteFileBytes(Folder() / "fw" / kMpName, bytes); }
    void PutRdt(const std::vector<uint8_t>& bytes) {
        bf::WriteFileBytes(Folder() / "fw" / "15002T0100RD0101.bin", bytes);
    }
    // LoadBinImage leaves the image in this buffer of the device, and the next load overwrites it.
    // LoadBinImageInto is given a buffer by its caller instead.
    const uint8_t* Image() const { return device->m_PageBuffer1.Data(); }
    // The length is compared first, so a load that returned another length fails here without its
    // buffer being compared.
    bool ImageIs(const std::vector<uint8_t>& expected, uint32_t imageLength) const {
        return imageLength == expected.size() && std::equal(expected.begin(), expected.end(), Image());
    }

    std::unique_ptr<CSsdDevice> device;
    // The report's size right after SetUp. Steps() counts from here and keeps growing over all
    // loads of a test; it is not reset between them.
    std::size_t reportHead = 0;
    // Receives the image length from the loads of a test. The failure tests expect 0 in it after a
    // load that returns false.
    uint32_t length = 0;
};

// ---- the stored forms, through the burner-code load's options

struct StoredCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    bool scramble;
    int strBinEn;
    int wrap;      // -1 none, else the code
    int lastCode;  // the byte before 0x58 (-1: same as the code)
    bool wrongDigits;
    bool passes;
    // Compared just for the cases that fail; the passing ones leave it empty. The wrapper code
    // below is checked in both.
    const char* code;
    int wrapperCode;
};

class StoredFormTest : public BinReadTest, public ::testing::WithParamInterface<StoredCase> {};

// The file is built from the inside out: digits first, then scrambling over them, then the wrapper
// around the result. The marks thus stay readable in a scrambled file, and the digits have to be
// unscrambled before they can be checked.
TEST_P(StoredFormTest, ReadsTheImage) {
    const StoredCase& c = GetParam();
    const std::vector<uint8_t> image = bf::BuildImage(Spec(7));
    std::vector<uint8_t> content = image;
    bf::WriteSumDigits(content);
    // Byte 47 is the last of the 13 digits in bytes 35 to 47. It moves on by one, '3' to '4' or
    // '9' to '0', so the field still reads as a number, just the wrong one.
    if (c.wrongDigits) content[47] = content[47] == '9' ? '0' : uint8_t(content[47] + 1);
    if (c.scramble) bf::Scramble(content);
    std::vector<uint8_t> file = content;
    if (c.wrap >= 0) file = bf::Wrap(content, uint8_t(c.wrap), uint8_t(c.lastCode >= 0 ? c.lastCode : c.wrap));
    PutMp(file);
    Param("STR_Bin_En=" + std::to_string(c.strBinEn) + "\r\n");

    // Takes the message boxes a failing load puts up, so that no box waits for a person.
    qtest::ScriptedAnswerer boxes;
    EXPECT_EQ(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length), c.passes);
    EXPECT_EQ(device->m_BinWrapperCode, c.wrapperCode);
    if (c.passes) {
        std::vector<uint8_t> expected = image;
        bf::WriteSumDigits(expected);
        // The altered digit is part of the loaded image, so it must be expected there. The XOR
        // with ~47, 0xD0 as a byte, would undo the scrambling of byte 47; the one passing case
        // with wrong digits is plain and takes the byte as it is.
        if (c.wrongDigits) expected[47] = content[47] ^ (c.scramble ? uint8_t(~47) : 0);
        EXPECT_TRUE(ImageIs(expected, length));
        EXPECT_EQ(device->m_PramCodeSize, 0x4000u + 0x1200 + 0x400 + 0x400);
        EXPECT_EQ(device->m_NormalCodeSize, 0x4000u + 0x2200);
    } else {
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(length, 0u);
    }
}

// The same wrong digit is refused in a scrambled file with STR_Bin_En 0 and accepted in a plain
// one with STR_Bin_En 1. A plain file with STR_Bin_En 0 ends in the same code as wrong digits. A
// wrapper changes none of this as long as its two code bytes agree.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredFormTest,
    ::testing::Values(StoredCase{"ScrambledUnwrapped", true, 0, -1, -1, false, true, "", 0},
                      StoredCase{"ScrambledWrapped", true, 0, 0x07, -1, false, true, "", 0x07},
                      StoredCase{"PlainWithStrBinEn", false, 1, -1, -1, false, true, "", 0},
                      StoredCase{"PlainWithStrBinEnWrongDigitsAccepted", false, 1, -1, -1, true, true, "", 0},
                      StoredCase{"PlainWrappedWithStrBinEn", false, 1, 0x31, -1, false, true, "", 0x31},
                      StoredCase{"WrongDigits", true, 0, -1, -1, true, false, "S_C05", 0},
                      StoredCase{"PlainWithoutStrBinEn", false, 0, -1, -1, false, false, "S_C05", 0},
                      // The marks match but byte 1 differs from byte L-2: the code
                      // is kept and the file is read whole, marks included.
                      StoredCase{"MismatchedWrapper", true, 0, 0x07, 0x08, false, false, "S_C05", 0x07}),
    [](const auto& param) { return std::string(param.param.name); });

// Digits read as a number: leading blanks allowed, reading stops at the first
// non-digit; the generator's leading zeros pass as well.
TEST_F(BinReadTest, DigitsWithBlanksPassTheReader) {
    // The third form relies on 'g' not being a hex digit: a word starting with a to f after \x01
    // would be taken into the escape. The last form fills all 13 places with leading zeros.
    for (const char* form : {"%u            ", "  %u", "%u\x01garbage", "%013u"}) {
        std::vector<uint8_t> content = bf::BuildImage(Spec(9));
        const unsigned sum = unsigned(std::stoul(bf::SumDigits(content)));
        char text[32] = {};
        std::snprintf(text, sizeof text, form, sum);
        // The field holds exactly 13 bytes, 35 to 47. Longer text is cut off, and the zeros behind
        // a shorter one become blanks. The number stays the same while the field's bytes differ,
        // so the field itself must not count in the sum.
        for (int k = 0; k < 13; ++k) content[35 + k] = uint8_t(text[k] ? text[k] : ' ');
        bf::Scramble(content);
        PutMp(content);
        EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length))
            << form << ": " << device->m_ErrorMessage;
    }
}

// STR_Bin_En is 1 here, so the content is taken as plain and the digits do not stop the load. This
// leads to the container check rather than to the S_C05 that the scrambled mismatched case gets.
TEST_F(BinReadTest, MismatchedWrapperIsReadWithItsMarks) {
    std::vector<uint8_t> content = bf::BuildImage(Spec(3));
    bf::WriteSumDigits(content);
    const std::vector<uint8_t> file = bf::Wrap(content, 0x07, 0x08);
    PutMp(file);
    Param("STR_Bin_En=1\r\n");
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_BinWrapperCode, 0x07);
    // Read whole, the file begins 22h 07h: a container whose tables cannot fit.
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    // The size in the message is that of the whole file, four bytes more than the content: two
    // marks and two code bytes that were not taken off.
    EXPECT_NE(device->m_ErrorMessage.find("(" + std::to_string(file.size()) + " bytes)"), std::string::npos)
        << device->m_ErrorMessage;
}

// The device holds the code of the last file that had the marks, not of the last file loaded. Code
// that reads m_BinWrapperCode after a load cannot take it as proof that this file was wrapped.
TEST_F(BinReadTest, UnwrappedFileKeepsTheEarlierWrapperCode) {
    PutMp(bf::StoredFile(bf::BuildImage(Spec(1)), true, uint8_t(0x42)));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_BinWrapperCode, 0x42);
    PutMp(bf::StoredFile(bf::BuildImage(Spec(1))));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_BinWrapperCode, 0x42);
}

// ---- bin types and entries through the readers' options

TEST_F(BinReadTest, ExactCaseSensitiveEntryNames) {
    // "B16A" stands at entries 1 and 2, so the first load also shows that this reader stops at the
    // first match: 0x4C00 is entry 1, while entry 2 would give 0x4E00.
    PutMp(bf::StoredFile(Container()));
    BinTypes("B16A");
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(1));  // not "b16a" (entry 0)
    BinTypes("b16a");
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(0));
}

TEST_F(BinReadTest, MicrocodeDownloadTakesTheLastMatch) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("B16A");
    // The image goes into this buffer of the caller, whose size is passed along as the bound.
    std::vector<uint8_t> own(kBinImageBufferSize);
    ASSERT_TRUE(device->LoadBinImageInto(BinReadOptions::DownLoadMicroCode(), own.data(), own.size(), length));
    const std::vector<uint8_t> last = bf::BuildImage(EntrySpec(2));
    EXPECT_EQ(length, last.size());
    EXPECT_TRUE(std::equal(last.begin(), last.end(), own.begin()));
    // The same file and setting give entry 1 with this reader, so the choice between first and
    // last match comes from the options and not from the container.
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::VerifyFlashFirmware(), length));
    EXPECT_TRUE(ImageIs(bf::BuildImage(EntrySpec(1)), length));
}

// One setting of the limit with the CE count of the device, and the entry of Container that must
// be loaded for it.
struct SecondBinCase {
    int limit;
    int ceCount;
    int entry;  // 3: "8312", 4: "83.4"
};

class SecondBinTest : public BinReadTest, public ::testing::WithParamInterface<SecondBinCase> {};

// The second type is taken when the limit is not 0 and the CE count is above it. A limit of 4 with
// 8 CEs gives "83.4", entry 4; 4 CEs at limit 4, or 8 at limit 8, are not above it and stay with
// "8312", entry 3.
TEST_P(SecondBinTest, CeLimitChoosesTheBinType) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("8312", "Flash2ndMPBinType=83.4\r\nFlash2ndBinCELimit=" + std::to_string(GetParam().limit) + "\r\n");
    device->m_CENumber = GetParam().ceCount;
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(GetParam().entry));
    // The flash verify reads Flh_MPBinType alone.
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::VerifyFlashFirmware(), length));
    // This holds for limit 4 with 8 CEs as well, where the load before it took entry 4.
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(3));
}

// Limit 0 is tried with both counts because 4 and 8 are above it and would otherwise select the
// second type. Limit 17 is above both counts and leaves the first type in place.
INSTANTIATE_TEST_SUITE_P(Limits, SecondBinTest,
                         ::testing::Values(SecondBinCase{0, 4, 3}, SecondBinCase{0, 8, 3}, SecondBinCase{4, 4, 3},
                                           SecondBinCase{4, 8, 4}, SecondBinCase{8, 4, 3}, SecondBinCase{8, 8, 3},
                                           SecondBinCase{17, 4, 3}, SecondBinCase{17, 8, 3}));

// The first argument selects the RDT file, the second a bin type that goes before the setting.
// Empty text means no override, and the report names the type actually used.
TEST_F(BinReadTest, FlashProgrammingOverrideAndItsReportLines) {
    PutRdt(bf::StoredFile(Container(true)));
    BinTypes("8312");
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, "83.4"), length)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(4));
    // Exact text works here because this is the first load of the test. The later checks search
    // instead, since Steps() by then holds the lines of the earlier loads too.
    EXPECT_EQ(Steps(), "   .\\fw\\15002T0100RD0101.bin \r\n   New Bin Type = 83.4 \r\n");

    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, ""), length));
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(3));
    EXPECT_NE(Steps().find("New Bin Type = 8312"), std::string::npos);

    // A single image writes no bin-type line.
    PutRdt(bf::StoredFile(bf::BuildImage(Spec(5, true))));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, "83.4"), length));
    // The search starts at the last mention of the file name, so the bin-type lines of the two
    // loads before do not count.
    EXPECT_EQ(Steps().find("New Bin Type", Steps().rfind("15002T")), std::string::npos);
}

// The setting says "8312" but the type handed in is "83.4", so entry 4 shows that the caller's
// type decides.
TEST_F(BinReadTest, CallersBinTypeForThePlaneTransformLoad) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("8312");
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramWithBinType("83.4"), length));
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(4));
}

TEST_F(BinReadTest, UpperCaseFlashIdMatchesTheContainersRecord) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("8312");
    const std::string path = (Folder() / "fw" / kMpName).string();
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(path, true, "2C A4 64 32 AA 04 00"),
                                     length))
        << device->m_ErrorMessage;
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(4));  // the record's "83.4", not the setting
    // Without the flash-ID match the bin type stays empty: no image.
    qtest::ScriptedAnswerer boxes;
    // An empty flash ID matches no record, and the load does not fall back to the "8312" of the
    // setting. This reader shows its failure in a box, which the answerer above takes.
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(path, true, ""), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    // Not by flash ID: Flh_MPBinType.
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(path, false, kFlashIdText), length));
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(3));
}

// TotalCount 3 means the sections Flh_0 to Flh_2 are searched. Flh_1 and Flh_2 hold the same ID,
// and the first one wins with "83.4" rather than "8311". Case and outer blanks in the stored ID do
// not matter, and the type comes back trimmed.
TEST_F(BinReadTest, FlashDataBaseLookup) {
    WriteFile("Configuration/System/FlashInfo.ini",
              "[General Info]\r\nTotalCount=3\r\n[Flh_0]\r\nFlh_ID=98 3c 98 b3 76 72 08\r\nFlh_MPBinType=9999\r\n"
              "[Flh_1]\r\nFlh_ID= 2C A4 64 32 AA 04 00 \r\nFlh_MPBinType= 83.4 \r\n"
              "[Flh_2]\r\nFlh_ID=2c a4 64 32 aa 04 00\r\nFlh_MPBinType=8311\r\n"
              "[Flh_3]\r\nFlh_ID=11 22 33 44 55 66 77\r\nFlh_MPBinType=1111\r\n");
    EXPECT_EQ(device->LookupBinTypeInFlashDb(kFlashIdText), "83.4");
    EXPECT_EQ(device->LookupBinTypeInFlashDb("11 22 33 44 55 66 77"), "");  // beyond TotalCount
    EXPECT_EQ(device->LookupBinTypeInFlashDb(""), "");
}

// The program folder's FlashInfo.ini with UseFlashDBFile set decides over the
// container's records. Other tests keep UseFlashDBFile at 0, so the file in
// the program folder does not reach them.
TEST_F(BinReadTest, ByFlashIdUsesTheFlashDataBaseWhenEnabled) {
    const fs::path system = fs::path(GetExeDirectory()) / "Configuration" / "System";
    const fs::path dbFile = system / "FlashInfo.ini";
    // Without this the test would overwrite a FlashInfo.ini that belongs to the program folder and
    // delete it at the end.
    if (fs::exists(dbFile)) GTEST_SKIP() << "a FlashInfo.ini already lies in the program folder";
    std::error_code ec;
    fs::create_directories(system, ec);
    // This file is empty and serves by being there. The type B16A comes from the FlashInfo.ini
    // that WriteFile puts in the test's folder below.
    bf::WriteFileBytes(dbFile, {});
    // Cleans up in the destructor because a failed ASSERT returns from the test at once. It goes
    // from the file up to the outer folder, and fs::remove takes a folder only when it is empty,
    // so folders with other content stay. The error_code form keeps the destructor from throwing.
    struct Remove {
        fs::path file, root;
        ~Remove() {
            std::error_code e;
            fs::remove(file, e);
            fs::remove(file.parent_path(), e);
            fs::remove(root, e);
        }
    } remove{dbFile, system.parent_path()};

    WriteFile("Configuration/System/FlashInfo.ini",
              "[General Info]\r\nTotalCount=1\r\n[Flh_0]\r\nFlh_ID=2c a4 64 32 aa 04 00\r\nFlh_MPBinType=B16A\r\n");
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nUseFlashDBFile=1\r\n");
    PutMp(bf::StoredFile(Container()));
    const std::string path = (Folder() / "fw" / kMpName).string();
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(path, true, kFlashIdText), length));
    // Entry 1 is the data base's B16A; the container's own record for this flash ID says "83.4",
    // entry 4. With the switch back at 0 the record decides again, although both FlashInfo.ini
    // files are still there.
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(1));
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nUseFlashDBFile=0\r\n");
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(path, true, kFlashIdText), length));
    EXPECT_EQ(device->m_PramCodeSize, PramOfEntry(4));
}

// ---- opening

TEST_F(BinReadTest, EmptyPathFailsAfterTwoAttemptsAndTwoRetryLines) {
    Param("", "");
    fs::create_directories(Folder() / "drive_d" / "Station");  // WorkDirPrefix: the folder itself
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C01");
    EXPECT_EQ(device->m_ErrorMessage,
              "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE. ErrorCode : 5 \r\n     \r\n     D:\\Station\\");
    const std::string report = Steps();
    EXPECT_NE(report.find("    \r\n   ISPPRAM, retry Create BIN File handle!! \r\n"
                          "   ISPPRAM, retry Create BIN File handle!! \r\n[ Fail ]  Error Message : Create MP BIN"),
              std::string::npos)
        << report;
}

// The configured folder does not exist, so the load looks for the bare file name in the station's
// working folder. The report still shows the configured path, not the place the file was found in.
TEST_F(BinReadTest, AlternativePathInTheWorkingFolder) {
    Param("", "  E:\\Elsewhere\\" + std::string(kMpName) + "  ");
    bf::WriteFileBytes(Folder() / "drive_d" / "Station" / kMpName, bf::StoredFile(bf::BuildImage(Spec(1))));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length)) << device->m_ErrorMessage;
    EXPECT_EQ(Steps(), "   E:\\Elsewhere\\" + std::string(kMpName) + " \r\n");  // trimmed both ends
    // The flash verify makes one round and no report line.
    Param("", "E:\\Elsewhere\\missing.bin");
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::VerifyFlashFirmware(), length));
    EXPECT_EQ(device->m_ErrorCode, "S_F01");
    EXPECT_EQ(device->m_ErrorMessage, "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE.");
    // This covers both loads: the one that found the file in the working folder needed no retry
    // either.
    EXPECT_EQ(Steps().find("retry"), std::string::npos);
}

// The message lists the two places that were tried, the configured path and the same file name in
// the working folder. Its code ends in F01, where the PRAM load has C01.
TEST_F(BinReadTest, FlashProgrammingRetriesWithItsOwnLine) {
    Param("", "E:\\none.bin");
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length));
    EXPECT_EQ(device->m_ErrorCode, "S_F01");
    EXPECT_EQ(device->m_ErrorMessage,
              "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE. ErrorCode : 2 \r\n     E:\\none.bin\r\n"
              "     D:\\Station\\none.bin");
    const std::string report = Steps();
    EXPECT_NE(report.find("   ISPFlash, retry Create BIN File handle!! \r\n   ISPFlash, retry"), std::string::npos)
        << report;
}

TEST_F(BinReadTest, FromFileShowsFailuresInABoxAndWritesNoFailureBlock) {
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile("nothing.bin", false, ""), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C01");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE.");
    // Exact text shows that there is neither a retry line nor a failure block: the path line is
    // all this reader writes for a missing file.
    EXPECT_EQ(Steps(), "   nothing.bin \r\n");
}

// 24 slots read the same file at the same moment, each into its own device.
TEST_F(BinReadTest, TwentyFourSlotsReadOneFileAtOnce) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("83.4");
    std::vector<std::unique_ptr<CSsdDevice>> devices;
    for (int slot = 1; slot <= 24; ++slot) devices.push_back(StationDevice(slot));
    // The elements are int on purpose. Threads may write different elements at the same time, but
    // vector<bool> packs several into one word, and its writes would disturb each other.
    std::vector<int> ok(24, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i) {
        threads.emplace_back([&, i] {
            // Each thread needs its own length; the fixture's member would be written by all of
            // them at once.
            uint32_t n = 0;
            ok[i] = devices[i]->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), n) &&
                    n == bf::BuildImage(EntrySpec(4)).size();
        });
    }
    // The results and the devices' fields are read only after every thread has ended.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(ok[i]) << "slot " << i + 1 << ": " << devices[i]->m_ErrorMessage;
        EXPECT_EQ(devices[i]->m_PramCodeSize, PramOfEntry(4));
    }
}

// Both files have the same name, so a copy kept by path would show the first one's size, 0x5A00,
// instead of 0x4E00 for a section 0 of 0x600 bytes.
TEST_F(BinReadTest, NothingIsCachedBetweenReads) {
    PutMp(bf::StoredFile(bf::BuildImage(Spec(1))));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    PutMp(bf::StoredFile(bf::BuildImage(Spec(2, false, 0x600))));
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_PramCodeSize, 0x4000u + 0x600 + 0x400 + 0x400);
}

// ---- checksum failures: a code in every reader, each with its message and box

struct ChecksumCase {
    const char* name;
    // A function rather than a finished value, so the options are built when the test runs. The
    // lambdas in the table must not capture anything, or they would not convert to this pointer.
    BinReadOptions (*options)();
    const char* code;
    const char* message;
    // The texts of all boxes in order; an empty list requires that no box appears.
    std::vector<std::string> boxes;
    bool failureBlock;
};

class ChecksumFailureTest : public BinReadTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumFailureTest, ReportsAsTheReaderDoes) {
    std::vector<uint8_t> file = bf::StoredFile(bf::BuildImage(Spec(1)));
    // Byte 40 lies in the digit field at 35 to 47. Flipping its lowest bit turns a digit into its
    // neighbour, '4' into '5' or '9' into '8', also under the XOR scrambling, so the field still
    // reads as a number and only the sum is wrong.
    file[40] ^= 0x01;  // one checksum digit
    PutMp(file);
    // The reader that is given a file needs a copy under its own path, because it does not take
    // the path from param.ini. The other readers ignore this copy.
    bf::WriteFileBytes(Folder() / "given.bin", file);
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->LoadBinImage(GetParam().options(), length));
    EXPECT_EQ(device->m_ErrorCode, GetParam().code);
    EXPECT_EQ(device->m_ErrorMessage, GetParam().message);
    std::vector<std::string> shown;
    for (const auto& m : boxes.Messages()) shown.push_back(m.text);
    EXPECT_EQ(shown, GetParam().boxes);
    // Compares two truth values, so a failure block that appears where none is expected fails the
    // test just like a missing one.
    EXPECT_EQ(Steps().find(std::string("[ Fail ]  Error Message : ") + GetParam().message + " \r\n") !=
                  std::string::npos,
              GetParam().failureBlock)
        << Steps();
}

// The PRAM loads report C05, the flash readers F05. The messages differ in their exclamation marks
// alone, none, one or three, and are compared exactly, so they must not be brought into line with
// each other.
INSTANTIATE_TEST_SUITE_P(
    Readers, ChecksumFailureTest,
    ::testing::Values(
        ChecksumCase{"IspProgramPram", [] { return BinReadOptions::IspProgramPram(false); }, "S_C05",
                     "MP Bin Code Fail", {"MP Bin Code Fail"}, true},
        ChecksumCase{"IspProgramPramWithBinType", [] { return BinReadOptions::IspProgramPramWithBinType("8312"); },
                     "S_C05", "MP Bin Code Fail", {"MP Bin Code Fail"}, true},
        ChecksumCase{"IspProgramPramFromFile",
                     [] { return BinReadOptions::IspProgramPramFromFile(".\\given.bin", false, ""); }, "S_C05",
                     "MP Bin Code Fail!!!", {"MP Bin Code Fail!!!"}, false},
        ChecksumCase{"IspProgramFlash", [] { return BinReadOptions::IspProgramFlash(false, ""); }, "S_F05",
                     "MP Bin Code Fail", {"MP Bin Code Fail"}, true},
        ChecksumCase{"VerifyFlashFirmware", [] { return BinReadOptions::VerifyFlashFirmware(); }, "S_F05",
                     "MP Bin Code Fail!", {}, true},
        ChecksumCase{"DownLoadMicroCode", [] { return BinReadOptions::DownLoadMicroCode(); }, "S_F05",
                     "MP Bin Code Fail!", {}, true}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- the header check through the readers

TEST_F(BinReadTest, RdtLoadRefusesAnMpImageWithTheReadersLetter) {
    // An image built without the RDT flag is stored under the RDT name. Its checksum is right, so
    // the load gets as far as the header check. The letter in the code, C or F, tells which reader
    // refused it.
    PutRdt(bf::StoredFile(bf::BuildImage(Spec(1))));
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(true), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    EXPECT_EQ(device->m_ErrorMessage, "BINHeaderCheck: NOT RDT FW.(Byte-97~99) !!!");
    EXPECT_NE(Steps().find("[ Fail ]  Error Message : BINHeaderCheck: NOT RDT FW.(Byte-97~99) !!! \r\n"),
              std::string::npos);
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, ""), length));
    EXPECT_EQ(device->m_ErrorCode, "S_F06");
    PutRdt(bf::StoredFile(bf::BuildImage(Spec(1, true))));
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, ""), length));
}

TEST_F(BinReadTest, SumSelectorOfEachReader) {
    std::vector<uint8_t> image = bf::BuildImage(Spec(1));
    // The byte is changed before StoredFile writes the digits. The checksum of the file therefore
    // fits, and what fails is the sum inside the header check, which the flash and from-file
    // readers let pass.
    image[11] ^= 0xFF;  // the PRAM sum only
    PutMp(bf::StoredFile(image));
    bf::WriteFileBytes(Folder() / "given.bin", bf::StoredFile(image));
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    EXPECT_EQ(device->m_ErrorMessage.rfind("BINHeaderCheck: PRAM Code CHKSUM NOT matched (", 0), 0u);
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length));
    qtest::ScriptedAnswerer boxes;
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPramFromFile(".\\given.bin", false, ""), length));
}

// The failure names the missing bin type and the file, not an empty image.
TEST_F(BinReadTest, ContainerWithoutTheBinTypeFailsTheHeaderCheck) {
    PutMp(bf::StoredFile(Container()));
    BinTypes("ZZZZ");
    // An earlier image in the buffer is not taken for the missing one.
    PutMp(bf::StoredFile(bf::BuildImage(Spec(1))));
    // A single image loads even though the bin type is "ZZZZ", since there is no entry to choose.
    // It leaves an image in the buffer and a length other than 0, so the checks after the failing
    // load prove that neither is reused.
    ASSERT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    PutMp(bf::StoredFile(Container()));
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    const std::string& message = device->m_ErrorMessage;
    EXPECT_EQ(message.rfind("BINHeaderCheck: bin type \"ZZZZ\" is not in ", 0), 0u) << message;
    EXPECT_NE(message.find(std::string(kMpName) + " !!!"), std::string::npos) << message;
    EXPECT_EQ(length, 0u);
}

// ---- bad files: a clear failure, never a read outside the data

struct BoundCase {
    const char* name;
    // Returns the damaged content before scrambling and digits are applied.
    std::vector<uint8_t> (*plain)();
    const char* code;
    const char* messagePart;
};

class BoundsTest : public BinReadTest, public ::testing::WithParamInterface<BoundCase> {};

// The damage is done first and the digits are written over the result. Each file therefore passes
// the checksum and has to be stopped by the bounds checks, not by S_C05.
TEST_P(BoundsTest, FailsCleanly) {
    PutMp(bf::StoredFile(GetParam().plain()));
    BinTypes("83.4");
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, GetParam().code);
    EXPECT_NE(device->m_ErrorMessage.find(GetParam().messagePart), std::string::npos) << device->m_ErrorMessage;
    EXPECT_EQ(length, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BoundsTest,
    ::testing::Values(
        BoundCase{"TruncatedContainer",
                  [] {
                      std::vector<uint8_t> c = Container();
                      // Cuts the file at 224 bytes, after the third of five entries. The header
                      // still announces tables of 256 bytes.
                      c.resize(48 + 2 * 64 + 3 * 16);
                      return c;
                  },
                  "S_C06", "reach past the end"},
        BoundCase{"EntryPastTheEnd",
                  [] {
                      std::vector<uint8_t> c = Container();
                      // The fifth entry, "83.4", starts at 48 + 128 + 64 = 240. It has to be this
                      // one because the test asks for that bin type.
                      const std::size_t entry4 = 48 + 2 * 64 + 4 * 16;
                      c[entry4 + 12] = 0x01;  // offset + 16 MiB
                      return c;
                  },
                  "S_C06", "inside the file"},
        BoundCase{"ThreeMebibyteImage",
                  [] {
                      bf::ImageSpec spec;
                      // 3 MiB are 3145728 bytes, over the buffer's 2097152. The entry lies fully
                      // inside the file, so only the check against the buffer can refuse it.
                      spec.normalBodyLength = 3 * 1024 * 1024;
                      return bf::BuildContainer({}, {{"83.4", bf::BuildImage(spec)}});
                  },
                  "S_C06", "over the 2097152-byte image buffer"},
        BoundCase{"ImageUnder512Bytes",
                  [] {
                      std::vector<uint8_t> c = bf::BuildContainer({}, {{"83.4", std::vector<uint8_t>(300, 0x55)}});
                      return c;
                  },
                  "S_C06", "shorter than the 512-byte header"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BinReadTest, ContentUnder48BytesNamesTheBound) {
    // One byte under the bound. The file is stored as it is, because the digits end in byte 47 and
    // would not fit into 47 bytes.
    PutMp(std::vector<uint8_t>(47, 0xAB));
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    EXPECT_NE(device->m_ErrorMessage.find("48-byte"), std::string::npos);
    PutMp({});
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length));
    EXPECT_EQ(device->m_ErrorCode, "S_F04");
    EXPECT_EQ(device->m_ErrorMessage, "Read MP BIN File fail: Byte=0.");
    // A wrapper alone leaves no content.
    PutMp({0x22, 0x07, 0x07, 0x58});
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length));
    EXPECT_EQ(device->m_ErrorMessage, "Read MP BIN File fail: Byte=0.");
    EXPECT_EQ(device->m_BinWrapperCode, 0x07);
}

TEST_F(BinReadTest, FileOverTheSizeLimitIsRefusedBeforeReading) {
    PutMp({});
    // 300 MiB are 314572800 bytes, above the limit of 268435456, which is 256 MiB. Both numbers
    // appear in the expected message.
    fs::resize_file(Folder() / "fw" / kMpName, 300ull * 1024 * 1024);  // sparse: no disk space used
    EXPECT_FALSE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length));
    EXPECT_EQ(device->m_ErrorCode, "S_C04");
    EXPECT_EQ(device->m_ErrorMessage, "MP BIN File of 314572800 bytes is over the 268435456-byte limit !!!");
}

TEST_F(BinReadTest, RandomMutationsFailCleanly) {
    const std::vector<uint8_t> good = Container();
    BinTypes("83.4");
    // The fixed seed makes each run produce the same 300 files, so a failing round can be
    // repeated. The values are reduced with % because the standard's distributions may differ
    // between libraries.
    std::mt19937 random(2101);
    int passed = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> plain = good;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f) {
            // Mostly the container's header and tables, sometimes anywhere.
            const std::size_t at = random() % 4 ? random() % (48 + 2 * 64 + 5 * 16) : random() % plain.size();
            plain[at] = uint8_t(random());
        }
        // About one file in eight is also cut to a random length, which may be 0.
        if (random() % 8 == 0) plain.resize(random() % plain.size());
        // Digits are written again after the changes, so that the checksum does not hide the
        // parsing from them. Content under 48 bytes has no room for the digits and is stored raw.
        PutMp(plain.size() >= 48 ? bf::StoredFile(plain) : plain);
        // Otherwise the code of an earlier round could satisfy the check for a code after a
        // failure.
        device->m_ErrorCode.clear();
        if (device->LoadBinImage(BinReadOptions::VerifyFlashFirmware(), length)) {
            ++passed;
            EXPECT_LE(length, kBinImageBufferSize);
        } else {
            EXPECT_FALSE(device->m_ErrorCode.empty());
            EXPECT_EQ(device->m_ErrorCode.find('x'), std::string::npos);
        }
    }
    // Guards the test itself: if every file were refused early, the rounds would say nothing about
    // the loads that succeed.
    EXPECT_GT(passed, 0);  // mutations of uninterpreted bytes still load
}

TEST_F(BinReadTest, MissingPageBufferFailsTheLoad) {
    // Must come before the device is made, because the allocation that fails is one of the new
    // device's. The fixture's own device already has its buffers.
    PageBuffer::FailNextAllocationsForTesting(1);
    auto starved = StationDevice();  // no report started: failure blocks go nowhere
    // The file is good, so the missing buffer is the only reason left for the load to fail.
    PutMp(bf::StoredFile(bf::BuildImage(Spec(1))));
    EXPECT_FALSE(starved->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length));
    EXPECT_EQ(starved->m_ErrorCode, "S_F04");
    EXPECT_EQ(starved->m_ErrorMessage, "Cannot allocate page memory !");
}

TEST(BinWrapper, MarksAndTheCodeRule) {
    CSsdDevice device(0, 0, "", 0);
    // Cleared first, so the check below proves that InitBinWrapperMarks sets the mark.
    device.m_FwWrapperFirst = 0;
    device.InitBinWrapperMarks();
    EXPECT_EQ(device.m_FwWrapperFirst, 0x22);
    EXPECT_EQ(device.m_FwWrapperLast, 0x58);
    const uint8_t wrapped[] = {0x22, 0x09, 1, 2, 0x09, 0x58};
    const uint8_t mismatched[] = {0x22, 0x0A, 1, 2, 0x09, 0x58};
    // Five of six bytes were read, so the last one cannot be judged. The answer is no and the code
    // stays 0, unlike the complete read of the mismatched bytes, which stores 0x0A from byte 1
    // although the answer is no as well.
    EXPECT_FALSE(device.IsBinWrapped(wrapped, 6, 5));  // incomplete read
    EXPECT_EQ(device.m_BinWrapperCode, 0);
    EXPECT_TRUE(device.IsBinWrapped(wrapped, 6, 6));
    EXPECT_EQ(device.m_BinWrapperCode, 0x09);
    EXPECT_FALSE(device.IsBinWrapped(mismatched, 6, 6));
    EXPECT_EQ(device.m_BinWrapperCode, 0x0A);
    // All six bytes count, marks and codes included: the sum is 0x8F. The mask keeps the lower 16
    // bits and changes nothing for so small a sum.
    EXPECT_EQ(device.ByteSum16(wrapped, 6), (0x22 + 0x09 + 1 + 2 + 0x09 + 0x58) & 0xFFFF);
}

}  // namespace
