// Create Ini on the Set Param page against simulated tester boards: the
// fresh file put over the target only when it is whole, and each stop
// leaving the old file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/settings/SetParamCandidates.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/production/SlotDialogs.h"
#include "ui/settings/SetParam.h"

using namespace settings;
using Page = CThirdPropertyPage;
using enum CThirdPropertyPage::ControlId;

namespace {

namespace bf = qtest::binfile;

// WorkingNo and [Custom] Kept tell the outcomes apart. A creation carries WorkingNo=OLD over but
// leaves Kept out, so a missing Kept proves a fresh file and not an edited old one. ISP_MPBINCode
// names the image that SetUp puts in the folder, and Flh_Capacity is the simulated drive's own
// capacity in MB.
constexpr const char* kOldParam =
    "[General Info]\r\nWorkingNo=OLD\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\15002C0100MP0101.bin\r\n"
    "[Flash Info]\r\nFlh_Capacity=262144\r\n[Custom]\r\nKept=yes\r\n";
// A drive on boot code: the read-out loads the burner code from the MP BIN.
constexpr const char* kDrive = "Drive = 1\nRunningCode = Boot\nFlashImage = None\n";

// A test calls UseWorld, then Show, then the page's OnCreateIni, and reads the result from the
// files, the message boxes and the page's message list. SetUp lays out the folder before each
// test, so every test starts from kOldParam.
class CreateIniTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        // The paths are relative, so the page's ".\param.ini" is the same file that
        // ReadFile("param.ini") reads from the temporary folder.
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        // Creation needs tester mode. With 1 here OnCreateIni would refuse before it reads any
        // drive, as BridgeModeRefusesAtOnce shows.
        UsbBridgeMode = 0;
        SataPortMode = 0;
        BuildErrorCodeMap();
        // Paths on C: are mapped into this folder.
        std::filesystem::create_directories(Folder() / "drive_c");
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
        WriteFile("param.ini", kOldParam);
        bf::ImageSpec spec;
        // Of the seven sections only the first, 0x400 bytes, and the last, 0x200 bytes, hold data.
        // The address set below belongs to the last one, index 6.
        spec.sectionLength = {0x400, 0, 0, 0, 0, 0, 0x200};
        spec.sectionAddress[6] = 0x20180000;
        spec.seed = 11;
        bf::WriteFileBytes(Folder() / "fw/15002C0100MP0101.bin", bf::StoredFile(bf::BuildImage(spec)));
        // Records the request in place of a real desktop open and reports success. The lambda
        // holds a pointer to this fixture, so TearDown has to clear the hook.
        production::DesktopOpenerHook() = [this](const std::string& verb, const std::string& path) {
            opened.push_back(verb + " " + path);
            return true;
        };
    }
    void TearDown() override
    {
        // The page goes first, while the simulated world it worked on still exists.
        page.reset();
        simulation.reset();
        production::DesktopOpenerHook() = {};
        qp::SetIniBeforeRenameHookForTesting({});
        // The device table, the mode and the paths are shared by the whole process, so without
        // this a later test would start with this test's drives and folder.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    void UseWorld(const std::string& testers)
    {
        simulation.reset();   // the old world's backend goes before the new one is installed
        // Disk 0 is taken by the plain disk, so the text passed in has to number its own disks
        // from 1 upwards. The fixed seed keeps the runs alike.
        simulation = std::make_unique<qtest::ScopedSimWorld>("[World]\nSeed = 5\n[Disk 0]\nKind = Plain\n" + testers);
        ASSERT_TRUE(simulation->World()) << simulation->Error();
    }
    // The keys come last because they belong to the [Disk n] section opened just before them. Each
    // key line must end with a newline, so that the results of several calls can be joined into
    // one world.
    static std::string Tester(int disk, int number, const std::string& keys)
    {
        return "[Disk " + std::to_string(disk) + "]\nKind = Tester\nTesterNumber = " + std::to_string(number) + "\n" +
               keys;
    }
    // The page shown and in editing, with the simulated drive's flash (4 x
    // Micron TLC 16K, 256 GB) among its candidates.
    void Show()
    {
        // The handlers are called by hand in the order dialog creation, activation, Edit button.
        // The last one puts the page in editing, which the assertion confirms.
        page = std::make_unique<Page>();
        page->SetClientRect(0, 0, 1266, 740);
        page->OnInitDialog();
        setparamtest::SetMicronCandidate(*page);
        page->OnSetActive();
        page->OnBtnEdit();
        ASSERT_TRUE(page->Editing());
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : answers.Messages())
            texts.push_back(m.text);
        return texts;
    }
    bool Listed(const std::string& line) const
    {
        // The list keeps each line with its newline, so the helper adds one and compares whole
        // lines; a part of a line does not count as listed.
        for (const auto& item : page->Control(kMessages).items)
            if (item == line + "\n")
                return true;
        return false;
    }
    // Each stop: the old file as it was, the page out of its busy state and
    // editable again, no OK.
    void ExpectStopped()
    {
        EXPECT_EQ(ReadFile("param.ini"), kOldParam);
        EXPECT_TRUE(page->Control(kCreateIni).visible);
        EXPECT_FALSE(page->Control(kAnimation).visible);
        EXPECT_TRUE(page->Control(kSave).enabled);
        EXPECT_FALSE(Listed("Create config. ini file OK."));
        // The fresh file is built under a name containing ".~new" beside the target, so one left
        // in this folder would mean that a stop did not clean up.
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".~new") == std::string::npos) << name;
        }
    }

    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    std::unique_ptr<Page> page;
    qtest::ScriptedAnswerer answers;
    std::vector<std::string> opened;
};

TEST_F(CreateIniTest, WritesAFreshFileFromTheDrive)
{
    UseWorld(Tester(2, 1, kDrive));
    Show();
    // With the box ticked, the page opens the new file after creation, which reaches the hook as
    // "open .\param.ini".
    page->Control(kOpenConfigFile).checked = true;
    ASSERT_TRUE(page->OnCreateIni()) << ::testing::PrintToString(Texts());
    // One message means that the read-out's summary was shown and that no question or error
    // followed it.
    ASSERT_EQ(answers.Count(), 1u) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Texts()[0], "Maker:Micron\n Type:TLC_16K\n ID:2c a4 64 32 aa 04 00\n Cap:262144\n FlashNum: 4\n Channel:2\n"
                          " flash index: 1");
    // The default "<absent>" tells a missing key from one that is there but empty.
    const auto key = [](const char* section, const char* name) {
        return qp::IniReadString(section, name, "<absent>", 260, ".\\param.ini");
    };
    EXPECT_EQ(key("Custom", "Kept"), "<absent>") << "a fresh file";
    EXPECT_EQ(key("General Info", "WorkingNo"), "OLD");
    EXPECT_EQ(key("Flash Info", "Flh_ID"), "2c a4 64 32 aa 04 00");
    EXPECT_EQ(key("Flash Info", "Flh_Capacity"), "262144");
    EXPECT_EQ(key("Options", "DDRSize"), "32");
    EXPECT_EQ(key("Device Info", "SATASpeed"), "3");
    // The creation also records the new file's path in the tool's settings. The file written by
    // SetUp has no such key, so the value can only come from this run.
    EXPECT_EQ(qp::IniReadString("General Info", "IniFilePath", "", 260, ".\\Configuration\\System\\MPToolSetting.ini"),
              ".\\param.ini");
    EXPECT_TRUE(Listed("Create config. ini file OK."));
    EXPECT_EQ(opened, (std::vector<std::string>{"open .\\param.ini"}));
    EXPECT_TRUE(page->Control(kCreateIni).visible);
    EXPECT_FALSE(page->Control(kSave).enabled) << "the buttons stay off after a creation";
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().filename().string().find(".~new"), std::string::npos) << entry.path();
}

TEST_F(CreateIniTest, BridgeModeRefusesAtOnce)
{
    UseWorld(Tester(2, 1, kDrive));
    Show();
    // Switched only after Show, so the page comes up in tester mode and the creation alone meets
    // bridge mode.
    UsbBridgeMode = 1;
    EXPECT_FALSE(page->OnCreateIni());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Not in Tester mode!!"}));
    EXPECT_EQ(ReadFile("param.ini"), kOldParam);
}

TEST_F(CreateIniTest, FirstTesterFailingSecondIsRead)
{
    // The first tester fails to give its drive's information, so the read-out goes on to the next
    // one. The numbers checked below are the disk number 4, not the tester number 2.
    UseWorld(Tester(2, 1, "Drive = 0\n") + Tester(4, 2, std::string(kDrive) + "DdrSizeCode = 5\n"));
    Show();
    ASSERT_TRUE(page->OnCreateIni()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(page->m_CardReadout.driveNumber, 4);
    EXPECT_EQ(page->m_nCurrentDrive, 4);
    EXPECT_TRUE(Listed("Create config. ini file OK."));
}

TEST_F(CreateIniTest, StopsLeaveTheOldFile)
{
    struct Case {
        const char* name;
        std::string world;
        // Runs after Show, so it changes a page that is already in editing. It is a plain function
        // pointer, so the lambdas in the table may not capture anything.
        void (*prepare)(Page&);
        std::vector<qp::MessageAnswer> answers;
        const char* last;   // the last message; nullptr: none after the read-out's
    };
    // Each row stops the creation at a different point. In the capacity row the changed candidate
    // shows 131072 MB against the drive's 262144 MB. In the DDR row Ok answers the read-out's
    // message and No answers the question that follows, which ends the creation.
    const Case cases[] = {
        {"unknown maker", Tester(2, 1, std::string(kDrive) + "FlashId = 9B D7 94 76 00 00 00 00\n"), nullptr, {},
         "Get Card Info Failed !!!"},
        {"no tester", "[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n", nullptr, {}, "Get Card Info Failed !!!"},
        // The read-out's Flash choice shows its candidate's capacity, which
        // is what is then compared with the drive.
        {"capacity", Tester(2, 1, kDrive), [](Page&) { FlashCandidateList[1].capacityCode = 5; }, {},
         "Key In Total Capacity: 131072MB\n        Not Matched\nCard actually size: 262144MB !!!\n\n"},
        {"ddr question no", Tester(2, 1, std::string(kDrive) + "DdrSizeCode = 3\n"),
         [](Page& p) { p.Control(kDdrSize).text = "8"; }, {qp::MessageAnswer::Ok, qp::MessageAnswer::No}, nullptr},
        {"serial number", Tester(2, 1, kDrive), [](Page& p) { p.Control(kUseSameSn).checked = false; }, {},
         "Key-In serial number Length must <= 8 digital !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page of the round before has to go before UseWorld replaces the world it was made
        // in.
        page.reset();
        UseWorld(c.world);
        Show();
        if (c.prepare)
            c.prepare(*page);
        // Made after Show, so it holds just the messages of OnCreateIni and its last one is the
        // reason for the stop.
        qtest::ScriptedAnswerer scripted;
        for (qp::MessageAnswer a : c.answers)
            scripted.Push(a);
        EXPECT_FALSE(page->OnCreateIni());
        const auto asked = scripted.Messages();
        if (c.last) {
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().text, c.last);
        } else {
            ASSERT_FALSE(asked.empty());
            // With no text to compare, a Yes/No box as the last message shows that the question
            // was reached and that nothing was asked after the No.
            EXPECT_EQ(asked.back().buttons, qp::MessageButtons::YesNo);
        }
        // All rows share the one param.ini from SetUp, so a row that changed the file would upset
        // the rows after it too.
        ExpectStopped();
    }
}

TEST_F(CreateIniTest, UnknownMakerAndFailingTestersAreListed)
{
    // Neither tester gives a usable drive, so each leaves its own lines in the list. "Device-2"
    // and "Device-3" are disk numbers, and MakeCode and DeviceCode are the first two bytes of
    // FlashId, 9B and D7.
    UseWorld(Tester(2, 1, "Drive = 0\n") + Tester(3, 2, std::string(kDrive) + "FlashId = 9B D7 94 76 00 00 00 00\n"));
    Show();
    EXPECT_FALSE(page->OnCreateIni());
    EXPECT_TRUE(Listed("Device-2 Get Info Failed!!!"));
    EXPECT_TRUE(Listed("UnKnown Flash Maker Code."));
    EXPECT_TRUE(Listed("Device-3, GetFlashMaker() Failed !!!"));
    EXPECT_TRUE(Listed("MakeCode=9b, DeviceCode=d7"));
    EXPECT_EQ(page->m_pDevice, nullptr) << "no device object left behind";
}

TEST_F(CreateIniTest, AFailedWriteShowsTheTargetAndNoOk)
{
    UseWorld(Tester(2, 1, kDrive));
    Show();
    // The hook gets the target's path just before the rename, and false makes that write fail.
    // Only param.ini is refused; a write to another ini file would still go through.
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& real) { return real.find("param.ini") == std::string::npos; });
    EXPECT_FALSE(page->OnCreateIni());
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_FALSE(answers.Messages().empty());
    // Searching backwards from position 0 tests for a prefix, so the text after the first line is
    // left open.
    EXPECT_EQ(answers.Messages().back().text.rfind("Write .\\param.ini failed !!\n", 0), 0u)
        << answers.Messages().back().text;
    ExpectStopped();
}

}  // namespace
