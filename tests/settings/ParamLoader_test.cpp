// The Set Param loader: a file the page wrote, loaded and saved again, keeps
// every key but the changes its fixture lists; the loader's edge cases as a
// table of stored values and what the page shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "ui/settings/ParamLoader.h"
#include "ui/settings/SetParam.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/settings/SetParamCandidates.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

using namespace settings;
using Page = CThirdPropertyPage;
using enum CThirdPropertyPage::ControlId;

namespace {

using Keys = std::map<std::pair<std::string, std::string>, std::string>;

// Flattens a file into one map, so two states of it can be compared whatever the order of their
// sections and keys. A key that is there but empty still gets an entry.
Keys AllKeys(const std::string& file)
{
    Keys keys;
    for (const std::string& section : qp::IniSectionNames(file))
        for (const std::string& key : qp::IniKeyNames(section, file))
            keys[{section, key}] = qp::IniReadString(section, key, "", 1024, file);
    return keys;
}

// The "; expect [section] key=value" lines of a fixture.
Keys ExpectedChanges(const std::string& text)
{
    Keys changes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The fixtures may end their lines with CR LF and getline removes just the LF. A CR left
        // behind would become part of the expected value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("; expect [", 0) != 0)
            continue;
        const std::size_t close = line.find(']');
        const std::size_t eq = line.find('=', close);
        // 10 is the length of "; expect [", and close + 2 skips the bracket and the blank after
        // it. In "; expect [RDT] Cycle=5" close is 13 and eq is 20, so the section is the 3
        // characters from 10, the key the 5 characters from 15 and the value "5". Since eq is the
        // first equals sign after the bracket, a value may contain further ones.
        changes[{line.substr(10, close - 10), line.substr(close + 2, eq - close - 2)}] = line.substr(eq + 1);
    }
    return changes;
}

class ParamLoaderTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        // Both paths are program-wide, so TearDown clears them again before another test runs.
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        std::filesystem::create_directories(Folder() / "drive_c");
        Station("MP");
        // The MP BIN the fixtures name, for Save's check.
        namespace bf = qtest::binfile;
        bf::WriteFileBytes(Folder() / "FW/MP/15002C.bin", bf::StoredFile(bf::BuildImage(bf::ImageSpec{})));
    }
    void TearDown() override
    {
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
    }
    // The page takes its station from this file while it starts up, so a test that wants another
    // station calls this before Shown().
    void Station(const std::string& name)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=" + name + "\r\n");
    }
    void Param(const std::string& text) { WriteFile("param.ini", text); }
    // The page as its first showing leaves it, with one flash candidate
    // (4 x Hynix TLC 8K, 128 GB) beside "Unknown".
    static std::unique_ptr<Page> Shown()
    {
        // The order counts. OnInitDialog prepares the controls, the candidate goes in next, and
        // OnSetActive then loads param.ini, which can match a stored Flh_ID only against a
        // candidate that is already listed. The parameter file must be written before this call.
        auto page = std::make_unique<Page>();
        page->SetClientRect(0, 0, 1266, 740);
        page->OnInitDialog();
        setparamtest::SetHynixCandidate(*page);
        page->OnSetActive();
        return page;
    }

    // Collects the messages the page puts up, so a test can count them and compare their texts.
    qtest::ScriptedAnswerer answers;
};

TEST_F(ParamLoaderTest, LoadThenSaveKeepsTheFileButTheListedChanges)
{
    const std::pair<int, const char*> stations[] = {{0, "EraseAll"}, {1, "RDT"}, {3, "MP"}, {5, "QC"}};
    for (const auto& [station, name] : stations) {
        SCOPED_TRACE(name);
        // The fixture's name carries the station number in two digits, so station 3 reads
        // param-load-03.ini.
        const std::string fixture = qtest::DataFile(qp::Format("settings/param-load-%02d.ini", station).c_str());
        ASSERT_FALSE(fixture.empty());
        Param(fixture);
        Station(name);
        // Taken before the page exists, because Save rewrites this same file.
        const Keys before = AllKeys(".\\param.ini");
        auto page = Shown();
        EXPECT_EQ(page->StationIndex(), station);
        page->OnBtnEdit();
        ASSERT_TRUE(page->OnSave());

        // The stored keys overlaid with the fixture's listed changes. A listed key that was not in
        // the file counts as an expected addition.
        Keys expected = before;
        for (const auto& [key, value] : ExpectedChanges(fixture))
            expected[key] = value;
        const Keys after = AllKeys(".\\param.ini");
        // This pass finds keys that were lost or changed; the one after it finds keys that Save
        // added without the fixture listing them. Neither would notice the other's case.
        for (const auto& [key, value] : expected) {
            const auto found = after.find(key);
            ASSERT_NE(found, after.end()) << key.first << " " << key.second;
            EXPECT_EQ(found->second, value) << key.first << " " << key.second;
        }
        for (const auto& [key, value] : after)
            EXPECT_TRUE(expected.count(key)) << "added: " << key.first << " " << key.second << "=" << value;
    }
    // Messages pile up over the four stations, and one of any kind fails the test, since loading
    // and saving a good file has to stay silent.
    for (const auto& m : answers.Messages())
        ADD_FAILURE() << m.text;
}

// No parameter file is written here, so each control shows what the loader falls back to. The
// missing file gives a single message, not one per key.
TEST_F(ParamLoaderTest, MissingFileIsReportedAndDefaultsShown)
{
    auto page = Shown();
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Cannot find Param File!!");
    EXPECT_EQ(page->Control(kModelName).text, "SATA SSD");
    // The box is the inverse of the stored flag: 0, or no key, means the same serial number is
    // used and the box is checked.
    EXPECT_TRUE(page->Control(kUseSameSn).checked) << "AutoIncreseSerialNum absent reads 0";
    EXPECT_EQ(page->Control(kStartSn).text, "00000000000000000001");
    EXPECT_EQ(page->Control(kFlash).selection, 0);
    EXPECT_EQ(page->Control(kPretest).items.size(), 5u);
    EXPECT_EQ(page->Control(kPretest).selection, 0);
    EXPECT_EQ(page->Control(kMaxCap).text, "0");
    EXPECT_EQ(page->Control(kFixedTemp).selection, 0);
}

// One stored value and what the page shows for it.
struct LoadCase {
    const char* name;
    // The whole content of param.ini for the case; keys it leaves out take the loader's defaults.
    const char* file;
    int id;
    int selection;          // -2: not compared
    const char* text;       // nullptr: not compared
};

TEST_F(ParamLoaderTest, StoredValuesAndWhatThePageShows)
{
    // Three outcomes recur. A stored value that is in the list selects its entry, as SATASpeed=2
    // selects position 1, because the list starts at speed 1. One outside the list may be kept as
    // text with selection -1, as board type 7 and Pretest 9 are. Others fall back to a default
    // entry, as board type 16 and capacity 513 do. In the last case the flash is matched by its ID
    // although the stored count is 8 and the candidate has 4.
    const LoadCase cases[] = {
        {"2.5 Lite", "[Device Info]\r\nSSD Size=2.5 Lite\r\n", kDeviceType, 10, nullptr},
        {"2.5 inch", "[Device Info]\r\nSSD Size=2.5\"\r\n", kDeviceType, 0, nullptr},
        {"1.8 inch", "[Device Info]\r\nSSD Size=1.8\"\r\n", kDeviceType, 1, nullptr},
        {"M.2", "[Device Info]\r\nSSD Size=M.2\r\n", kDeviceType, 6, nullptr},
        {"Module", "[Device Info]\r\nSSD Size=Module\r\n", kDeviceType, 2, nullptr},
        {"erase ratio 150", "[RDT]\r\nRDT_MaxEraseBadBlkRatio=150\r\n", kRdtEraseRatio, 99, "99"},
        {"scan ratio 150", "[Options]\r\nScan_MaxBadPercent=150\r\n", kMaxBad, 99, "99"},
        {"plane ratio 5", "[RDT]\r\nRDT_Plane_MaxBadBlkRatio_MV=5\r\n", kRdtMaxBad, 6, "5"},
        {"plane ratio auto", "[RDT]\r\nRDT_En_AutoCap_MaxBadPercent=1\r\n", kRdtMaxBad, 1, "Auto"},
        {"1TB", "[Flash Info]\r\nFlh_Capacity=1572864\r\nCurrent_DeviceSize=0\r\n", kTotalCap, -2, "1TB"},
        {"512GB", "[Flash Info]\r\nFlh_Capacity=524288\r\n", kTotalCap, -2, "512GB"},
        {"0GB", "[Flash Info]\r\nFlh_Capacity=512\r\n", kTotalCap, -2, "0GB"},
        {"current size wins", "[Flash Info]\r\nFlh_Capacity=524288\r\nCurrent_DeviceSize=262144\r\n", kTotalCap, -2,
         "256GB"},
        {"temperature 70", "[Options]\r\nTemperature_Fixed=70\r\n", kFixedTemp, 70, "70"},
        {"board type 7 kept", "[Device Info]\r\nMP_BoardType=7\r\n", kBoardType, -1, "7"},
        {"board type 16", "[Device Info]\r\nMP_BoardType=16\r\n", kBoardType, 0, "Default"},
        {"board type 5", "[Device Info]\r\nMP_BoardType=5\r\n", kBoardType, 5, "M2"},
        {"pretest 4", "[04_MP]\r\nPretest=4\r\n", kPretest, 4, nullptr},
        {"pretest 9 kept", "[04_MP]\r\nPretest=9\r\n", kPretest, -1, "9"},
        {"sata speed 2", "[Device Info]\r\nSATASpeed=2\r\n", kSataSpeed, 1, "GEN2(3.0G)"},
        {"sata speed 0", "[Device Info]\r\nSATASpeed=0\r\n", kSataSpeed, -1, ""},
        {"sata speed 4 kept", "[Device Info]\r\nSATASpeed=4\r\n", kSataSpeed, -1, "4"},
        {"ddr size", "[Options]\r\nDDRSize=256\r\n", kDdrSize, -2, "256"},
        {"capacity 512", "[Options]\r\nMaxCapacity=512\r\n", kMaxCap, 11, "512"},
        {"capacity not listed", "[Options]\r\nMaxCapacity=513\r\n", kMaxCap, 38, "0"},
        {"ecc 12", "[RDT]\r\nECC_threshold=12\r\n", kEcc, 12, "12"},
        {"flash id, other count", "[Flash Info]\r\nFlh_ID=ad de 14 a7 42 4a 00\r\nFlh_Number=8\r\n", kFlash, 1,
         nullptr},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Param(c.file);
        // A new page for each case, so a selection or a kept position from the case before cannot
        // pass for a loaded one.
        auto page = Shown();
        // -1 is a real result, "nothing selected", which is why the mark for "not compared" is -2.
        if (c.selection != -2) {
            EXPECT_EQ(page->Control(c.id).selection, c.selection);
        }
        if (c.text) {
            EXPECT_EQ(page->Control(c.id).text, c.text);
        }
    }
}

TEST_F(ParamLoaderTest, MembersFlagsAndBoxes)
{
    // CheckBBT stands in two sections with opposite values, so the box shows which one the station
    // reads. DoBurnInTest is set although this station must not show it.
    Param("[Options]\r\nAutoIncreseSerialNum=1\r\nDDRSize=256\r\nDEVSLP_Enable=1\r\nCHCEMap=30F\r\nCheckBBT=1\r\n"
          "DoBurnInTest=1\r\n[Device Info]\r\nSATASpeed=4\r\nMP_BoardType=7\r\n[04_MP]\r\nCheckBBT=0\r\n");
    auto page = Shown();
    EXPECT_FALSE(page->Control(kUseSameSn).checked);
    EXPECT_EQ(page->m_nDdrSizeMb, 256);
    EXPECT_EQ(page->m_nSataSpeed, 4);
    // The position outside the list is remembered here because the combo itself cannot hold it;
    // the writer goes back to it when nothing is selected.
    EXPECT_EQ(page->m_KeptComboPositions.at(kBoardType), 7);
    EXPECT_TRUE(page->m_bDevslpControl);
    EXPECT_TRUE(page->Control(kDevslpEnable).checked);
    EXPECT_TRUE(page->Control(kCeMapEnable).checked);
    // 30F is 0011 0000 1111 in binary: bits 0 to 3 and bits 8 and 9, one bit for each CE box.
    for (int ce = 0; ce < 16; ++ce)
        EXPECT_EQ(page->Control(Page::CeBox(ce)).checked, ce < 4 || ce == 8 || ce == 9) << ce;
    EXPECT_FALSE(page->Control(kKeepRdtResult).checked) << "station 3 reads its own section";
    EXPECT_FALSE(page->Control(kCheckBurnInMark).checked) << "only at station 5";
}

TEST_F(ParamLoaderTest, ControllerTypeDecidesTheFirmwareVersion)
{
    // With a controller type the loader does not know, the stored version is not spread over the
    // five boxes, so the first one does not become "B".
    Param("[Device Info]\r\nControllerType=XX9999\r\nISP_CodeVersion=BU1.2\r\n");
    auto page = Shown();
    const std::string before = page->Control(kFw1).text;
    EXPECT_NE(before, "B");
    EXPECT_FALSE(page->UltraMlc());

    // The type is recognised in lower case and with a suffix. The "b" of the version is shown as
    // "B", because both cases of a letter share one combo entry.
    Param("[Device Info]\r\nControllerType=mv5180-b\r\nISP_CodeVersion=bU1.2\r\n");
    page = Shown();
    EXPECT_EQ(page->Control(kFw1).text, "B");
    EXPECT_EQ(page->Control(kFw2).text, "U");
    EXPECT_EQ(page->Control(kFw3).text, "1");
    EXPECT_EQ(page->Control(kFw4).text, ".");
    EXPECT_EQ(page->Control(kFw5).text, "2");
    EXPECT_TRUE(page->UltraMlc()) << "the version's handler ran";
}

TEST_F(ParamLoaderTest, StationZeroHidesTheSizeRows)
{
    // The station decides what is visible, not the stored values: SetSSDSize is in the file and
    // its row is hidden all the same. The Pretest list is shorter too, 3 entries against the 5 of
    // station 3.
    Station("EraseAll");
    Param("[Options]\r\nSetSSDSize=120\r\n");
    auto page = Shown();
    for (int id : {kOnlyUpgradeFw, kUseSameSn, kTotalCap, kDeviceType, kDdrSize, kSetSsdSize, kSsdSize})
        EXPECT_FALSE(page->Control(id).visible) << id;
    EXPECT_FALSE(page->Control(kModelName).enabled);
    EXPECT_EQ(page->Control(kPretest).items.size(), 3u);
}

TEST_F(ParamLoaderTest, FirmwareFilesFallBackToTheFirstBinFile)
{
    // The first file is meant by name, not by the order of writing: 0a comes before 0b and before
    // the fixture's own 15002C. The extension counts in either case, and 00.txt, which would sort
    // first, is passed over.
    WriteFile("FW/MP/0b.bin", "x");
    WriteFile("FW/MP/0a.BIN", "x");
    WriteFile("FW/MP/00.txt", "x");
    Param("[Device Info]\r\nISP_RDTBINCode=.\\FW\\RDT\\r.bin\r\n");
    auto page = Shown();
    EXPECT_EQ(page->Control(kMpBin).text, ".\\FW\\MP\\0a.BIN");
    EXPECT_EQ(page->m_strMpBinPath, ".\\FW\\MP\\0a.BIN");
    // A path stored in the file is shown as it stands, though r.bin does not exist; the search in
    // the folder is for a path that is absent.
    EXPECT_EQ(page->Control(kRdtBin).text, ".\\FW\\RDT\\r.bin");
}

}  // namespace
