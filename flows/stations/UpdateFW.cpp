// UpdateFW: replaces the firmware of a drive that went through production:
// boot code, burner code, flash-ID check, info-code update (under the
// serial-number lock), ISP-code erase and the run code written again.
#include <mutex>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "platform/Format.h"

bool CSlotTestJob::RunUpdateFW() {
    CSsdDevice& device = *Device();
    constexpr bool kThroughReport = true;
    constexpr bool kNoLabel = false;
    FrameOpen();

    if (auto ended = FrameTesterDriveCheck(kThroughReport, kNoLabel)) return *ended;

    SetProgress(10);
    if (!device.CheckICVersion()) return FrameIcVersionFail(kThroughReport, kNoLabel);
    if (!device.ChkRC(3, false, true, "", nullptr)) {
        device.Fail("I_B67", "[ChkRC]Not Running on Flash Code now");
        return FrameFail(kThroughReport, kNoLabel);
    }
    if (device.m_BootMode && !device.CheckControllerVersion()) {
        return FrameCheckFail("I_V02", "Controller version is not correct!!", kThroughReport, kNoLabel);
    }
    // A drive on its burn-in firmware is refused with a code of its own (the
    // same code and text as ScanBB's refusal): an empty code would leave an
    // empty result field for the handler and an empty error-list key.
    if (device.m_RdtFirmware) {
        return FrameCheckFail("I_B67", "Not Boot Mode or ROM Mode now!", kThroughReport, kNoLabel);
    }

    SetProgress(20);
    if (device.m_ROMMode) {
        FrameLockVolume();
        if (!device.ForceToBootCode()) return FrameFail(kThroughReport, kNoLabel);
        if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(kThroughReport, kNoLabel);
        if (!device.CheckControllerVersion()) {
            return FrameCheckFail("I_V02", "Controller version is not correct!!", kThroughReport, kNoLabel);
        }
    }
    if (!device.IspProgramPram(false, "")) return FrameFail(kThroughReport, kNoLabel);

    SetProgress(40);
    device.AddReportLine("Check Card info", 1);
    if (!device.CheckFlashID(false, false, true, false)) return FrameFail(kThroughReport, kNoLabel);

    {
        // The info code is rewritten under the lock of serial numbers and
        // InfoBlocks; a failure shows on the slot before the lock is left.
        // The report's flush and failure block wait until after it.
        CSsdDevice::SerialLockSection section(device);
        std::lock_guard serialLock(Locks().serialNumbers);
        device.AddReportLine("Check Info Block", 1);
        if (!device.UpdateInfoCode()) return FrameFail(kThroughReport, kNoLabel);
    }

    device.AddReportLine("Do Erase ISP Code", 1);
    if (!device.EraseIspCode()) return FrameFail(kThroughReport, kNoLabel);

    SetProgress(70);
    device.AddReportLine("Do Write Run Code", 1);
    if (!device.IspProgramFlash(false, true, "")) return FrameFail(kThroughReport, kNoLabel);

    SetProgress(90);
    return FramePassTail(qp::Format("Upgrade  Firmware Total take(sec): %.3f sec.", ElapsedSeconds()));
}
