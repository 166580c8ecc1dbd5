// The parameter-file writer: fresh-file goldens per station (every key and
// default in write order), keys kept when present, the flash record's
// rescale, station rules, the CE mask, "Flash Unknown !!" and files that
// cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <functional>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"
#include "ui/settings/SetParam.h"

using namespace settings;
using enum settings::CThirdPropertyPage::ControlId;

namespace {

// The page after its start-up, with one flash candidate (a Hynix TLC_8K of
// 131072 MB, four of them) chosen in the Flash combo.
class WriterPage : public CThirdPropertyPage {
public:
    WriterPage()
    {
        OnInitDialog();
        // Four dies of 131072 MB in total, so 32768 MB for each CE; the rescale cases below build
        // on this figure.
        FlashCandidateRecord r{};
        r.typeIndex = 1;
        r.makerIndex = 4;
        r.capacityCode = 5;
        r.flashCount = 4;
        const uint8_t id[7] = {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x4A, 0x00};
        std::memcpy(r.flashId, id, 7);
        // The empty record at index 0 stands for "Unknown", so a position in the combo is also the
        // index into this list. The two have to be filled alike.
        FlashCandidateList.assign({FlashCandidateRecord{}, r});
        Control(kFlash).items = {"Unknown", "Hynix-H27-ad de 14 a7 42 4a 00"};
        Select(kFlash, 1);
        Select(kBoardType, 0);
        FillPretestListForAllStations();
        // The blanks are there on purpose: the writer has to trim the path before it opens or
        // reports the file.
        Control(kPath).text = " .\\param.ini ";
        m_strControllerType = "MV5180";
    }
    // Drops the text as well, because the writer goes by a combo's text for some controls, and one
    // typed earlier would contradict the position.
    void Select(int id, int position)
    {
        Control(id).selection = position;
        Control(id).text.clear();
    }
    // A text typed into a combo's edit field.
    void Type(int id, const std::string& text) { Control(id).text = text; }

private:
    // Some stations list fewer entries; with the full list, a test can change the station and
    // still select any of the five.
    void FillPretestListForAllStations()
    {
        Control(kPretest).items = {"0.Default", "1.Ref. OBB", "2.Don't Ref. OBB", "3.Ref. LBB",
                                   "4.Don't Ref. and Skip OBB"};
        Select(kPretest, 0);
    }
};

// Calls WriteParamIni directly, without Save's checks before it. That is why the MP BIN named in
// SetUp needs no file here.
class ParamWriterTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set("C:\\line\\");
        std::filesystem::create_directories(Folder() / "drive_c");
        std::filesystem::create_directories(Folder() / "Configuration/System");
        page = std::make_unique<WriterPage>();
        page->m_strWorkingOrder = "WO-1";
        page->m_strModelName = "SATA SSD";
        page->m_strFormFactor = "2.5\"";
        page->m_strMpBinPath = ".\\FW\\MP\\15002C.bin";
        page->m_strRdtBinPath = ".\\FW\\RDT\\15002T.bin";
    }
    ParamWriteResult Write() { return page->WriteParamIni(); }
    // Reads back from the file on disk, not from the page. "<absent>" marks a missing key, which
    // is not the same as an empty value.
    static std::string Param(const std::string& section, const char* key)
    {
        return qp::IniReadString(section, key, "<absent>", 260, ".\\param.ini");
    }
    std::unique_ptr<WriterPage> page;
    qtest::ScriptedAnswerer answers;
};

TEST_F(ParamWriterTest, FreshFileGoldenPerStation)
{
    for (const int station : {0, 1, 3, 5, 10}) {
        // A leftover file would hide a default, as many keys are written only when they are
        // absent.
        std::filesystem::remove(Folder() / "param.ini");
        page->m_nStation = station;
        // The writer replaces a size of 0 by its default of 32 in the member itself. Set back for
        // each station, so that each run takes the same path.
        page->m_nDdrSizeMb = 0;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written) << station;
        const std::string name = qp::Format("settings/param-writer-fresh-%02d.ini", station);
        // The whole text is compared, so the order of sections and keys and the line ends count as
        // well. A new key or a changed default needs a change in each golden of the stations that
        // write it.
        EXPECT_EQ(ReadFile("param.ini"), qtest::DataFile(name.c_str())) << name;
    }
    EXPECT_EQ(page->m_nDdrSizeMb, 32);
    // Station 10 leaves TestStation as station 5 wrote it.
    EXPECT_EQ(qp::IniReadString("General Info", "TestStation", "", 260, kToolSettingPath), "QC");
    EXPECT_EQ(qp::IniReadString("General Info", "IniFilePath", "", 260, kToolSettingPath), ".\\param.ini");
    // With no serial-number rule set on the page, the mask is 20 places long and the length key
    // agrees with it.
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNumMask", "", 260, "C:\\SATA_Setting.ini"),
              "####################");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNumLength", "", 260, "C:\\SATA_Setting.ini"), "20");
}

TEST_F(ParamWriterTest, KeysWrittenOnlyWhenAbsentKeepTheirValue)
{
    WriteFile("param.ini",
              "[General Info]\nMaxCurrent=   \n[Options]\nOnlyDoISP=0\nPut_Thermal_Sensor=0\nSkipBuildFAT=7\n"
              "[Device Info]\nIndustrial Specification=0\n[RDT]\nRDT_WrRdPattern0=AAAA\n");
    // The boxes are checked while the file says 0. For these keys the file wins over the page, so
    // the zeros must survive.
    for (int id : {kOnlyUpgradeFw, kPutThermalSensor, kIndustrialSpec})
        page->Control(id).checked = true;
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("Options", "OnlyDoISP"), "0");
    EXPECT_EQ(Param("Options", "Put_Thermal_Sensor"), "0");
    EXPECT_EQ(Param("Device Info", "Industrial Specification"), "0");
    // No box is involved here: SkipBuildFAT has a default of its own, which must not replace the
    // 7.
    EXPECT_EQ(Param("Options", "SkipBuildFAT"), "7");
    EXPECT_EQ(Param("General Info", "MaxCurrent"), "500");      // blank counts as absent
    EXPECT_EQ(Param("RDT", "RDT_WrRdPattern0"), "AAAA");
    EXPECT_EQ(Param("RDT", "RDT_WrRdPattern5"), "<absent>");  // the group follows its first key
}

TEST_F(ParamWriterTest, FlashRecordIsRescaledToTheTotal)
{
    // The count is the new total over the capacity of one CE: 512GB is 524288 MB, and 524288 /
    // 32768 = 16. In the same way 1TB gives 32 and 64GB gives 2. 512MB is less than one CE, so the
    // count is 0.
    struct Case {
        const char* total;
        const char* storedSingleCe;   // nullptr: absent
        const char* capacity;
        const char* count;
        const char* singleCe;
    };
    const Case cases[] = {
        {"512GB", nullptr, "524288", "16", "32768"},
        {"512GB", "0", "524288", "16", "32768"},
        {"512GB", "7", "524288", "16", "7"},
        {"1TB", nullptr, "1048576", "32", "32768"},
        {" 64GB ", nullptr, "65536", "2", "32768"},
        // No unit: a total of 0 and a count of 0 (no per-CE capacity: "0").
        {"512", nullptr, "0", "0", "0"},
        {"512MB", nullptr, "512", "0", "0"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Folder() / "param.ini");
        // A stored capacity of 0 counts as absent and is replaced by 32768; 7 is kept as it is,
        // and the count of 16 does not follow it.
        if (c.storedSingleCe)
            WriteFile("param.ini", std::string("[Flash Info]\nFlh_SingleCE_Capacity=") + c.storedSingleCe + "\n");
        // One page serves all the cases, so each rescale has to start from the candidate's own
        // figures and not from what the case before left behind.
        page->Control(kTotalCap).text = c.total;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_Capacity"), c.capacity) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_Number"), c.count) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_SingleCE_Capacity"), c.singleCe) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_ID"), "ad de 14 a7 42 4a 00");
        EXPECT_EQ(Param("Flash Info", "Flh_MakeCode"), "Hynix");
    }
    // The member follows the last case, 512MB, and so holds MB as the file does.
    EXPECT_EQ(page->m_nFlashCapacityMb, 512u);
}

TEST_F(ParamWriterTest, PretestAndEraseTypeByStation)
{
    // Erase type at Pretest "0.Default", stations 0..11.
    const char* expected[] = {"9", "9", "1", "1", "9", "1", "1", "1", "5", "5", "1", "1"};
    // Both keys go to the section named after the station, so each station leaves its own pair in
    // the one file.
    for (int station = 0; station <= 11; ++station) {
        page->m_nStation = station;
        page->Select(kPretest, 0);
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        const std::string section = GetStationFolderName(station);
        EXPECT_EQ(Param(section, "Pretest"), "0") << station;
        EXPECT_EQ(Param(section, "EraseType"), expected[station]) << station;
        // The second write meets the keys of the first and has to replace them; unlike the keys
        // kept when present, these follow the page. With an entry other than the default, the
        // erase type is 0 at each station and the table above no longer applies.
        page->Select(kPretest, 2);
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        EXPECT_EQ(Param(section, "Pretest"), "2") << station;
        EXPECT_EQ(Param(section, "EraseType"), "0") << station;
    }
}

TEST_F(ParamWriterTest, StationRulesOfCyclesResetSmartSkipSdrAndTheRdtTable)
{
    // Station 3 has the boxes checked, yet leaves the cycle keys out and ignores "skip SDR"; the
    // SLC pair is written with its off values. Reset SMART and the table flag do count here.
    page->m_nStation = 3;
    page->Control(kTestingCycle).checked = true;
    page->Control(kResetSmart).checked = true;
    page->Control(kSkipSdr).checked = true;
    page->Control(kSelfBurnInTable).checked = true;
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle"), "<absent>");
    EXPECT_EQ(Param("RDT", "Cycle"), "<absent>");
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle_SLC"), "0");
    EXPECT_EQ(Param("RDT", "Cycle_SLC"), "");
    EXPECT_EQ(Param("Options", "AfterMpDoResetSMART"), "1");
    EXPECT_EQ(Param("RDT", "only_do_Flash"), "<absent>");
    // The serial-number step reads the table flag from the station section.
    ParamIniPath.Set(".\\param.ini");
    EXPECT_EQ(qp::IniReadInt(GetStationFolderName(3), "Check_RDT_Table", 0, ParamIniPath.Get()), 1);

    // Needed for the checks that follow: AfterMpDoResetSMART from station 3 would otherwise still
    // be in the file and look as if station 7 had written it.
    std::filesystem::remove(Folder() / "param.ini");
    page->m_nStation = 7;
    // Numbers are read from the leading digits after the blanks, so " 12abc " gives 12. An edit of
    // nothing but blanks gives 0.
    page->Control(kLoop).text = " 12abc ";
    page->Control(kSlcTestingCycle).checked = true;
    page->Control(kSlcLoop).text = "  ";
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle"), "1");
    EXPECT_EQ(Param("RDT", "Cycle"), "12");
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle_SLC"), "1");
    EXPECT_EQ(Param("RDT", "Cycle_SLC"), "0");
    EXPECT_EQ(Param("Options", "AfterMpDoResetSMART"), "<absent>");
    // The rules turn round at station 7: cycles and "skip SDR" are written, while Reset SMART and
    // the table flag are left out though their boxes are still checked.
    EXPECT_EQ(Param("RDT", "only_do_Flash"), "1");
    EXPECT_EQ(Param("08_ReRDT", "Check_RDT_Table"), "<absent>");
}

TEST_F(ParamWriterTest, CeMask)
{
    struct Case {
        bool enable;
        std::vector<int> ces;
        const char* mask;
    };
    // Each CE sets the bit of its own number: 0 and 8 give 1 + 0x100 = "101", and 15 alone gives
    // "8000". The text is upper-case hexadecimal without leading zeros. With the enable box clear
    // the mask is "0" whatever the CE boxes say.
    const Case cases[] = {
        {true, {0, 8}, "101"}, {true, {0}, "1"}, {true, {}, "0"}, {false, {0, 8}, "0"},
        {true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "FFFF"}, {true, {15}, "8000"},
    };
    for (const Case& c : cases) {
        // The page is used again for each case, so all 16 boxes are cleared first. Their ids form
        // two runs, one from kCe0 and one from kCe8, hence the two terms.
        for (int i = 0; i < 8; ++i)
            page->Control(kCe0 + i).checked = page->Control(kCe8 + i).checked = false;
        for (int ce : c.ces)
            page->Control(ce < 8 ? kCe0 + ce : kCe8 + ce - 8).checked = true;
        page->Control(kCeMapEnable).checked = c.enable;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        EXPECT_EQ(Param("Options", "CHCEMap"), c.mask);
    }
}

TEST_F(ParamWriterTest, CombosByTextAndByPosition)
{
    page->m_nStation = 1;
    // These combos are read by their text. A number in it is written, and the selection is moved
    // to match, as the 7 shows.
    page->Type(kRdtEraseRatio, "7");
    // A temperature that is not a number is stored as 255 and shown as entry 0. The loader turns
    // 255 back into entry 0, so the setting survives a reload.
    page->Type(kFixedTemp, "abc");
    page->Type(kMaxTemp, "45");
    page->Type(kMaxBad, "default");
    // "Auto" has no percentage: the ratio is written as 0 and a flag key of its own says that the
    // choice was Auto.
    page->Type(kRdtMaxBad, "Auto");
    page->Type(kEcc, "200");
    // The capacity key holds the entry's value, 512, whereas the board type and the flash
    // interface below store the position itself.
    page->Select(kMaxCap, 11);   // 512
    page->Select(kBoardType, 3);
    page->Select(kFlashInterface, 2);
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "RDT_MaxEraseBadBlkRatio"), "7");
    EXPECT_EQ(page->Control(kRdtEraseRatio).selection, 7);
    EXPECT_EQ(Param("Options", "Temperature_Fixed"), "255");
    EXPECT_EQ(page->Control(kFixedTemp).selection, 0);
    EXPECT_EQ(Param("Options", "Temperature_Max"), "45");
    EXPECT_EQ(Param("Options", "Scan_MaxBadPercent"), "0");
    EXPECT_EQ(Param("RDT", "RDT_Plane_MaxBadBlkRatio_MV"), "0");
    EXPECT_EQ(Param("RDT", "RDT_En_AutoCap_MaxBadPercent"), "1");
    EXPECT_EQ(Param("RDT", "ECC_threshold"), "200");
    EXPECT_EQ(Param("RDT", "SLC_ECC_threshold"), "<absent>");
    EXPECT_EQ(Param("Options", "MaxCapacity"), "512");
    EXPECT_EQ(Param("Options", "MinCapacity"), "0");
    EXPECT_EQ(Param("Device Info", "MP_BoardType"), "3");
    EXPECT_EQ(Param("Options", "EnableToggle2"), "2");

    // Writes over the first round's file: a typed number must also set the Auto flag back to 0, or
    // the old 1 would still stand beside the 5.
    page->Type(kRdtMaxBad, "5");
    // No selection: the position the loader kept, else the default entry.
    page->Select(kBoardType, -1);
    // Nothing was kept for this combo, so it falls back to the entry "0" and the 512 of the first
    // round is overwritten.
    page->Select(kMaxCap, -1);
    page->Select(kMinCap, -1);
    page->m_KeptComboPositions[kBoardType] = 4;
    page->m_KeptComboPositions[kMinCap] = 500;   // outside the list: the "0" entry
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "RDT_Plane_MaxBadBlkRatio_MV"), "5");
    EXPECT_EQ(Param("RDT", "RDT_En_AutoCap_MaxBadPercent"), "0");
    EXPECT_EQ(Param("Device Info", "MP_BoardType"), "4");
    EXPECT_EQ(Param("Options", "MaxCapacity"), "0");
    EXPECT_EQ(Param("Options", "MinCapacity"), "0");
}

TEST_F(ParamWriterTest, FlashUnknownWritesOnlyTheEarlyKeys)
{
    page->m_nStation = 3;
    // Set so that the last check can tell that the serial number was written before the flash was
    // looked at.
    page->m_SnRule.start = "A0001";
    page->Select(kFlash, 0);
    const ParamWriteResult result = Write();
    EXPECT_EQ(result.status, ParamWriteStatus::FlashUnknown);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Flash Unknown !!");
    // The flash is checked after these three keys, and they are not taken back: an unknown flash
    // leaves a short file on disk, not an unchanged one. The station and the serial number are
    // stored by then too.
    EXPECT_EQ(ReadFile("param.ini"), "[General Info]\r\nWorkingNo=WO-1\r\nModelName=SATA SSD\r\nMaxCurrent=500\r\n");
    EXPECT_EQ(qp::IniReadString("General Info", "TestStation", "", 260, kToolSettingPath), "MP");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 260, "C:\\SATA_Setting.ini"), "A0001");

    // No selection and nothing kept: "Unknown" as well.
    page->Select(kFlash, -1);
    EXPECT_EQ(Write().status, ParamWriteStatus::FlashUnknown);
    page->m_KeptComboPositions[kFlash] = 1;
    EXPECT_EQ(Write().status, ParamWriteStatus::Written);
}

TEST_F(ParamWriterTest, SerialNumberRuleInTheToolSettingsWithUseLocalSn)
{
    // This switch in the tool settings sends the whole serial-number rule there instead of to the
    // file on drive C. The writer reads it at each write, so it has to be in place before Write().
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\nUseLocalSN=1\n");
    page->m_SnRule.start = "123456789012";
    page->m_SnRule.end = "123456789999";
    page->m_SnRule.mask = "12345678####";
    page->m_SnRule.length = 12;
    page->m_SnRule.addDate = true;
    page->m_SnRule.dateType = 3;
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    auto tool = [](const char* key) { return qp::IniReadString("General Info", key, "", 260, kToolSettingPath); };
    EXPECT_EQ(tool("SerialNum"), "123456789012");
    EXPECT_EQ(tool("SerialNumLength"), "12");
    EXPECT_EQ(tool("SerialNumAddDate"), "1");
    EXPECT_EQ(tool("SerialNumDateType"), "3");
    // Drive C is mapped to drive_c in the test's folder. The file must not be created at all, not
    // even empty.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "drive_c/SATA_Setting.ini"));
}

TEST_F(ParamWriterTest, AFileThatCannotBeWrittenIsReported)
{
    // The folder does not exist, so no file can be made there. The result gives the path in the
    // page's spelling, not in the mapped one.
    page->Control(kPath).text = ".\\missing\\param.ini";
    ParamWriteResult result = Write();
    EXPECT_EQ(result.status, ParamWriteStatus::FileNotWritten);
    EXPECT_EQ(result.file, ".\\missing\\param.ini");
    EXPECT_FALSE(result.error.empty());

    // A failed replacement of the serial-number file stops before the parameter file.
    page->Control(kPath).text = ".\\param.ini";
    page->m_SnRule.start = "00000000000000000007";
    // Refuses the serial-number file and no other, which fixes the order of the steps: it is
    // written first, and its failure keeps the parameter file from being started.
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& real) { return real.find("SATA_Setting") == std::string::npos; });
    result = Write();
    // Cleared straight after the call, as the hook would act on any later write as well.
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(result.status, ParamWriteStatus::FileNotWritten);
    EXPECT_EQ(result.file, "C:\\SATA_Setting.ini");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "param.ini"));

    // The parameter file's own replacement fails: its path and why.
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& real) { return real.find("param.ini") == std::string::npos; });
    result = Write();
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(result.status, ParamWriteStatus::FileNotWritten);
    EXPECT_EQ(result.file, ".\\param.ini");
    EXPECT_FALSE(result.error.empty());
    // A failed replacement leaves no partial parameter file under the real name.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "param.ini"));
    // The serial number went through before the parameter file failed and is not rolled back, so
    // after such a failure the two files can differ.
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 260, "C:\\SATA_Setting.ini"),
              "00000000000000000007");
}

}  // namespace
