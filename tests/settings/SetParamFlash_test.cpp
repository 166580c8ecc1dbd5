// The Set Param page's flash candidates: the flash data base FlashInfo.ini
// and the MP BIN file's records as sources, the compare length, the two rules
// of MatchFlashIdInDb, what choosing a candidate shows, and "Detect",
// "Manual", "Detect ID" and the right double-click on simulated drives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/SystemInfo.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/settings/FlashDatabase.h"
#include "ui/settings/SetParam.h"

using namespace settings;
using Page = CThirdPropertyPage;
namespace bin = qtest::binfile;

namespace {

// Ends each message with '|', so no message gives an empty string and two give "A|B|". Comparing
// the whole string thus checks the wording, the order and the number of messages at once.
std::string Joined(const qtest::ScriptedAnswerer& answers)
{
    std::string all;
    for (const auto& m : answers.Messages())
        all += m.text + "|";
    return all;
}

// Sections 0 to 5; TotalCount 5 reads 1 to 4. Sections 1 and 2 share their
// first two ID bytes; section 3 is known by its second ID only.
constexpr const char* kFlashInfo =
    "[General Info]\r\nTotalCount=5\r\n"
    "[Flh_0]\r\nFlh_MakeCode=Toshiba\r\nFlh_PartNo=ZERO\r\nFlh_ID=98 3a 94 93 76 51 00\r\n"
    "[Flh_1]\r\nFlh_Number=4\r\nFlh_Type=TLC_16K\r\nFlh_MakeCode=Micron\r\nFlh_Capacity=131072\r\n"
    "Flh_MPBinType=8312\r\nFlh_RDTBinType=7312\r\nFlh_ID=2c a4 64 32 aa 04 00\r\nFlh_PartNo=MT29F1T\r\n"
    "Flh_TLCECC=1F\r\nFlh_SLCECC=0x20\r\nFlh_TLCTestLoop=3\r\nFlh_SLCTestLoop=4\r\nFlh_MaxBadPercent=5\r\n"
    "Flh_RDTMaxBadPercent=6\r\n"
    "[Flh_2]\r\nFlh_Number=8\r\nFlh_Type=TLC_8K\r\nFlh_MakeCode=Micron\r\nFlh_Capacity=65536\r\n"
    "Flh_MPBinType=83\r\nFlh_ID=2C A4 08 32 A1 00 00\r\nFlh_PartNo=MT29F512\r\n"
    "[Flh_3]\r\nFlh_Number=2\r\nFlh_Type=MLC_16K\r\nFlh_MakeCode=SanDisk\r\nFlh_Capacity=262144\r\n"
    "Flh_ID=45 3c 98 b3 76 72 00\r\nFlh_ID2=ad de 14 a7 42 4a 00\r\n"
    "Flh_PartNo=ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r\nFlh_RDTBinType=RT12\r\n"
    "[Flh_4]\r\nFlh_Number=1\r\nFlh_MakeCode=Hynix\r\nFlh_Capacity=8192\r\nFlh_ID=ad 3a 14 03 08 50 00\r\n"
    "Flh_PartNo=H27\r\nFlh_RDTMaxBadPercent=0\r\n"
    "[Flh_5]\r\nFlh_MakeCode=Intel\r\nFlh_PartNo=FIVE\r\nFlh_ID=89 88 24 4b a9 00 00\r\n";

// Gives each test a folder with a flash data base, its switch turned on and a parameter file. The
// page works through process-wide globals (paths, bridge mode, candidate list, root device), so
// SetUp and TearDown set and undo the ones the tests depend on.
class SetParamFlashTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        BuildErrorCodeMap();
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        // The data base is looked up below the program folder, so that folder has to be the
        // temporary one before a page starts.
        qp::SetProgramFolderForTesting(Folder().string());
        Tool("UseFlashDBFile=1\r\n");
        WriteFile("Configuration/System/FlashInfo.ini", kFlashInfo);
        WriteFile("param.ini", "[Device Info]\r\nControllerType=MV5180\r\n");
    }
    void TearDown() override
    {
        // The simulated drives go first, while the globals they were used with still stand.
        simulation.reset();
        // The root device record outlives the page. Zeroing it keeps a mapping found by one test
        // from being seen by the next.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        qp::SetProgramFolderForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
    }
    // Replaces the whole settings file, so a second call drops what the first one wrote. Each line
    // passed in has to bring its own line end.
    void Tool(const std::string& lines)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n" + lines);
    }
    // Runs the start-up, which already fills the candidate list. The settings file, the data base
    // or the MP BIN must therefore be written before this call. The page is not activated.
    std::unique_ptr<Page> Started()
    {
        auto page = std::make_unique<Page>();
        page->OnInitDialog();
        return page;
    }
    static std::vector<std::string> Listed(const Page& page) { return page.Control(Page::kFlash).items; }
    // The command handler reads the selection, so it is set first; setting it alone shows nothing.
    // Position 0 is "Unknown", which makes position 1 the first candidate.
    void Choose(Page& page, int position)
    {
        page.Control(Page::kFlash).selection = position;
        page.OnCommand(Page::kFlash);
    }
    // A drive behind a USB bridge; the port-map service finds it as entry 1.
    void PlaceBridgeDrive(const std::string& keys, Page& page)
    {
        // The keys are appended to the [Disk 1] section as they are, so each needs its own
        // newline. The port 2-1.1 has to agree with the node name given below, which is how the
        // mapping and the simulated drive belong together.
        simulation = std::make_unique<qtest::ScopedSimWorld>(
            "[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n" + keys, backend);
        ASSERT_TRUE(simulation->World()) << simulation->Error();
        UsbBridgeMode = 1;
        // Stands in for the port-map service. It captures nothing, so it can stay in the page
        // after this function returns. Index 0 of the mapping is what the page counts as drive 1.
        page.EnumeratePorts = [] {
            auto record = std::make_shared<ROOT_Device>();
            std::strcpy(record->Mapping[0].NodeName, "USB#ROOT_HUB#2-1.1");
            std::strcpy(record->Mapping[0].SymbolicLink, "/dev/sdb");
            record->TotalMapping = 1;
            return std::shared_ptr<const ROOT_Device>(record);
        };
    }
    // With single set, the records are ignored and a bare image is written, a file that carries no
    // flash records. Otherwise the records go into a container beside one image named "8312".
    void WriteMpBin(const std::vector<bin::FlashRecordSpec>& records, bool single = false)
    {
        bin::ImageSpec image;
        const auto plain = single ? bin::BuildImage(image) : bin::BuildContainer(records, {{"8312", bin::BuildImage(image)}});
        std::filesystem::create_directories(Folder() / "FW/MP");
        bin::WriteFileBytes(Folder() / "FW/MP/15002C.bin", bin::StoredFile(plain));
    }

    // Declared before the simulation, which is given this backend, so that it is destroyed after
    // it.
    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    // Receives the page's message boxes and keeps them in order for the whole test; later
    // expectations therefore include the earlier texts.
    qtest::ScriptedAnswerer answers;
};

// Sections 0 and 5 are complete in the data base but must not appear. With TotalCount 5 the last
// section read is 4, and list position N is then section N.
TEST_F(SetParamFlashTest, DataBaseReadsSectionsOneToTotalCountLessOne)
{
    auto page = Started();
    // The list shows the ID in the file's own letter case and the part number at full length; the
    // cut to 28 characters is seen in the record only.
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Unknown", "Micron-MT29F1T-2c a4 64 32 aa 04 00",
                                                       "Micron-MT29F512-2C A4 08 32 A1 00 00",
                                                       "SanDisk-ABCDEFGHIJKLMNOPQRSTUVWXYZ1234-45 3c 98 b3 76 72 00",
                                                       "Hynix-H27-ad 3a 14 03 08 50 00"}));
    ASSERT_EQ(FlashCandidateList.size(), 5u);
    // Index 0 belongs to "Unknown", so records and list positions share the same index.
    const FlashCandidateRecord& first = FlashCandidateList[1];
    EXPECT_EQ(first.flashCount, 4);
    EXPECT_EQ(FlashTypeName(first.typeIndex), "TLC_16K");
    EXPECT_EQ(first.capacityCode, 5);
    EXPECT_EQ(first.tlcEcc, 0x1F);
    EXPECT_EQ(first.slcEcc, 0);   // "0x20": hexadecimal digits stop at 'x'
    EXPECT_EQ(RecordMpBinType(first), "8312");
    EXPECT_EQ(RecordMpBinType(FlashCandidateList[2]), "83");
    // A 30-character part number keeps 28; the RDT bin type after it is whole.
    EXPECT_EQ(RecordPartNumber(FlashCandidateList[3]), "ABCDEFGHIJKLMNOPQRSTUVWXYZ12");
    EXPECT_EQ(RecordRdtBinType(FlashCandidateList[3]), "RT12");
    EXPECT_EQ(RecordSecondIdText(FlashCandidateList[3]), "ad de 14 a7 42 4a 00");
    EXPECT_EQ(page->Control(Page::kFlash).selection, 0);
}

// Two ways to the MP BIN: the switch is off although the data base exists, or the switch is on but
// the program folder holds no copy.
TEST_F(SetParamFlashTest, WithoutTheProgramFoldersCopyOrTheSwitchTheMpBinIsTheSource)
{
    bin::FlashRecordSpec r;
    r.maker = 8;
    r.partNo = "FROMBIN";
    r.flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    WriteMpBin({r});
    Tool("UseFlashDBFile=0\r\n");
    // No path is passed, so the start-up finds the file under FW/MP by itself. The record's ID
    // bytes are printed in lower case.
    EXPECT_EQ(Listed(*Started()), (std::vector<std::string>{"Unknown", "Micron-FROMBIN-2c a4 64 32 aa 04 00"}));
    Tool("UseFlashDBFile=1\r\n");
    // The working folder still has its FlashInfo.ini, yet it is not used: two entries are listed,
    // where the data base would give five.
    qp::SetProgramFolderForTesting((Folder() / "elsewhere").string());
    EXPECT_EQ(Listed(*Started()).size(), 2u);
    EXPECT_EQ(answers.Count(), 0u) << Joined(answers);
}

TEST_F(SetParamFlashTest, FilterAndMatchOverTheCompareLength)
{
    auto page = Started();
    // 17 characters: only the first candidate.
    page->LoadFlashInfoDB("", false, "2C A4 64 32 AA 04 77");
    EXPECT_EQ(Listed(*page).size(), 2u);
    // Two digits: "2c a4" qualifies both; the first listed is the answer.
    WriteFile("param.ini", "[Options]\r\nFlashIDCheckDigital=2\r\n");
    // The new length takes effect with this call: 2 * 3 - 1 = 5 characters, "2c a4", which
    // sections 1 and 2 share.
    page->LoadFlashInfoDB("", false, "2C A4 64 32 AA 04 77");
    EXPECT_EQ(Listed(*page).size(), 3u);
    EXPECT_EQ(page->MatchFlashIdInDb("2c a4 08 00 00 00 00", false, 0, false, "", ""), 1);
    // A count of 0 accepts any number of flashes. A count of 8 passes over section 1, which has 4,
    // and reaches section 2.
    EXPECT_EQ(page->MatchFlashIdInDb("2c a4 08 00 00 00 00", false, 8, false, "", ""), 2);
}

TEST_F(SetParamFlashTest, SecondIdListsAndMatchesOnlyWithCountZeroOrEqual)
{
    auto page = Started();
    // This is section 3's second ID; its first one begins with 45, so the filter has to look at
    // both.
    page->LoadFlashInfoDB("", false, "AD DE 14 A7 42 4A 00");
    ASSERT_EQ(Listed(*page).size(), 2u);
    EXPECT_EQ(Listed(*page)[1].rfind("SanDisk-", 0), 0u);
    // Lists all candidates again. Under the filter above, section 3 stood at position 1; now it is
    // back at position 3, which the matches below expect.
    page->LoadFlashInfoDB("", true, "");
    const std::string second = "ad de 14 a7 42 4a 00";
    EXPECT_EQ(page->MatchFlashIdInDb(second, false, 0, false, "", ""), 3);
    EXPECT_EQ(page->MatchFlashIdInDb(second, false, 2, false, "", ""), 3);
    // Section 3 has 2 flashes, so a count of 4 rules it out.
    EXPECT_EQ(page->MatchFlashIdInDb(second, false, 4, false, "", ""), 0);
    // The fourth argument set to true shuts out the second ID, even with a count of 0 that matched
    // above.
    EXPECT_EQ(page->MatchFlashIdInDb(second, false, 0, true, "", ""), 0);
    EXPECT_EQ(answers.Count(), 0u);
    // The second argument asks for a message when nothing matches. The failed matches above passed
    // false and stayed silent.
    EXPECT_EQ(page->MatchFlashIdInDb(second, true, 4, false, "", ""), 0);
    EXPECT_EQ(Joined(answers), "ad de 14 a7 42 4a 00 is not found!|");
}

TEST_F(SetParamFlashTest, FirstRuleComparesBinTypesAndDoesNotFallToTheSecondId)
{
    auto page = Started();
    const std::string id = "2c a4 64 32 aa 04 00";
    // Both bin types equal section 1's, so it matches. The next line leaves the RDT type empty,
    // which takes that comparison out.
    EXPECT_EQ(page->MatchFlashIdInDb(id, false, 0, false, "8312", "7312"), 1);
    EXPECT_EQ(page->MatchFlashIdInDb(id, false, 0, false, "8312", ""), 1);    // RDT type not compared
    EXPECT_EQ(page->MatchFlashIdInDb(id, false, 0, false, "831", ""), 0);     // exact, not a prefix
    EXPECT_EQ(page->MatchFlashIdInDb(id, false, 3, false, "", ""), 0);
    // Section 3 has no MP bin type, which does not hinder a match as long as none is asked for.
    EXPECT_EQ(page->MatchFlashIdInDb("45 3C 98 B3 76 72 00", false, 0, false, "", ""), 3);
    EXPECT_EQ(page->MatchFlashIdInDb("00 00 00 00 00 00 00", false, 0, false, "", ""), 0);
}

TEST_F(SetParamFlashTest, ChoosingACandidateShowsItsValues)
{
    auto page = Started();
    Choose(*page, 1);
    EXPECT_EQ(page->Control(Page::kTotalCap).text, "128GB");
    // The selection is the ECC value itself: "1F" in the data base is 31.
    EXPECT_EQ(page->Control(Page::kEcc).selection, 0x1F);
    EXPECT_EQ(page->Control(Page::kSlcEcc).selection, 0);
    EXPECT_EQ(page->Control(Page::kLoop).text, "3");
    EXPECT_EQ(page->Control(Page::kSlcLoop).text, "4");
    EXPECT_EQ(page->Control(Page::kMaxBad).selection, 5);
    EXPECT_EQ(page->Control(Page::kRdtMaxBad).selection, 7);   // 6 after "Don't care", "Auto"
    EXPECT_EQ(page->m_strFlashType, "TLC_16K");
    EXPECT_EQ(page->m_strFlashMaker, "Micron");
    EXPECT_EQ(page->m_nFlashCount, 4u);
    EXPECT_EQ(page->m_strFlashId, "2c a4 64 32 aa 04 00");

    // The box stays checked for the rest of the test, and the SSD size is expected to follow the
    // capacity. The 99 is there to be overwritten.
    page->Control(Page::kSetSsdSize).checked = true;
    page->Control(Page::kSsdSize).text = "99";
    Choose(*page, 4);   // 8192 MB, RDT maximum bad 0
    EXPECT_EQ(page->Control(Page::kRdtMaxBad).selection, 0);
    // 8192 MB are 8 GB, and 15/16 of that is 7.5, shown as 7. The other round capacities fit the
    // same ratio: 16 gives 15, 64 gives 60 and 256 gives 240.
    EXPECT_EQ(page->Control(Page::kSsdSize).text, "7");
    Choose(*page, 2);   // 65536 MB
    EXPECT_EQ(page->Control(Page::kSsdSize).text, "60");

    // Current_DeviceSize replaces the capacity whatever is chosen.
    WriteFile("param.ini", "[Flash Info]\r\nCurrent_DeviceSize=262144\r\n");
    // Position 0 is included because even "Unknown" shows a capacity once the parameter file names
    // one.
    for (int p : {0, 1, 3}) {
        Choose(*page, p);
        EXPECT_EQ(page->Control(Page::kTotalCap).text, "256GB") << p;
        EXPECT_EQ(page->Control(Page::kSsdSize).text, "240") << p;
    }
    WriteFile("param.ini", "[Flash Info]\r\nCurrent_DeviceSize=16384\r\n");
    Choose(*page, 0);
    EXPECT_EQ(page->Control(Page::kSsdSize).text, "15");
    WriteFile("param.ini", "[Flash Info]\r\nCurrent_DeviceSize=25000\r\n");
    Choose(*page, 0);
    // 25000 / 1024 is about 24.4, and the fraction is dropped.
    EXPECT_EQ(page->Control(Page::kTotalCap).text, "24GB");
    EXPECT_EQ(page->Control(Page::kSsdSize).text, "15");
}

TEST_F(SetParamFlashTest, MpBinFailuresLeaveOnlyUnknown)
{
    Tool("UseFlashDBFile=0\r\n");
    auto page = Started();
    EXPECT_EQ(answers.Count(), 0u);   // no file at all: "Unknown" only, nothing said
    std::filesystem::create_directories(Folder() / "FW/MP");
    bin::WriteFileBytes(Folder() / "FW/MP/bad.bin", {1, 2, 3});
    // Filled in by hand, so that the expectation below can see a rejected file's name being
    // cleared.
    page->Control(Page::kMpBin).text = ".\\FW\\MP\\bad.bin";
    page->LoadFlashInfoDB(".\\FW\\MP\\bad.bin", true, "");
    EXPECT_EQ(Listed(*page), std::vector<std::string>{"Unknown"});
    EXPECT_EQ(Joined(answers), "MP Bin Code Fail|");
    EXPECT_EQ(page->Control(Page::kMpBin).text, "");
    // A named file that does not exist is reported with a text of its own, unlike the silent
    // start-up without any file.
    page->LoadFlashInfoDB(".\\FW\\MP\\none.bin", true, "");
    EXPECT_EQ(Joined(answers), "MP Bin Code Fail|Read MP Bin File Error!!!|");
    EXPECT_EQ(Listed(*page), std::vector<std::string>{"Unknown"});
}

TEST_F(SetParamFlashTest, MpBinFilterNeedsTheParameterFilesBinType)
{
    Tool("UseFlashDBFile=0\r\n");
    bin::FlashRecordSpec a, b;
    // Both records carry the same ID, so only the bin type can tell them apart.
    a.flashId = b.flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    a.mpBinType = "8312";
    a.partNo = "A";
    b.mpBinType = "7311";
    b.partNo = "B";
    WriteMpBin({a, b});
    auto page = Started();
    const std::string path = ".\\FW\\MP\\15002C.bin";
    page->LoadFlashInfoDB(path, false, "2c a4 64 32 aa 04 00");
    // The parameter file from SetUp names no bin type, and both records pass.
    EXPECT_EQ(Listed(*page).size(), 3u);
    // The blanks are dropped and "31" is looked for inside the record's type: 8312 and 7311 both
    // contain it. This is looser than MatchFlashIdInDb, which wants the exact type.
    WriteFile("param.ini", "[Flash Info]\r\nFlh_MPBinType= 31 \r\n");
    page->LoadFlashInfoDB(path, false, "2c a4 64 32 aa 04 00");
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Unknown", "SamSung-A-2c a4 64 32 aa 04 00",
                                                       "SamSung-B-2c a4 64 32 aa 04 00"}));
    // The full type is contained in the first record alone, which leaves "Unknown" and one
    // candidate.
    WriteFile("param.ini", "[Flash Info]\r\nFlh_MPBinType=8312\r\n");
    page->LoadFlashInfoDB(path, false, "2c a4 64 32 aa 04 00");
    EXPECT_EQ(Listed(*page).size(), 2u);
    page->LoadFlashInfoDB(path, false, "");   // no ID, not all: nothing
    EXPECT_EQ(Listed(*page).size(), 1u);
}

TEST_F(SetParamFlashTest, DetectReadsTheDrivesIdAndChoosesItsCandidate)
{
    auto page = Started();
    // Without extra keys the simulated drive answers with section 1's ID. Section 2 shares just
    // its first two bytes, so one kind is found.
    PlaceBridgeDrive("", *page);
    page->OnCommand(Page::kDetect);
    EXPECT_EQ(Joined(answers), "Found 1 kind Flash, please Select Your Flash|");
    EXPECT_EQ(page->Control(Page::kFlash).selection, 1);
    EXPECT_EQ(page->Control(Page::kTotalCap).text, "128GB");
    EXPECT_EQ(page->m_nCurrentDrive, 1);
    // The device must be released and the button usable again once detection ends, or a second try
    // could not start from a clean state.
    EXPECT_FALSE(page->m_pDevice);
    EXPECT_TRUE(page->Control(Page::kDetect).enabled);
    EXPECT_TRUE(page->FlashListDropRequested);
}

TEST_F(SetParamFlashTest, DetectWithASingleImageMpBinFindsNothing)
{
    // Turned off before the start-up; with the data base as the source the drive's flash would be
    // found.
    Tool("UseFlashDBFile=0\r\n");
    WriteMpBin({}, true);
    auto page = Started();
    PlaceBridgeDrive("", *page);
    page->OnCommand(Page::kDetect);
    EXPECT_EQ(Joined(answers), "Found 0 Flash|");
    EXPECT_EQ(page->Control(Page::kFlash).selection, 0);
}

TEST_F(SetParamFlashTest, DetectWithoutADriveOrWhileARunGoes)
{
    auto page = Started();
    page->OnCommand(Page::kDetect);   // no mapping library: nothing enumerated
    EXPECT_EQ(Joined(answers), "Don't Get SATA Tester!!!|");
    EXPECT_TRUE(page->Control(Page::kDetect).enabled);

    // Now a drive is there, so the second refusal comes from the running test run and not from a
    // lack of hardware.
    PlaceBridgeDrive("", *page);
    RunInProgress = true;
    page->OnCommand(Page::kDetect);
    // TearDown does not reset this flag, so it is put back here before the expectations.
    RunInProgress = false;
    EXPECT_EQ(Joined(answers), "Don't Get SATA Tester!!!|Don't Get SATA Tester!!!|");
    // The refusal comes before any access: the backend has recorded nothing.
    EXPECT_TRUE(backend->Events().empty());
}

TEST_F(SetParamFlashTest, DetectIdInBridgeModeOnlyAndShownByARightDoubleClick)
{
    auto page = Started();
    EXPECT_FALSE(page->Control(Page::kDetectId).visible);
    // Each right double-click toggles the button, as the second one below shows by hiding it
    // again.
    page->OnRButtonDblClk();
    EXPECT_TRUE(page->Control(Page::kDetectId).visible);
    EXPECT_TRUE(page->m_bDetectIdShown);
    page->OnRButtonDblClk();
    EXPECT_FALSE(page->Control(Page::kDetectId).visible);

    UsbBridgeMode = 0;
    page->OnCommand(Page::kDetectId);
    EXPECT_EQ(Joined(answers), "Not support tester!!|");

    // Also sets the bridge mode back to 1, without which "Detect ID" would be refused again.
    PlaceBridgeDrive("CeCount = 2\n", *page);
    page->OnCommand(Page::kDetectId);
    // A copy that has to live as long as the reference into it below. The last message is taken
    // because the earlier refusal is still in the list.
    const auto messages = answers.Messages();
    const std::string& table = messages.back().text;
    // Finding the text at position 0 means the table begins with it; what follows the first CE's
    // leading bytes is left open.
    EXPECT_EQ(table.rfind("ID:2c a4 64 32 aa 04 00\r\nPartNo:MT29F1T\r\nMicronIndex:1\r\n\r\nCE_00: 2c_a4", 0), 0u)
        << Joined(answers);
    EXPECT_FALSE(page->m_pDevice);
    EXPECT_TRUE(page->Control(Page::kDetectId).enabled);
}

TEST_F(SetParamFlashTest, ManualListsEveryCandidateAndSelectsNothing)
{
    auto page = Started();
    // No section has this ID, so the list shrinks to "Unknown" and the growth to five entries
    // after "Manual" is visible.
    page->LoadFlashInfoDB("", false, "ff ff ff ff ff ff ff");
    EXPECT_EQ(Listed(*page).size(), 1u);
    page->OnCommand(Page::kManual);
    EXPECT_EQ(Listed(*page).size(), 5u);
    // -1 means that not even "Unknown" is selected, so the choice is left to the user.
    EXPECT_EQ(page->Control(Page::kFlash).selection, -1);
    EXPECT_TRUE(page->Control(Page::kDetect).enabled);
    EXPECT_TRUE(page->Control(Page::kManual).enabled);
}

}  // namespace
