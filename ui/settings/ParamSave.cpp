// The Set Param page's "Save" and "Save as": the page's checks, the writer
// into the file of the "Path:" edit, the copies over ".\param.ini", editing
// off and the file loaded again. "Create config. ini file OK." is shown only
// when the writer and every copy succeeded; otherwise the failure is shown,
// ".\param.ini" is left as it was and editing stays on.
#include <filesystem>

#include "foundation/Globals.h"
#include "platform/Folders.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "ui/production/SlotDialogs.h"
#include "ui/settings/BinFileCheck.h"
#include "ui/settings/CreateIniChecks.h"
#include "ui/settings/ParamLoadRules.h"
#include "ui/settings/ParamLoader.h"
#include "ui/settings/SetParam.h"

namespace settings {

using Page = CThirdPropertyPage;

namespace {

constexpr const char* kWorkingParam = ".\\param.ini";

std::string CopyFailure(const std::string& from, const std::string& to)
{
    return qp::Format("Copy %s to %s failed !!\n%s", from.c_str(), to.c_str(), qp::LastFileError().c_str());
}

// A save that did not write everything: out of the busy state, editing
// stays on (the operator can mend the cause and save again), the failure in
// the list and in a box; false.
bool StopSave(CThirdPropertyPage& page, const std::string& message)
{
    page.ShowBusy(false);
    page.SetEditMode(true, true);
    page.ClearMessages();
    page.AddMessage(message);
    qp::ShowOperatorMessage(message);
    return false;
}

}  // namespace

bool Page::CheckMpBinFile()
{
    BinCheckOptions options;
    options.scrambled = qp::IniReadInt("Device Info", "STR_Bin_En", 0, ParamIniPath.Get()) == 0;
    options.controllerSelected = m_bControllerSelected;
    const BinCheckResult result = CheckBinFile(BinCheckVariant::CheckMpBinFile, m_strMpBinPath, options, m_WrapperMarks);
    if (!result.passed)
        qp::ShowOperatorMessage(result.message);
    return result.passed;
}

void Page::ShowBusy(bool busy)
{
    Control(kCreateIni).visible = !busy;
    Control(kAnimation).visible = busy;
    Changed();
    if (RepaintNow)
        RepaintNow();
}

bool Page::CheckAndStartSave()
{
    // 2 to 4.
    if (!CheckMpBinFile())
        return false;
    if (Checked(kCeMapEnable) && !Checked(kCe0)) {
        qp::ShowOperatorMessage(paramload::kCe0Message);
        return false;
    }
    if (paramload::LoopTotalRefused(Checked(kTestingCycle), Control(kLoop).text, Checked(kSlcTestingCycle),
                                    Control(kSlcLoop).text)) {
        qp::ShowOperatorMessage(paramload::kLoopMessage);
        return false;
    }
    // 5 to 7.
    ClearMessages();
    AddMessage(createini::kCreatingMessage);
    ShowBusy(true);
    SetEditMode(false, true);
    // 8. The page's data into the members.
    m_strWorkingOrder = qp::Trim(Control(kWorkingOrder).text);
    m_strModelName = qp::Trim(Control(kModelName).text);
    SelectEntry(Control(kController), 0);
    m_strControllerType = "MV5180";
    m_bControllerSelected = true;
    m_bBurnInMark = Checked(kCheckBurnInMark);
    m_nSsdSizeGb = Checked(kSetSsdSize) ? createini::DecimalValue(qp::Trim(Control(kSsdSize).text)) : 0;
    return true;
}

bool Page::WriteAndReload(const std::string& path, bool saveAs)
{
    // 9. The writer; it has shown "Flash Unknown !!" itself.
    const ParamWriteResult written = WriteParamIni();
    if (written.status == ParamWriteStatus::FlashUnknown) {
        ShowBusy(false);
        SetEditMode(true, true);
        ClearMessages();
        AddMessage("Flash Unknown !!");
        return false;
    }
    if (written.status == ParamWriteStatus::FileNotWritten)
        return StopSave(*this, qp::Format("Write %s failed !!\n%s", written.file.c_str(), written.error.c_str()));

    // 13 (Save) and 6 (Save as): the written file becomes the working one,
    // unless both name the same file.
    const bool copyBack = saveAs ? !paramload::SameParamFile(path, kWorkingParam)
                                 : !paramload::SameParamFile(path, WorkDirPrefix.Get() + "param.ini");
    if (copyBack && !qp::CopyFileReplace(path, kWorkingParam))
        return StopSave(*this, CopyFailure(path, kWorkingParam));

    // 10 to 12.
    ShowBusy(false);
    if (Checked(kOpenConfigFile))
        production::OpenWithDesktop("open", path);
    ClearMessages();
    AddMessage(createini::kCreatedMessage);

    // 14 to 16.
    EndEditing();
    LoadParamIni();
    SetEditMode(false, true);
    UpdateSmartIdArray();
    Changed();
    return true;
}

bool Page::OnSave()
{
    const std::string path = qp::Trim(Control(kPath).text);
    if (!CheckAndStartSave())
        return false;
    return WriteAndReload(path, false);
}

bool Page::OnSaveAs()
{
    // 1 and 2. No file chosen: nothing happens.
    std::string chosen = View() ? View()->AskSaveFile({"(*.ini)|*.ini||", "", ""}) : std::string();
    if (chosen.empty())
        return false;
    if (std::filesystem::path(chosen).extension().empty())
        chosen += ".ini";
    Control(kPath).text = chosen;
    Changed();

    // 3.
    if (!CheckAndStartSave())
        return false;
    // 4. The new file starts with every key of the working file.
    if (qp::FileExists(kWorkingParam) && !paramload::SameParamFile(chosen, kWorkingParam) &&
        !qp::CopyFileReplace(kWorkingParam, chosen))
        return StopSave(*this, CopyFailure(kWorkingParam, chosen));
    // 5 to 7.
    return WriteAndReload(chosen, true);
}

}  // namespace settings
