// Save and Save as on the Set Param page: their checks, the copies over the
// working param.ini (never a file onto itself), a write that failed shown as
// such with the files whole, and "Open Config File".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/settings/SetParamCandidates.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/SlotDialogs.h"
#include "ui/settings/SetParam.h"

using namespace settings;
using Page = CThirdPropertyPage;
using enum CThirdPropertyPage::ControlId;

namespace {

// The flash keys agree with the Hynix candidate, so the load selects it and a save can go through.
// [Custom] stands for content the page has no control for and has to carry over.
constexpr const char* kParam =
    "[General Info]\r\nWorkingNo=WO-7\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\FW\\MP\\15002C.bin\r\n"
    "[Flash Info]\r\nFlh_Capacity=131072\r\nFlh_Number=4\r\nFlh_ID=ad de 14 a7 42 4a 00\r\n[Custom]\r\nKept=yes\r\n";

// Takes the place of the file dialog: it answers at once with the path a test put in, and an empty
// path means that the user cancelled.
class SaveView : public production::PageView {
public:
    std::string chosen;
    int asked = 0;
    std::string AskSaveFile(const FileRequest& request) override
    {
        ++asked;
        filter = request.filter;
        return chosen;
    }
    // The filter text of the latest request, kept so that a test can check what the dialog would
    // have offered.
    std::string filter;
};

class ParamSaveTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        std::filesystem::create_directories(Folder() / "drive_c");
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
        WriteFile("param.ini", kParam);
        namespace bf = qtest::binfile;
        // Save opens the MP BIN that kParam names, so without a valid image here each save would
        // stop at that check.
        bf::WriteFileBytes(Folder() / "FW/MP/15002C.bin", bf::StoredFile(bf::BuildImage(bf::ImageSpec{})));
        opened.clear();
        // The hook is program-wide and captures this fixture, so TearDown must empty it before the
        // fixture is gone. Returning true reports the file as opened.
        production::DesktopOpenerHook() = [this](const std::string& verb, const std::string& path) {
            opened.push_back(verb + " " + path);
            return true;
        };
    }
    void TearDown() override
    {
        production::DesktopOpenerHook() = {};
        // A test that ends early on a failed ASSERT may leave its rename hook set, which would
        // make writes of later tests fail; clearing it here covers that.
        qp::SetIniBeforeRenameHookForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
    }
    // Shown, with the Hynix candidate, and in editing.
    std::unique_ptr<Page> Editing()
    {
        // The view is set before the page is shown, and the candidate before OnSetActive loads the
        // file. OnBtnEdit comes last, on the loaded page. The check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        auto page = std::make_unique<Page>();
        page->SetView(&view);
        page->SetClientRect(0, 0, 1266, 740);
        page->OnInitDialog();
        setparamtest::SetHynixCandidate(*page);
        page->OnSetActive();
        page->OnBtnEdit();
        EXPECT_TRUE(page->Editing());
        return page;
    }
    // The default is a text no test stores, so a missing key can be told from an empty one.
    static std::string Key(const char* section, const char* key, const char* file = ".\\param.ini")
    {
        return qp::IniReadString(section, key, "<absent>", 260, file);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : answers.Messages())
            texts.push_back(m.text);
        return texts;
    }

    // The page gets a pointer to this view. Pages are local to the test bodies, so they end before
    // the fixture and its view do.
    SaveView view;
    qtest::ScriptedAnswerer answers;
    std::vector<std::string> opened;
};

TEST_F(ParamSaveTest, SaveWritesReloadsAndEndsEditing)
{
    auto page = Editing();
    // The blanks around the text must not reach the file.
    page->Control(kWorkingOrder).text = " WO-8 ";
    page->Control(kOpenConfigFile).checked = true;
    ASSERT_TRUE(page->OnSave()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Key("General Info", "WorkingNo"), "WO-8");
    EXPECT_EQ(Key("Custom", "Kept"), "yes");
    // A successful save closes editing: Save is disabled, Edit is enabled again, and the animation
    // shown during the write gives way to the button.
    EXPECT_FALSE(page->Editing());
    EXPECT_TRUE(page->EditingClosed());
    EXPECT_FALSE(page->Control(kSave).enabled);
    EXPECT_TRUE(page->Control(kEdit).enabled);
    EXPECT_TRUE(page->Control(kCreateIni).visible);
    EXPECT_FALSE(page->Control(kAnimation).visible);
    EXPECT_EQ(page->Control(kMessages).items, (std::vector<std::string>{"Create config. ini file OK.\n"}));
    EXPECT_EQ(opened, (std::vector<std::string>{"open .\\param.ini"}));
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ParamSaveTest, ChecksStopBeforeAnyFileChanges)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*change)(Page&);
        const char* message;
    };
    const Case cases[] = {
        {"CE0", [](Page& p) { p.Control(kCeMapEnable).checked = true; p.Control(Page::CeBox(1)).checked = true; },
         "CH0 CE0 should be checked!!!"},
        {"loops 31", [](Page& p) {
             // 16 + 15 = 31 is just over the limit, and the blanks around 15 must not keep it from
             // being counted.
             p.Control(kTestingCycle).checked = true; p.Control(kLoop).text = "16";
             p.Control(kSlcTestingCycle).checked = true; p.Control(kSlcLoop).text = " 15 "; },
         "RDT Loop > 30!!!"},
        {"negative loops", [](Page& p) {
             p.Control(kTestingCycle).checked = true; p.Control(kLoop).text = "-1";
             // The SLC box is cleared so that -1 is judged alone; read as unsigned it is far above
             // 30.
             p.Control(kSlcTestingCycle).checked = false; },
         "RDT Loop > 30!!!"},
        {"MP BIN", [](Page& p) { p.m_strMpBinPath = ".\\FW\\MP\\none.bin"; },
         "Open MP Binary File Failed !!\nMP BIN File: .\\FW\\MP\\none.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = Editing();
        c.change(*page);
        // Messages add up over the cases, so the count is taken after the page is ready and just
        // before the save. One refused save must add exactly one message.
        const std::size_t before = answers.Count();
        EXPECT_FALSE(page->OnSave());
        ASSERT_EQ(answers.Count(), before + 1);
        EXPECT_EQ(answers.Messages().back().text, c.message);
        // Compared as a whole text, so even a rewrite with the same keys in another layout would
        // show.
        EXPECT_EQ(ReadFile("param.ini"), kParam);
        EXPECT_TRUE(page->Editing());
        EXPECT_TRUE(page->Control(kSave).enabled);
    }
    // Exactly 30 passes.
    auto page = Editing();
    page->Control(kTestingCycle).checked = true;
    page->Control(kLoop).text = "20";
    page->Control(kSlcTestingCycle).checked = true;
    page->Control(kSlcLoop).text = "10";
    EXPECT_TRUE(page->OnSave());
}

TEST_F(ParamSaveTest, SaveCopiesOverTheWorkingFileOnlyFromAnotherFile)
{
    // Another file (on Linux "Param.ini" is one) is copied over param.ini.
    auto page = Editing();
    // The path box names the file that Save writes. When it is not the working file, the result is
    // then copied over param.ini, so the two end up with the same content.
    page->Control(kPath).text = ".\\Param.ini";
    page->Control(kWorkingOrder).text = "OTHER";
    ASSERT_TRUE(page->OnSave());
    EXPECT_EQ(Key("General Info", "WorkingNo", ".\\Param.ini"), "OTHER");
    EXPECT_EQ(ReadFile("param.ini"), ReadFile("Param.ini"));

    // The working file through a linked folder is written once, in place.
    std::filesystem::create_directory_symlink(Folder(), Folder() / "linked");
    // Without this, the assignment would build the new page first and destroy the old one after
    // it, which would take the candidates away from the new page.
    page.reset();   // a page's end empties the program's candidate list
    page = Editing();
    page->Control(kPath).text = ".\\linked\\param.ini";
    page->Control(kWorkingOrder).text = "LINKED";
    ASSERT_TRUE(page->OnSave()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Key("General Info", "WorkingNo"), "LINKED");
    // symlink_status does not follow links, so this shows that param.ini is still a file of its
    // own and was not replaced by a link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Folder() / "param.ini")));
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(ParamSaveTest, SaveAsStartsFromTheWorkingFileAndCopiesBack)
{
    auto page = Editing();
    // Chosen without an extension on purpose: the page adds ".ini" before it writes the file and
    // shows the path.
    view.chosen = (Folder() / "products" / "new").string();
    std::filesystem::create_directories(Folder() / "products");
    page->Control(kWorkingOrder).text = "NEW";
    ASSERT_TRUE(page->OnSaveAs()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(view.filter, "(*.ini)|*.ini||");
    const std::string chosen = view.chosen + ".ini";
    EXPECT_EQ(page->Control(kPath).text, chosen);
    EXPECT_EQ(Key("Custom", "Kept", chosen.c_str()), "yes") << "every key of the working file";
    EXPECT_EQ(Key("General Info", "WorkingNo", chosen.c_str()), "NEW");
    // After a Save as, the working file takes over the content of the chosen one, so the program
    // goes on with what was just saved.
    EXPECT_EQ(ReadFile("param.ini"), ReadFile("products/new.ini"));
    EXPECT_FALSE(page->Editing());

    // A cancelled dialog changes nothing.
    page.reset();   // a page's end empties the program's candidate list
    page = Editing();
    // An empty path stands for Cancel; the call returns false and editing goes on.
    view.chosen.clear();
    EXPECT_FALSE(page->OnSaveAs());
    EXPECT_TRUE(page->Editing());
}

TEST_F(ParamSaveTest, AFailedWriteShowsTheFailureAndNoOk)
{
    auto page = Editing();
    page->Control(kWorkingOrder).text = "LOST";
    // Returning false makes the replacement of a file fail. The hook refuses paths that contain
    // "param.ini" and lets other files through, so the failure hits the parameter file itself.
    qp::SetIniBeforeRenameHookForTesting([](const std::string& real) { return real.find("param.ini") == std::string::npos; });
    EXPECT_FALSE(page->OnSave());
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(ReadFile("param.ini"), kParam) << "the file as it was";
    ASSERT_EQ(answers.Count(), 1u);
    // rfind with position 0 tests for a beginning; the reason that follows on the next line is
    // left open, since it depends on the system.
    EXPECT_EQ(answers.Messages()[0].text.rfind("Write .\\param.ini failed !!\n", 0), 0u) << answers.Messages()[0].text;
    for (const auto& line : page->Control(kMessages).items)
        EXPECT_EQ(line.find("OK"), std::string::npos) << line;
    // The typed values are not lost: the page stays in editing with Save enabled, so the user can
    // try again.
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(page->Control(kSave).enabled);
    EXPECT_TRUE(page->Control(kCreateIni).visible);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ParamSaveTest, FlashUnknownIsNotReportedAsSaved)
{
    auto page = Editing();
    // Another file is chosen so that a copy over param.ini would show. The writer puts out some
    // early keys before it finds the flash unknown, and such a partial file must not reach the
    // working one.
    page->Control(kPath).text = ".\\Param.ini";
    page->Control(kFlash).selection = 0;
    EXPECT_FALSE(page->OnSave());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Flash Unknown !!"}));
    EXPECT_EQ(ReadFile("param.ini"), kParam) << "not copied over the working file";
    EXPECT_TRUE(page->Editing());
}

TEST_F(ParamSaveTest, OverrideBoxesFollowTheirCheck)
{
    auto page = Editing();
    page->Control(kSataOverride).checked = true;
    // Setting checked alone runs no handler; OnCommand does what the click would do, and it reads
    // the new state of the box.
    page->OnCommand(kSataOverride);
    EXPECT_TRUE(page->Control(kSataSpeed).enabled);
    page->Control(kSataOverride).checked = false;
    page->OnCommand(kSataOverride);
    EXPECT_FALSE(page->Control(kSataSpeed).enabled);
    page->Control(kDevslpControl).checked = true;
    page->OnCommand(kDevslpControl);
    EXPECT_TRUE(page->m_bDevslpControl);
}

}  // namespace
