// The two blocks PreFormat hands the drive, built from the settings at the
// moment of the call: the MP payload (InfoBlock image and SMART attribute
// slots) and the burn-in settings record. A refused combination of settings
// fails here, before the step sends anything.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/InfoBlock.h"
#include "firmware/PreFormat.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

namespace pf = preformat;
namespace ib = infoblock;

constexpr int32_t kNoUnit = 65535;          // RDT_TestUnit_Start/End: no limit
// Upper limit for the log entries of both special tests together; exactly this many still passes.
constexpr int64_t kMaxSpecialLogs = 200000;
constexpr int kReRdtStation = 7;
constexpr int kSortRdtStation = 9;

// An unset key and one holding only blanks both come back empty, which callers take as "not set".
std::string Text(const char* section, const std::string& key, std::size_t size, const std::string& file) {
    return qp::Trim(qp::IniReadString(section, key, "", size, file));
}

// The burn-in record's keys: [RDT] of paramFDB.ini.
struct RdtKeys {
    // The path is taken once, when the object is made, so one record is built from a single file
    // even if the global path changes later.
    std::string fdb = ParamFdbIniPath.Get();
    // An unset key yields def, so a caller cannot tell it from a key set to that same value; where
    // the difference matters, the text form is used.
    int32_t Int(const char* key, int32_t def) const { return qp::IniReadInt("RDT", key, def, fdb); }
    // "text" keys: at most 9 characters, trimmed; empty when unset.
    std::string Text(const std::string& key) const { return ::Text("RDT", key, 10, fdb); }
};

// Parsing stops at the first character that is no digit, and text without a leading number gives
// 0, so a typing error is not reported.
long Decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
// A leading 0x is accepted but not needed: "1F" and "0x1F" both give 31.
unsigned long Hex(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

}  // namespace

// Fills m_DataBuffer in layers, each of which overwrites the one before: attribute slots,
// single-byte overrides, then the outside file. Only that file can make it return false, with the
// failure already reported. m_InfoBlockImage must be complete before the call, and the data buffer
// must not be reused until the payload is sent.
bool CSsdDevice::BuildPreFormatPayload() {
    const std::string param = ParamIniPath.Get();
    uint8_t* payload = m_DataBuffer.get();

    // 1. The InfoBlock image unchanged.
    std::memset(payload, 0, pf::kMpPayloadSize);
    std::memcpy(payload, m_InfoBlockImage.get(), ib::kSize);

    // 2. The attribute list: the tool's ID list, or the default array.
    const std::string idText = Text("General Info", "SmartIDArray", 260, kToolSettingPath);
    std::vector<uint8_t> ids;
    // A list of just "0" counts as unset, and the null pointer passed further down then selects
    // the default array.
    const bool ownList = !idText.empty() && idText != "0";
    if (ownList) {
        AddReportLine(qp::Format("Smart ID Array: %s", idText.c_str()), 1);
        ids = pf::ParseSmartIdList(idText);
    }
    // 3. The switches, each on only at exactly 1.
    auto on = [&](const char* key) { return qp::IniReadInt("Options", key, 0, param) == 1; };
    pf::SmartSwitches switches;
    switches.disableB7 = on("DisableSmartB7");
    switches.enableB7 = on("EnableSmartB7");
    switches.disableC2 = on("DisableSmartC2");
    switches.swapF5F6 = on("SwapF5F6");
    // The span is a view into the payload, so the slots are filled in place and need no copy
    // afterwards.
    std::span<uint8_t, pf::kSmartSlots * pf::kSmartSlotSize> slots(payload + pf::kSmartArrayAt,
                                                                   pf::kSmartSlots * pf::kSmartSlotSize);
    pf::FillSmartArray(slots, ownList ? &ids : nullptr, switches);

    // 4. Per-byte overrides of the attribute area.
    for (int n = 0; n < int(pf::kSmartSlots * pf::kSmartSlotSize); ++n) {
        // The keys run from Byte_0 to Byte_511, counted from the start of the attribute area and
        // not of the payload.
        const std::string value = Text("Smart_Array", qp::Format("Byte_%i", n), 5, param);
        if (value.empty()) continue;
        // Text that does not parse as a byte leaves the value from the previous layers in place.
        if (const std::optional<uint8_t> byte = ib::ParseOverrideByte(value)) payload[pf::kSmartArrayAt + n] = *byte;
    }

    // 5. An outside file of exactly 512 bytes replaces the attribute area.
    const std::string outside = Text("Smart_Array", "Smart_FileName", 250, param);
    // Being the last layer, the file also discards the ID list, the switches and the byte
    // overrides.
    if (!outside.empty()) {
        std::ifstream file(qp::MapPath(outside), std::ios::binary);
        if (!file) {
            Fail("S_xMA", qp::Format("Load Outside Smart Array File: %s failed!!!", outside.c_str()));
            WriteErrorReport();
            return false;
        }
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a vector.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The size is checked before the copy, as a longer file would run past the attribute area
        // and a shorter one would leave a mix of two sources.
        if (bytes.size() != pf::kSmartSlots * pf::kSmartSlotSize) {
            Fail("S_xMB", qp::Format("Smart Array File Size != 512 (%d) !!!", int(bytes.size())));
            WriteErrorReport();
            return false;
        }
        std::memcpy(payload + pf::kSmartArrayAt, bytes.data(), bytes.size());
        AddReportLine(qp::Format("Modify Smart Array: from OutSide File %s", outside.c_str()), 1);
    }
    return true;
}

// The caller supplies pf::kRdtRecordSize bytes. The record is cleared first, so a field skipped
// below is sent as 0, and multi-byte fields are little-endian. Three checks can refuse the
// settings: loop total, log quantity and unit range. They come in the middle of the work, so after
// false the record is only partly filled and must not be sent.
bool CSsdDevice::BuildRdtSettingsRecord(uint8_t* rec, uint8_t retest, uint16_t ceMap) {
    using qp::PutLe16;
    using qp::PutLe32;
    const RdtKeys rdt;
    auto refuse = [this](const char* code, const char* message) {
        Fail(code, message);
        WriteErrorReport();
        return false;
    };

    // 1. Mark and switches.
    std::memset(rec, 0, pf::kRdtRecordSize);
    std::memcpy(rec, "RDT", 3);
    rec[3] = 1;
    rec[28] = 1;
    rec[29] = retest ? 1 : 0;
    // Bytes 3 and 28 both start switched on, and each "only" key clears the byte of the other
    // test. Values other than 1 change nothing.
    if (rdt.Int("only_do_SDR", 0) == 1) rec[28] = 0;
    if (rdt.Int("only_do_Flash", 0) == 1) rec[3] = 0;

    // 2. Loop counts (R1).
    const int32_t evenLoop = rdt.Int("RDT_EvenLoop", 0);
    int32_t loops = rdt.Int("Cycle", 0);
    // Even loop 4 fixes the run at one loop without SLC loops, whatever the two cycle keys say;
    // m_EvenLoopRule4 drops just the SLC loops here.
    if (evenLoop == 4) loops = 1;
    AddReportLine(qp::Format("     Setting RDT Loops = %d", loops), 1);
    int32_t slc = rdt.Int("Cycle_SLC", 0);
    if (m_EvenLoopRule4 || evenLoop == 4) slc = 0;
    AddReportLine(qp::Format("     Setting RDT SLC Loops = %d", slc), 1);
    // Half the loops are stored, rounded up: 5 loops give 3 and 4 give 2. The sum is made in 64
    // bits so that the largest int32_t does not overflow; zero or less leaves the field at 0.
    if (loops > 0) PutLe32(rec + 12, uint32_t((int64_t(loops) + 1) / 2));
    if (slc > 0) PutLe32(rec + 8, uint32_t((int64_t(slc) + 1) / 2));
    // The cast makes a negative even loop very large, so the limit applies to values 0 to 5 only.
    // It counts the loops as set, not the halves: 20 + 10 passes, 20 + 11 is refused.
    if (uint32_t(evenLoop) < 6 && int64_t(loops) + slc > 30)
        return refuse("S_x32", "RDT Loop(SLC+xLC) must be <= 30 Loops !!");

    // 3. Wait, block range, ECC thresholds.
    PutLe32(rec + 4, 2);
    PutLe32(rec + 16, uint32_t(rdt.Int("start_wait_time", 15)));
    if (const unsigned long firstLast = Hex(rdt.Text("OnlyFirstLastBlock")); firstLast != 0)
        PutLe16(rec + 20, uint32_t(firstLast));
    if (const std::string t = rdt.Text("RDT_Mode1_ECC_Offset"); !t.empty()) {
        // Only the low byte is kept, so -3 is stored as 0xFD while the report shows -3.
        rec[52] = uint8_t(Decimal(t));
        AddReportLine(qp::Format("     Set M1 ECC Offset= %d", int(Decimal(t))), 1);
    }
    // Read as text so that an entered 0 differs from an unset key: 0 is stored as 0, unset as
    // 0xFFFF. The SLC threshold below has no such default and stays 0 when unset.
    if (const std::string t = rdt.Text("ECC_threshold"); !t.empty()) {
        PutLe16(rec + 22, uint32_t(Decimal(t)));
        AddReportLine(qp::Format("     Setting ECC threshold= %d", int(Decimal(t))), 1);
    } else {
        PutLe16(rec + 22, 0xFFFF);
    }
    if (const std::string t = rdt.Text("SLC_ECC_threshold"); !t.empty()) {
        PutLe16(rec + 30, uint32_t(Decimal(t)));
        AddReportLine(qp::Format("     Setting SLC ECC threshold= %d", int(Decimal(t))), 1);
    }
    rec[24] = 0;
    // The OR equals 1 only when neither count is above 1 and at least one is 1, which gives 0.
    // Loops 1 and SLC 0 give 0; loops 2 and SLC 1 give 1, and so do two zero counts.
    rec[25] = (uint32_t(loops > 0 ? loops : 0) | uint32_t(slc > 0 ? slc : 0)) == 1 ? 0 : 1;

    // 4. Flash clock and interface of the burn-in firmware.
    const int32_t clock = SelectFlashClock(1);
    const int32_t flashInterface = SelectFlashInterface(1);
    rec[27] = uint8_t(clock);
    rec[26] = uint8_t(flashInterface);
    AddReportLine(qp::Format("RDT Flash Interface: %d, Flash Clock: %d", flashInterface, clock), 1);

    // 5. The serial number in ATA order, cut to the field.
    const std::string serial = m_SerialNumber.substr(0, 20);
    ib::PutAtaText(rec + 32, 20, serial, ib::OddPad::Zero);
    AddReportLine(qp::Format("     Record SN on Log: %s", serial.c_str()), 1);

    // 6.
    rec[488] = rdt.Int("MLC_Enable_PortID", 0) != 0 ? 1 : 0;

    // 7. Special tests (R7), TLC only. The log count uses the 16-bit block
    // counts the firmware receives; an interval below 1 counts as 1 (the
    // value itself is stored as read).
    if (m_CellTLC) {
        // Held in 64 bits so that the products for the log count are computed in 64 bits too.
        const int64_t planes = m_EccLogPlaneNumber;
        const int32_t randomBlock = rdt.Int("Random_Block", 0);
        int64_t logs = 0;
        const int32_t cycle = rdt.Int("Special_Test_Cycle", 0);
        // A cycle count of 0 or less switches this test off and leaves its fields cleared.
        if (cycle > 0) {
            PutLe16(rec + 464, uint32_t(cycle));
            rec[476] = uint8_t(rdt.Int("Special_Test_Wait_Time", 0));
            rec[475] = uint8_t(randomBlock);
            int32_t blocks;
            // Bit 0 of Random_Block selects the source of the block count: clear takes the
            // inclusive range, so blocks 100 to 109 make 10; set takes the quantity from its own
            // key and leaves the range fields at 0.
            if ((randomBlock & 1) == 0) {
                const int32_t start = rdt.Int("Start_Select_Block", 0);
                const int32_t end = rdt.Int("End_Select_Block", 0);
                PutLe16(rec + 470, uint32_t(start));
                PutLe16(rec + 472, uint32_t(end));
                blocks = end - start + 1;
            } else {
                blocks = rdt.Int("Block_Quantity", 0);
            }
            PutLe16(rec + 468, uint32_t(blocks));
            const int32_t interval = rdt.Int("ECCLoginterval", 1);
            PutLe16(rec + 466, uint32_t(interval));
            rec[474] = uint8_t(rdt.Int("ECC_bit", 0));
            // The count is read back from the record, so a reversed range giving -4 blocks counts
            // as 65532. With 10 blocks, 4 planes, 1000 cycles and an interval of 10 this adds 10 *
            // 4 * 100 = 4000 logs. The division drops the remainder, so an interval longer than
            // the cycle count adds none.
            logs += int64_t(qp::GetLe16(rec + 468)) * planes * (cycle / (interval < 1 ? 1 : interval));
        }
        // The SLC test follows the same scheme with its own keys, but its cycle and interval
        // fields are single bytes. Bytes 474 and 475 are shared by the two tests and come from the
        // same settings, so running both does not bring them into conflict.
        const int32_t slcCycle = rdt.Int("SLC_Special_Test_Cycle", 0);
        if (slcCycle > 0) {
            rec[480] = uint8_t(slcCycle);
            rec[478] = uint8_t(rdt.Int("SLC_Special_Test_Wait_Time", 0));
            rec[475] = uint8_t(randomBlock);
            int32_t blocks;
            if ((randomBlock & 1) == 0) {
                const int32_t start = rdt.Int("SLC_Start_Select_Block", 0);
                const int32_t end = rdt.Int("SLC_End_Select_Block", 0);
                PutLe16(rec + 484, uint32_t(start));
                PutLe16(rec + 486, uint32_t(end));
                blocks = end - start + 1;
            } else {
                blocks = rdt.Int("SLC_Block_Quantity", 0);
            }
            PutLe16(rec + 482, uint32_t(blocks));
            const int32_t interval = rdt.Int("SLC_ECCLoginterval", 1);
            rec[481] = uint8_t(interval);
            rec[474] = uint8_t(rdt.Int("ECC_bit", 0));
            logs += int64_t(qp::GetLe16(rec + 482)) * planes * (slcCycle / (interval < 1 ? 1 : interval));
        }
        // Checked once on the sum, since two tests that fit singly can exceed the limit together.
        if ((cycle > 0 || slcCycle > 0) && logs > kMaxSpecialLogs)
            return refuse("M_F55", "Log quantity too much !!");
    }

    // 8. Copies of the InfoBlock image and the timing-window results, as the
    // InfoBlock builder places them.
    rec[66] = 1;
    const uint8_t* image = m_InfoBlockImage.get();
    // Eleven bytes fill 54 to 64 and end just before the separately set bytes 65 and 66, so a
    // longer copy would collide with them.
    std::memcpy(rec + 54, image + ib::kSetFlashDrive, 11);
    rec[237] = image[ib::kPadOdtEnable];
    rec[238] = image[ib::kPadOdt];
    rec[263] = image[ib::kSetFlashOdt];
    PutLe16(rec + 308, m_ReadSdllOffset[0] & 0xFFFF);
    PutLe16(rec + 310, m_ReadSdllOffset[1] & 0xFFFF);
    PutLe16(rec + 312, m_ProgramSdllOffset[0] & 0xFFFF);
    PutLe16(rec + 314, m_ProgramSdllOffset[1] & 0xFFFF);
    // Without scan results both bytes stay 0, so old member values do not reach the drive.
    if (m_ScanResultsRead) {
        rec[316] = m_FlashInterfaceScan;
        rec[317] = m_FlashClockScan;
    }
    rec[386] = uint8_t(m_BestRebDuty[0]);
    rec[387] = uint8_t(m_BestRebDuty[1]);

    // 9..11.
    rec[65] = uint8_t(rdt.Int("Frame_Read", 0));
    // This switch and the next are on only at exactly 1, unlike the bit fields of byte 489, where
    // any odd value counts as on.
    rec[67] = rdt.Int("RDTGPIOmode", 0) == 1 ? 1 : 0;
    rec[68] = rdt.Int("RMA_Flow_Enable", 0) == 1 ? 1 : 0;
    if (ceMap != 0) {
        PutLe16(rec + 416, ceMap);
        AddReportLine(qp::Format("Set CE Map: %X", unsigned(ceMap)), 1);
    }
    // One bit per key, from bit 0 upwards. Only RDT_SPCycle defaults to 1, so with none of the
    // keys set the byte is 2.
    rec[489] = uint8_t((rdt.Int("RDT_EnableSPCycle", 0) & 1) | (rdt.Int("RDT_SPCycle", 1) & 1) << 1 |
                       (rdt.Int("RDT_EnableXLC_SP", 0) & 1) << 2);

    // 12. Test patterns.
    for (int i = 0; i < 6; ++i) {
        const std::string t = rdt.Text(qp::Format("RDT_WrRdPattern%d", i));
        // An unset pattern is stored as all ones, while an entered 0 remains a valid pattern of
        // zeros. The six words occupy bytes 432 to 455, directly before the flags.
        PutLe32(rec + 432 + 4 * i, t.empty() ? 0xFFFFFFFFu : uint32_t(Hex(t)));
    }

    // 13. Test flags (R3).
    uint32_t flags = 0;
    // The position in the table is the bit number, so entries must not be reordered or inserted in
    // the middle; the reports for bits 7 and 8 rely on it too. Nine entries are the maximum,
    // because bits 9 to 11 are set separately below. With no key set only bit 6 is on, which gives
    // 0x40.
    static constexpr struct {
        const char* key;
        int32_t def;
    } kFlagKeys[] = {
        {"SkipFLH_SortCheck_MV", 0}, {"SkipFLH_EarlyBadTest_MV", 0}, {"SkipFLH_EraseTest_MV", 0},
        {"SkipFLH_ProgramTest_MV", 0}, {"SkipFLH_ReadTest_MV", 0}, {"FLH_MultiPlaneTest_MV", 0},
        {"FLH_ReadRetryTest_MV", 1}, {"RDT_DynamicCE_En", 0}, {"RDT_FLH_CacheTest", 0},
    };
    for (int bit = 0; bit < int(std::size(kFlagKeys)); ++bit) {
        const int32_t value = rdt.Int(kFlagKeys[bit].key, kFlagKeys[bit].def);
        flags |= uint32_t(value & 1) << bit;
        if (bit == 7) AddReportLine(qp::Format("RDT DynamicCE: %d", value), 1);
        if (bit == 8) AddReportLine(qp::Format("RDT CacheTest: %d", value), 1);
    }
    const bool reRdt = m_TestStation == kReRdtStation;
    if (reRdt || m_TestStation == kSortRdtStation) flags |= 1u << 9;
    // Bits 10 and 11 have two sources each: at the re-RDT station the low bit of a value from the
    // previous run, and at every station a key that forces the bit on.
    if ((reRdt && (m_PrevRunInfoValid & 1)) || rdt.Int("RDT_TwoPass_Flag", 0) == 1) flags |= 1u << 10;
    if ((reRdt && (m_PrevTwoPassProgram & 1)) || rdt.Int("RDT_Force_TwoPass", 0) == 1) flags |= 1u << 11;
    // The time-out takes the upper 20 bits, and the mask cuts larger values. A limit of 100 at
    // station 7, with the other keys unset and no flags from the previous run, gives 0x64000 +
    // 0x200 + 0x40 = 0x64240.
    flags |= (uint32_t(rdt.Int("TimeOutLimit_MV", 0)) & 0xFFFFF) << 12;
    PutLe32(rec + 456, flags);

    // 14.
    rec[460] = uint8_t(qp::IniReadInt("Device Info", "MP_BoardType", 0, rdt.fdb) & 0x0F);

    // 15, 16. Ratios: 0 or above 100 become 100.
    auto ratio = [](int32_t v) { return uint8_t(v <= 0 || v > 100 ? 100 : v); };
    int32_t planeRatio = rdt.Int("RDT_Plane_MaxBadBlkRatio_MV", 0);
    // The automatic value is used only when the ratio is exactly 0. It must be found before the
    // clamp, which would turn that 0 into 100.
    if (planeRatio == 0 && rdt.Int("RDT_En_AutoCap_MaxBadPercent", 0) == 1)
        planeRatio = GetMaxBadPercentForSize(SelectCapacity());
    rec[461] = ratio(planeRatio);
    AddReportLine(qp::Format("RDT Max bad block ratio per plane: %d", rec[461]), 1);
    rec[462] = ratio(rdt.Int("RDT_SLC_BLK_Ratio_MV", 0));
    AddReportLine(qp::Format("RDT SLC test blocks ratio: %d", rec[462]), 1);
    const int32_t delay1 = rdt.Int("RDT_Delay1", 0);
    // The field is one byte, whereas the report shows the full setting.
    rec[463] = uint8_t(delay1);
    AddReportLine(qp::Format("RDT Delay1: %d", delay1), 1);

    // 17. Bad-block limits (R4): counts or percentages, stored as read, 0 as FFFFh.
    const bool counts = qp::IniReadInt("General Info", "RDTLimit", 0, kToolSettingPath) != 0;
    // The default count of 65535 and an entered 0 end up as the same word, 0xFFFF. Other values
    // keep their low 16 bits.
    auto limit = [](int32_t v) { return v == 0 ? 0xFFFFu : uint32_t(v) & 0xFFFF; };
    if (counts) {
        const int32_t erase = rdt.Int("RDT_MaxEraseBadBlkCount", 65535);
        const int32_t program = rdt.Int("RDT_MaxProgBadBlkCount", 65535);
        const int32_t read = rdt.Int("RDT_MaxReadBadBlkCount", 65535);
        AddReportLine(qp::Format("RDT Max Erase bad block limit: %d", erase), 1);
        AddReportLine(qp::Format("RDT Max Program bad block ratio: %d", program), 1);
        PutLe16(rec + 418, limit(erase));
        PutLe16(rec + 420, limit(program));
        PutLe16(rec + 422, limit(read));
    } else {
        const int32_t erase = rdt.Int("RDT_MaxEraseBadBlkRatio", 100);
        const int32_t program = rdt.Int("RDT_MaxProgBadBlkRatio", 100);
        const int32_t read = rdt.Int("RDT_MaxReadBadBlkRatio", 100);
        // Used for the report only, as the record receives the percentage itself: 3 percent of
        // 2000 blocks is shown as 60 but stored as 3. The product is made in 64 bits to avoid
        // overflow.
        auto blocks = [this](int32_t percent) { return int(int64_t(percent) * m_TotalBlocks / 100); };
        AddReportLine(qp::Format("RDT Max Erase bad block ratio:   %02d %% (%d)", erase, blocks(erase)), 1);
        AddReportLine(qp::Format("RDT Max Program bad block ratio: %02d %% (%d)", program, blocks(program)), 1);
        AddReportLine(qp::Format("RDT Max Read bad block ratio:    %02d %% (%d)", read, blocks(read)), 1);
        PutLe16(rec + 418, limit(erase));
        PutLe16(rec + 420, limit(program));
        PutLe16(rec + 422, limit(read));
    }

    // 18.
    rec[424] = uint8_t(rdt.Int("Temperature_Min", 0));
    rec[425] = uint8_t(rdt.Int("Temperature_Max", 0));

    // 19. Test range (R5), in units of the plane count.
    uint32_t first = uint32_t(rdt.Int("RDT_TestUnit_Start", kNoUnit));
    uint32_t last = uint32_t(rdt.Int("RDT_TestUnit_End", kNoUnit));
    // Compared before scaling and as unsigned numbers. A start alone passes, because the unset end
    // is 65535; an end below 65535 alone is refused, because the unset start is 65535 and lies
    // above it.
    if (first > last) return refuse("S_x29", "RDT Start / End Units setting Error !!!");
    // Plane counts 1, 2 and 4 give shifts of 0, 1 and 2, that is a division by the plane count:
    // unit 100 on 4 planes becomes 25.
    const uint32_t shift = m_PlaneNumber / 2;
    // The no-limit value must stay unshifted, or it would turn into an ordinary unit number.
    if (first != uint32_t(kNoUnit)) first >>= shift;
    if (last != uint32_t(kNoUnit)) last >>= shift;
    PutLe16(rec + 426, first & 0xFFFF);
    PutLe16(rec + 428, last & 0xFFFF);
    AddReportLine(qp::Format("     Setting RDT Start Units = %d", int(first & 0xFFFF)), 1);
    AddReportLine(qp::Format("     Setting RDT End Units = %d", int(last & 0xFFFF)), 1);

    // 20. Loop word (R6).
    const uint32_t odd = uint32_t(rdt.Int("RDT_OddLoop", 0)) & 0xF;
    const uint32_t even = uint32_t(evenLoop) & 0xF;
    // Normally the even loop is in the low four bits and the odd loop in the next four; the re-RDT
    // station swaps them unless the toggle key is 0. Odd 3 and even 5 give 0x35, or 0x53 when
    // swapped.
    uint32_t word = reRdt && rdt.Int("ReRDT_EvenOddToggle", 1) != 0 ? odd | even << 4 : odd << 4 | even;
    const uint32_t outer = uint32_t(rdt.Int("RDT_OuterLoop", 1)) & 0xFF;
    word |= outer << 8;
    AddReportLine(qp::Format("     Setting RDT OuterLoop = %d", int(outer)), 1);
    // Both loop values become 5 and the outer loop in the high byte is kept, so 0x135 turns into
    // 0x155. This has to follow the swap and the outer loop to have the last word.
    if (m_EvenLoopRule4) word = (word & 0xFF00) | 0x55;
    // Both loop reports are taken from the finished word, so they show the values after the swap
    // and the rule above, which can differ from the keys.
    AddReportLine(qp::Format("     Setting RDT Even Loop = %d", int(word & 0xF)), 1);
    AddReportLine(qp::Format("     Setting RDT Odd Loop = %d", int(word >> 4 & 0xF)), 1);
    PutLe16(rec + 430, word);
    return true;
}
