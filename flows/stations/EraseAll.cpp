// EraseAll: brings the controller to its boot code, checks the controller
// and the flash population (one channel only is refused), loads the burner
// code and erases every block of the flash.
#include <array>
#include <cstdlib>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t kFlashIdEntryBytes = 8;
constexpr int kChannelCheckEntries = 16;  // entries 0..7 channel 0, 8..15 channel 1

struct FlashPopulation {
    int channel0 = 0;
    int channel1 = 0;
};

// Populated entries among the first 16 of a Scan-all reply: an entry counts
// when its first seven bytes, as hex text, differ from all zeros.
FlashPopulation CountPopulatedEntries(const uint8_t* ids) {
    FlashPopulation population;
    for (int entry = 0; entry < kChannelCheckEntries; ++entry) {
        const uint8_t* id = ids + entry * kFlashIdEntryBytes;
        const std::string text =
            qp::Format("%02X %02X %02X %02X %02X %02X %02X", id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
        if (text == "00 00 00 00 00 00 00") continue;
        (entry < 8 ? population.channel0 : population.channel1) += 1;
    }
    return population;
}

}  // namespace

bool CSlotTestJob::RunEraseAll() {
    CSsdDevice& device = *Device();
    constexpr bool kThroughReport = true;
    constexpr bool kNoLabel = false;
    const std::string param = ParamIniPath.Get();
    const uint8_t polling = qp::IniReadInt("Options", "use_polling", 0, param) == 1 ? 1 : 0;
    FrameOpen();

    if (auto ended = FrameTesterDriveCheck(kThroughReport, kNoLabel)) return *ended;

    SetProgress(15);
    if (!device.CheckICVersion()) return FrameIcVersionFail(kThroughReport, kNoLabel);
    if (!device.ChkRC(3, false, true, "", nullptr)) return FrameFail(kThroughReport, kNoLabel);

    if (device.m_ROMMode) {
        if (device.DeleteDriveLayout()) {
            m_VolumeLocked = true;
            device.AddReportLine("Delete Disk.", 1);
        }
        // The deleted layout keeps the flag even when the lock is refused:
        // the pass tail then tries the dismount and says it failed.
        const bool layoutDeleted = m_VolumeLocked;
        FrameLockVolume();
        m_VolumeLocked = m_VolumeLocked || layoutDeleted;
        device.AddReportLine("ROM mode", 1);
    } else if (device.m_BootMode) {
        device.AddReportLine("Boot mode", 1);
    }

    if (device.m_ROMMode) {
        if (!device.ForceToBootCode()) return FrameFail(kThroughReport, kNoLabel);
    } else if (device.m_mCodeMode) {
        if (!device.ForceToBootCode()) {
            device.WriteErrorReport();
            return FrameFail(kThroughReport, kNoLabel);
        }
    }
    if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(kThroughReport, kNoLabel);
    if (!device.CheckControllerVersion()) {
        return FrameCheckFail("I_V02", "Controller version is not correct!!", kThroughReport, kNoLabel);
    }

    // One-channel check over the flash IDs of CE entries 0..15; a failed
    // read skips it. The CE count is kept even with the check off.
    std::array<uint8_t, 512> flashIds{};
    if (device.ScanAllFlashID(flashIds.data())) {
        const FlashPopulation population = CountPopulatedEntries(flashIds.data());
        device.m_CENumber = population.channel0 + population.channel1;
        const bool checkChannels = qp::IniReadInt("General Info", "ChkCHCE", 1, kToolSettingPath) == 1;
        if (checkChannels && ((population.channel1 == 0 && population.channel0 > 1) ||
                              population.channel1 > population.channel0)) {
            return FrameCheckFail("S_x19", "Not Support one CH!", kThroughReport, kNoLabel);
        }
    }

    if (!device.IspProgramPram(false, "")) return FrameFail(kThroughReport, kNoLabel);

    SetProgress(20);
    const uint8_t eraseType = static_cast<uint8_t>(GetEraseType());
    if (qp::IniReadInt("Options", "SkipCEMapAtEraseAll", 0, param) == 0) {
        const std::string ceMapText = qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, param));
        if (!ceMapText.empty()) {
            const unsigned long ceMap = std::strtoul(ceMapText.c_str(), nullptr, 16);
            // The erase goes on whatever the drive made of the map.
            if (ceMap != 0) device.SetCEMap(static_cast<uint16_t>(ceMap & 0xFFFF), 0);
        }
    }
    int32_t progress = 20;
    if (!device.EraseAllBlock(eraseType, 1, progress, 70, polling)) return FrameFail(kThroughReport, kNoLabel);

    if (UsbBridgeMode == 0 && !device.PowerResetCard(true)) {
        device.ApplyStepLetter('I');
        return FrameFail(kThroughReport, kNoLabel);
    }
    if (!device.ChkRC(0, false, true, "", nullptr)) return FrameFail(kThroughReport, kNoLabel);

    SetProgress(90);
    return FramePassTail(qp::Format("Erase Progress OK, Total take(sec): %.3f sec.", ElapsedSeconds()));
}
