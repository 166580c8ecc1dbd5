// The firmware-only upgrade: a drive already running its flash firmware
// takes the MP BIN image through the standard firmware download and passes.
// No serial number, InfoBlock, scan, erase or lock; a failure only paints the
// slot (no fail label, no report copy).
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "platform/Format.h"

bool CSlotTestJob::RunUpgradeFWOnly() {
    CSsdDevice& device = *Device();
    FrameOpen();

    SetProgress(5);
    if (auto ended = FrameTesterDriveCheck(false, false)) return *ended;

    SetProgress(50);
    if (!device.ChkRC(2, false, true, "", nullptr)) return FrameFail(false, false);

    SetProgress(60);
    if (!device.DownLoadMicroCode()) return FrameFail(false, false);

    SetProgress(90);
    return FramePassTail(qp::Format("Upgrade  Firmware Total take(sec): %.3f sec.", ElapsedSeconds()));
}
