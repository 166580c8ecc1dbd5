// "Create Ini" and "Save" of the Set Param page in the main window
// (page set 0x2), offscreen, clicked by object name, on simulated tester
// boards: bridge mode refused, the DDR question answered No, a creation from
// the second tester after the first failed, a failed write; then the page
// reloaded from the new file (set-param-created.png), Save with "Open Config
// File"; Save as into a file chosen in the file dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/ui/SetParamWindow.h"
#include "tests/ui/UiTestSupport.h"
#include "transport/TallisLib.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/SetParamPageWidget.h"
#include "ui/production/SlotDialogs.h"
#include "ui/settings/SetParam.h"

using SetParamPage = settings::CThirdPropertyPage;

namespace {

// Clicks through the Set Param page with the questions answered from a script, the tester boards
// simulated and the desktop opener recorded, then compares the parameter file on disk. The fixture
// lays out a station folder whose flash table, old parameter file and firmware image refer to each
// other. A test sets the world, the typed values and the queued answers before it clicks, because
// the click runs the whole action before it returns. This table describes the flash whose ID the
// created file must carry.
constexpr const char* kFlashInfo =
    "[General Info]\r\nTotalCount=2\r\n"
    "[Flh_1]\r\nFlh_Number=4\r\nFlh_Type=TLC_16K\r\nFlh_MakeCode=Micron\r\nFlh_Capacity=262144\r\n"
    "Flh_ID=2c a4 64 32 aa 04 00\r\nFlh_PartNo=MT29F2T\r\n";
// The [Custom] key is a marker that the page does not know: Create Ini starts a fresh file and
// loses it, while Save as copies the working file and keeps it.
constexpr const char* kOldParam =
    "[General Info]\r\nWorkingNo=OLD\r\n[Device Info]\r\nControllerType=MV5180\r\n"
    "ISP_MPBINCode=.\\fw\\15002C0100MP0101.bin\r\n[Custom]\r\nKept=yes\r\n";
// The first tester's slot is empty; the second holds a drive on boot code.
std::string Testers(const std::string& secondDriveKeys)
{
    // The extra keys come last and so fall into [Disk 4], the second tester's drive. Tester 1 has
    // Drive = 0, which makes the read-out fail there and move on to tester 2.
    return "[World]\nSeed = 5\n[Disk 0]\nKind = Plain\n"
           "[Disk 2]\nKind = Tester\nTesterNumber = 1\nDrive = 0\n"
           "[Disk 4]\nKind = Tester\nTesterNumber = 2\nDrive = 1\nRunningCode = Boot\nFlashImage = None\n" +
           secondDriveKeys;
}

class SetParamCreateIniTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        BuildErrorCodeMap();
        Settings("TestStation=MP\r\nUseFlashDBFile=1\r\nLanguage=1\r\n");
        WriteFile("Configuration/System/ENG.ini", uitest::EnglishSetParamCaptions());
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        qp::SetProgramFolderForTesting(Folder().string());
        WriteFile("Configuration/System/FlashInfo.ini", kFlashInfo);
        WriteFile("param.ini", kOldParam);
        std::filesystem::create_directories(Folder() / "drive_c");
        namespace bf = qtest::binfile;
        bf::ImageSpec spec;
        // Seven section lengths, of which only the first and the last are not zero; the last one
        // also gets a load address below.
        spec.sectionLength = {0x400, 0, 0, 0, 0, 0, 0x200};
        spec.sectionAddress[6] = 0x20180000;
        spec.seed = 11;
        // The path must match ISP_MPBINCode in the old parameter file, which names the same image
        // with backslashes.
        bf::WriteFileBytes(Folder() / "fw/15002C0100MP0101.bin", bf::StoredFile(bf::BuildImage(spec)));
        // Create Ini works in tester mode only, so bridge mode is off here; TearDown sets it back
        // to 1.
        UsbBridgeMode = 0;
        SataPortMode = 0;
        // Records verb and path as one string and reports success, so no program is started and
        // the tests can compare what would have been opened.
        production::DesktopOpenerHook() = [this](const std::string& verb, const std::string& path) {
            opened.push_back(verb + " " + path);
            return true;
        };
    }
    void TearDown() override
    {
        world.reset();
        qui::SetFileDialogScriptForTesting({});
        // The hook captures this fixture, so it must be gone before the fixture is destroyed.
        production::DesktopOpenerHook() = {};
        // Left in place after a failed test, this hook would go on refusing writes of param.ini in
        // later tests.
        qp::SetIniBeforeRenameHookForTesting({});
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        qp::SetProgramFolderForTesting({});
        UsbBridgeMode = 1;
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    void UseWorld(const std::string& text)
    {
        // Drops the old world before the new one is built. With the assignment alone, the new
        // world would be constructed while the old one still exists, and the old one would be
        // destroyed last.
        world.reset();
        world = std::make_unique<qtest::ScopedSimWorld>(text);
        ASSERT_TRUE(world->World()) << world->Error();
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // The page stores its messages with a line feed at the end, so one is added before the
    // comparison; the whole line must match.
    static bool Listed(const SetParamPage& page, const std::string& line)
    {
        for (const auto& item : page.Control(SetParamPage::kMessages).items)
            if (item == line + "\n")
                return true;
        return false;
    }
    // Reads from the disk, not from the page. The default text tells a missing key from one that
    // is present but empty.
    static std::string Key(const char* section, const char* key)
    {
        return qp::IniReadString(section, key, "<absent>", 260, ".\\param.ini");
    }

    std::unique_ptr<qtest::ScopedSimWorld> world;
    std::vector<std::string> opened;
};

TEST_F(SetParamCreateIniTest, CreateIniThenReloadAndSave)
{
    CSetParamPageWidget* page = nullptr;
    const auto window = uitest::ShowSetParamWindow(page);
    ASSERT_NE(page, nullptr);
    QTabWidget* tabs = window->Tabs();
    QTabBar* bar = tabs->tabBar();
    qtest::ScriptedAnswerer answers;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);
    SetParamPage& model = page->SetParamPage();
    QPushButton* edit = Named<QPushButton>(*page, SetParamPage::kEdit);
    QPushButton* create = Named<QPushButton>(*page, SetParamPage::kCreateIni);
    ASSERT_TRUE(edit && create);
    // Create Ini is enabled only while editing, so Edit comes first.
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(create->isEnabled());
    // Messages are counted from here on, so any that came up while the page opened do not disturb
    // the checks.
    const std::size_t atStart = answers.Count();

    // Bridge mode: refused at once.
    UsbBridgeMode = 1;
    // The refusal comes up within the click, so the mode can be set back on the next line.
    QTest::mouseClick(create, Qt::LeftButton);
    UsbBridgeMode = 0;
    ASSERT_EQ(answers.Count(), atStart + 1);
    EXPECT_EQ(answers.Messages().back().text, "Not in Tester mode!!");

    // A drive with 8 MB DDR typed as such: the question, answered No.
    UseWorld(Testers("DdrSizeCode = 3\n"));
    Named<QLineEdit>(*page, SetParamPage::kDdrSize)->setText("8");
    // Answers are used in the order they are queued: Ok for the read-out, then No for the DDR
    // question. With the bridge refusal before them that makes three messages since the start.
    answers.Push(qp::MessageAnswer::Ok);   // the read-out's values
    answers.Push(qp::MessageAnswer::No);
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_EQ(answers.Count(), atStart + 3);
    EXPECT_EQ(answers.Messages().back().buttons, qp::MessageButtons::YesNo);
    // No must leave the file as it was, byte for byte.
    EXPECT_EQ(ReadFile("param.ini"), kOldParam);
    EXPECT_TRUE(create->isVisible());
    EXPECT_TRUE(create->isEnabled());

    // A write that fails: shown with the target, no OK, the old file whole.
    UseWorld(Testers(""));
    // With 32 typed and no DDR size code on the drive, the DDR question does not come up again.
    Named<QLineEdit>(*page, SetParamPage::kDdrSize)->setText("32");
    // Returning false refuses the final rename, here for param.ini only. The new content is not
    // put in place, so the old file must survive whole.
    qp::SetIniBeforeRenameHookForTesting([](const std::string& real) { return real.find("param.ini") == std::string::npos; });
    QTest::mouseClick(create, Qt::LeftButton);
    qp::SetIniBeforeRenameHookForTesting({});
    // The target: the working folder's param.ini as the production page names the folder.
    const std::string target = model.Control(SetParamPage::kPath).text;
    // Searching backwards from position 0 can match at the start only, which makes this a test of
    // the beginning; what follows in the message is left open.
    EXPECT_EQ(answers.Messages().back().text.rfind("Write " + target + " failed !!", 0), 0u)
        << answers.Messages().back().text;
    EXPECT_FALSE(Listed(model, "Create config. ini file OK."));
    EXPECT_EQ(ReadFile("param.ini"), kOldParam);

    // The second tester read after the first failed: a fresh file.
    const std::size_t before = answers.Count();
    QTest::mouseClick(create, Qt::LeftButton);
    // Just one message this time, the read-out's values, since neither a question nor an error
    // follows.
    ASSERT_EQ(answers.Count(), before + 1);
    EXPECT_EQ(answers.Messages().back().text.rfind("Maker:Micron\n Type:TLC_16K\n ID:2c a4 64 32 aa 04 00", 0), 0u)
        << answers.Messages().back().text;
    EXPECT_TRUE(Listed(model, "Create config. ini file OK."));
    // Disk 4 is the second tester's drive, so the empty first tester was passed over.
    EXPECT_EQ(model.m_CardReadout.driveNumber, 4);
    // The marker is gone because the file was written anew, while WorkingNo still reads OLD
    // because the page held that value.
    EXPECT_EQ(Key("Custom", "Kept"), "<absent>");
    EXPECT_EQ(Key("Flash Info", "Flh_ID"), "2c a4 64 32 aa 04 00");
    EXPECT_EQ(Key("General Info", "WorkingNo"), "OLD");
    // One entry after four clicks: the refused, declined and failed attempts opened nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"open " + target}));
    EXPECT_TRUE(create->isVisible());

    // Away and back: the page loads the new file.
    answers.Push(qp::MessageAnswer::Ok);   // "Exit without saving?": Create Ini leaves editing on
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(Named<QLineEdit>(*page, SetParamPage::kTotalCap)->text(), "256GB");
    EXPECT_EQ(model.Control(SetParamPage::kFlash).selection, 1);
    uitest::ExpectShownControlsInside(*page);
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/set-param-created.png";
    ASSERT_TRUE(window->grab().save(file)) << file.toStdString();

    // Edit, a new working order, Save: written, opened, editing off.
    QTest::mouseClick(edit, Qt::LeftButton);
    QLineEdit* order = Named<QLineEdit>(*page, SetParamPage::kWorkingOrder);
    order->setText("WO-9");
    const std::size_t beforeSave = answers.Count();
    QTest::mouseClick(Named<QPushButton>(*page, SetParamPage::kSave), Qt::LeftButton);
    // Save must ask nothing; if a message did come up, its text is printed.
    EXPECT_EQ(answers.Count(), beforeSave) << answers.Messages().back().text;
    EXPECT_EQ(Key("General Info", "WorkingNo"), "WO-9");
    // The second entry comes from Save, which opens the file as well.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(model.Editing());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(order->isEnabled());

    window->close();
    // Closing only begins the shutdown; the wait lets it finish before the window is destroyed.
    ASSERT_SOON(window->ShutdownDone());
}

TEST_F(SetParamCreateIniTest, SaveAsWritesTheChosenFileAndMakesItTheWorkingOne)
{
    // Adds the flash ID that the old file lacks, so that the page comes up with the flash already
    // selected, as asserted below.
    const std::string param = std::string(kOldParam) + "[Flash Info]\r\nFlh_ID=2c a4 64 32 aa 04 00\r\nFlh_Number=4\r\n";
    WriteFile("param.ini", param);
    std::filesystem::create_directories(Folder() / "products");
    const std::string chosen = (Folder() / "products" / "line7.ini").string();
    std::vector<std::pair<qui::FileDialogKind, std::string>> asked;
    std::string answer;
    // The answer is captured by reference, so one script serves both clicks: empty means
    // cancelled, and assigning a path turns the next click into a choice.
    qui::SetFileDialogScriptForTesting(
        [&](qui::FileDialogKind kind, const production::PageView::FileRequest& request) {
            asked.emplace_back(kind, request.filter);
            return answer;
        });

    CSetParamPageWidget* page = nullptr;
    const auto window = uitest::ShowSetParamWindow(page);
    ASSERT_NE(page, nullptr);
    qtest::ScriptedAnswerer answers;
    QTabBar* bar = window->Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(window->Tabs()->currentIndex(), 1);
    SetParamPage& model = page->SetParamPage();
    ASSERT_EQ(model.Control(SetParamPage::kFlash).selection, 1);
    QPushButton* edit = Named<QPushButton>(*page, SetParamPage::kEdit);
    QPushButton* saveAs = Named<QPushButton>(*page, SetParamPage::kSaveAs);
    QLineEdit* path = Named<QLineEdit>(*page, SetParamPage::kPath);
    ASSERT_TRUE(edit && saveAs && path);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(saveAs->isEnabled());
    Named<QLineEdit>(*page, SetParamPage::kWorkingOrder)->setText("WO-12");
    // Kept so that the cancelled dialog can be shown to leave the path field alone.
    const QString pathBefore = path->text();

    // Cancelled: nothing written, still editing.
    QTest::mouseClick(saveAs, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, qui::FileDialogKind::Save);
    EXPECT_EQ(asked[0].second, "(*.ini)|*.ini||");
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_EQ(ReadFile("param.ini"), param);
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_EQ(path->text(), pathBefore);
    EXPECT_TRUE(model.Editing());

    // A file chosen: it starts from the working file, takes the page's values
    // and becomes the working file; editing ends.
    answer = chosen;
    // The page is still in edit mode after the cancel, so the same button works again and WO-12 is
    // still typed in.
    QTest::mouseClick(saveAs, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(answers.Count(), 0u) << answers.Messages().back().text;
    EXPECT_EQ(path->text().toStdString(), chosen);
    // The marker shows that the chosen file began as a copy of the working file, in contrast to
    // Create Ini.
    EXPECT_EQ(qp::IniReadString("Custom", "Kept", "<absent>", 260, chosen), "yes");
    EXPECT_EQ(qp::IniReadString("General Info", "WorkingNo", "<absent>", 260, chosen), "WO-12");
    EXPECT_EQ(qp::IniReadString("Flash Info", "Flh_ID", "<absent>", 260, chosen), "2c a4 64 32 aa 04 00");
    // The working file gets the same content as the chosen one, so code that still reads param.ini
    // sees the new values too.
    EXPECT_EQ(ReadFile("param.ini"), ReadFile("products/line7.ini"));
    EXPECT_EQ(Key("General Info", "WorkingNo"), "WO-12");
    EXPECT_TRUE(Listed(model, "Create config. ini file OK."));
    EXPECT_FALSE(model.Editing());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(saveAs->isEnabled());
    // A single entry also shows that the cancelled attempt opened nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"open " + chosen})) << "\"Open Config File\" opens the chosen file";

    window->close();
    ASSERT_SOON(window->ShutdownDone());
}

// The demo station folder on its tester world (with the flash data base):
// Create Ini reads the drive of tester 2 and writes the demo's param.ini anew.
TEST_F(SetParamCreateIniTest, DemoFolderOnItsTesterWorld)
{
    // The fixture's own files go first, so that nothing of them mixes with the demo's; a file the
    // demo lacks would otherwise stay behind unnoticed.
    std::filesystem::remove_all(Folder() / "Configuration");
    std::filesystem::remove(Folder() / "param.ini");
    std::filesystem::copy(QUILLON_DEMO_DIR, Folder(), std::filesystem::copy_options::recursive |
                                                         std::filesystem::copy_options::overwrite_existing);
    // Read after the copy, as the world description is part of the demo folder.
    UseWorld(ReadFile("Configuration/Simulator/TesterWorld.ini"));
    // Turned on in the copied settings, so it has to follow the copy and precede the creation of
    // the page.
    qp::IniWriteString("General Info", "UseFlashDBFile", "1", ".\\Configuration\\System\\MPToolSetting.ini");
    ParamFdbIniPath.Set(".\\paramFDB.ini");
    qtest::ScriptedAnswerer answers;
    SetParamPage page;
    // The page runs here without a window, so the test makes the calls itself in the order in
    // which a window would: size, set-up, activation, then Edit.
    page.SetClientRect(0, 0, 1266, 740);
    page.OnInitDialog();
    page.OnSetActive();
    page.OnBtnEdit();
    // The demo's 20-digit serial numbers pass the 8-character rule only so.
    page.Control(SetParamPage::kUseSameSn).checked = true;
    // On failure the last message is printed. The check for an empty list is needed because back()
    // on an empty list is undefined.
    ASSERT_TRUE(page.OnCreateIni()) << ::testing::PrintToString(answers.Messages().empty()
                                                                     ? std::string()
                                                                     : answers.Messages().back().text);
    // Requires only that an ID was written; which one depends on the demo's world.
    EXPECT_NE(Key("Flash Info", "Flh_ID"), "<absent>");
    EXPECT_TRUE(Listed(page, "Create config. ini file OK."));
}

}  // namespace
