// The 0MB check: loads the burner code into the controller's RAM and tests
// the controller's DRAM. The I/O check runs in bridge mode too; a failure only
// paints the slot (no fail label, no report copy).
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/StationChecks.h"
#include "platform/Format.h"

using stations::IsEmptySlotCode;

bool CSlotTestJob::Run0MBCheck() {
    CSsdDevice& device = *Device();
    FrameOpen();

    if (!device.CheckIOState(1)) {
        if (IsEmptySlotCode(device.m_ErrorCode)) return FrameEmptySlot(device.m_ErrorCode, false, false);
        return FrameFail(false, false);
    }

    SetProgress(10);
    if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(false, false);

    SetProgress(50);
    if (!device.IspProgramPram(false, "")) return FrameFail(false, false);

    SetProgress(60);
    int32_t progress = 60;
    if (!device.TestDDR(progress, 30)) return FrameFail(false, false);

    SetProgress(95);
    return FramePassTail(qp::Format("0MB Check Process Total take(sec): %.3f sec.", ElapsedSeconds()));
}
