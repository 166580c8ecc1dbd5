// The RDT pre-test stations RDT, ReRDT and SortRDT: the drive is brought to
// its burner code whatever it runs, optionally takes over the settings of an
// earlier burn-in (ReRDT) or sorts the maker's bad-block table into ours
// (SortRDT), is erased, optionally scanned, pre-formatted for burn-in and
// gets the burn-in firmware, whose bin type is checked at the end.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "flows/stations/MpRules.h"
#include "flows/stations/StationChecks.h"
#include "flows/stations/StationSettings.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/TransportMode.h"

using stations::FdbText;
using stations::GeneralInt;
using stations::OptionInt;

namespace {

// On a USB bridge the station does no power reset: windowStep goes straight on to boot code, and
// the ROM branch uses ForceToBootCode in place of the reset.
bool BridgeMode() { return UsbBridgeMode.load() != 0; }

constexpr int32_t kStationReRdt = 7;
constexpr int32_t kStationSortRdt = 9;
// Mask for bit 2 of the run-info word: a word of 0x0006 has it set, 0x0003 does not.
constexpr uint16_t kTwoPassProgramBit = 0x0004;

}  // namespace

// The blocks for the three drive modes are separate ifs, not alternatives, and share the lambdas
// and local flags declared before them. A lambda that fails has already ended the run through
// plain or labelled, so its caller just returns false and must not report again.
bool CSlotTestJob::RunRDTPretest() {
    CSsdDevice& device = *Device();
    constexpr bool kThroughReport = true;
    auto plain = [&]() { return FrameFail(kThroughReport, false); };
    auto labelled = [&]() { return FrameFail(kThroughReport, true); };
    auto own = [&](const std::string& code, const std::string& message) {
        return FrameCheckFail(code, message, kThroughReport, false);
    };

    // Cleared for each run because reRdtCarryOver only ever raises it. A 1 left from an earlier
    // drive would make eraseStep use erase type 0 for this one.
    device.m_EvenLoopRule4 = 0;
    bbt::BlockInfoRecord record;
    const bool polling = OptionInt("use_polling") == 1;
    FrameOpen();

    bool built = true;
    {
        // What the draw leaves to write waits until the lock is left.
        CSsdDevice::SerialLockSection section(device);
        // Declared after the section, so it is destroyed first: the lock is released before the
        // section ends. Swapping the two would end the section with the lock still held.
        std::lock_guard lock(Locks().serialNumbers);
        built = device.BuildInfoBlock(true, false, nullptr, false);
    }
    // Judged outside the block, so the failure path does not run under the serial number lock.
    if (!built) return plain();
    device.WriteReportSettings();
    // Non-zero turns a bin type mismatch into a report line and lets the run go on; with zero the
    // mismatch ends the station.
    const int32_t skipBinClass = OptionInt("SkipCheckINIBinClass");
    if (!device.CheckBinType(true)) {
        device.m_ErrorCode = "S_x30";
        if (skipBinClass != 0) {
            device.AddReportLine("INI class & Bintype Fail !!", 1);
        } else {
            return own("S_x30", "INI class & Bintype Fail !!");
        }
    }
    // The setting is inverted: only the value 1 makes this false. Each burner load in this station
    // is given the same choice.
    const bool useRdtBin = GeneralInt("RDTUseMPBin") != 1;
    uint32_t eraseType = GetEraseType();
    uint16_t uiCeMap = 0;
    const std::string uiText = qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, ParamIniPath.Get()));
    if (!uiText.empty()) {
        // Read as hexadecimal and cut to 16 bits: "F0F" gives 0x0F0F, "1FFFF" gives 0xFFFF. Text
        // without hex digits gives 0, which counts as no map.
        uiCeMap = uint16_t(std::strtoul(uiText.c_str(), nullptr, 16));
        device.AddReportLine(qp::Format("UI CHCE Map : %X", uint32_t(uiCeMap)), 1);
    }
    // Stays 0 unless ReRDT reads a map from the drive. When non-zero it takes precedence over
    // uiCeMap for erase, scan and pre-format.
    uint16_t runInfoCeMap = 0;
    bool rdtPreFormatFlag = true;
    bool thirdPartyFound = false;

    SetProgress(5);
    // A value here means the check has already ended the run, and that value is the station's
    // result; an empty one means go on.
    if (auto ended = FrameTesterDriveCheck(kThroughReport, false)) return *ended;
    if (!device.CheckICVersion()) return FrameIcVersionFail(kThroughReport, false);
    if (!device.ChkRC(3, false, true, "", nullptr)) return plain();
    if (device.m_ROMMode) {
        FrameLockVolume();
        device.AddReportLine("ROM mode", 1);
    } else if (device.m_BootMode) {
        device.AddReportLine("Boot mode", 1);
        if (!device.CheckControllerVersion()) return own("I_V02", "Controller version is not correct!!");
    }

    SetProgress(10);
    {
        uint8_t ids[512] = {};
        // A failed ID scan does not end the run: m_CENumber keeps its earlier value and the
        // channel layout goes unchecked. ChkCHCE defaults to 1, so a missing key leaves the layout
        // check on.
        if (device.ScanAllFlashID(ids)) {
            const mp::ChannelCount count = mp::CountChannelCes(ids);
            device.m_CENumber = count.Total();
            if (GeneralInt("ChkCHCE", 1) == 1 && count.UnsupportedLayout()) return own("S_x19", "Not Support one CH!");
        }
    }

    // The CE map before an erase, a scan or the first-blocks check.
    auto setCeMap = [&]() {
        // The drive's own map wins over the one from the settings. With both at 0, SetCEMap is not
        // called at all.
        if (runInfoCeMap != 0) {
            device.SetCEMap(runInfoCeMap, 0);
        } else if (uiCeMap != 0) {
            device.SetCEMap(uiCeMap, 0);
        }
    };
    // Must run before eraseStep, which uses the map and the rule flag set here. On stations other
    // than ReRDT it changes nothing.
    auto reRdtCarryOver = [&]() {
        if (m_Station != kStationReRdt) return;
        uint8_t mpInfo[64] = {};
        // An unreadable record is not a failure. The carried values are cleared, so the run goes
        // on with the map from the settings, if there is one.
        if (!device.ReadRdtInfo(mpInfo, nullptr)) {
            device.m_CEMap = 0;
            runInfoCeMap = 0;
            device.m_PrevTwoPassProgram = 0;
            device.m_PrevRunInfoValid = 0;
            return;
        }
        device.m_PrevTwoPassProgram = (qp::GetLe16(mpInfo + mp::kMpInfoRunInfo) & kTwoPassProgramBit) != 0 ? 1 : 0;
        device.m_PrevRunInfoValid = 1;
        runInfoCeMap = mp::RunInfoCeMap(mpInfo);
        device.m_CEMap = runInfoCeMap;
        if (runInfoCeMap != 0) device.AddReportLine(qp::Format("Run Info CHCE Map : %X", uint32_t(runInfoCeMap)), 1);
        // Only the low four bits of byte 14 count: 0x04 and 0x14 both raise the flag, 0x40 does
        // not. eraseStep then overrides the configured erase type with 0.
        if ((mpInfo[14] & 0x0F) == 4) device.m_EvenLoopRule4 = 1;
    };
    // SortRDT: the maker's table into ours. False when the run has ended.
    auto sortRdt = [&]() {
        // Returns true on the other stations, so the mode branches can call it unconditionally.
        if (m_Station != kStationSortRdt) return true;
        // Non-zero skips the write of the sorted table and also accepts a drive without a maker's
        // table. The reads below are done either way.
        const int32_t skip = OptionInt("SkipSortBBT");
        // Pointer and size are reset together, because the size test below relies on m_BbtMapSize
        // describing the buffer actually held.
        auto releaseMap = [&]() {
            device.m_BbtMap.reset();
            device.m_BbtMapSize = 0;
        };
        uint8_t parameter[64] = {};
        if (!device.ReadBbt(parameter, nullptr)) {
            releaseMap();
            return labelled();
        }
        // The little-endian word at 46 counts units of 512 bytes: 16 gives a map of 8192 bytes.
        const std::size_t mapBytes = std::size_t(qp::GetLe16(parameter + 46)) * 512;
        // The first factor is widened to 64 bits, so the product of a 32-bit value and three bytes
        // cannot overflow. For example 1000 x 2 x 4 x 1 gives 8000 used bytes.
        const uint64_t usedBytes =
            uint64_t(qp::GetLe32(parameter + 36)) * parameter[43] * parameter[44] * parameter[45];
        // A buffer already held is reused when it is large enough. The nothrow form turns a failed
        // allocation into the F_x50 failure instead of an exception.
        if (!device.m_BbtMap || device.m_BbtMapSize < mapBytes) {
            device.m_BbtMap.reset(new (std::nothrow) uint8_t[std::max<std::size_t>(mapBytes, 1)]);
            device.m_BbtMapSize = device.m_BbtMap ? mapBytes : 0;
            if (!device.m_BbtMap) {
                device.Fail("F_x50", "Cannot allocate page memory !");
                return labelled();
            }
        }
        uint8_t* map = device.m_BbtMap.get();
        // The whole map starts at 0xFF and the used part is then zeroed. With 8192 map bytes and
        // 8000 used, the last 192 bytes stay 0xFF.
        std::memset(map, 0xFF, mapBytes);
        // A record that claims more blocks than its map holds clears the map only.
        std::memset(map, 0, std::size_t(std::min<uint64_t>(usedBytes, mapBytes)));
        uint32_t imageBytes = 0;
        thirdPartyFound = device.Read3rdBbtTable(std::span<uint8_t>(map, mapBytes), parameter, nullptr, imageBytes);
        if (skip == 0 && thirdPartyFound) {
            uint8_t zeroRecord[64] = {};
            uint16_t checksum = 0xFFFF;
            // The result is kept first, so the maker's image is released whether or not the write
            // succeeded.
            const bool written = device.WriteBbt(map, zeroRecord, parameter, &checksum, 1);
            device.m_ThirdBbtImage.reset();
            device.m_ThirdBbtImageSize = 0;
            if (!written) {
                releaseMap();
                return labelled();
            }
        } else if (skip == 0) {
            device.m_ErrorCode = "F_x50";
            device.AddReportLine("Check Thrid Party BBT fail!", 1);
            device.WriteErrorReport();
            releaseMap();
            return labelled();
        }
        releaseMap();
        return true;
    };
    // The timing-window scan and the burner loaded again after it.
    auto windowStep = [&]() {
        if (OptionInt("Skip_Scan_Window_Test") != 0) return true;
        if (!device.ScanWindow()) return plain();
        if (!BridgeMode() && !device.PowerReset(true, false, DevSlpControl())) {
            device.ApplyStepLetter('I');
            return labelled();
        }
        if (!device.ForceToBootCode()) return labelled();
        if (!device.ChkRC(0, false, true, "", nullptr)) return labelled();
        if (!device.IspProgramPram(useRdtBin, "")) return labelled();
        return true;
    };
    int32_t progress = 10;
    // The erase; `flashBlock` keeps the pre-format flag unless type 9.
    auto eraseStep = [&](bool flashBlock) {
        // Read again on each call, since an earlier call may have left the shared variable at 0
        // through the rule override below.
        eraseType = GetEraseType();
        if (OptionInt("SkipCEMapAtEraseAll") == 0) {
            // Type 9 drops the drive's own map, so setCeMap falls back to the settings' map, and
            // so does the later pre-format.
            if (eraseType == 9) runInfoCeMap = 0;
            setCeMap();
        }
        // Comes after the type 9 test on purpose of order: a configured 9 still drops the map
        // above, but the erase runs as type 0 and the pre-format flag is not cleared for type 9.
        if (device.m_EvenLoopRule4) eraseType = 0;
        if (!device.EraseAllBlock(uint8_t(eraseType), 1, progress, 10, polling ? 1 : 0)) return plain();
        // After the m-code and boot branches only ReRDT keeps the pre-format flag. The ROM branch
        // passes true and keeps it on each station unless the type is 9.
        if (!flashBlock) {
            rdtPreFormatFlag = m_Station == kStationReRdt;
        } else if (eraseType == 9) {
            rdtPreFormatFlag = false;
        }
        return true;
    };

    // Here the carry-over, sort and erase run without a burner load or window scan before them,
    // unlike in the two branches below.
    if (device.m_mCodeMode) {
        reRdtCarryOver();
        if (!sortRdt()) return false;
        if (!eraseStep(false)) return false;
    }
    if (device.m_BootMode) {
        if (!device.IspProgramPram(useRdtBin, "")) return plain();
        // The order matters: the burner is loaded first, and the old run info and the maker's
        // table are read before the erase.
        reRdtCarryOver();
        if (!sortRdt()) return false;
        if (!windowStep()) return false;
        if (!eraseStep(false)) return false;
    }
    if (!device.VerifyParamIni(1, false, nullptr)) return plain();
    SetProgress(20);
    if (device.m_ROMMode) {
        if (!device.ForceToBootCode()) return plain();
        if (!device.ChkRC(0, false, true, "", nullptr)) return plain();
        if (!device.CheckControllerVersion()) return own("I_V02", "Controller version is not correct!!");
        if (!device.IspProgramPram(useRdtBin, "")) return plain();
        reRdtCarryOver();
        if (!sortRdt()) return false;
        if (!windowStep()) return false;
        if (!eraseStep(true)) return false;
        // After the erase the drive is started afresh, by power reset and ready check or, on a
        // bridge, by a return to boot code. The burner is then loaded once more for the steps that
        // follow.
        if (!BridgeMode()) {
            if (!device.PowerReset(true, false, DevSlpControl())) {
                device.ApplyStepLetter('I');
                return plain();
            }
            if (!device.ChkRC(0, false, true, "", nullptr)) return plain();
        } else if (!device.ForceToBootCode()) {
            return plain();
        }
        if (!device.IspProgramPram(useRdtBin, "")) return plain();
    }
    if (!device.ChkRC(1, false, true, "", nullptr)) return plain();
    SetProgress(35);
    progress = 35;
    if (!device.TestDDR(progress, 15)) return plain();

    // SkipRDTScan defaults to 1, so the full scan runs only when it is set to 0. The check of the
    // first blocks is considered only when the scan is skipped.
    if (OptionInt("SkipRDTScan", 1) == 0) {
        setCeMap();
        const bool scanned = device.ScanBadBlock(true, 0, progress, 15, false, &record, false);
        // Written before the result is judged, so the record of a failed scan is kept too.
        WriteBlockInfoToFile(record.Data());
        if (!scanned) return plain();
    } else if (OptionInt("ChkFirst4Blk") == 1) {
        setCeMap();
        const bool checked = device.CheckFirstBlocks(nullptr);
        device.m_BbtMap.reset();
        device.m_BbtMapSize = 0;
        if (!checked) return plain();
    }

    device.GetSystemInfo();
    // Same precedence as in setCeMap, but PreFormat is also called when both maps are 0.
    const uint16_t preFormatMap = runInfoCeMap != 0 ? runInfoCeMap : uiCeMap;
    if (!device.PreFormat(0, progress, 5, rdtPreFormatFlag ? 1 : 0, polling ? 1 : 0, preFormatMap)) return plain();
    const bool shortMode = GeneralInt("Short") == 1;
    if (!device.IspProgramFlash(true, shortMode, "")) return plain();

    if (qp::IniReadInt("Options", "AutoCapacity_Enable", 0, ParamFdbIniPath.Get()) == 0) {
        const std::string capacity = qp::Trim(qp::IniReadString("General Info", "Capacity", "", 40, kToolSettingPath));
        if (!capacity.empty() && capacity != "default" && capacity != "MaxSize") {
            const uint32_t size = uint32_t(std::strtoul(capacity.c_str(), nullptr, 10));
            const uint32_t singleCe =
                uint32_t(std::strtoul(qp::Trim(FdbText("Flash Info", "Flh_SingleCE_Capacity", 40)).c_str(), nullptr, 10));
            // The shift divides by 1024: 8 CEs of 65536 give 512, so a size of 512 passes and 513
            // fails. The fraction is dropped, and a single-CE text that is no number gives 0,
            // which rejects any non-zero size.
            const uint32_t maximum = (uint32_t(device.m_CENumber) * singleCe) >> 10;
            if (size > maximum)
                return own("M_T54", qp::Format("Capacity is not match!!(size:%d, max:%d)", int32_t(size), int32_t(maximum)));
        }
    }

    SetProgress(95);
    device.AddReportLine(qp::Format("RDT PreTest OK, Total take(sec): %.3f sec.", ElapsedSeconds()), 0);

    const int32_t skipBinHeader = OptionInt("SkipCheckFWBinHeader");
    std::string dateText;
    // A failed read here does not fail the drive: the bin check is skipped and the pass text has
    // no date.
    if (device.GetSystemInfo()) {
        const std::string binCode = mp::FirmwareBinCode(device.m_SystemInfoBuffer);
        dateText = mp::FirmwareDateText(device.m_SystemInfoBuffer);
        std::string binType = mp::ExpectedBinType(FdbText("Flash Info", "Flh_RDTBinType", 256),
                                                  FdbText("Flash Info", "Flash2ndRDTBinType", 256),
                                                  qp::IniReadInt("Flash Info", "Flash2ndBinCELimit", 0, ParamFdbIniPath.Get()),
                                                  device.m_CENumber);
        // The comparison below is a substring search, so the shorter "311" matches codes
        // containing either "311" or "8311".
        if (binType == "8311") binType = "311";
        if (binCode.find(binType) == std::string::npos) {
            device.m_ErrorCode = "S_x30";
            if (skipBinHeader != 0) {
                device.AddReportLine(qp::Format("Bin file fail, FW do not equal to ini(%s)", binCode.c_str()), 1);
            } else {
                return own("S_x30", qp::Format("Bin file fail!! FW do not equal to ini(%s)", binCode.c_str()));
            }
        }
        if (device.m_CENumber == 1) {
            const mp::BinCheckResult single =
                mp::CheckSingleCeBinType(binType, device.m_CENumber, device.m_B0KBFlag != 0);
            if (single.Failed()) return own(single.code, single.message);
        }
    }

    const bool sortWithoutTable = m_Station == kStationSortRdt && !thirdPartyFound;
    // Kind 9 marks a SortRDT pass without a maker's table, which SkipSortBBT can let through.
    // Short mode shows kind 1 regardless.
    const int32_t kind = sortWithoutTable && !shortMode ? 9 : 1;
    const std::string text = shortMode ? std::string(mp::kShortPassText) : qp::Format("Pass*%s", dateText.c_str());
    SetProgress(100);
    DismountHeldVolume();
    device.AddReportLine("END", 0);
    // Asked after the last report line, so a failed write of any line up to "END" still prevents
    // the pass.
    if (device.WriteFailedInRun()) return plain();
    SetSlotStatus(kind, text, "", "");
    qp::SleepMs(100);
    SetProgress(0);
    SetResultText("0_00");
    return true;
}
