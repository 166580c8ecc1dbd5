// The flash-type code table and the bin-type checks of the device object.
#include "firmware/FlashTypeCodeTable.h"

#include <gtest/gtest.h>

#include <string>

#include "device/SsdDevice.h"
#include "tests/device/DeviceFixture.h"

namespace {

using devtest::DeviceTest;

// Rows are told apart by the "FT_" prefix of their first column: a header row opens a flash type's
// group and carries "0" in both code columns, while the other rows hold one class character and
// two codes. Adding or removing a row means changing the counts below.
TEST(FlashTypeCodeTable, HasTwentySixGroupsAndNoClassSixRow) {
    int flashTypes = 0;
    int variants = 0;
    for (const FlashTypeCodeRow& row : FlashTypeCodeTable) {
        const std::string first = row.first;
        if (first.rfind("FT_", 0) == 0) {
            ++flashTypes;
            EXPECT_STREQ(row.rdtCode, "0");
            EXPECT_STREQ(row.mpCode, "0");
        } else {
            ++variants;
            // ASSERT ends the test at the first row whose class is not a single character, since a
            // malformed row would also spoil the counts.
            ASSERT_EQ(first.size(), 1u);
            EXPECT_NE(first, "6");
            EXPECT_EQ(std::string(row.rdtCode).size(), 4u);
            EXPECT_EQ(std::string(row.mpCode).size(), 4u);
        }
    }
    EXPECT_EQ(flashTypes, 26);
    EXPECT_EQ(variants, 108);
    // The two ends of the table are fixed as well, because the counts alone would not notice rows
    // that moved.
    EXPECT_STREQ(FlashTypeCodeTable.front().first, "FT_B16A");
    EXPECT_STREQ(FlashTypeCodeTable.back().mpCode, "Y312");
}

// The patterns end in an underscore, so "_S3_C1_" does not match inside "P_S3_C1S_" and that name
// gets its own class 4. A name without a known pattern gives 0, which the lookups below accept as
// a class like the others.
TEST(IniFileClassOf, FirstPatternInTableOrder) {
    EXPECT_EQ(IniFileClassOf("P_B17A_S1_.ini"), 1);
    EXPECT_EQ(IniFileClassOf("P_B17A_S5_S3_C1_.ini"), 3);  // "_S3_C1_" is tried before "_S5_"
    EXPECT_EQ(IniFileClassOf("P_S3_C1S_.ini"), 4);
    EXPECT_EQ(IniFileClassOf("P_S3_C2S_.ini"), 5);
    EXPECT_EQ(IniFileClassOf("P_S2_C2_.ini"), 2);
    EXPECT_EQ(IniFileClassOf("P_S7_.ini"), 9);
    EXPECT_EQ(IniFileClassOf("p_s1_.ini"), 0);  // case-sensitive
    EXPECT_EQ(IniFileClassOf(""), 0);
}

// One lookup from every group, against the table as published.
struct GroupCase {
    const char* name;  // settings-file name
    // Passed straight to TableBinType; the names in the cases carry no class pattern, so nothing
    // is derived from them.
    int iniClass;
    // Expected when the last argument of TableBinType is true; mp below is for false.
    const char* rdt;
    const char* mp;
};

class GroupLookupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupLookupTest, TableCodeOfTheClass) {
    const auto row = FindFlashTypeRow(GetParam().name);
    // The next lines dereference row, so the test has to stop here when no group matches.
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(TableBinType(*row, GetParam().iniClass, true), GetParam().rdt);
    EXPECT_EQ(TableBinType(*row, GetParam().iniClass, false), GetParam().mp);
}

// There is one case for each of the 26 groups, and no case uses class 6, for which the table has
// no row. Several names contain another group's name, as P_Hynix_V57E_ contains Hynix_V5, so these
// cases also depend on the table's order.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupLookupTest,
    ::testing::Values(GroupCase{"P_B16A_", 8, "7312", "8362"}, GroupCase{"P_B17A_", 3, "7311", "8311"},
                      GroupCase{"P_B0KB_", 4, "7315", "7315"}, GroupCase{"P_L06B_", 5, "2316", "2316"},
                      GroupCase{"P_B05A_", 0, "7312", "93.2"}, GroupCase{"P_B27A_", 1, "A3.2", "A312"},
                      GroupCase{"P_B27B_", 2, "B312", "B312"}, GroupCase{"P_M16A_", 5, "C316", "C316"},
                      GroupCase{"P_N18A_", 3, "C311", "C311"}, GroupCase{"P_M26A_", 4, "D315", "D315"},
                      GroupCase{"P_N28A_", 0, "D3.4", "D3.4"}, GroupCase{"P_BiCS4Q_", 2, "T3.2", "T312"},
                      GroupCase{"P_BiCS_", 7, "6322", "63.2"}, GroupCase{"P_7THL_", 8, "1362", "1362"},
                      GroupCase{"P_7D_", 9, "0374", "0374"}, GroupCase{"P_6D_", 7, "0324", "03.4"},
                      GroupCase{"P_Hynix_14nm_", 0, "33.2", "33.2"}, GroupCase{"P_Hynix_16nm_", 0, "53.2", "53.2"},
                      GroupCase{"P_Hynix_V5Q_", 8, "I312", "I362"}, GroupCase{"P_Hynix_V57E_", 2, "J312", "J312"},
                      GroupCase{"P_Hynix_V5_", 8, "H312", "H362"}, GroupCase{"P_Hynix_V4_", 0, "I3.2", "I3.2"},
                      GroupCase{"P_Hynix_V6_", 2, "H312", "H312"}, GroupCase{"P_Samsung_V4_", 2, "S3.2", "S312"},
                      GroupCase{"P_Samsung_V5_", 0, "R3.2", "R3.2"}, GroupCase{"P_YMTC_", 2, "Y3.2", "Y312"}));

// "P_BiCS4Q_" contains "BiCS" too, and the first matching row wins, so the longer name has to
// stand before the shorter one in the table. The result is an index into FlashTypeCodeTable,
// pointing at the group's header row.
TEST(FindFlashTypeRow, TableOrderDecidesBetweenNamesThatContainOneAnother) {
    const auto bics4q = FindFlashTypeRow("P_BiCS4Q_S1_.ini");
    ASSERT_TRUE(bics4q);
    EXPECT_STREQ(FlashTypeCodeTable[*bics4q].first, "FT_BiCS4Q");
    const auto v5q = FindFlashTypeRow("P_Hynix_V5Q_.ini");
    ASSERT_TRUE(v5q);
    EXPECT_STREQ(FlashTypeCodeTable[*v5q].first, "FT_Hynix_V5Q");
    EXPECT_FALSE(FindFlashTypeRow("P_b17a_.ini"));  // case-sensitive
    EXPECT_FALSE(FindFlashTypeRow(""));
}

// Only a digit at index 3 counts: "83.2" gives 2 in spite of the dot before it. Another character
// there, or a text of three characters, gives 0 for no plane digit.
TEST(PlaneDigitOf, FourthCharacter) {
    EXPECT_EQ(PlaneDigitOf("83.2"), 2);
    EXPECT_EQ(PlaneDigitOf("8311"), 1);
    EXPECT_EQ(PlaneDigitOf("831x"), 0);
    EXPECT_EQ(PlaneDigitOf("831"), 0);
}

// ---- the device members, with MPToolSetting.ini [General Info] IniFilePath

class BinTypeTest : public DeviceTest {
protected:
    // The blanks around some values are deliberate: the checks expect them to be trimmed. Tests
    // call this again with a device already made and expect the new values, so the device has to
    // read the files at each check and must not keep earlier values.
    void Settings(const std::string& iniFilePath, const std::string& mp, const std::string& rdt) {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=MP\r\nIniFilePath= " + iniFilePath + " \r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType= " + mp + " \r\nFlh_RDTBinType=" + rdt + "\r\n");
    }
};

struct CheckCase {
    // Becomes the test's name suffix, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* iniFilePath;
    const char* mp;   // the table's MP code for that file
    const char* rdt;  // and its RDT code
};

// BinTypeTest already brings the googletest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class CheckBinTypeTest : public BinTypeTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBinTypeTest, PassesOnTheTableCodeAndReportsAMismatch) {
    Settings(GetParam().iniFilePath, GetParam().mp, GetParam().rdt);
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    // Taken after the START line, so a passing check that wrote anything to the report would
    // change the size.
    const std::size_t head = Report().size();
    EXPECT_TRUE(device->CheckBinType(false));
    EXPECT_TRUE(device->CheckBinType(true));
    EXPECT_EQ(Report().size(), head);

    // Only the MP code is spoiled, and CheckBinType(false) is the call that compares it.
    Settings(GetParam().iniFilePath, "XXXX", GetParam().rdt);
    EXPECT_FALSE(device->CheckBinType(false));
    EXPECT_EQ(device->m_ErrorCode, "");  // the callers set their own
    EXPECT_NE(Report().find(std::string("   INIBintype=XXXX, TableBintype=") + GetParam().mp + " \r\n"),
              std::string::npos)
        << Report();
}

// In the last case class 3 and class 7 share the MP code 63.2, so it is the RDT check that tells
// them apart: class 7 would give 6322.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckBinTypeTest,
    ::testing::Values(CheckCase{"Class1", "D:\\Cfg\\P_B17A_S1_.ini", "8312", "7312"},
                      CheckCase{"Class8", "D:\\Cfg\\P_B17A_S6_.ini", "8362", "7312"},
                      CheckCase{"Class9FallsBackToClass0", "D:\\Cfg\\P_B17A_S7_.ini", "83.4", "73.4"},
                      CheckCase{"BiCS4QNotBiCS", "P_BiCS4Q_S1_.ini", "T312", "T3.2"},
                      CheckCase{"Class3BeforeClass7", "P_BiCS_S3_C1_S5_.ini", "63.2", "63.2"}),
    [](const auto& param) { return std::string(param.param.name); });

// This group has no class 0 code to fall back on, so the mismatch line ends right after
// "TableBintype=". The comparison is plain equality, with no separate failure for a missing code.
TEST_F(BinTypeTest, GroupWithoutTheClassGivesAnEmptyTableCode) {
    Settings("C:\\P_M16A_S0_.ini", "C315", "");
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckBinType(false));
    EXPECT_NE(Report().find("   INIBintype=C315, TableBintype= \r\n"), std::string::npos) << Report();
    Settings("C:\\P_M16A_S0_.ini", "", "");
    EXPECT_TRUE(device->CheckBinType(false));
}

TEST_F(BinTypeTest, CheckIgnoresTheSecondBinRule) {
    Settings("P_B17A_S1_.ini", "8312", "7312");
    // Replaces the file written by Settings. With 8 CEs against a limit of 2 the second-bin rule
    // would pick 83.4, yet the check still compares 8312 and passes.
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=8312\r\nFlash2ndMPBinType=83.4\r\nFlash2ndBinCELimit=2\r\n");
    auto device = StationDevice();
    device->m_CENumber = 8;
    EXPECT_TRUE(device->CheckBinType(false));
}

TEST_F(BinTypeTest, GetIniFileClassOfTheDevice) {
    auto device = StationDevice();
    EXPECT_EQ(device->GetIniFileClass("X_S3_C1_Y_S5_"), 3);
    EXPECT_EQ(device->GetIniFileClass("unknown"), 0);
}

// The argument is compared with the plane digit of the MP code, here 2. Arguments 0 and 5 are not
// taken as plane counts and report no difference, and neither does a code without a plane digit.
TEST_F(BinTypeTest, MpBinPlaneDifference) {
    Settings("P_B16A_.ini", "83.2", "");
    auto device = StationDevice();
    EXPECT_FALSE(device->IsMpBinPlaneDifferent(2));
    EXPECT_TRUE(device->IsMpBinPlaneDifferent(4));
    EXPECT_TRUE(device->IsMpBinPlaneDifferent(1));
    EXPECT_FALSE(device->IsMpBinPlaneDifferent(0));
    EXPECT_FALSE(device->IsMpBinPlaneDifferent(5));

    Settings("P_B16A_.ini", "831", "");  // shorter than 4 characters
    EXPECT_FALSE(device->IsMpBinPlaneDifferent(4));

    // The second-bin rule applies here.
    WriteFile("paramFDB.ini",
              "[Flash Info]\r\nFlh_MPBinType=83.2\r\nFlash2ndMPBinType=83.4\r\nFlash2ndBinCELimit=4\r\n");
    // With 8 CEs against a limit of 4 the code in use becomes 83.4, so the answers for 2 and 4
    // planes swap compared with the start of the test.
    device->m_CENumber = 8;
    EXPECT_FALSE(device->IsMpBinPlaneDifferent(4));
    EXPECT_TRUE(device->IsMpBinPlaneDifferent(2));
}

TEST_F(BinTypeTest, BinTypeForPlanesStaysInTheFlashTypesGroup) {
    auto device = StationDevice();
    // A marker that shows whether a failed search leaves the output argument alone.
    std::string code = "keep";
    Settings("D:\\Cfg\\P_B17A_S1_.ini", "", "");
    EXPECT_TRUE(device->FindBinTypeForPlanes(4, code));
    EXPECT_EQ(code, "83.4");
    // The search goes by the last digit and not by the file's class: class 1 of B17A has the MP
    // code 8312, yet one plane gives 8311.
    EXPECT_TRUE(device->FindBinTypeForPlanes(1, code));
    EXPECT_EQ(code, "8311");

    Settings("D:\\Cfg\\P_B16A_S1_.ini", "", "");
    code = "keep";
    EXPECT_FALSE(device->FindBinTypeForPlanes(4, code));  // B16A has no code ending in 4 (B17A's follows it)
    EXPECT_EQ(code, "keep");
    // The group also has the MP code 8362 for class 8, which ends in 2 as well, so this fixes
    // which of them is returned.
    EXPECT_TRUE(device->FindBinTypeForPlanes(2, code));
    EXPECT_EQ(code, "83.2");

    Settings("D:\\Cfg\\P_Unknown_.ini", "", "");
    code = "keep";
    EXPECT_FALSE(device->FindBinTypeForPlanes(2, code));
    EXPECT_EQ(code, "keep");
}

}  // namespace
