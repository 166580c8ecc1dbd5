// ScanBB: scans a drive's bad blocks, judges every CE against a per-plane
// limit from the capacity the drive is to get, and shows the per-CE summary,
// the grade or the failing CEs with their board positions. Failures end
// through the short tail (slot status only, no report copy); no timing line,
// no volume lock.
#include <cstdlib>
#include <mutex>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/MpRules.h"
#include "flows/stations/ScanBbRules.h"
#include "flows/stations/StationChecks.h"
#include "flows/stations/StationSettings.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/TransportMode.h"

using stations::IsEmptySlotCode;
using stations::GeneralInt;
using stations::OptionInt;
using stations::OptionText;

namespace {

constexpr const char* kOverLimitMessage = "Flash Bad Block Too Much, Ref. CENo-CHNo to replace corresponding Flash.";

}  // namespace

bool CSlotTestJob::RunScanBB() {
    CSsdDevice& device = *Device();
    constexpr bool kShortTail = false;
    constexpr bool kNoLabel = false;
    // The short tail: the device's code on the slot (kind 4 for an empty slot).
    auto shortTail = [&]() {
        if (IsEmptySlotCode(device.m_ErrorCode)) return FrameEmptySlot(device.m_ErrorCode, kShortTail, kNoLabel);
        return FrameFail(kShortTail, kNoLabel);
    };

    bool autoCapToDefault = OptionInt("EnableAutoCapToDeft") != 0;
    FrameOpen();

    bool checked = true;
    {
        // The drive checks run one slot at a time; their report flushes
        // and failure block wait until the lock is left (the section ends
        // after it).
        CSsdDevice::SerialLockSection section(device);
        std::lock_guard lock(Locks().serialNumbers);
        checked = [&] {
            if (UsbBridgeMode == 0 && !device.CheckIOState(1)) return false;
            SetProgress(10);
            if (!device.CheckICVersion()) {
                device.Fail("I_V01", "IC ver error!!");
                device.WriteErrorReport();
                return false;
            }
            return device.ChkRC(3, false, true, "", nullptr);
        }();
    }
    if (!checked) return shortTail();

    const int32_t slotCount = GeneralInt("SlotNumber", 8);
    if (device.m_RdtFirmware) {
        device.Fail("I_B67", "Not Boot Mode or ROM Mode now!");
        device.WriteErrorReport();
        return shortTail();
    }
    SetProgress(20);

    if (device.m_ROMMode) {
        SetProgress(30);
        if (!device.GetSystemInfo()) return shortTail();
    } else if (device.m_BootMode) {
        if (!device.IspProgramPram(false, "")) return shortTail();
    } else if (!device.GetSystemInfo()) {
        return shortTail();
    }

    SetProgress(40);
    const uint16_t uiCeMap = uint16_t(std::strtoul(qp::Trim(OptionText("CHCEMap", 10)).c_str(), nullptr, 16));
    uint16_t runInfoCeMap = 0;
    uint8_t mpInfo[64] = {};
    if (!device.ReadRdtInfo(mpInfo, nullptr)) {
        device.m_CEMap = 0;
    } else {
        runInfoCeMap = mp::RunInfoCeMap(mpInfo);
        device.m_CEMap = runInfoCeMap;
    }
    const int32_t dynamicCe = qp::IniReadInt("Options", "AutoCapacity_DynamicCE_En", 0, ParamFdbIniPath.Get());
    if (uiCeMap != 0 || dynamicCe != 0) {
        if (runInfoCeMap != 0) {
            device.m_CEMap = runInfoCeMap;
            device.SetCEMap(0, 1);
        } else {
            device.SetCEMap(uiCeMap, 1);
        }
    }

    const std::string sizeText = scanbb::SizeText(OptionText("SetSSDSize", 20),
                                                  qp::IniReadString("General Info", "Capacity", "", 40, kToolSettingPath));
    if (!scanbb::KeepsAutoCapToDefault(sizeText, device.m_PhysicalSize)) autoCapToDefault = false;
    if (!autoCapToDefault) {
        LaterBadResultActive.store(1);
        device.m_LaterBadLimitMode = 1;
    }

    bbt::BlockInfoRecord record;
    int32_t progress = 50;
    const bool scanned = device.ScanBadBlock(true, 0, progress, 50, true, &record, false);
    // The production scan does not lower the request it was given: left
    // raised, it would keep auto capacity off in every later scan of the
    // program (another station's, the page's). The slot's own request has
    // done its work either way.
    LaterBadResultActive.store(0);
    device.m_LaterBadLimitMode = 0;
    if (!scanned) {
        m_ErrorCode = device.m_ErrorCode;
        SetResultText(m_ErrorCode);
        if (!scanbb::ScanFailureTolerated(device.m_ErrorCode, slotCount, OptionInt("ShowBinLevel"),
                                          OptionInt("SetBin1Cap"))) {
            WriteBlockInfoToFile(record.Data());
            return shortTail();
        }
    }
    WriteBlockInfoToFile(record.Data());
    SetProgress(90);

    // The limit.
    const uint32_t scanCapacity = device.GetSelectedCapacity();
    const uint32_t offset = uint32_t(OptionInt("MaxBBOffset"));
    std::string size = qp::Trim(OptionText("SetSSDSize", 20));
    if (size.empty() || size == "0") size = std::to_string(device.SelectCapacity());
    const uint32_t sizeGb = uint32_t(std::strtoul(size.c_str(), nullptr, 10));
    const uint32_t limitSize = autoCapToDefault && scanCapacity != 0 ? scanCapacity : sizeGb;
    const uint32_t percent = device.GetMaxBadPercentForSize(limitSize);
    device.AddReportLine(qp::Format("Get XCE %d GB, Max Bad block number Percent= %d ", int32_t(limitSize),
                                    int32_t(percent)), 1);
    const uint32_t limit =
        scanbb::PlaneLimit(device.m_BlocksPerCE, percent, device.m_DiePerFlash, device.m_PlaneNumber, offset);

    scanbb::Counts counts = scanbb::CountRecord(record, device.m_DiePerFlash, device.m_PlaneNumber, limit);
    if (GeneralInt("ProgramtoRead") != 0) scanbb::MoveProgramToRead(counts);
    const uint16_t shown = scanbb::ShownCes(device.m_CEMap, device.m_SparseCeNumbering != 0, device.m_CePresentMask);
    const std::string summary =
        scanbb::SummaryText(counts, shown, slotCount, [](int ce) { return GetFlashMapCE(ce); });
    const scanbb::Grade grade = scanbb::ChooseGrade(counts.anyOver, autoCapToDefault, scanCapacity, sizeGb);
    const std::string binText =
        grade == scanbb::Grade::SmallCapacity && slotCount == 8 ? device.GradeRdtBinLevel(record) : std::string();
    const std::string slotText = scanbb::SlotText(grade, slotCount, summary, binText);

    if (counts.anyOver) {
        device.m_FailLabelFlag = 1;
        device.m_FailLabelText = slotText;
        // A clean scan has no code of its own for this: the scan's code for
        // too many bad blocks, so that the result, the error list and the
        // handler never get an empty code.
        if (m_ErrorCode.empty()) {
            device.Fail("F_J10", kOverLimitMessage);
            device.WriteErrorReport();
            m_ErrorCode = device.m_ErrorCode;
        }
        SetResultText(m_ErrorCode);
        SetSlotStatus(0, m_ErrorCode, device.m_ErrorMessage, "");
        return false;
    }

    device.AddReportLine("END", 0);
    // A drive whose report or records are not all on the disk does not pass.
    if (device.WriteFailedInRun()) return FrameFail(kShortTail, kNoLabel);
    SetSlotStatus(1, slotText, "", "");
    SetProgress(100);
    qp::SleepMs(100);
    SetProgress(0);
    SetResultText("0_00");
    return true;
}
