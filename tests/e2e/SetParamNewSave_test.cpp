// End to end: the demo's settings saved through the "Set Param(new)" page
// without a change (Edit, Save), then the simulated line started by the
// handler still passes every drive.
#include <gtest/gtest.h>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/e2e/HandlerRun.h"
#include "tests/support/ScriptedAnswerer.h"
#include "ui/settings/NewSetting.h"

namespace e2e {
namespace {

using Page = settings::CPropertyPage_NewSetting;

class SetParamNewE2E : public HandlerRunTest {};

TEST_F(SetParamNewE2E, DemoSettingsSavedUnchangedThroughThePageStillPassTheLine)
{
    World(BridgeLine(16));
    const std::string before = Read("param.ini");
    {
        // The working folder as the production page forms it.
        WorkDirPrefix.Set(qp::WorkingFolder() + "\\");
        qtest::ScriptedAnswerer answers;
        Page page;
        page.SetClientSize(1266, 740);
        page.OnInitDialog();
        page.OnSetActive();
        page.OnCommand(Page::kEdit);
        ASSERT_TRUE(page.Editing());
        page.OnCommand(Page::kSave);
        EXPECT_FALSE(page.Editing());
        EXPECT_EQ(answers.Count(), 0u) << answers.Messages()[0].text;
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    // The demo's own values stay; the page's keys are added.
    EXPECT_NE(Read("param.ini"), before);
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 60, ".\\param.ini"), "QUILLON DEMO 240GB");
    EXPECT_EQ(qp::IniReadString("Options", "CHCEMap", "", 60, ".\\param.ini"), "F");
    EXPECT_EQ(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 60, ".\\param.ini"), ".\\15002C0100MP0101.bin");
    EXPECT_EQ(qp::IniReadString("RDT", "ECC_threshold", "", 60, ".\\paramFDB.ini"), "40");

    std::string reply;
    RunQuillon([&](production::HandlerClient& handler) {
        std::string error;
        ASSERT_TRUE(SendStart(handler, error)) << error;
        reply = WaitReply(handler);
    });
    EXPECT_EQ(m_ExitCode, 0);
    EXPECT_EQ(reply, "@TEST_DONE  PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS PASS");
}

}  // namespace
}  // namespace e2e
