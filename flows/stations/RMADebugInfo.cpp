// The RMA debug read for drives back from the field: boot code, burner code,
// then the drive's SMART record and InfoBlock into the slot's report. Nothing
// is written to the flash; the slot's pass text carries the SMART summary.
#include <array>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "platform/Format.h"

namespace {

constexpr uint8_t kDebugSmart = 0;
constexpr uint8_t kDebugInfoBlock = 1;

}  // namespace

// Each step needs the one before it: boot code, then the burner, then the two debug reads. Any
// failure ends the run at once, so an unreadable SMART record means the InfoBlock is not tried.
bool CSlotTestJob::RunRMADebugInfo() {
    CSsdDevice& device = *Device();
    constexpr bool kThroughReport = true;
    constexpr bool kNoLabel = false;
    FrameOpen();

    if (auto ended = FrameTesterDriveCheck(kThroughReport, kNoLabel)) return *ended;

    SetProgress(10);
    if (!device.CheckICVersion()) return FrameIcVersionFail(kThroughReport, kNoLabel);
    if (!device.ChkRC(3, false, true, "", nullptr)) {
        // Replaces whatever code ChkRC left, so each failure of this check shows as I_B67.
        device.Fail("I_B67", "[ChkRC]Not Running on Flash Code now");
        return FrameFail(kThroughReport, kNoLabel);
    }

    SetProgress(20);
    if (device.m_ROMMode) {
        if (!device.ForceToBootCode()) return FrameFail(kThroughReport, kNoLabel);
        if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(kThroughReport, kNoLabel);
    }
    // Tested after the ROM step and not as its alternative, so a drive just brought to boot code
    // is checked too when the flag is then set.
    if (device.m_BootMode && !device.CheckControllerVersion()) {
        return FrameCheckFail("I_V02", "Controller version is not correct!!", kThroughReport, kNoLabel);
    }
    if (!device.IspProgramPram(false, "")) return FrameFail(kThroughReport, kNoLabel);

    std::array<uint8_t, CSsdDevice::kInfoBlockSize> sector{};
    SetProgress(40);
    device.AddReportLine("SMART Information", 1);
    if (!device.ReadDebugInfo(sector.data(), 1, kDebugSmart)) return FrameFail(kThroughReport, kNoLabel);
    // The summary is kept as a string because the sector buffer is used again for the InfoBlock.
    const std::string smartSummary = device.WriteSmartReport(sector.data());

    SetProgress(70);
    device.AddReportLine("Info Block Information", 1);
    // Cleared so that no SMART bytes can be taken for InfoBlock data.
    sector.fill(0);
    if (!device.ReadDebugInfo(sector.data(), 1, kDebugInfoBlock)) return FrameFail(kThroughReport, kNoLabel);
    device.WriteInfoBlockReport(sector.data());

    SetProgress(90);
    return FramePassTail(qp::Format("Read RMA DBG Info Total take(sec): %.3f sec.", ElapsedSeconds()), 1,
                         qp::Format("Pass*%s", smartSummary.c_str()));
}
