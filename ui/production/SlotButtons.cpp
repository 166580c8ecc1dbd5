// The slot buttons of the production page: a click shows the slot's Test
// Message dialog (or, with "Scan all ID", its Flash ID dialog), the popup's
// "Get Flash ID", Space in RDTResult, the elapsed-time button's toggle and the
// error-code list.
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "flows/SlotBoard.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/SlotDialogs.h"

namespace production {

namespace {

std::string FirmwareCodeName() {
    return qp::Trim(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, ParamIniPath.Get()));
}

}  // namespace

bool CPropertyPage_MVMP::OpenSlotFlashIdDialog(int command, int slot)
{
    if (command != 1 || slot < 1 || slot > 24)
        return false;
    if (!SlotSelected[slot] || SlotDevices.SlotDeviceMap(slot) == 0)
        return false;   // a slot without a drive ignores the item
    return RunFlashIdDialog(FirmwareCodeName(), slot, SlotDevices.SlotDeviceMap(slot));
}

void CPropertyPage_MVMP::OnSlotButton(int slot)
{
    if (slot < 1 || slot > kMaxSlots)
        return;
    if (Control(kScanAllId).checked) {
        if (SlotSelected[slot] && SlotDevices.SlotDeviceMap(slot) != 0)
            RunFlashIdDialog(FirmwareCodeName(), slot, SlotDevices.SlotDeviceMap(slot));
        return;
    }
    const SlotReportTexts texts = MakeSlotReportTexts(ReportFolder, ReportPcIdentity(), slot, GetExeDirectory());
    TestMessageRequest request;
    request.slot = slot;
    request.reportFile = texts.reportFile;
    request.reportFolder = texts.folderToOpen;
    SlotStatusTexts(slot, request);
    request.rdtResultStation = StationIndex == int(Station::RDTResult);
    const int result = RunTestMessageDialog(request);
    if (StationIndex == int(Station::RDTResult) && result == 1 && !RunInProgress) {
        qp::SleepMs(1000);
        OnAccelSpace();
    }
}

// The slot's board is the one home of its state, code and message texts.
void CPropertyPage_MVMP::SlotStatusTexts(int slot, TestMessageRequest& request) const
{
    if (const SlotBoard* board = GetSlotBoard(slot)) {
        const SlotBoardState state = board->Snapshot();
        request.stateText = state.stateText;
        request.errorCode = state.errorCode;
        request.errorMessage = state.errorMessage;
    }
}

void CPropertyPage_MVMP::OnAccelSpace()
{
    if (StationIndex != int(Station::RDTResult))
        return;
    RdtResultOneShot = true;
    OnStart();
}

void CPropertyPage_MVMP::OnErrorList()
{
    RunErrorCodeListDialog();
}

void CPropertyPage_MVMP::ToggleTimeButton()
{
    std::string& caption = Control(kElapsedTime).text;
    caption = caption == "xx:xx:xx" ? "00:00:00" : "xx:xx:xx";
}

}  // namespace production
