#pragma once
// The InfoBlock: the 512-byte drive information record the tool builds for
// every drive and the drive's firmware keeps. Plain bytes with named offsets
// (numbers little-endian, through platform/Bytes.h); text fields are padded
// with spaces, in plain order or in ATA order (pairs swapped, as IDENTIFY
// strings are). The report dump, the builder and the readers share these
// offsets and the display texts below.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace infoblock {

inline constexpr std::size_t kSize = 512;
using Image = std::array<uint8_t, kSize>;

// Field offsets (lengths where a field is wider than its number type).
inline constexpr std::size_t kMark = 0, kMarkLength = 6;
inline constexpr std::size_t kSetFlashDrive = 7;
inline constexpr std::size_t kDrivingEnable = 8;
inline constexpr std::size_t kAlePads = 9;  // ALE, CLE, WE, RE, FRDY, WP, DQS, DATA, CE: 9..17
inline constexpr std::size_t kSerialNumber = 18, kSerialNumberLength = 20;
inline constexpr std::size_t kModelNumber = 38, kModelNumberLength = 40;
inline constexpr std::size_t kFwVersionEnable = 78;
inline constexpr std::size_t kFwVersion = 79, kFwVersionLength = 8;
inline constexpr std::size_t kCustomer = 87;
inline constexpr std::size_t kWwn = 90;  // 4 x u16
inline constexpr std::size_t kFormFactor = 98;
inline constexpr std::size_t kSsdSizeLba = 100;  // u32
inline constexpr std::size_t kFlashInterface = 107;
inline constexpr std::size_t kFlashClk = 108;
inline constexpr std::size_t kThermalSensorMode = 109;
inline constexpr std::size_t kDevSlpSupport = 110;
inline constexpr std::size_t kNcqSupport = 111;
inline constexpr std::size_t k48BitCmdSupport = 112;
inline constexpr std::size_t kXferModeEnable = 113;
inline constexpr std::size_t kMultiDmaMode = 114;  // 2 bytes
inline constexpr std::size_t kUltraDmaMode = 116;  // 2 bytes
inline constexpr std::size_t kUltraMlcEnable = 118;
inline constexpr std::size_t kMaxPeCycleD3 = 120;  // u32
inline constexpr std::size_t kSlcPoolSize = 136;   // u32, 4 KB entries
inline constexpr std::size_t kIdentifyWords = 140, kIdentifyWordCount = 31;
inline constexpr std::size_t kIdentifyWordsEnable = 202;
inline constexpr std::size_t kSlcPoolEnable = 203;
inline constexpr std::size_t kSscEnable = 204;
inline constexpr std::size_t kHipmSupport = 205;
inline constexpr std::size_t kDipmSupport = 206;
inline constexpr std::size_t kApsSupport = 207;
inline constexpr std::size_t kTimeToDoBgClean = 212;  // u32
inline constexpr std::size_t kTimeToDoBgCopy = 216;   // u32
inline constexpr std::size_t kTimeToDoBgEnable = 220;
inline constexpr std::size_t kSwiftFlushEnable = 221;
inline constexpr std::size_t kPmaSetting = 222;  // u16
inline constexpr std::size_t kNoPwicEnable = 224;
inline constexpr std::size_t kPadOdtEnable = 237;
inline constexpr std::size_t kPadOdt = 238;
inline constexpr std::size_t kMaxPeCycleD1 = 256;  // u32
inline constexpr std::size_t kSetFlashOdt = 263;
inline constexpr std::size_t kCustomerSerial = 270, kCustomerSerialLength = 20;
inline constexpr std::size_t kSlcPoolPeThreshold = 290;  // u16
inline constexpr std::size_t kReadSdllOffsetCh0 = 308;   // u16 x 4: read CH0, CH1, program CH0, CH1
inline constexpr std::size_t kFlashInterfaceScan = 316;
inline constexpr std::size_t kFlashClockScan = 317;
inline constexpr std::size_t kRebDuty = 386;  // 2 bytes
inline constexpr std::size_t kMpInfo = 401, kMpInfoLength = 64;
inline constexpr std::size_t kApVer1 = 465;
inline constexpr std::size_t kApVer2 = 466;
inline constexpr std::size_t kProgramDate = 467;        // 3 bytes, packed as the build date
inline constexpr std::size_t kControllerVersion = 470;  // bits 0..1
inline constexpr std::size_t kScanMaxBad = 475;
inline constexpr std::size_t kWorkOrder = 476, kWorkOrderLength = 16;
inline constexpr std::size_t kRdtFwVersion = 492, kRdtFwVersionLength = 8;
inline constexpr std::size_t kToolId = 500;
inline constexpr std::size_t kApVersion = 501, kApVersionLength = 5;
inline constexpr std::size_t kCurrentDate = 506;  // 3 bytes
inline constexpr std::size_t kIndustrial = 510;
inline constexpr std::size_t kGoodMark = 511;

// The built-in template: mark, pads, blank texts, template model, WWN prefix.
const Image& Template();

// `text` in plain order, the rest of the `width` bytes spaces; cut to width.
void PutPlainText(uint8_t* field, std::size_t width, std::string_view text);

// What the even byte of the last pair of an odd-length ATA text holds: the
// serial number, model and firmware name keep a space, the burn-in firmware
// version a zero byte.
enum class OddPad : uint8_t { Space = 0x20, Zero = 0x00 };
// `text` in ATA order (first character of each pair at the odd byte), the
// rest of the `width` bytes spaces; cut to width.
void PutAtaText(uint8_t* field, std::size_t width, std::string_view text, OddPad pad);
// The text of an ATA-order field, trailing blanks and NULs removed.
std::string AtaText(const uint8_t* field, std::size_t width);

// The packed date: year digit and month in the first byte, then the u16 day
// + hour x 32 + minute x 1024.
void PutPackedDate(uint8_t* at3, const qp::CalendarTime& time);

// The readers' texts of the project version bytes (501..505): the packed form
// ("MP:%s V%02d%02d_T%d FW:%s" and its kin) or the older "MVT%X.%X"/"APV%X.%X".
std::string ApVersionText(const uint8_t* block);
// The build date (506..508) with the year digit expanded: "2021/3/9 14:05".
std::string CurrentDateText(const uint8_t* block);

// Builder rules that need no drive.
// Sectors of `gb` GB by the IDEMA rule, in floating point, truncated.
uint32_t IdemaSectors(double gb);
// Sectors of `gb` GB scaled by the SSDSizePercent fraction, truncated.
uint32_t PercentSectors(double gb, double percent);
// The capacity in GB of a partial flash size in MB; 0 for a size not in the table.
uint32_t PartialSizeGb(int32_t flashMb);
// The SLC cache in 4 KB entries for a SetCacheSize text at `gb` GB. `store`:
// the value goes into the image; `performance1`: the "1"/"Optimize" form.
struct SlcCache {
    uint32_t entries = 0;
    bool store = false;
    bool performance1 = false;
};
SlcCache SlcCacheFor(const std::string& setting, double gb);
// MP_FtlWriteClock of a write clock in MHz; -1 for a clock without a code.
int WriteClockCode(int32_t mhz);
// A per-byte override is read as "%02x": at most two hex digits. A value
// without a leading hex digit sets nothing (nullopt: the byte keeps what it holds).
std::optional<uint8_t> ParseOverrideByte(const std::string& text);

}  // namespace infoblock
