// The Set Param page's "Create Ini": a sample drive on a tester board is
// read, the typed capacity, DDR size and SSD size are checked against it,
// and only then is a fresh parameter file written. The file is written
// beside the target and put over it when the writer has finished, so a
// failed check, a "No" to the DDR question, "Flash Unknown !!" or a failed
// write leave the old file as it was.
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "ui/production/SlotDialogs.h"
#include "ui/settings/CreateIniChecks.h"
#include "ui/settings/ParamLoadRules.h"
#include "ui/settings/ParamLoader.h"
#include "ui/settings/SetParam.h"
#include "transport/TesterDiscovery.h"

namespace settings {

using Page = CThirdPropertyPage;
using namespace createini;

bool Page::LogFlashMaker(uint8_t makerCode, uint8_t /*deviceCode*/)
{
    if (const char* maker = FlashMakerOfCode(makerCode)) {
        m_strFlashMaker = maker;
        return true;
    }
    AddMessage(kUnknownMaker);
    return false;
}

bool Page::DetectSataTester()
{
    if (!m_pTesterScan)
        m_pTesterScan = std::make_unique<CScsiPassThrough>();
    return ScanSataTesters(*m_pTesterScan);
}

bool Page::DetectFlashOnTester()
{
    if (!m_pTesterScan)
        m_pTesterScan = std::make_unique<CScsiPassThrough>();
    TesterReadRequest request;
    request.station = m_nStation;
    request.deviceMode = m_nDeviceMode;
    request.mpBinPath = m_strMpBinPath;
    request.devSlpControl = m_bDevslpControl;
    request.firmwareName = qp::Trim(Control(kFwName).text);
    CardReadout readout;
    const bool read = ReadCardOnTesters(
        *m_pTesterScan, request, [this](const std::string& line) { AddMessage(line); },
        [this](uint8_t maker, uint8_t device) { return LogFlashMaker(maker, device); }, readout);
    if (!read)
        return false;

    // 5 and 7. What the page keeps of the drive.
    m_CardReadout = readout;
    m_strFlashType = readout.flashTypeName;
    m_nCurrentDrive = readout.driveNumber;
    m_nFlashCapacityMb = readout.flashCapacityMb;
    m_nFlashCount = readout.flashCount;
    m_strFlashId = readout.flashId;
    m_nSataSpeed = readout.sataSpeed;
    m_bUltraMlc = readout.ultraMlc;
    m_nDdrSizeMb = static_cast<int>(readout.ddrSizeMb);
    m_nChannelCount = static_cast<int>(readout.channels);

    // 8 to 10.
    const int index = MatchFlashIdInDb(m_strFlashId, false, static_cast<int>(m_nFlashCount), false, "", "");
    SelectEntry(Control(kFlash), index);
    OnSelchangeFlash();
    std::string text = qp::Format("Maker:%s\n Type:%s\n ID:%s\n Cap:%d\n FlashNum: %d\n Channel:%d\n flash index: %d",
                                  readout.makerName.c_str(), readout.flashTypeName.c_str(), readout.flashId.c_str(),
                                  static_cast<int>(readout.flashCapacityMb), static_cast<int>(readout.flashCount),
                                  static_cast<int>(readout.channels), index);
    if (index == 0)
        text += ", Not in flash list";
    qp::ShowOperatorMessage(text);
    return true;
}

bool Page::OnCreateIni()
{
    // 1.
    if (UsbBridgeMode) {
        qp::ShowOperatorMessage(kNotInTesterMode);
        return false;
    }
    // 2. The target is replaced only when the new file is whole (below).
    const std::string target = qp::Trim(Control(kPath).text);
    // 3.
    if (!CheckMpBinFile())
        return false;
    // 4 and 5.
    ClearMessages();
    AddMessage(kCreatingMessage);
    ShowBusy(true);
    SetEditMode(false, true);
    const auto stop = [this](const std::string& message) {
        ShowBusy(false);
        SetEditMode(true, true);
        if (!message.empty())
            qp::ShowOperatorMessage(message);
        return false;
    };

    // 6 and 7.
    m_strWorkingOrder = qp::Trim(Control(kWorkingOrder).text);
    m_strModelName = qp::Trim(Control(kModelName).text);
    m_strStartSerial = qp::Trim(Control(kStartSn).text);
    if (m_strStartSerial.size() > 8 && !Checked(kUseSameSn))
        return stop(kSerialTooLong);
    // 8.
    SelectEntry(Control(kController), 0);
    m_strControllerType = "MV5180";
    m_bControllerSelected = true;
    // 9.
    if (!DetectFlashOnTester())
        return stop(kGetCardInfoFailed);

    // 10 to 12. The capacity and DDR size are compared with the drive's own
    // values, whatever the Flash list's choice showed since.
    DriveCheckInput input;
    input.station = m_nStation;
    input.capacityText = Control(kTotalCap).text;
    input.ddrText = Control(kDdrSize).text;
    input.setSsdSize = Checked(kSetSsdSize);
    input.ssdSizeText = Control(kSsdSize).text;
    input.ultraMlc = m_bUltraMlc;
    input.driveCapacityMb = m_CardReadout.flashCapacityMb;
    input.driveDdrMb = m_CardReadout.ddrSizeMb;
    const DriveCheckResult checked = CheckAgainstDrive(input, [] {
        return qp::ShowOperatorMessage(kDdrQuestion, "", qp::MessageButtons::YesNo) == qp::MessageAnswer::Yes;
    });
    if (m_nStation != 0 && checked.keyedCapacityMb != 0)
        m_nKeyedCapacityMb = static_cast<int>(checked.keyedCapacityMb);
    m_bBurnInMark = Checked(kCheckBurnInMark);
    if (!checked.passed)
        return stop(checked.message);
    m_nSsdSizeGb = checked.ssdSizeGb;

    // 13. A fresh file beside the target, so every key is written anew; the
    // tool settings name the target, not the file written.
    paramload::FreshParamFile fresh(target);
    Control(kPath).text = fresh.Path();
    const ParamWriteResult written = WriteParamIni();
    Control(kPath).text = target;
    const bool toolNamed = qp::IniWriteString("General Info", "IniFilePath", target, kToolSettingPath);
    if (written.status == ParamWriteStatus::FlashUnknown)
        return stop("");
    if (written.status == ParamWriteStatus::FileNotWritten) {
        const std::string file = written.file == fresh.Path() ? target : written.file;
        return stop(qp::Format("Write %s failed !!\n%s", file.c_str(), written.error.c_str()));
    }
    if (!toolNamed)
        return stop(qp::Format("Write %s failed !!\n%s", kToolSettingPath, qp::LastFileError().c_str()));
    if (!fresh.ReplaceTarget())
        return stop(qp::Format("Write %s failed !!\n%s", target.c_str(), qp::LastFileError().c_str()));

    // 14 to 16.
    ShowBusy(false);
    SetEditMode(false, true);
    if (Checked(kOpenConfigFile))
        production::OpenWithDesktop("open", target);
    ClearMessages();
    AddMessage(kCreatedMessage);
    Changed();
    return true;
}

}  // namespace settings
