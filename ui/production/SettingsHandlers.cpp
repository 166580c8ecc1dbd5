// The production page's settings controls: each handler writes its value at
// once into the tool's settings file (or the parameter files) and refuses
// what the lock, the class lock, the bridge mode or a password refuses.
#include <cstdio>

#include "foundation/ProgramHelpers.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/production/EditLock.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/StartupRules.h"

namespace production {

namespace {

constexpr const char* kGeneral = "General Info";

void WriteGeneral(std::string_view key, std::string_view value)
{
    qp::IniWriteString(kGeneral, key, value, kToolSettingPath);
}

// A missing key and an empty one both give "", so callers need only test for empty text.
std::string ReadGeneral(std::string_view key, std::size_t buffer = 260)
{
    return qp::Trim(qp::IniReadString(kGeneral, key, "", buffer, kToolSettingPath));
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// Asks for the password only when the box is being unchecked while the station list is disabled,
// that is, when a lock is in force. An empty stored password skips the dialog. A nonzero dialog
// result puts the check mark back and returns before anything is written.
void CPropertyPage_MVMP::OnLock()
{
    PageControl& lock = Control(kLock);
    if (!lock.checked && !Control(kStationList).enabled) {
        const std::string password =
            qp::Trim(qp::IniReadString("OP Setting", "INIPassword", "", 10, kToolSettingPath));
        if (!password.empty() && RunIniPasswordDialog() != 0) {
            lock.checked = true;
            return;
        }
    }
    WriteGeneral("LockIniFile", Flag(lock.checked));
    for (int id : {kStationList, kSizeList, kClassList})
        Control(id).enabled = !lock.checked;
    // The file list stays disabled in both states, unlike the three lists above.
    Control(kParamFileList).enabled = false;
}

void CPropertyPage_MVMP::OnMappingByHub()
{
    if (!UsbBridgeMode)
        return;
    const bool hub = Control(kMappingByHub).checked;
    // 1 maps by hub and 2 by drive number. The two boxes act as a pair: each handler sets the
    // other box to the opposite, so exactly one is checked. The next port mapping or disk event
    // reads the new value.
    MappingType = hub ? 1 : 2;
    Control(kMappingByDriveNo).checked = !hub;
    WriteGeneral("MappingType", std::to_string(MappingType.load()));
}

void CPropertyPage_MVMP::OnMappingByDriveNo()
{
    if (!UsbBridgeMode)
        return;
    const bool driveNo = Control(kMappingByDriveNo).checked;
    MappingType = driveNo ? 2 : 1;
    Control(kMappingByHub).checked = !driveNo;
    WriteGeneral("MappingType", std::to_string(MappingType.load()));
}

void CPropertyPage_MVMP::OnMappingLock()
{
    if (!UsbBridgeMode)
        return;
    MappingLock = Control(kMappingLockBox).checked;
    // Giving up the lock also deletes the stored mapping. If the file does not exist, the removal
    // simply fails and the result is not needed.
    if (!MappingLock)
        std::remove(qp::MapPath("C:\\MP_SSD_NODE\\AutoMapping.ini").c_str());
    WriteGeneral("MappingLock", MappingLock ? "1" : "0");
}

void CPropertyPage_MVMP::ClearSlots(uint32_t textColor)
{
    for (std::size_t k = 0; k < 24; ++k) {
        SlotView* view = m_SlotDisplays[k];
        if (!view)
            continue;
        view->SetStatusColors(textColor, GrayTextColor());
        view->SetStatusText("");
        view->SetProgressPosition(0);
    }
}

void CPropertyPage_MVMP::OnSlotCountSelChange()
{
    static const int counts[] = {8, 16, 24};
    const int selection = Control(kSlotCountList).selection;
    if (selection < 0 || selection > 2)
        return;
    const int count = counts[selection];
    // Choosing the current count again is ignored, except for 16, which still runs the steps
    // below. That way a repeated choice of 16 also clears "SemiAutoMachine" and closes the
    // listening socket.
    if (SlotCount == count && count != 16)
        return;
    // Must be read before the key is emptied below; afterwards it would read as 0 and the socket
    // would stay open.
    const bool machineMode = qp::IniReadInt(kGeneral, "SemiAutoMachine", 0, kToolSettingPath) != 0;
    SlotCount = count;
    WriteGeneral("SlotNumber", std::to_string(count));
    WriteGeneral("SemiAutoMachine", "");
    LayoutPage();
    if (machineMode)
        CloseListenSocket();
    ClearSlots(0x000000);
}

// Fills the dialog from the serial-number file and the parameter file, and writes nothing if it is
// cancelled. On acceptance the serial rule is committed first, and the names and the page's fields
// follow only if that succeeded.
void CPropertyPage_MVMP::OnEditSerialNumber()
{
    const std::string snFile = GetSerialNumberFilePath();
    auto read = [&](const char* key, const char* fallback) {
        return qp::Trim(qp::IniReadString(kGeneral, key, fallback, 260, snFile));
    };
    SnRule rule;
    rule.start = read("SerialNum", "00000000000000000001");
    rule.end = read("SerialNumEnd", "99999999999999999999");
    rule.mask = read("SerialNumMask", "####################");
    // Text that is not a number gives a length of 0; the default of 20 applies when the key is
    // missing.
    rule.length = std::atoi(read("SerialNumLength", "20").c_str());
    // Any text other than "0" turns the date on.
    rule.addDate = read("SerialNumAddDate", "0") != "0";
    rule.dateType = std::atoi(read("SerialNumDateType", "0").c_str());
    // Taken once, so the names are written back to the file they were read from, even if another
    // parameter file is selected while the dialog is open.
    const std::string param = ParamIniPath.Get();
    rule.modelName = qp::Trim(qp::IniReadString(kGeneral, "ModelName", "", 260, param));
    rule.firmwareName = qp::Trim(qp::IniReadString("Options", "Set Firmware Name", "", 260, param));
    rule.modelRowEnabled = true;
    rule.firmwareRowEnabled = true;
    if (!RunSnSettingDialog(rule))
        return;

    // The rule and the counter change as one write: a slot drawing a number
    // at the same time sees the old rule or the new one, never a mix.
    qp::IniTransaction serials(snFile);
    serials.WriteString(kGeneral, "SerialNum", rule.start);
    serials.WriteString(kGeneral, "SerialNumEnd", rule.end);
    serials.WriteString(kGeneral, "SerialNumMask", rule.mask);
    serials.WriteString(kGeneral, "SerialNumLength", qp::Format("%d", rule.length));
    serials.WriteString(kGeneral, "SerialNumAddDate", Flag(rule.addDate));
    serials.WriteString(kGeneral, "SerialNumDateType", qp::Format("%d", rule.dateType));
    // The last drawn number goes back to the new start in the same commit. StartSerialNumber looks
    // at "Last SN" before "SerialNum", so an old value left here would outlive the new rule.
    serials.WriteString("Global_Setting", "Last SN", rule.start);
    if (!serials.Commit()) {
        qp::ShowOperatorMessage(qp::Format("Serial number settings not written: %s (%s)", snFile.c_str(),
                                           serials.Error().c_str()));
        return;
    }
    // When a file path is stored in the settings, the names go into that file as well as the
    // current parameter file, so the two agree.
    const std::string iniFilePath = ReadGeneral("IniFilePath");
    qp::IniWriteString(kGeneral, "ModelName", rule.modelName, param);
    if (!iniFilePath.empty())
        qp::IniWriteString(kGeneral, "ModelName", rule.modelName, iniFilePath);
    Control(kModelNameEdit).text = rule.modelName;
    qp::IniWriteString("Options", "Set Firmware Name", rule.firmwareName, param);
    if (!iniFilePath.empty())
        qp::IniWriteString("Options", "Set Firmware Name", rule.firmwareName, iniFilePath);
    Control(kFwNameEdit).text = rule.firmwareName;

    // The barcode notice replaces the start number only when the setting is exactly 1 and no auto
    // run is active.
    const bool barcode = qp::IniReadInt("Options", "UseBarCode", 0, snFile) == 1;
    Control(kSerialNumberEdit).text = (barcode && !AutoRunActive) ? "Using Barcode!" : rule.start;
}

void CPropertyPage_MVMP::OnKeepSn() { WriteGeneral("KeepSN", Flag(Control(kKeepSn).checked)); }
void CPropertyPage_MVMP::OnShort() { WriteGeneral("Short", Flag(Control(kShort).checked)); }
void CPropertyPage_MVMP::OnIL2B() { WriteGeneral("IL2B", Flag(Control(kIL2B).checked)); }

// AutoRunActive is tested before the last line clears it. Unchecking during a running auto run
// therefore also disables the box, while unchecking at rest leaves it usable.
void CPropertyPage_MVMP::OnAutoRun()
{
    PageControl& box = Control(kAutoRun);
    if (box.checked) {
        WriteGeneral("DoMPAutoRun", "1");
    } else {
        WriteGeneral("DoMPAutoRun", "0");
        if (AutoRunActive)
            box.enabled = false;
    }
    AutoRunLoop = box.checked;
    // A running auto run takes no further drive.
    AutoRunActive = false;
}

// Turns the zero-based list selection into a position from 1 and looks up the station at that
// position among those the mask allows. Without a match nothing changes. StationIndex holds the
// station number less one.
void CPropertyPage_MVMP::OnStationSelChange()
{
    PageControl& list = Control(kStationList);
    const int position = list.selection + 1;
    const uint16_t mask = ReadStationMask();
    const int station = StationOfPosition(mask, position);
    if (station == 0)
        return;
    StationIndex = station - 1;
    const std::string name = StationName(station);
    list.selection = position - 1;
    WriteGeneral("TestStation", name);
    UpdateSetupInfo();
    SetupStationFolders();

    std::string totals;
    // The first of the three logs that exists supplies all counts; the others are not added in.
    // This follows SetupStationFolders so that the new station's folder is searched. With an empty
    // ReportFolder or no log, the fields show "0".
    for (const char* file : {"Total_Init.log", "Total_QC.log", "Total_Debug.log"}) {
        const std::string path = ReportFolder.empty() ? std::string() : ReportFolder + "\\" + file;
        if (!path.empty() && qp::FileExists(path)) {
            totals = path;
            break;
        }
    }
    auto count = [&](const char* key) {
        return totals.empty() ? std::string("0")
                              : qp::Trim(qp::IniReadString("Total Results", key, "0", 260, totals));
    };
    Control(kTotalCount).text = count("Total");
    Control(kPassCount).text = count("Good");
    Control(kFailCount).text = count("Bad");
}

void CPropertyPage_MVMP::OnSizeSelChange()
{
    WriteGeneral("Capacity", qp::Trim(Control(kSizeList).SelectedText()));
}

void CPropertyPage_MVMP::OnBoardTypeSelChange()
{
    WriteGeneral("BoardType", qp::Trim(Control(kBoardTypeList).SelectedText()));
}

void CPropertyPage_MVMP::OnFlashCountSelChange()
{
    WriteGeneral("FlashNo", qp::Trim(Control(kFlashCountList).SelectedText()));
}

void CPropertyPage_MVMP::OnClassSelChange()
{
    PageControl& list = Control(kClassList);
    std::string text = list.SelectedText();
    // Under the class lock the stored class replaces what the operator picked, and the list is
    // moved back to match. The steps below still run, so the parameter file is chosen for the
    // stored class.
    if (qp::IniReadInt("OP Setting", "LockINIClass", 0, kToolSettingPath) != 0) {
        text = ReadGeneral("Class");
        if (!text.empty())
            list.selection = PrefixSearch(list.items, text, list.selection);
    }
    WriteGeneral("Class", text);
    AutoSelectParamIni();
    OnIniFileSelChange();
}

void CPropertyPage_MVMP::OnOrg()
{
    qp::ShowOperatorMessage("Coming soon...");
    for (int id : {kEccEdit, kSlcEccEdit, kCycleEdit, kCycleSlcEdit})
        Control(id).enabled = false;
}

// The button's caption is the state. A press on "Edit" asks for the password and opens the four
// fields; a refusal leaves caption and fields as they were. A press on "Save" closes the fields
// and writes their texts.
void CPropertyPage_MVMP::OnRdtEdit()
{
    PageControl& button = Control(kRdtEditButton);
    static const int edits[] = {kSlcEccEdit, kEccEdit, kCycleEdit, kCycleSlcEdit};
    if (qp::Trim(button.text) == "Edit") {
        // The editors' Edit pattern without the lock flag.
        if (!PassEditLock(false, [this] { return RunEditPasswordDialog(); }))
            return;
        button.text = "Save";
        for (int id : edits)
            Control(id).enabled = true;
        return;
    }
    button.text = "Edit";
    for (int id : edits)
        Control(id).enabled = false;
    const std::string iniFilePath = ReadGeneral("IniFilePath");
    const std::string fdb = ParamFdbIniPath.Get();
    // Each value goes to the parameter database file, and also to the selected settings file when
    // a path is stored.
    auto write = [&](const char* key, const std::string& value) {
        if (!iniFilePath.empty())
            qp::IniWriteString("RDT", key, value, iniFilePath);
        qp::IniWriteString("RDT", key, value, fdb);
    };
    write("ECC_threshold", Control(kEccEdit).text);
    write("SLC_ECC_threshold", Control(kSlcEccEdit).text);
    // The two enable keys are written as "1" on every save, whatever the cycle fields hold.
    write("Enable_Set_Cycle_SLC", "1");
    write("Cycle_SLC", Control(kCycleSlcEdit).text);
    write("Enable_Set_Cycle", "1");
    write("Cycle", Control(kCycleEdit).text);
}

// With the path empty, later saves of names and RDT values skip the second file. The list
// selection and SelectedIniIndex are reset together so that neither points to an entry the other
// has given up.
void CPropertyPage_MVMP::OnClearIniFilePath()
{
    WriteGeneral("IniFilePath", "");
    Control(kParamFileList).selection = -1;
    SelectedIniIndex = -1;
}

}  // namespace production
