// Step G: the InfoBlock image of the drive in the slot, built from the
// template, the settings files and what the device found. No command goes to
// the drive; PreFormat carries the image.
#include <cctype>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "badblock/BbtRecords.h"
#include "device/SsdDevice.h"
#include "firmware/InfoBlock.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "platform/FileTime.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace {

namespace ib = infoblock;
using qp::GetLe16;
using qp::GetLe32;
using qp::PutLe16;
using qp::PutLe32;

// Here a request for the serial number only is ignored and the whole image is built.
constexpr int kQcStation = 5;
constexpr uint8_t kCustomerDefault = 0x19;
// Used when neither the burn-in record nor the RDT table gives a mask.
constexpr uint16_t kUnsetBadCeMask = 0x0010;

// MpInfo fields the build sets (the rest of the offsets: badblock/BbtRecords.h).
constexpr std::size_t kFixTemperature = 24;
constexpr std::size_t kMaxTemperature = 25;
constexpr std::size_t kMinTemperature = 26;
constexpr std::size_t kRunThresholds = 27;  // bits 2..4 BB threshold, 5..7 SLC mark-bad limit
constexpr std::size_t kCeBitMapForBbStatus = 44;
constexpr std::size_t kFactoryCode = 46;
// Bits of the RunInfo word at 15.
constexpr uint32_t kWriteClockBits = 0x7;
constexpr uint32_t kClockEnable = 1u << 3;
// Only the shifts are named here; the widths are in the masks of step 22: board type takes bits
// 4..7, user type bits 8..15 and write sequence bits 27..28. A new flag must stay clear of them.
constexpr int kBoardTypeShift = 4;
constexpr int kUserTypeShift = 8;
constexpr uint32_t kSmartC7Reset = 1u << 21;
constexpr uint32_t kSmartC4Reset = 1u << 22;
constexpr uint32_t kSmart01Reset = 1u << 23;
constexpr uint32_t kPerformance1 = 1u << 24;
constexpr uint32_t kPerformance2 = 1u << 25;
constexpr uint32_t kSmartC4ReInit = 1u << 26;
constexpr int kWriteSequenceShift = 27;
constexpr uint32_t kGenHeaderSetFeature = 1u << 29;
// Bits of the flags word at 12.
constexpr uint16_t kEraseCheckStatus = 0x0001;
constexpr uint16_t kWin10TxBenchTrim = 0x0008;

// These stations can't build without a serial number, and the same list decides in step 23 whether
// the burn-in version is written.
bool IsSerialStation(int station) {
    switch (station) {
        case 1: case 3: case 4: case 7: case 8: case 9: return true;
        default: return false;
    }
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && qp::EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Settings texts are trimmed before use; `room` is the characters the key is read with.
std::string Text(const char* section, const std::string& key, std::size_t room, std::string_view file,
                 const char* fallback = "") {
    return qp::Trim(qp::IniReadString(section, key, fallback, room + 1, file));
}

// The file comes before the fallback here, the other way round from qp::IniReadInt, so a call with
// a non-zero default gives it last.
int32_t Int(const char* section, const char* key, std::string_view file, int32_t fallback = 0) {
    return qp::IniReadInt(section, key, fallback, file);
}

// Parsing stops at the first character that doesn't fit, and text without a number gives 0: "54C"
// reads as 54. The hex form also takes a leading "0x".
long Decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
unsigned long Hex(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

// Off clears the bits rather than leaving them, so a bit carried over from the burn-in record
// doesn't outlive a setting that is off.
void SetBits(uint32_t& word, uint32_t bits, bool on) { word = on ? (word | bits) : (word & ~bits); }

// The level clock whose list holds `value`: Level_1..4_<clockKey> with lists
// Level_%d_<listKey>; 0 when no level matches or the search is off.
int32_t LevelClock(const char* clockKey, const char* listKey, uint32_t value, const std::string& fdb) {
    // A zero clock at level 1 turns the whole search off.
    if (Int("Options", qp::Format("Level_1_%s", clockKey).c_str(), fdb) == 0) return 0;
    for (int n = 1; n <= 4; ++n) {
        const int32_t clock = Int("Options", qp::Format("Level_%d_%s", n, clockKey).c_str(), fdb);
        // The levels must be filled without gaps: with Level_2 at 0, Level_3 is not looked at even
        // if it is set.
        if (clock == 0) break;
        const std::string list = Text("Options", qp::Format("Level_%d_%s", n, listKey), 259, fdb);
        std::size_t at = 0;
        // Items are split at blanks and commas in any mix. For "128, 256" the first pass takes
        // "128" and stops at the comma; the second skips to "256", finds no separator and ends the
        // loop by moving to the end of the list.
        while (at < list.size()) {
            const std::size_t start = list.find_first_not_of(" ,", at);
            if (start == std::string::npos) break;
            const std::size_t end = list.find_first_of(" ,", start);
            const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The compare is between numbers, so "0128" matches 128. The lowest level that lists
            // the value wins.
            if (Decimal(item) == long(value)) return clock;
            at = end == std::string::npos ? list.size() : end;
        }
    }
    return 0;
}

// The byte a key "Byte_<n>" of the [InfoBlock] section overrides: n in
// 0..511 written as "%d" writes it (any case of "Byte_").
std::optional<int> OverrideByteIndex(const std::string& key) {
    constexpr std::string_view kPrefix = "Byte_";
    if (!StartsWithNoCase(key, kPrefix)) return std::nullopt;
    const std::string digits = key.substr(kPrefix.size());
    // A leading zero is refused, so "Byte_07" is not taken for "Byte_7", the spelling the value is
    // later read under. Three digits at most also keep n at 999 or below, with no overflow.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Drops what three digits can still express beyond the image, 512 to 999.
    if (n >= int(ib::kSize)) return std::nullopt;
    return n;
}

}  // namespace

bool CSsdDevice::BuildInfoBlock(bool serialNumberOnly, bool keepDeviceInfo, const uint8_t* rdtInfo64,
                                bool useRdtInfo) {
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();
    // Every step writes straight into the device's own image, so a build that fails after the
    // template was copied leaves it partly filled. Later steps overwrite earlier ones, which makes
    // their order part of the result.
    uint8_t* image = m_InfoBlockImage.get();

    // 1. The starting MpInfo.
    uint8_t mp[ib::kMpInfoLength] = {};
    if (useRdtInfo && rdtInfo64 != nullptr) {
        // Only a record that starts with this mark is taken over. Without it mp stays all zero,
        // and the later steps see a zero CE map and zero flags.
        if (std::memcmp(rdtInfo64, "MVRT", 4) == 0) {
            AddReportLine("InfoBlock Get Temperature log 64 bytes", 1);
            std::memcpy(mp, rdtInfo64, sizeof mp);
        } else {
            AddReportLine("InfoBlock Reset Temperature log 64 bytes", 1);
        }
    }

    // 2, 3. Template, mark, work order.
    std::memcpy(image, ib::Template().data(), ib::kSize);
    ib::PutPlainText(image + ib::kMark, ib::kMarkLength, "Morvek");
    ib::PutPlainText(image + ib::kWorkOrder, ib::kWorkOrderLength, Text("General Info", "WorkingNo", 254, param));

    // 4. Serial-number mode.
    if (serialNumberOnly && m_TestStation != kQcStation) {
        // None of the later steps run in this mode: model, capacity and MpInfo are not set here.
        if (GetSerialNumber(false)) return true;
        ApplyStepLetter('G');
        WriteErrorReport();
        return false;
    }

    // 5, 6. Model and serial number.
    ib::PutAtaText(image + ib::kModelNumber, ib::kModelNumberLength, Text("General Info", "ModelName", 40, param),
                   ib::OddPad::Space);
    // The other stations may go on with an empty serial number.
    if (IsSerialStation(m_TestStation) && m_SerialNumber.empty()) {
        Fail("S_x21", "Serial Number is empty !!!");
        WriteErrorReport();
        return false;
    }
    ib::PutAtaText(image + ib::kSerialNumber, ib::kSerialNumberLength, m_SerialNumber, ib::OddPad::Space);

    // 7. Form factor.
    const std::string ssdSize = Text("Device Info", "SSD Size", 39, param);
    struct FormFactor {
        const char* prefix;
        uint8_t code;
    };
    // The first matching prefix wins, so the longer "2.5 Lite" must stand before "2.5": a size of
    // "2.5 Lite 7mm" gets 0x83, and with the two swapped it would get 0x03.
    static constexpr FormFactor kFormFactors[] = {
        {"2.5 Lite", 0x83}, {"2.5", 0x03},   {"1.8", 0x04},           {"Module", 0x05},
        {"CFast", 0x09},    {"mSATA", 0x06}, {"BGA_NAND_uSSD", 0x08}, {"M.2", 0x07},
    };
    // The code for a size that matches no prefix, the same as for "Module".
    image[ib::kFormFactor] = 0x05;
    for (const FormFactor& f : kFormFactors) {
        if (!StartsWithNoCase(ssdSize, f.prefix)) continue;
        image[ib::kFormFactor] = f.code;
        if (f.code == 0x09) image[ib::kThermalSensorMode] = 1;
        break;
    }
    const std::string formFactor = Text("Options", "Form Factor", 4, param);
    if (!formFactor.empty()) {
        // Read as hex, with or without "0x": "0x83" gives 0x83 and replaces the code found from
        // the size text.
        const unsigned long value = Hex(formFactor);
        image[ib::kFormFactor] = uint8_t(value);
        if (value == 9) image[ib::kThermalSensorMode] = 1;
    }

    // 8. Tool and project version.
    image[ib::kToolId] = 2;
    // Fills five bytes in place; v below only reads them back for the report line.
    ParseProjectVersion(image + ib::kApVersion);
    const uint8_t* v = image + ib::kApVersion;
    AddReportLine(qp::Format("MPver %02X %02X %02X %02X %02X", v[0], v[1], v[2], v[3], v[4]), 1);
    image[ib::kApVer1] = 2;
    image[ib::kApVer2] = 0x0A;

    // 9, 10. Build date, program file date, controller-version flag.
    ib::PutPackedDate(image + ib::kCurrentDate, m_BuildTimeSource ? m_BuildTimeSource() : qp::LocalTimeNow());
    const std::optional<qp::CalendarTime> programTime =
        m_ProgramFileTimeSource ? m_ProgramFileTimeSource() : qp::FileCreationTime(qp::ModuleFileName());
    // With no file time to be had, the bytes from the template stay.
    if (programTime) ib::PutPackedDate(image + ib::kProgramDate, *programTime);
    // Only the two low bits change: 0x17 becomes 0x14 for normal firmware and 0x15 for special
    // firmware.
    image[ib::kControllerVersion] = uint8_t((image[ib::kControllerVersion] & ~0x03) | (m_SpecialFirmware ? 1 : 0));

    // 11. Capacity.
    PutLe32(image + ib::kSsdSizeLba, 0);
    const std::string percentText = Text("General Info", "SSDSizePercent", 19, kToolSettingPath);
    const bool byPercent = !percentText.empty() && percentText != "0";
    const double percent = byPercent ? std::strtod(percentText.c_str(), nullptr) : 0.0;
    // Used for the partial size only; the main path below applies the same choice itself, because
    // an explicit sector count comes in between.
    auto sectorsFor = [&](double gb) { return byPercent ? ib::PercentSectors(gb, percent) : ib::IdemaSectors(gb); };
    double capacity = 0.0;
    uint32_t sectors = 0;
    // This result is provisional: a positive size from SetSSDSize or SelectCapacity replaces both
    // the capacity and the sectors below.
    if (Int("Options", "Use Partial Size", param) == 1) {
        const int32_t flashMb = Int("Flash Info", "Flh_Capacity", fdb);
        const uint32_t gb = ib::PartialSizeGb(flashMb);
        if (gb > 0) {
            AddReportLine(qp::Format("Use Partial Size, %d GB -> %.0f GB.", flashMb / 1024, double(gb)), 1);
            capacity = gb;
            sectors = sectorsFor(capacity);
            PutLe32(image + ib::kSsdSizeLba, sectors);
        }
    }
    std::string sizeText = Text("Options", "SetSSDSize", 19, param);
    // The device is asked for its capacity only when the setting is empty or "0".
    if (sizeText.empty() || sizeText == "0") sizeText = std::to_string(SelectCapacity());
    AddReportLine(qp::Format("ssd size=%s(GB), m_PhysicalSize=%d", sizeText.c_str(), int(m_PhysicalSize)), 1);
    if (!sizeText.empty() && sizeText != "0") {
        capacity = std::strtod(sizeText.c_str(), nullptr);
        if (capacity > 0) {
            // A size found by auto capacity goes before the size text, but only once that text has
            // given a positive number.
            if (m_AutoCapacitySize != 0) capacity = m_AutoCapacitySize;
            // Three sources in rising priority: the count for the capacity, then SetSSDSizeLBA if
            // it isn't zero, then the percentage. With a percentage set, the explicit sector count
            // has no effect.
            sectors = ib::IdemaSectors(capacity);
            const std::string lbaText = Text("Options", "SetSSDSizeLBA", 19, param);
            if (!lbaText.empty()) {
                const long lba = std::strtol(lbaText.c_str(), nullptr, 10);
                if (lba != 0) sectors = uint32_t(lba);
            }
            if (byPercent) sectors = ib::PercentSectors(capacity, percent);
            PutLe32(image + ib::kSsdSizeLba, sectors);
            // The capacity is cut to whole GB for the lookup, so 119.5 is looked up as 119. A
            // non-zero Scan_MaxBadPercent replaces the result.
            uint8_t maxBad = GetMaxBadPercentForSize(uint32_t(capacity));
            const int32_t scanMaxBad = Int("Options", "Scan_MaxBadPercent", param);
            if (scanMaxBad != 0) maxBad = uint8_t(scanMaxBad);
            image[ib::kScanMaxBad] = maxBad;
        }
    }

    // 12. SLC cache.
    uint32_t runInfo = GetLe32(mp + bbt::mpinfo::kRunInfoWord);
    PutLe32(image + ib::kSlcPoolSize, 0);
    image[ib::kSlcPoolEnable] = 0;
    // Needs the final capacity, so it can't move ahead of step 11.
    const ib::SlcCache cache = ib::SlcCacheFor(Text("Options", "SetCacheSize", 259, fdb), capacity);
    SetBits(runInfo, kPerformance1, cache.performance1);
    if (cache.performance1) AddReportLine("Performance1EN= 1", 1);
    // Without a cache to store, the pool keeps the zero size and the disabled flag set just above,
    // whatever the template held.
    if (cache.store) {
        PutLe32(image + ib::kSlcPoolSize, cache.entries);
        image[ib::kSlcPoolEnable] = 1;
    }
    // The entry count is shown in units of 2^18, so 1048576 entries print as 4 GB.
    AddReportLine(qp::Format("SLC CacheSize= %d GB", int((cache.entries >> 18) & 0xFFF)), 1);

    // 13. Firmware name.
    std::string working = GetFirmwareName(false, "");
    // The same setting as in CheckFirmwareName: at 0 no custom name is written here and none is
    // expected there.
    if (Int("General Info", "SetCustomFwName", kToolSettingPath, 1) == 0) working.clear();
    if (!working.empty()) {
        // The enable byte and the name go together; with an empty name both keep the template's
        // bytes.
        image[ib::kFwVersionEnable] = 0x33;
        ib::PutAtaText(image + ib::kFwVersion, ib::kFwVersionLength, working, ib::OddPad::Space);
    }

    // 14. Vendor words: IDENTIFY words 129..159.
    image[ib::kIdentifyWordsEnable] = 1;
    uint8_t vendor[62] = {};
    const std::string vendorText = Text("Options", "VendorInfo", 61, param);
    // At most 61 characters are copied, so the last byte stays zero, and shorter text leaves zeros
    // behind it.
    std::memcpy(vendor, vendorText.data(), std::min(vendorText.size(), sizeof vendor - 1));
    // The first character of each pair goes into the high byte: "AB" makes 0x4142, stored as 42
    // 41. The 29 words cover 58 characters, and the last two words are fixed below.
    for (int i = 0; i < 29; ++i)
        PutLe16(image + ib::kIdentifyWords + 2 * i, uint32_t(vendor[2 * i]) * 256 + vendor[2 * i + 1]);
    PutLe16(image + ib::kIdentifyWords + 2 * 29, 0x2020);
    PutLe16(image + ib::kIdentifyWords + 2 * 30, 0x5180);

    // 15, 16. IC version note, flash interface and clock.
    if (!m_SupportedController) {
        // The name is already in the image, so the variable can be reused for the report text.
        working = "Error IC Ver";
        AddReportLine(working, 1);
    }
    image[ib::kFlashInterface] = uint8_t(SelectFlashInterface(0));
    AddReportLine(working, 1);
    AddReportLine(qp::Format("FLH_IF=%d", image[ib::kFlashInterface]), 1);
    image[ib::kFlashClk] = uint8_t(SelectFlashClock(0));
    // Codes above 5 are refused with interface 1, before the remaining settings are applied.
    if (image[ib::kFlashClk] > 5 && image[ib::kFlashInterface] == 1) {
        Fail("S_xMC", qp::Format("Flash Clock > 100MHz, Must use Toggle2 to run !!!, set FLH_Interface=%d",
                                 image[ib::kFlashInterface]));
        WriteErrorReport();
        return false;
    }
    AddReportLine(qp::Format("Flh_Clk=%d", image[ib::kFlashClk]), 1);

    // 17. Settings written into the image, in this order.
    image[ib::kCustomer] = kCustomerDefault;
    // Empty text means not set and leaves the byte alone, while "0" is a value and is written. The
    // keys read through Int can't make that difference: missing and 0 are the same there.
    auto text9 = [&](const char* section, const char* key) { return Text(section, key, 9, param); };
    if (auto t = text9("Smart", "Set_CompanyID"); !t.empty()) image[ib::kCustomer] = uint8_t(Decimal(t));
    if (Int("Options", "DEVSLP_Enable", param) == 1) image[ib::kDevSlpSupport] = 1;
    if (Int("Options", "Disable_NCQ", param) == 1) image[ib::kNcqSupport] = 2;
    // Comes after Disable_NCQ, so with both keys at 1 the byte ends as 1.
    if (Int("Options", "Enable_NCQ", param) == 1) image[ib::kNcqSupport] = 1;
    if (Int("Options", "Disable48BitCommand", param) == 1) image[ib::k48BitCmdSupport] = 2;
    if (auto t = text9("Options", "PE Cycle"); !t.empty()) PutLe32(image + ib::kMaxPeCycleD3, uint32_t(Decimal(t)));
    if (auto t = text9("Options", "PE Cycle D1"); !t.empty()) PutLe32(image + ib::kMaxPeCycleD1, uint32_t(Decimal(t)));
    // The two DMA modes are hex, unlike the decimal cycle counts above: "20" gives 32. Either key
    // alone turns on the enable byte they share.
    if (auto t = text9("Options", "Set_MultiDMAMode"); !t.empty()) {
        image[ib::kXferModeEnable] = 1;
        PutLe16(image + ib::kMultiDmaMode, uint32_t(Hex(t)));
    }
    if (auto t = text9("Options", "Set_UltraDMAMode"); !t.empty()) {
        image[ib::kXferModeEnable] = 1;
        PutLe16(image + ib::kUltraDmaMode, uint32_t(Hex(t)));
    }
    if (Int("Flash Info", "Ultra_MLC", fdb) == 1) image[ib::kUltraMlcEnable] = 1;
    if (Int("Other", "SATA_SSC_Enable", param) == 1) image[ib::kSscEnable] = 1;
    if (Int("Options", "HIPM_Support", param) == 1) image[ib::kHipmSupport] = 1;
    if (Int("Options", "DIPM_Support", param) == 1) image[ib::kDipmSupport] = 1;
    if (Int("Options", "APS_Support", param) == 1) image[ib::kApsSupport] = 1;
    // This key and the next share one enable byte, so setting either time turns it on.
    if (auto t = text9("Options", "TimeToDoBG_Clean"); !t.empty()) {
        image[ib::kTimeToDoBgEnable] = 1;
        PutLe32(image + ib::kTimeToDoBgClean, uint32_t(Decimal(t)));
    }
    if (auto t = text9("Options", "TimeToDoBG_Copy"); !t.empty()) {
        image[ib::kTimeToDoBgEnable] = 1;
        PutLe32(image + ib::kTimeToDoBgCopy, uint32_t(Decimal(t)));
    }
    if (Int("Options", "SwiftFlushEnable", param) == 1) image[ib::kSwiftFlushEnable] = 1;
    PutLe16(image + ib::kPmaSetting,
            StartsWithNoCase(ssdSize, "2.5") ? 0xA433 : StartsWithNoCase(ssdSize, "M.2") ? 0xA413 : 0);
    // Replaces the value chosen by form factor and is read as decimal: for 0xA433 the key must say
    // 42035, since "0xA433" reads as 0.
    if (auto t = text9("Options", "PMASetting"); !t.empty()) PutLe16(image + ib::kPmaSetting, uint32_t(Decimal(t)));
    if (Int("Options", "NOPWICEnable", param) == 1) image[ib::kNoPwicEnable] = 1;
    // Adds one bit and keeps the others in this byte, where most settings here replace theirs.
    if (Int("Device Info", "Industrial Specification", param) == 1) image[ib::kIndustrial] |= 0x02;
    if (auto t = text9("Options", "SLCPool_PE_Threshold"); !t.empty())
        PutLe16(image + ib::kSlcPoolPeThreshold, uint32_t(Decimal(t)));

    // 18. Keep the drive's serial number and model.
    if (keepDeviceInfo && m_SecondInfo) {
        // One copy covers both fields, which holds only while the model number lies directly
        // behind the serial number in the layout. It undoes steps 5 and 6, so it must come after
        // them.
        std::memcpy(image + ib::kSerialNumber, m_SecondInfo.get() + ib::kSerialNumber,
                    ib::kSerialNumberLength + ib::kModelNumberLength);
    }

    // 19. Temperatures and the erase check.
    const long fixed = Decimal(Text("Options", "Temperature_Fixed", 249, param, "255"));
    // The value 1 is a switch and not a temperature: it stores 0 and sets sensor mode 2, over the
    // mode the form factor may have set. Any other number is stored as it is, cut to one byte.
    if (fixed == 1) {
        mp[kFixTemperature] = 0;
        image[ib::kThermalSensorMode] = 2;
    } else {
        mp[kFixTemperature] = uint8_t(fixed);
    }
    // Negative temperatures wrap into the byte: a minimum of -5 is stored as 251.
    mp[kMaxTemperature] = uint8_t(Decimal(Text("Options", "Temperature_Max", 249, param, "54")));
    mp[kMinTemperature] = uint8_t(Decimal(Text("Options", "Temperature_Min", 249, param, "0")));
    // Like runInfo, the flags are held in a variable until the write-back at the end of step 22.
    uint16_t flags = uint16_t(GetLe16(mp + bbt::mpinfo::kRunInfoFlags));
    // Only the lowest bit of the setting counts, so 2 clears the flag and 3 sets it.
    flags = uint16_t((flags & ~kEraseCheckStatus) | (Int("Options", "MP_EraseCheckStatus", param) & 1));

    // 20. Flash write clock: by capacity, then by CE count.
    int32_t writeClock = int32_t(Decimal(Text("Flash Info", "Flash Write Clock", 249, fdb, "0")));
    runInfo |= kClockEnable;
    int32_t level = LevelClock("wClock", "wCap", uint32_t(capacity), fdb);
    // A match by CE count beats one by capacity, and either beats the plain setting: with a
    // setting of 3, a capacity level of 4 and no CE match, the clock is 4.
    if (const int32_t byCe = LevelClock("CEwClock", "wCE", uint32_t(m_CENumber), fdb); byCe != 0) level = byCe;
    if (level != 0) writeClock = level;
    // The code is put in unmasked and must fit bits 0..2, or it would spill into the enable bit
    // and the board type. For a clock without a code, both the clock bits and the enable bit are
    // cleared.
    if (const int code = ib::WriteClockCode(writeClock); code >= 0)
        runInfo = (runInfo & ~kWriteClockBits) | uint32_t(code);
    else
        runInfo &= ~(kWriteClockBits | kClockEnable);

    // 21. Dynamic CE.
    const uint16_t recordCeMap = uint16_t(GetLe16(mp + bbt::mpinfo::kCeBitMap));
    // At 0 the flag isn't cleared: it keeps what the record held.
    if (Int("Options", "AutoCapacity_DynamicCE_En", fdb) != 0) {
        const bool dynamic = recordCeMap != 0;
        flags = uint16_t(dynamic ? (flags | bbt::mpinfo::kAutoCapDynamicCeEn) : (flags & ~bbt::mpinfo::kAutoCapDynamicCeEn));
        AddReportLine(qp::Format("Get AutoCap_DynamicCE_En=%d", dynamic ? 1 : 0), 1);
    }

    // 22. Run settings.
    runInfo = (runInfo & ~(0xFu << kBoardTypeShift)) |
              (uint32_t(Int("Device Info", "MP_BoardType", param) & 0xF) << kBoardTypeShift);
    // The old field is cleared before the new one goes in, and the mask stops a large setting from
    // reaching the bits above: 0x1A5 is stored as 0xA5.
    runInfo = (runInfo & ~(0xFFu << kUserTypeShift)) |
              (uint32_t(Int("Device Info", "MP_UserType", param) & 0xFF) << kUserTypeShift);
    SetBits(runInfo, kSmartC4Reset, Int("Options", "DisableSmartC4", param) == 1);
    const bool reInit = Int("General Info", "SmartC4ReInit", kToolSettingPath) == 1;
    SetBits(runInfo, kSmartC4ReInit, reInit);
    // Re-initialising wins over the reset: with both settings on, bit 26 is set and bit 22 is
    // clear.
    if (reInit) runInfo &= ~kSmartC4Reset;
    SetBits(runInfo, kSmartC7Reset, Int("Options", "DisableSmartC7", param) == 1);
    SetBits(runInfo, kSmart01Reset, Int("Options", "DisableSmart01", param) == 1);
    // Only 1 to 3 are accepted, and 2 gives 0x10000000; any other value leaves the field zero.
    const int32_t sequence = Int("Options", "FlhWriteSequence", fdb);
    runInfo = (runInfo & ~(3u << kWriteSequenceShift)) |
              (sequence >= 1 && sequence <= 3 ? uint32_t(sequence) << kWriteSequenceShift : 0u);
    SetBits(runInfo, kPerformance2, Int("Options", "MPPerformance2EN", fdb) == 1);
    uint16_t bbStatus = uint16_t(GetLe16(mp + kCeBitMapForBbStatus));
    // All zeros, as in a fresh mp, and all ones both count as not set. The default goes in first,
    // so it stands if the RDT table yields no mask.
    if (bbStatus == 0 || bbStatus == 0xFFFF) {
        bbStatus = kUnsetBadCeMask;
        uint16_t mask = 0;
        if (GetBadCeMaskFromRdtTable(&mask)) bbStatus = mask;
    }
    PutLe16(mp + kCeBitMapForBbStatus, bbStatus);
    const int32_t bbThreshold = Int("Options", "RUN_BB_Threshold", fdb);
    const int32_t slcLimit = Int("Options", "RUN_SLC_MarkBadLimit", fdb);
    // Each limit has three bits and becomes 0 when out of range. A threshold of 3 and a limit of 5
    // give 0x0C and 0xA0, together 0xAC, plus the two low bits kept from the record.
    mp[kRunThresholds] = uint8_t((mp[kRunThresholds] & 0x03) |
                                 (bbThreshold >= 1 && bbThreshold <= 7 ? bbThreshold << 2 : 0) |
                                 (slcLimit >= 1 && slcLimit <= 7 ? slcLimit << 5 : 0));
    const int32_t trim = Int("Options", "Win10TxBenchTrim", param);
    flags = uint16_t(trim != 0 && (trim & 1) ? (flags | kWin10TxBenchTrim) : (flags & ~kWin10TxBenchTrim));
    SetBits(runInfo, kGenHeaderSetFeature, Int("Options", "FLH_GenHeaderSetFeature", fdb) == 1);
    // Both words must be back in mp before mp is copied into the image further down; a bit changed
    // after that point would be lost.
    PutLe32(mp + bbt::mpinfo::kRunInfoWord, runInfo);
    PutLe16(mp + bbt::mpinfo::kRunInfoFlags, flags);

    AddReportLine(qp::Format("Run Info CE map=%x, CE map=%x", recordCeMap, m_CEMap), 1);
    // A zero map means none was found, and the one from the record stays.
    if (m_CEMap != 0) {
        PutLe16(mp + bbt::mpinfo::kCeBitMap, m_CEMap);
        AddReportLine(qp::Format("Set CE map=%x", m_CEMap), 1);
    }
    mp[kFactoryCode] = m_BinWrapperCode;
    // The "ssd size" printed here is the sector count, not GB as in the line of step 11.
    AddReportLine(qp::Format("flash num=%d, ssd size=%d, m_PhysicalSize=%d", int(m_CENumber), int(sectors),
                             int(m_PhysicalSize)),
                  1);
    AddReportLine(qp::Format("Two Pass Program Type = %d", (flags & bbt::mpinfo::kTwoPassProgramType) ? 1 : 0), 1);
    std::memcpy(image + ib::kMpInfo, mp, sizeof mp);

    // 23. Burn-in firmware version, except where the burn-in stations keep the drive's.
    const std::string station = Text("General Info", "TestStation", 9, kToolSettingPath);
    // The test is by prefix, so "RDT2" counts too, but "SortRDT" and "ReRDT" don't begin with
    // "RDT" and need their own tests.
    const bool rdtStation = StartsWithNoCase(station, "RDT") || StartsWithNoCase(station, "SortRDT") ||
                            StartsWithNoCase(station, "ReRDT");
    if (!(IsSerialStation(m_TestStation) && rdtStation)) {
        ib::PutAtaText(image + ib::kRdtFwVersion, ib::kRdtFwVersionLength, m_RdtFwVersion, ib::OddPad::Zero);
    }

    // 24. Flash pads and ODT, each only when set.
    if (Int("Options", "Enable_ODT", param) == 1) {
        // These three bytes are set ahead of the pad table, so a single key can still change one:
        // Enable_ODT with PadODT at 3 leaves kPadOdt at 3 and the other two as set here.
        image[ib::kPadOdtEnable] = 1;
        image[ib::kPadOdt] = 2;
        image[ib::kSetFlashOdt] = 3;
    }
    struct Pad {
        const char* key;
        std::size_t at;
    };
    // The bare numbers are byte offsets in the image. A value of 0 counts as not set, so this
    // table can't write a zero; a larger one is cut to its low byte.
    static constexpr Pad kPads[] = {
        {"FlashInterface", ib::kFlashInterface}, {"FlashClock", ib::kFlashClk}, {"FlashODT", ib::kSetFlashOdt},
        {"FlashDrive", ib::kSetFlashDrive},       {"PadODTEnable", ib::kPadOdtEnable}, {"PadODT", ib::kPadOdt},
        {"PadDriveEnable", ib::kDrivingEnable},   {"PadDrive-ALE", 9},  {"PadDrive-CLE", 10},
        {"PadDrive-WE", 11},                      {"PadDrive-RE", 12},  {"PadDrive-FRDY", 13},
        {"PadDrive-WP", 14},                      {"PadDrive-DQS", 15}, {"PadDrive-DATA", 16},
        {"PadDrive-CE", 17},
    };
    for (const Pad& pad : kPads)
        if (const int32_t value = Int("Options", pad.key, param); value != 0) image[pad.at] = uint8_t(value);

    // 25. Timing-window results.
    PutLe16(image + ib::kReadSdllOffsetCh0, m_ReadSdllOffset[0] & 0xFFFF);
    PutLe16(image + ib::kReadSdllOffsetCh0 + 2, m_ReadSdllOffset[1] & 0xFFFF);
    PutLe16(image + ib::kReadSdllOffsetCh0 + 4, m_ProgramSdllOffset[0] & 0xFFFF);
    PutLe16(image + ib::kReadSdllOffsetCh0 + 6, m_ProgramSdllOffset[1] & 0xFFFF);
    image[ib::kRebDuty] = uint8_t(m_BestRebDuty[0]);
    image[ib::kRebDuty + 1] = uint8_t(m_BestRebDuty[1]);
    // Without scan results the two bytes keep what the image already holds.
    if (m_ScanResultsRead) {
        image[ib::kFlashInterfaceScan] = m_FlashInterfaceScan;
        image[ib::kFlashClockScan] = m_FlashClockScan;
    }

    // 26. Per-byte overrides.
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    std::memcpy(m_DataBuffer.get(), image, ib::kSize);
    // Only the bytes the section names are read (the build runs under the
    // run's serial-number lock: 512 lookups of keys that are not there
    // would hold it for nothing).
    for (const std::string& key : qp::IniKeyNames("InfoBlock", param)) {
        const std::optional<int> n = OverrideByteIndex(key);
        if (!n) continue;
        const std::string value = Text("InfoBlock", qp::Format("Byte_%d", *n), 4, param);
        // Text that doesn't parse leaves the byte as it was built.
        if (const std::optional<uint8_t> byte = ib::ParseOverrideByte(value)) m_DataBuffer[*n] = *byte;
    }
    std::memcpy(image, m_DataBuffer.get(), ib::kSize);

    // 27. An outside file replaces the whole image.
    const std::string outside = Text("InfoBlock", "InfoB_FileName", 249, param);
    if (!outside.empty()) {
        // Binary mode keeps each byte as it is in the file; text mode on Windows would change line
        // ends and with them the length.
        std::ifstream file(qp::MapPath(outside), std::ios::binary);
        if (!file) {
            Fail("S_xMA", qp::Format("Load Outside InfoBlock File: %s failed!!!", outside.c_str()));
            WriteErrorReport();
            return false;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The file is read to its end first, so one that is too long is refused as well as a short
        // one, and the built image is untouched until the size is right.
        if (bytes.size() != ib::kSize) {
            Fail("S_xMB", qp::Format("InfoBlock File Size != 512 (%d) !!!", int(bytes.size())));
            WriteErrorReport();
            return false;
        }
        // Nothing built above survives this copy, including the serial number and the byte
        // overrides.
        std::memcpy(image, bytes.data(), ib::kSize);
        AddReportLine(qp::Format("Modify InfoBlock: from OutSide File %s", outside.c_str()), 0);
    }

    // 28. The saved copy. Its failure does not fail the build: the line is
    // written and the error fields keep what they held before, so that no
    // stale code surfaces under a later failure.
    if (Int("Options", "DownLoadInfo", param) == 1) {
        std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
        std::memcpy(m_DataBuffer.get(), image, ib::kSize);
        const std::string savedCode = m_ErrorCode;
        const std::string savedMessage = m_ErrorMessage;
        // The slot number keeps the slots' files apart: slot 3 writes ModifyInfoW-3.bin.
        const std::string path = qp::Format("%s\\ModifyInfoW-%d.bin", m_BinInfoDir.c_str(), int(m_SlotNo));
        if (!SaveBufferToFile(path, m_DataBuffer.get(), ib::kSize)) {
            // The line must be written before the fields are restored, as it takes its text from
            // m_ErrorMessage.
            AddReportLine(m_ErrorMessage, 1);
            m_ErrorCode = savedCode;
            m_ErrorMessage = savedMessage;
        }
    }

    AddReportLine("Modify InfoBlock OK.", 0);
    return true;
}
