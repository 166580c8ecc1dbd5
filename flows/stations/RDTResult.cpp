// RDTResult: collects what a drive's burn-in left. On its burn-in firmware
// the drive's logs are read and judged, the block record saved, the table
// optionally copied (text file and maker's format) and the physical size
// checked; on other flash code (8 or 16 slots) the table is only read and
// summarised. The report is copied to the log tree on pass and on fail.
#include <cstdlib>
#include <cstring>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/MpRules.h"
#include "flows/stations/RdtResultRules.h"
#include "flows/stations/StationChecks.h"
#include "flows/stations/StationSettings.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/TransportMode.h"

using stations::IsEmptySlotCode;
using stations::FdbInt;
using stations::GeneralInt;
using stations::OptionInt;

namespace {

constexpr uint16_t kRunInfoDynamicCe = 0x0002;  // bit 1 of the run-info word

}  // namespace

// The burn-in and table branches only prepare passKind and passText; the common tail at the end
// shows them. Failures return early, and those that go through shortTail or the failed log read
// also copy the report as failed.
bool CSlotTestJob::RunRDTResult() {
    CSsdDevice& device = *Device();
    constexpr bool kThroughReport = true;
    constexpr bool kLabel = true;
    constexpr bool kNoLabel = false;
    FrameOpen();
    // Taken once the frame is open and kept, so the copies on failure and on pass use the same
    // path.
    const std::string reportPath = device.ReportPath();

    // The short tail: the report copied as failed, the device's code on the
    // slot (kind 4 for an empty slot).
    auto shortTail = [&]() {
        CopyReportToLogFolder(reportPath, m_Station, true);
        if (IsEmptySlotCode(device.m_ErrorCode)) return FrameEmptySlot(device.m_ErrorCode, false, kNoLabel);
        return FrameFail(false, kNoLabel);
    };
    // Fail comes first because shortTail reads m_ErrorCode to tell an empty slot from an ordinary
    // failure.
    auto ownFailure = [&](const std::string& code, const std::string& message) {
        device.Fail(code, message);
        device.WriteErrorReport();
        return shortTail();
    };

    // The I/O state is checked only without a USB bridge.
    if (UsbBridgeMode == 0 && !device.CheckIOState(1)) return shortTail();
    SetProgress(10);
    if (!device.CheckICVersion()) return ownFailure("I_V01", "IC ver error!!");
    if (!device.ChkRC(3, false, true, "", nullptr)) return shortTail();

    // A missing SlotNumber counts as 8. The value decides which firmware is accepted, the summary
    // flags and the form of the slot texts.
    const int32_t slotCount = GeneralInt("SlotNumber", 8);
    if (!rdtresult::RunningCodeAccepted(device.m_ROMMode != 0, device.m_RdtFirmware != 0, slotCount))
        return ownFailure("I_B67", "[ChkRC]Not Running on Flash Code now");
    if (!device.VerifyParamIni(1, false, nullptr)) return FrameFail(kThroughReport, kNoLabel);

    const bool showAllBb = GeneralInt("ShowAllBBCount", 0) == 1;
    bbt::BlockInfoRecord record;
    uint8_t rdtInfo[64] = {};
    // The pass is shown once the report is known to be on the disk.
    int32_t passKind = 1;
    std::string passText;

    if (device.m_RdtFirmware) {
        const bool saveLog = OptionInt("save_RDT_log") == 1;
        const bool dramOnly = OptionInt("only_do_DRAM") == 1;
        const bool read = device.ReadRdtLog(saveLog, true, 70, dramOnly, false, rdtInfo, &record, false);
        // Saved before the read is judged, so a failed burn-in leaves its block record as well.
        WriteBlockInfoToFile(record.Data());
        if (!read) {
            // Result codes 0x11 to 0x15 replace the reader's code and message; for others the
            // reader's own stand. This must precede the copy into m_ErrorCode below, or the slot
            // would show the replaced code.
            if (const auto own = rdtresult::BurnInResultCode(device.m_RdtResultCode)) {
                device.Fail(own->code, own->message);
                device.WriteErrorReport();
            }
            CopyReportToLogFolder(reportPath, m_Station, true);
            m_ErrorCode = device.m_ErrorCode;
            SetResultText(m_ErrorCode);
            // This path sets the slot status itself instead of using FrameFail. When the rule
            // applies, the label becomes header plus summary; otherwise the label already in the
            // device is left alone.
            if (rdtresult::RebuildsFailLabel(device.m_ErrorCode, slotCount, OptionInt("ShowBinLevel"),
                                             OptionInt("SetBin1Cap"))) {
                device.m_FailLabelText = rdtresult::FailLabelHeader(slotCount, showAllBb) +
                                         device.BuildBadBlockSummary(rdtresult::SummaryFlags(slotCount), true,
                                                                     &record, rdtInfo);
                device.m_FailLabelFlag = 1;
            }
            SetSlotStatus(0, m_ErrorCode, device.m_ErrorMessage, "");
            return false;
        }

        if (OptionInt("BBTtoSortBBT") != 0) {
            // The table is read through the burner, so the drive leaves its burn-in firmware here.
            // The log has to be read before this point.
            if (!device.ForceToBootCode()) return FrameFail(kThroughReport, kLabel);
            if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(kThroughReport, kLabel);
            if (!device.IspProgramPram(false, "")) return FrameFail(kThroughReport, kLabel);
            uint8_t mpInfo[64] = {};
            uint16_t infoChecksum = 0xFFFF;
            uint16_t runInfoCeMap = 0;
            // An unreadable record is tolerated: both maps become 0 and only the settings' map can
            // still be used.
            if (device.ReadRdtInfo(mpInfo, &infoChecksum)) {
                runInfoCeMap = mp::RunInfoCeMap(mpInfo);
                device.m_CEMap = runInfoCeMap;
            } else {
                device.m_CEMap = 0;
            }
            const std::string uiText =
                qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, ParamIniPath.Get()));
            const uint16_t uiCeMap = uiText.empty() ? 0 : uint16_t(std::strtoul(uiText.c_str(), nullptr, 16));
            // Tests bit 1 of the little-endian run-info word: 0x0006 has it set, 0x0004 does not.
            const bool recordDynamic = (qp::GetLe16(mpInfo + mp::kMpInfoRunInfo) & kRunInfoDynamicCe) != 0;
            // Any one of the three conditions is enough to set a map. The drive's own map goes in
            // through m_CEMap with an argument of 0; without one the settings' map is the
            // argument, which may itself be 0.
            if (uiCeMap != 0 || FdbInt("Options", "AutoCapacity_DynamicCE_En", 0) != 0 || recordDynamic) {
                if (runInfoCeMap != 0) {
                    device.m_CEMap = runInfoCeMap;
                    device.SetCEMap(0, 1);
                } else {
                    device.SetCEMap(uiCeMap, 1);
                }
            }
            uint8_t parameter[64] = {};
            uint16_t bbtChecksum = 0xFFFF;
            if (!device.ReadBbt(parameter, &bbtChecksum)) {
                device.m_BbtMap.reset();
                device.m_BbtMapSize = 0;
                return FrameFail(kThroughReport, kLabel);
            }
            // With sparse numbering 64 positions are passed instead of the CE count, so a drive
            // with 4 CEs is still written over 64.
            const int32_t ceCount = device.m_SparseCeNumbering ? 64 : device.m_CENumber;
            // Neither write changes the result: each reports its own failure.
            device.SaveBbtTextFile(GetExeDirectory() + "\\Configuration\\BBT\\BBT.txt", ceCount, parameter, mpInfo);
            device.Write3rdBbtTable(parameter);
            device.m_BbtMap.reset();
            device.m_BbtMapSize = 0;
        }

        SetProgress(95);
        const std::string capacity =
            qp::Trim(qp::IniReadString("General Info", "Capacity", "", 40, kToolSettingPath));
        // Compares GB with MB: "512" needs a physical size of at least 524288. An empty text,
        // "default" or "MaxSize" asks for no minimum.
        if (!rdtresult::CapacityFits(capacity, device.m_PhysicalSize))
            return ownFailure("F_x01", qp::Format("Flash Physical Size is small than %s", capacity.c_str()));

        // Grading needs 8 slots, the setting and 4 planes together. Otherwise 8 and 16 slots get a
        // summary, and other counts leave both texts empty and show a plain "Pass".
        const bool binGrading =
            slotCount == 8 && FdbInt("Options", "RDTResult_4PBin1Percent", 0) != 0 && device.m_PlaneNumber == 4;
        std::string summary, binText;
        if (binGrading) {
            binText = device.GradeRdtBinLevel(record);
        } else if (slotCount == 8 || slotCount == 16) {
            summary = device.BuildBadBlockSummary(rdtresult::SummaryFlags(slotCount), true, &record, rdtInfo);
        }
        passText = rdtresult::LogPassText(slotCount, binGrading, showAllBb, summary, binText);
        device.AddReportLine(qp::Format("Read RDT Log, Total take(sec): %.3f sec.", ElapsedSeconds()), 0);
    } else {
        if (!device.GetSystemInfo()) {
            // Changes the step letter before the report is written, so report and slot show the
            // same code, such as "F_S50" for "F_x50".
            device.m_ErrorCode = rdtresult::WithSystemInfoLetter(device.m_ErrorCode);
            device.WriteErrorReport();
            return FrameFail(false, kNoLabel);
        }
        uint8_t mpInfo[64] = {};
        uint8_t parameter[64] = {};
        // Neither result is checked, so a failed read does not end the run. Both buffers start
        // zeroed, so the summary never works on uninitialised bytes.
        device.ReadRdtInfo(mpInfo, nullptr);
        device.ReadBbt(parameter, nullptr);
        const std::string summary =
            device.BuildBadBlockSummary(rdtresult::SummaryFlags(slotCount), false, nullptr, mpInfo);
        // Released only after the summary has been built, so that no table stays behind in the
        // device for a later run.
        device.m_BbtMap.reset();
        device.m_BbtMapSize = 0;
        // Kind 7 sets a drive whose table was only read apart from a judged burn-in log, which
        // passes with kind 1.
        passKind = 7;
        passText = rdtresult::TablePassText(slotCount, summary);
        SetProgress(95);
        device.AddReportLine(qp::Format("Read BBT Info, Total take(sec): %.3f sec.", ElapsedSeconds()), 0);
    }

    SetProgress(100);
    device.AddReportLine("END", 0);
    // A drive whose report or records are not all on the disk does not pass.
    if (device.WriteFailedInRun()) return FrameFail(false, kNoLabel);
    SetSlotStatus(passKind, passText, "", "");
    // The last argument false files the report as passed, where the failure paths give true. It
    // follows the check for failed writes, so an incomplete report is not filed as a pass.
    CopyReportToLogFolder(reportPath, m_Station, false);
    qp::SleepMs(100);
    SetProgress(0);
    SetResultText("0_00");
    return true;
}
