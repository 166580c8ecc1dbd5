// QC: checks, without reprogramming, that a drive out of production carries
// the right firmware and settings, rebuilds its InfoBlock from its burn-in
// record, exercises it once, scans its later bad blocks and marks it as a
// good card. Every failure only paints the slot (no fail label, no report
// copy, no volume lock).
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/StationChecks.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

using stations::IsEmptySlotCode;

namespace {

constexpr std::size_t kRdtInfoSize = 64;
constexpr uint32_t kSettleBeforeEraseMs = 300;
constexpr const char* kBgaProduct = "BGA_NAND_uSSD";  // 13 characters

// A burn-in amount: text of at most 9 characters, trimmed, read as a number.
float ReadAmount(const char* key, const std::string& param) {
    const std::string text = qp::Trim(qp::IniReadString("Write_Read BurnIn", key, "", 10, param));
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// The first 13 characters of [Device Info] SSD Size, compared without regard to case.
bool IsBgaProduct(const std::string& param) {
    const std::string size = qp::Trim(qp::IniReadString("Device Info", "SSD Size", "", 20, param));
    const std::string product(kBgaProduct);
    return size.size() >= product.size() && qp::EqualsNoCase(size.substr(0, product.size()), product);
}

}  // namespace

bool CSlotTestJob::RunQC() {
    CSsdDevice& device = *Device();
    constexpr bool kStatusOnly = false;
    constexpr bool kNoLabel = false;
    const std::string param = ParamIniPath.Get();
    auto option = [&](const char* key) { return qp::IniReadInt("Options", key, 0, param); };
    FrameOpen();

    if (UsbBridgeMode != 0) {
        // No empty-slot case here: a missing drive fails Identify like any drive.
        if (!device.CheckIdentify(0, true)) return FrameFail(kStatusOnly, kNoLabel);
    } else if (!device.CheckIOState(4)) {
        if (IsEmptySlotCode(device.m_ErrorCode)) return FrameEmptySlot(device.m_ErrorCode, kStatusOnly, kNoLabel);
        return FrameFail(kStatusOnly, kNoLabel);
    }
    SetProgress(10);

    if (!device.CheckICVersion()) return FrameIcVersionFail(kStatusOnly, kNoLabel);
    if (!device.ChkRC(2, true, true, "", nullptr)) return FrameFail(kStatusOnly, kNoLabel);
    if (!device.VerifyFlashFirmware()) return FrameFail(kStatusOnly, kNoLabel);
    if (option("Skip_Check_eFuse") == 0 && !device.CheckEFuse(0, true, false, false)) {
        return FrameFail(kStatusOnly, kNoLabel);
    }
    if (!device.VerifyParamIni(4, option("SkipGoodMarkCheck") == 0, nullptr)) return FrameFail(kStatusOnly, kNoLabel);
    if (option("Put_Thermal_Sensor") == 1 && !device.CheckThermalSensor()) return FrameFail(kStatusOnly, kNoLabel);

    {
        // The InfoBlock is rebuilt from the drive's burn-in record under the
        // lock of serial numbers and InfoBlocks; a record that cannot be read
        // counts as all zeros. A failure shows on the slot before the lock is
        // left; the report's flush and failure block wait until after it.
        CSsdDevice::SerialLockSection section(device);
        std::lock_guard serialLock(Locks().serialNumbers);
        std::array<uint8_t, kRdtInfoSize> rdtInfo{};
        if (!device.ReadRdtInfo(rdtInfo.data(), nullptr)) rdtInfo.fill(0);
        if (!device.BuildInfoBlock(false, false, rdtInfo.data(), true)) return FrameFail(kStatusOnly, kNoLabel);
    }
    SetProgress(15);

    if (!device.CheckCapacityAndInfoBlock(false)) return FrameFail(kStatusOnly, kNoLabel);
    if (option("DEVSLP_Enable") == 1 && !device.CheckDEVSLP()) return FrameFail(kStatusOnly, kNoLabel);
    SetProgress(30);

    int32_t progress = 30;
    bool exercised = true;
    if (qp::IniReadInt("Write_Read BurnIn", "Enable", 0, param) != 0) {
        const int32_t loops = qp::IniReadInt("Write_Read BurnIn", "Loop", 1, param);
        if (qp::IniReadInt("Write_Read BurnIn", "SetPercent", 0, param) == 1) {
            exercised = device.WriteReadBurnIn(progress, 40, ReadAmount("Percent", param), false, loops);
        } else if (qp::IniReadInt("Write_Read BurnIn", "SetCapacity", 0, param) == 1) {
            exercised = device.WriteReadBurnIn(progress, 40, ReadAmount("Capacity", param), true, loops);
        }
    } else {
        exercised = device.CopyCompareTestPIO(progress, 40);
    }
    if (!exercised) {
        if (device.m_CurrentLogFlag != 0) {
            // The maximum current of the failed test goes with the drive's
            // record; the test's own code and message stay the failure.
            const std::string code = device.m_ErrorCode;
            const std::string message = device.m_ErrorMessage;
            double milliAmps = 0.0;
            if (device.GetMaxCurrent(milliAmps)) device.m_WRCurrentText = qp::Format("%.2f", milliAmps);
            device.m_CurrentLogFlag = 0;
            device.m_ErrorCode = code;
            device.m_ErrorMessage = message;
        }
        return FrameFail(kStatusOnly, kNoLabel);
    }

    qp::SleepMs(kSettleBeforeEraseMs);
    if (IsBgaProduct(param) && option("Skip_SecurityErase_QC") == 0 && option("SkipBuildFAT") != 0 &&
        !device.SecurityErase()) {
        return FrameFail(kStatusOnly, kNoLabel);
    }

    SetProgress(70);
    progress = 70;
    const int32_t scanMode =
        option("Save_BadBlock_Log") == 1 ? CSsdDevice::kScanEarlyAndLater : CSsdDevice::kScanLaterOnly;
    if (!device.ScanBadBlock(false, scanMode, progress, 15, false, nullptr, false)) {
        return FrameFail(kStatusOnly, kNoLabel);
    }
    SetProgress(95);

    if (!device.SetGoodCardMark(2)) return FrameFail(kStatusOnly, kNoLabel);
    if (!device.CheckSmartStatus()) return FrameFail(kStatusOnly, kNoLabel);
    if (option("DoResetSMART") != 0 && !device.ResetSmart()) return FrameFail(kStatusOnly, kNoLabel);
    if (!device.StandByImmediate()) return FrameFail(kStatusOnly, kNoLabel);

    return FramePassTail(qp::Format("%s Process Total take(sec): %.3f sec.", "QC", ElapsedSeconds()));
}
