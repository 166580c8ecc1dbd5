// The parameter-file choice by flash ID over a station folder with product
// files in the working folder and a vendor folder: masked IDs, classes, the
// Intel case, the stored choice, applying a file and the setup texts.
#include <gtest/gtest.h>

#include <deque>

#include "platform/Ini.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/ParamFileSelector.h"
#include "ui/production/ProductionPage.h"

using namespace production;

namespace {

constexpr const char* kTool = ".\\Configuration\\System\\MPToolSetting.ini";
// Forward slashes are for creating the files, backslashes for the names as the page lists them.
// Both constants have to name the same folder, or the expected list entries match no file.
constexpr const char* kMicron = "INI_files/ini_Micron(2C)/";
constexpr const char* kMicronEntry = "INI_files\\ini_Micron(2C)\\";

// One row: the drive's ID, the ID of a file, the mask laid over both, and whether they then count
// as equal.
struct MaskCase {
    const char* drive;
    const char* file;
    const char* mask;
    bool match;
};

class MaskedCompare : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedCompare, MatchesUnderTheMask)
{
    const MaskCase& c = GetParam();
    // The mask goes over both IDs before they are compared, so bits it clears cannot make a
    // difference on either side.
    EXPECT_EQ(MaskedIdsMatch(MaskFlashId(c.drive, c.mask), MaskFlashId(c.file, c.mask)), c.match)
        << c.drive << " / " << c.file << " / " << c.mask;
}

// Under 03 the second bytes 84 and 80 both leave 00 and match, while 86 leaves 02. The last byte
// counts as soon as its mask is FF and not 00. Letter case of the digits is ignored, and an empty
// mask lets any two IDs match.
INSTANTIATE_TEST_SUITE_P(
    FlashIds, MaskedCompare,
    ::testing::Values(
        // The mask's 03 keeps the low two bits of the second byte only.
        MaskCase{"2C 84 64 54 A9 00 00", "2C 80 64 54 A9 00 00", "FF036F000F3200", true},
        MaskCase{"2C 84 64 54 A9 00 00", "2C 86 64 54 A9 00 00", "FF036F000F3200", false},
        MaskCase{"2C 84 64 54 A9 00 00", "2C 84 64 54 A9 00 01", "FF036F000F32FF", false},
        MaskCase{"2c 84 64 54 a9 00 00", "2C 84 64 54 A9 00 00", "FFFFFFFFFFFFFF", true},
        MaskCase{"2C 84 64 54 A9 00 00", "98 3A 00 00 00 00 00", "", true}));

// Spelling matters per maker: AD is known in both cases, EC and 9B just in capitals. Any code that
// is not recognised, the empty one included, ends up in the Micron folder, so "ec" does not lead
// to Samsung.
TEST(ParamFileRules, VendorFolderIsChosenByTheExactMakerCode)
{
    const std::pair<const char*, const char*> cases[] = {
        {"AD", "ini_Hynix(AD)"}, {"ad", "ini_Hynix(AD)"},       {"89", "ini_Intel(89)"},
        {"2c", "ini_Micron(2C)"}, {"b5", "ini_SpecTech(B5)"},    {"EC", "ini_Samsung(EC)"},
        {"ec", "ini_Micron(2C)"}, {"9b", "ini_Micron(2C)"},      {"9B", "ini_YMTC(9B)"},
        {"", "ini_Micron(2C)"},
    };
    for (const auto& [code, folder] : cases)
        EXPECT_EQ(VendorFolderOf(code), std::string("INI_files\\") + folder + "\\") << code;
}

// A mask has 14 hex digits, two for each of the seven ID bytes. An empty mask is no problem, in
// line with the comparison, where it matches everything.
TEST(ParamFileRules, MaskProblems)
{
    EXPECT_EQ(MaskProblem("FF036F000F32"), "Input Flash ID Mask are not 14 bits!");
    EXPECT_EQ(MaskProblem("FF036F000F32G0"), "Flash ID Mask number is not Hex!");
    EXPECT_EQ(MaskProblem("FF036F000F3200"), "");
    EXPECT_EQ(MaskProblem(""), "");
}

// An empty percentage list leaves out no size. A list that is too short does: the third call has
// three sizes and two percentages, so 128 finds no partner and is missing from the result.
TEST(ParamFileRules, SizeListPairsLargestSizeWithSmallestPercentage)
{
    // 4 CEs of 128 GB: 512 GB of flash; 1024 does not fit.
    EXPECT_EQ(SizeListItems({1024, 512, 256}, {}, 512),
              (std::vector<std::string>{"default", "MaxSize", "512", "256"}));
    // Percentages ascending: 512 goes with 0 (left out), 256 with 3.
    EXPECT_EQ(SizeListItems({512, 256}, {3, 0}, 512), (std::vector<std::string>{"default", "MaxSize", "256"}));
    // Unknown flash capacity: every size; percentages are bytes (259 -> 3).
    EXPECT_EQ(SizeListItems({512, 256, 128}, {259, 256}, 0),
              (std::vector<std::string>{"default", "MaxSize", "512", "256"}));
}

// Opens members of the page to the tests and replaces the question to the drive by a value the
// test sets.
class SelectorPage : public CPropertyPage_MVMP {
public:
    using CPropertyPage_MVMP::AutoSelectParamIni;
    using CPropertyPage_MVMP::OnIniFileSelChange;
    using CPropertyPage_MVMP::UpdateSetupInfo;
    using CPropertyPage_MVMP::ApplyStoredParamFile;
    bool runsFlash = false;
    int flashChecks = 0;

protected:
    bool DriveRunsFlashCode(int) override
    {
        ++flashChecks;
        return runsFlash;
    }
};

class ParamFileSelection : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        // The prefix ends in a backslash because entry names are appended to it directly.
        WorkDirPrefix.Set(Folder().string() + "\\");
        Tool("");
        // This is the database file a choice is copied over. Every file that can be chosen carries
        // its own name under the key "file", so reading that key afterwards tells which one was
        // copied.
        WriteFile("paramFDB.ini", "[Options]\r\nFlhIDMask=FF036F000F3200\r\nold=1\r\n");
        WriteFile("param.ini", "[Device Info]\r\nISP_MPBINCode=bin\\MP_T100.bin\r\n");
        WriteFile("ProductA.ini", "[Options]\r\nFlhIDMask=FF036F000F3200\r\nfile=ProductA\r\n");
        // The IDs differ in the second byte alone. With the mask 03 on that byte, a drive with 84
        // matches the files with 84 and 80 but not the one with 86. S1 and S3_C1S in the last two
        // names are class tags.
        AddVendorFile("P_2C 84 64 54 A9 00 00.ini");
        AddVendorFile("P_2C 80 64 54 A9 00 00.ini");
        AddVendorFile("P_2C 86 64 54 A9 00 00.ini");
        AddVendorFile("Q_S1_2C 84 64 54 A9 00 00.ini");
        AddVendorFile("R_S3_C1S_2C 84 64 54 A9 00 00.ini");
    }
    // The prefix is shared by the whole process and would otherwise point later tests to a folder
    // of this one.
    void TearDown() override { WorkDirPrefix.Set(""); }
    // Rewrites the whole settings file, so a stored choice or class is lost. Keys in `general`
    // land in [General Info]; the tests write them before Init() so that start-up sees them.
    void Tool(const std::string& general)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nLanguage=1\r\n" + general);
    }
    // An existing file of the same name is replaced, which is how a test gives one of the standard
    // files more keys. Text in `extra` continues the [Options] section until it opens another.
    void AddVendorFile(const std::string& name, const std::string& extra = "")
    {
        WriteFile(std::string(kMicron) + name,
                  "[Options]\r\nFlhIDMask=FF036F000F3200\r\nfile=" + name + "\r\n" + extra);
    }
    SelectorPage& Init()
    {
        page_.OnInitDialog(1280, 800);
        return page_;
    }
    // Selects a class by its text and scans a drive with `id`.
    void Choose(const std::string& cls, const std::string& id, int count = 4)
    {
        // The class is found by its text, so the order of the list does not matter. A text that is
        // not in the list leaves the earlier selection in place.
        PageControl& classes = page_.Control(kClassList);
        for (std::size_t i = 0; i < classes.items.size(); ++i)
            if (classes.items[i] == cls)
                classes.selection = static_cast<int>(i);
        page_.ScannedFlashId = id;
        page_.ScannedFlashCount = count;
        page_.FlashIdScanned = true;
        // Called after the ID, the count and the class are set, because it works from all of them.
        // Setting the selection above does not run any handler by itself.
        page_.AutoSelectParamIni();
    }
    // Tells which file was copied last; empty when the database file has no such key.
    std::string Applied() { return qp::IniReadString("Options", "file", "", 260, ".\\paramFDB.ini"); }
    std::string Stored() { return qp::IniReadString("General Info", "IniFilePath", "", 260, kTool); }
    std::vector<std::string> Listed() { return page_.Control(kParamFileList).items; }
    std::string Vendor(const char* name) { return std::string(kMicronEntry) + name; }

    SelectorPage page_;
};

// Files of the working folder come first and carry no ID, so ProductA.ini is in every list. The
// vendor files follow in name order, not in the order of creation: 80 comes before 84. Because the
// last entry wins, class S0 takes 84 although 80 matches as well, and All takes the S3_C1S file.
TEST_F(ParamFileSelection, LastMatchingVendorFileOfTheClassWinsAndIsApplied)
{
    Init();
    struct Case {
        const char* cls;
        std::vector<std::string> listed;
        std::string chosen;
    };
    const Case cases[] = {
        {"All",
         {"ProductA.ini", Vendor("P_2C 80 64 54 A9 00 00.ini"), Vendor("P_2C 84 64 54 A9 00 00.ini"),
          Vendor("Q_S1_2C 84 64 54 A9 00 00.ini"), Vendor("R_S3_C1S_2C 84 64 54 A9 00 00.ini")},
         "R_S3_C1S_2C 84 64 54 A9 00 00.ini"},
        {"S1", {"ProductA.ini", Vendor("Q_S1_2C 84 64 54 A9 00 00.ini")}, "Q_S1_2C 84 64 54 A9 00 00.ini"},
        // S0: the files without any class tag; the one with 80 matches too.
        {"S0",
         {"ProductA.ini", Vendor("P_2C 80 64 54 A9 00 00.ini"), Vendor("P_2C 84 64 54 A9 00 00.ini")},
         "P_2C 84 64 54 A9 00 00.ini"},
        {"S3_C1S", {"ProductA.ini", Vendor("R_S3_C1S_2C 84 64 54 A9 00 00.ini")},
         "R_S3_C1S_2C 84 64 54 A9 00 00.ini"},
    };
    for (const Case& c : cases) {
        Choose(c.cls, "2C 84 64 54 A9 00 00");
        EXPECT_EQ(Listed(), c.listed) << c.cls;
        EXPECT_EQ(page_.Control(kParamFileList).SelectedText(), Vendor(c.chosen.c_str())) << c.cls;
        EXPECT_EQ(Applied(), c.chosen) << c.cls;
        // The stored path is the full one, working folder included, while the list shows the short
        // entry.
        EXPECT_EQ(Stored(), WorkDirPrefix.Get() + Vendor(c.chosen.c_str())) << c.cls;
        EXPECT_EQ(page_.SelectedIniIndex, static_cast<int>(c.listed.size()) - 1) << c.cls;
    }
}

TEST_F(ParamFileSelection, BadMaskIsToldAndChangesNothing)
{
    Init();
    // A valid choice first, so that there is a list and an applied file which the bad masks could
    // spoil.
    Choose("All", "2C 84 64 54 A9 00 00");
    const auto before = Listed();
    const std::string applied = Applied();
    for (const char* mask : {"FF036F000F32", "FF036F000F320X"}) {
        qtest::ScriptedAnswerer answers;
        page_.SetFlashIdMaskText(mask);
        // With a good mask S1 would cut the list to two entries and apply another file. The
        // unchanged list shows that the mask is checked before anything is rebuilt.
        Choose("S1", "2C 84 64 54 A9 00 00");
        ASSERT_EQ(answers.Count(), 1u) << mask;
        EXPECT_EQ(answers.Messages()[0].text, std::string(mask).size() == 12 ? "Input Flash ID Mask are not 14 bits!"
                                                                            : "Flash ID Mask number is not Hex!");
        EXPECT_EQ(Listed(), before);
        EXPECT_EQ(Applied(), applied);
    }
}

TEST_F(ParamFileSelection, IntelIdOnFlashFirmwareChecksL2BAndComparesTheFirstTwoBytesWhole)
{
    // The same names exist in the Micron folder as a trap: a result from there would show that the
    // folder was not chosen by the maker byte 89.
    AddVendorFile("X_89 B4 68 32 AA 00 00.ini");
    AddVendorFile("Y_89 A4 68 32 AA 00 00.ini");
    AddVendorFile("Z_89 B0 68 32 AA 00 00.ini");
    const std::string intel = "INI_files/ini_Intel(89)/";
    for (const char* name : {"X_89 B4 68 32 AA 00 00.ini", "Y_89 A4 68 32 AA 00 00.ini", "Z_89 B0 68 32 AA 00 00.ini"})
        WriteFile(intel + name, std::string("[Options]\r\nfile=") + name + "\r\n");
    Init();
    page_.runsFlash = true;
    // With the mask's 03 the second bytes B4, A4 and B0 all leave 00 and would match. Comparing
    // that byte whole leaves the file with B4 alone.
    Choose("All", "89 B4 68 32 AA 00 00");
    EXPECT_TRUE(page_.Control(kIL2B).checked);
    EXPECT_EQ(qp::IniReadString("General Info", "IL2B", "", 260, kTool), "1");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ProductA.ini", "INI_files\\ini_Intel(89)\\X_89 B4 68 32 AA 00 00.ini"}));
    // The mask edit keeps its text.
    EXPECT_EQ(page_.Control(kFlashIdMaskEdit).text, "FF036F000F3200");

    // A drive in boot code: L2B stays as it is (cleared here), B4 files are
    // left out, and the default mask lets A4 and B0 match.
    page_.runsFlash = false;
    // The first half of the test checked the box, so it is cleared by hand to see that this scan
    // does not check it again.
    page_.Control(kIL2B).checked = false;
    Choose("All", "89 B4 68 32 AA 00 00");
    EXPECT_FALSE(page_.Control(kIL2B).checked);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ProductA.ini", "INI_files\\ini_Intel(89)\\Y_89 A4 68 32 AA 00 00.ini",
                                                  "INI_files\\ini_Intel(89)\\Z_89 B0 68 32 AA 00 00.ini"}));
}

TEST_F(ParamFileSelection, WithoutDriveIdOrStoredChoiceOnlyTheWorkingFolderIsListed)
{
    Init();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ProductA.ini"}));
    EXPECT_EQ(page_.Control(kParamFileList).selection, 0);
    // Not applied before a flash-ID read... except by the class change of
    // the start-up, which applies the first entry.
    page_.FlashIdScanned = false;
    // The marker makes a copy visible: had the selection been applied again, the key would read
    // ProductA.
    WriteFile("paramFDB.ini", "[Options]\r\nfile=kept\r\n");
    page_.AutoSelectParamIni();
    EXPECT_EQ(Applied(), "kept");
}

TEST_F(ParamFileSelection, StoredChoiceIsMatchedAtStartUpOnlyInsideTheTwoFolders)
{
    // The class is stored together with the path, since the list holds files of the selected class
    // and the stored file has to be among them.
    Tool("IniFilePath=" + WorkDirPrefix.Get() + Vendor("Q_S1_2C 84 64 54 A9 00 00.ini") + "\r\nClass=S1\r\n");
    Init();
    EXPECT_EQ(page_.Control(kParamFileList).SelectedText(), Vendor("Q_S1_2C 84 64 54 A9 00 00.ini"));
    EXPECT_EQ(Applied(), "Q_S1_2C 84 64 54 A9 00 00.ini");

    // A stored file outside the working folder and INI_files is not taken.
    WriteFile("elsewhere/Q_S1_2C 84 64 54 A9 00 00.ini", "[Options]\r\nfile=elsewhere\r\n");
    WriteFile("paramFDB.ini", "[Options]\r\nfile=kept\r\n");
    qp::IniWriteString("General Info", "IniFilePath",
                       WorkDirPrefix.Get() + "elsewhere\\Q_S1_2C 84 64 54 A9 00 00.ini", kTool);
    page_.ApplyStoredParamFile();
    EXPECT_EQ(page_.Control(kParamFileList).selection, -1);
    EXPECT_EQ(Applied(), "kept");
}

TEST_F(ParamFileSelection, FailedCopyKeepsTheDatabaseFileAndTheStoredChoice)
{
    Init();
    Choose("S1", "2C 84 64 54 A9 00 00");
    const std::string stored = Stored();
    PageControl& list = page_.Control(kParamFileList);
    // An entry without a file behind it makes the copy fail inside the selection handler.
    list.items = {"Gone.ini"};
    list.selection = 0;
    page_.OnIniFileSelChange();
    EXPECT_EQ(Applied(), "Q_S1_2C 84 64 54 A9 00 00.ini");
    // The path is stored after a successful copy, so the settings still name the file whose
    // contents the database file holds.
    EXPECT_EQ(Stored(), stored);
}

TEST_F(ParamFileSelection, AutoClassListsTheClassFileOnlyWithEnoughCes)
{
    Tool("Enable_AutoClass=1\r\n");
    // Replaces the untagged file from SetUp() by one that asks for class S1 from 8 CEs on.
    AddVendorFile("P_2C 84 64 54 A9 00 00.ini", "AutoClass_CE=8\r\nAutoClass_Class=S1\r\n");
    Init();
    // 4 CEs: below AutoClass_CE, the untagged file stays listed and applied.
    Choose("Auto", "2C 84 64 54 A9 00 00", 4);
    EXPECT_EQ(page_.Control(kParamFileList).SelectedText(), Vendor("P_2C 84 64 54 A9 00 00.ini"));
    EXPECT_EQ(Applied(), "P_2C 84 64 54 A9 00 00.ini");
    // 8 CEs: the list shows the S1 file, the database file keeps the applied one.
    Choose("Auto", "2C 84 64 54 A9 00 00", 8);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ProductA.ini", Vendor("Q_S1_2C 84 64 54 A9 00 00.ini")}));
    EXPECT_EQ(page_.Control(kParamFileList).selection, 1);
    EXPECT_EQ(Applied(), "P_2C 84 64 54 A9 00 00.ini");
}

TEST_F(ParamFileSelection, AppliedFileFillsTheSizeListAndTheSetupTexts)
{
    // The sizes are separated by commas or blanks. The percentages come from the key for the
    // number of CEs scanned, here 4. A single CE has 131072 MB, which is 128 GB, so four of them
    // make the 512 GB the sizes are held against.
    AddVendorFile("Q_S1_2C 84 64 54 A9 00 00.ini",
           "AutoCapacity_SizeArray=1024, 512 256\r\nAutoCapacity_MaxBadPercent_4CE=0 5\r\n"
           "[Flash Info]\r\nFlh_SingleCE_Capacity=131072\r\nFlh_Capacity=65536\r\nFlh_Number=8\r\nFlh_Type=B47R\r\n"
           "[RDT]\r\nCycle=7\r\n");
    Init();
    // Written before the choice, because the size list picks its selected entry when a file is
    // applied.
    qp::IniWriteString("General Info", "Capacity", "512", kTool);
    Choose("S1", "2C 84 64 54 A9 00 00", 4);
    // 512 GB of flash and two percentages: 1024 goes with 0 % (and does not
    // fit), 512 with 5 %; 256 has no percentage.
    EXPECT_EQ(page_.Control(kSizeList).items, (std::vector<std::string>{"default", "MaxSize", "512"}));
    EXPECT_EQ(page_.Control(kSizeList).SelectedText(), "512");
    // The file states 65536 MB for 8 CEs, which is 8192 MB for each. The drive has 4, so the label
    // shows 32768 MB, or 32 GB.
    EXPECT_EQ(page_.Control(kDeviceSizeLabel).text, "Device Size :32 GB");
    EXPECT_EQ(page_.Control(kCeLabel).text, "Flash CE :4");
    EXPECT_EQ(page_.Control(kFlashLabel).text, "Flash : B47R 2C 84 64 54 A9 00 00");
    // The firmware name comes from param.ini, not from the applied file, and is shown without its
    // folder.
    EXPECT_EQ(page_.Control(kMpFwLabel).text, "MP FW :   MP_T100.bin");
    EXPECT_EQ(page_.Control(kCycleEdit).text, "7");
    EXPECT_EQ(page_.Control(kSerialNumberEdit).text, "00000000000000000001");

    // Before any flash-ID read the size is the file's own.
    page_.ScannedFlashCount = 0;
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_Capacity=512\r\nFlh_Number=8\r\n");
    page_.ShowFlashCapacity();
    EXPECT_EQ(page_.Control(kDeviceSizeLabel).text, "Device Size :512 MB");
    EXPECT_EQ(page_.Control(kCeLabel).text, "Flash CE :8");
}

}  // namespace
