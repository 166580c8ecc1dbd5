// The parameter-file writer: fresh-file goldens per station (every key and
// default in write order), keys kept when present, the flash record's
// rescale, station rules, the CE mask, "Flash Unknown !!" and files that
// cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"
#include "ui/settings/ParamWriter.h"

using namespace settings;
using namespace settings::writer_ids;
using production::ControlKind;

namespace {

std::vector<std::string> Numbered(std::vector<std::string> head, int from, int to)
{
    for (int n = from; n <= to; ++n)
        head.push_back(std::to_string(n));
    return head;
}

// The controls the writer reads, with the lists and start states the page gives them.
class WriterPage : public production::ControlPage {
public:
    WriterPage() : ControlPage(106)
    {
        for (int id : {kPathEdit, kTotalCapacity, kFirmwareName, kRdtEraseCount, kRdtProgramCount, kRdtReadCount,
                       kLoopEdit, kSlcLoopEdit})
            AddControl(id, ControlKind::Edit, "", {});
        for (int id : {kIndustrialSpec, kPutThermalSensor, kOnlyDoIsp, kUseSameSerial, kCheckSelfBurnInTable,
                       kUsePartialSize, kSmartC4, kSmartC7, kSmartC2, kSmart01, kResetSmart, kCheckKeepRdt,
                       kCeMapEnable, kDevSlpEnable, kSkipSdr, kTestingCycle, kSlcTestingCycle, kSataSsc})
            AddControl(id, ControlKind::CheckBox, "", {});
        for (int i = 0; i < 8; ++i) {
            AddControl(kCe0 + i, ControlKind::CheckBox, "", {});
            AddControl(kCe8 + i, ControlKind::CheckBox, "", {});
        }
        List(kFlash, {"Unknown", "Hynix-H27-ad de 14 a7 42 4a 00"}, 1);
        List(kDeviceType, {"2.5\"", "1.8\"", "Module(<1.8\")", "CFast", "mSATA", "BGA-NAND uSSD", "M.2",
                           "mSATA mini", "SFM", "Half Slim", "2.5 Lite"}, 0);
        List(kBoardType, {"Default", "25INCH", "UNIT", "OneSIDE", "MO297", "M2"}, 0);
        List(kMaxBadPercent, Numbered({"default"}, 1, 99), 0);
        List(kRdtMaxBadPercent, Numbered({"Don't care", "Auto"}, 1, 99), 0);
        for (int id : {kRdtEraseFail, kRdtProgramFail, kRdtReadFail})
            List(id, Numbered({"Don't care"}, 1, 99), 0);
        List(kFixedTemperature, Numbered({"External", "Internal"}, 2, 99), 0);
        List(kMaxTemperature, Numbered({}, 0, 99), 0);
        for (int id : {kEccThreshold, kSlcEccThreshold})
            List(id, Numbered({"default"}, 1, 560), 0);
        List(kFlashInterface, {"Default", "Toggle 2", "Toggle 1"}, 0);
        List(kPretest, {"0.Default", "1.Ref. OBB", "2.Don't Ref. OBB", "3.Ref. LBB", "4.Don't Ref. and Skip OBB"}, 0);
        std::vector<std::string> capacities;
        for (int gb : ParamCapacityList())
            capacities.push_back(std::to_string(gb));
        List(kMaxCapacity, capacities, static_cast<int>(capacities.size()) - 1);
        List(kMinCapacity, capacities, static_cast<int>(capacities.size()) - 1);
        Control(kPathEdit).text = " .\\param.ini ";
        Control(kTotalCapacity).text = "128GB";
        Control(kLoopEdit).text = "1";
        Control(kSlcLoopEdit).text = "2";
        Control(kTestingCycle).checked = true;
    }
    void Select(int id, int position)
    {
        Control(id).selection = position;
        Control(id).text = position >= 0 ? Control(id).items[static_cast<std::size_t>(position)] : "";
    }
    // A text typed into a combo's edit field.
    void Type(int id, const std::string& text) { Control(id).text = text; }

private:
    void List(int id, std::vector<std::string> items, int selection)
    {
        AddControl(id, ControlKind::EditableDrop, "", {}).items = std::move(items);
        Select(id, selection);
    }
};

ParamFlashRecord Candidate(int position)
{
    if (position != 1)
        return {};
    return {"TLC_8K", "Hynix", 131072, 4, "ad de 14 a7 42 4a 00"};
}

class ParamWriterTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set("C:\\line\\");
        std::filesystem::create_directories(Folder() / "drive_c");
        std::filesystem::create_directories(Folder() / "Configuration/System");
        in.workingOrder = "WO-1";
        in.modelName = "SATA SSD";
        in.formFactor = "2.5\"";
        in.mpBinPath = ".\\FW\\MP\\15002C.bin";
        in.rdtBinPath = ".\\FW\\RDT\\15002T.bin";
    }
    ParamWriteResult Write() { return WriteParamFile(page, in, Candidate); }
    static std::string Param(const std::string& section, const char* key)
    {
        return qp::IniReadString(section, key, "<absent>", 260, ".\\param.ini");
    }
    WriterPage page;
    ParamWriteInput in;
    qtest::ScriptedAnswerer answers;
};

TEST_F(ParamWriterTest, FreshFileGoldenPerStation)
{
    for (const int station : {0, 1, 3, 5, 10}) {
        std::filesystem::remove(Folder() / "param.ini");
        in.station = station;
        in.ddrSizeMb = 0;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written) << station;
        const std::string name = qp::Format("settings/param-writer-fresh-%02d.ini", station);
        EXPECT_EQ(ReadFile("param.ini"), qtest::DataFile(name.c_str())) << name;
    }
    EXPECT_EQ(in.ddrSizeMb, 32);
    // Station 10 leaves TestStation as station 5 wrote it.
    EXPECT_EQ(qp::IniReadString("General Info", "TestStation", "", 260, kToolSettingPath), "QC");
    EXPECT_EQ(qp::IniReadString("General Info", "IniFilePath", "", 260, kToolSettingPath), ".\\param.ini");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNumMask", "", 260, "C:\\SATA_Setting.ini"),
              "####################");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNumLength", "", 260, "C:\\SATA_Setting.ini"), "20");
}

TEST_F(ParamWriterTest, KeysWrittenOnlyWhenAbsentKeepTheirValue)
{
    WriteFile("param.ini",
              "[General Info]\nMaxCurrent=   \n[Options]\nOnlyDoISP=0\nPut_Thermal_Sensor=0\nSkipBuildFAT=7\n"
              "[Device Info]\nIndustrial Specification=0\n[RDT]\nRDT_WrRdPattern0=AAAA\n");
    for (int id : {kOnlyDoIsp, kPutThermalSensor, kIndustrialSpec})
        page.Control(id).checked = true;
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("Options", "OnlyDoISP"), "0");
    EXPECT_EQ(Param("Options", "Put_Thermal_Sensor"), "0");
    EXPECT_EQ(Param("Device Info", "Industrial Specification"), "0");
    EXPECT_EQ(Param("Options", "SkipBuildFAT"), "7");
    EXPECT_EQ(Param("General Info", "MaxCurrent"), "500");      // blank counts as absent
    EXPECT_EQ(Param("RDT", "RDT_WrRdPattern0"), "AAAA");
    EXPECT_EQ(Param("RDT", "RDT_WrRdPattern5"), "<absent>");  // the group follows its first key
}

TEST_F(ParamWriterTest, FlashRecordIsRescaledToTheTotal)
{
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
        if (c.storedSingleCe)
            WriteFile("param.ini", std::string("[Flash Info]\nFlh_SingleCE_Capacity=") + c.storedSingleCe + "\n");
        page.Control(kTotalCapacity).text = c.total;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_Capacity"), c.capacity) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_Number"), c.count) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_SingleCE_Capacity"), c.singleCe) << c.total;
        EXPECT_EQ(Param("Flash Info", "Flh_ID"), "ad de 14 a7 42 4a 00");
        EXPECT_EQ(Param("Flash Info", "Flh_MakeCode"), "Hynix");
    }
    EXPECT_EQ(in.flash.capacityMb, 512u);
}

TEST_F(ParamWriterTest, PretestAndEraseTypeByStation)
{
    // Erase type at Pretest "0.Default", stations 0..11.
    const char* expected[] = {"9", "9", "1", "1", "9", "1", "1", "1", "5", "5", "1", "1"};
    for (int station = 0; station <= 11; ++station) {
        in.station = station;
        page.Select(kPretest, 0);
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        const std::string section = GetStationFolderName(station);
        EXPECT_EQ(Param(section, "Pretest"), "0") << station;
        EXPECT_EQ(Param(section, "EraseType"), expected[station]) << station;
        page.Select(kPretest, 2);
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        EXPECT_EQ(Param(section, "Pretest"), "2") << station;
        EXPECT_EQ(Param(section, "EraseType"), "0") << station;
    }
}

TEST_F(ParamWriterTest, StationRulesOfCyclesResetSmartSkipSdrAndTheRdtTable)
{
    in.station = 3;
    page.Control(kTestingCycle).checked = true;
    page.Control(kResetSmart).checked = true;
    page.Control(kSkipSdr).checked = true;
    page.Control(kCheckSelfBurnInTable).checked = true;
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

    std::filesystem::remove(Folder() / "param.ini");
    in.station = 7;
    page.Control(kLoopEdit).text = " 12abc ";
    page.Control(kSlcTestingCycle).checked = true;
    page.Control(kSlcLoopEdit).text = "  ";
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle"), "1");
    EXPECT_EQ(Param("RDT", "Cycle"), "12");
    EXPECT_EQ(Param("RDT", "Enable_Set_Cycle_SLC"), "1");
    EXPECT_EQ(Param("RDT", "Cycle_SLC"), "0");
    EXPECT_EQ(Param("Options", "AfterMpDoResetSMART"), "<absent>");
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
    const Case cases[] = {
        {true, {0, 8}, "101"}, {true, {0}, "1"}, {true, {}, "0"}, {false, {0, 8}, "0"},
        {true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "FFFF"}, {true, {15}, "8000"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 8; ++i)
            page.Control(kCe0 + i).checked = page.Control(kCe8 + i).checked = false;
        for (int ce : c.ces)
            page.Control(ce < 8 ? kCe0 + ce : kCe8 + ce - 8).checked = true;
        page.Control(kCeMapEnable).checked = c.enable;
        ASSERT_EQ(Write().status, ParamWriteStatus::Written);
        EXPECT_EQ(Param("Options", "CHCEMap"), c.mask);
    }
}

TEST_F(ParamWriterTest, CombosByTextAndByPosition)
{
    in.station = 1;
    page.Type(kRdtEraseFail, "7");
    page.Type(kFixedTemperature, "abc");
    page.Type(kMaxTemperature, "45");
    page.Type(kMaxBadPercent, "default");
    page.Type(kRdtMaxBadPercent, "Auto");
    page.Type(kEccThreshold, "200");
    page.Select(kMaxCapacity, 11);   // 512
    page.Select(kBoardType, 3);
    page.Select(kFlashInterface, 2);
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "RDT_MaxEraseBadBlkRatio"), "7");
    EXPECT_EQ(page.Control(kRdtEraseFail).selection, 7);
    EXPECT_EQ(Param("Options", "Temperature_Fixed"), "255");
    EXPECT_EQ(page.Control(kFixedTemperature).selection, 0);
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

    page.Type(kRdtMaxBadPercent, "5");
    // No selection: the position the loader kept, else the default entry.
    page.Select(kBoardType, -1);
    page.Select(kMaxCapacity, -1);
    page.Select(kMinCapacity, -1);
    in.keptPositions[kBoardType] = 4;
    in.keptPositions[kMinCapacity] = 500;   // outside the list: the "0" entry
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    EXPECT_EQ(Param("RDT", "RDT_Plane_MaxBadBlkRatio_MV"), "5");
    EXPECT_EQ(Param("RDT", "RDT_En_AutoCap_MaxBadPercent"), "0");
    EXPECT_EQ(Param("Device Info", "MP_BoardType"), "4");
    EXPECT_EQ(Param("Options", "MaxCapacity"), "0");
    EXPECT_EQ(Param("Options", "MinCapacity"), "0");
}

TEST_F(ParamWriterTest, FlashUnknownWritesOnlyTheEarlyKeys)
{
    in.station = 3;
    in.sn.start = "A0001";
    page.Select(kFlash, 0);
    const ParamWriteResult result = Write();
    EXPECT_EQ(result.status, ParamWriteStatus::FlashUnknown);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Flash Unknown !!");
    EXPECT_EQ(ReadFile("param.ini"), "[General Info]\r\nWorkingNo=WO-1\r\nModelName=SATA SSD\r\nMaxCurrent=500\r\n");
    EXPECT_EQ(qp::IniReadString("General Info", "TestStation", "", 260, kToolSettingPath), "MP");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 260, "C:\\SATA_Setting.ini"), "A0001");

    // No selection and nothing kept: "Unknown" as well.
    page.Select(kFlash, -1);
    EXPECT_EQ(Write().status, ParamWriteStatus::FlashUnknown);
    in.keptPositions[kFlash] = 1;
    EXPECT_EQ(Write().status, ParamWriteStatus::Written);
}

TEST_F(ParamWriterTest, SerialNumberRuleInTheToolSettingsWithUseLocalSn)
{
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\nUseLocalSN=1\n");
    in.sn.start = "123456789012";
    in.sn.end = "123456789999";
    in.sn.mask = "12345678####";
    in.sn.length = 12;
    in.sn.addDate = true;
    in.sn.dateType = 3;
    ASSERT_EQ(Write().status, ParamWriteStatus::Written);
    auto tool = [](const char* key) { return qp::IniReadString("General Info", key, "", 260, kToolSettingPath); };
    EXPECT_EQ(tool("SerialNum"), "123456789012");
    EXPECT_EQ(tool("SerialNumLength"), "12");
    EXPECT_EQ(tool("SerialNumAddDate"), "1");
    EXPECT_EQ(tool("SerialNumDateType"), "3");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "drive_c/SATA_Setting.ini"));
}

TEST_F(ParamWriterTest, AFileThatCannotBeWrittenIsReported)
{
    page.Control(kPathEdit).text = ".\\missing\\param.ini";
    ParamWriteResult result = Write();
    EXPECT_EQ(result.status, ParamWriteStatus::FileNotWritten);
    EXPECT_EQ(result.file, ".\\missing\\param.ini");
    EXPECT_FALSE(result.error.empty());

    // A failed replacement of the serial-number file stops before the parameter file.
    page.Control(kPathEdit).text = ".\\param.ini";
    in.sn.start = "00000000000000000007";
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& real) { return real.find("SATA_Setting") == std::string::npos; });
    result = Write();
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(result.status, ParamWriteStatus::FileNotWritten);
    EXPECT_EQ(result.file, "C:\\SATA_Setting.ini");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "param.ini"));
}

}  // namespace
