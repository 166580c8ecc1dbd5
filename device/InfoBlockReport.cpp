// The InfoBlock dump of the report: one line per field of the 512-byte
// block, in the block's order, with the version, date and good-mark bytes
// decoded.
#include <cstdint>
#include <string>

#include "device/ReportFormat.h"
#include "firmware/InfoBlock.h"
#include "platform/Format.h"

namespace report {

namespace {

// The kind fixes the unit in which a field's size counts: bytes for Value, Chars, ByteList and
// CharList, byte pairs for Swapped, words for WordList. ubSerialNumber is Swapped at 18 with size
// 10, so it covers bytes 18 to 37 and the next field starts at 38. A new kind also needs its case
// in Line, which otherwise writes the label with nothing after it.
enum class Kind : uint8_t {
    Value,      // little-endian value of `size` bytes, bits [shift, shift+bits)
    Chars,      // `size` characters in order
    Swapped,    // `size` pairs, second byte of each pair first
    ByteList,   // `size` bytes as "%x,"
    WordList,   // `size` little-endian words as "%x,"
    CharList,   // `size` bytes as "%c,"
    // The decoders behind ApVersion and Date get the start of the block and not the field's
    // offset, so the offset and size in their table rows do not steer what is read.
    ApVersion,
    Date,
    GoodMark,
};
// How the line around the value is written.
enum class Style : uint8_t { Normal, NoBlankBefore, NoBlankAfter, TabLead };
// Affects Value fields only. The value 5 prints as 5, 05, 0005 and 5 in the order of the names;
// Hex2 and Hex4 set a minimum width, so a larger value is not cut.
enum class Digits : uint8_t { Hex, Hex2, Hex4, Decimal };

// One row of the report. The order of the members matters, as the helpers and the braced rows of
// kFields fill them by position; a new member belongs at the end with a default, or the existing
// rows shift.
struct Field {
    const char* label;
    Kind kind;
    uint16_t offset;
    // For a Value at most 4, since LittleEndian collects the bytes in 32 bits.
    uint8_t size;
    // Counted from the lowest bit of the assembled little-endian value, not within a single byte:
    // in a 4-byte value at 416, shift 8 is the lowest bit of byte 417.
    uint8_t shift = 0;
    // Must stay below 32, because ValueLine shifts 1u by it; a whole 32-bit value is asked for
    // with 0.
    uint8_t bits = 0;  // 0: the whole value
    // Style and digits are read by ValueLine alone; the other kinds have a fixed layout.
    Style style = Style::Normal;
    Digits digits = Digits::Hex;
};

// Shift and bits are written out as 0 only to reach style, which follows them.
constexpr Field B(const char* label, uint16_t offset, Style style = Style::Normal) {
    return {label, Kind::Value, offset, 1, 0, 0, style, Digits::Hex};
}
// The members left out take their defaults: no bit cut, normal layout, plain hexadecimal.
constexpr Field W(const char* label, uint16_t offset) { return {label, Kind::Value, offset, 2}; }
constexpr Field D(const char* label, uint16_t offset) { return {label, Kind::Value, offset, 4}; }
// Size is that of the whole value holding the bits, so neighbours share offset and size and differ
// in shift: MP_FtlWriteClock takes bits 0 to 2 of the four bytes at 416 and MP_FtlClockEnable
// takes bit 3. Shift plus bits must stay within size times 8, or the bits beyond it read as zero.
constexpr Field Bits(const char* label, uint16_t offset, uint8_t size, uint8_t shift, uint8_t bits,
                     Style style = Style::Normal) {
    return {label, Kind::Value, offset, size, shift, bits, style, Digits::Hex};
}
// Size is in the unit of the kind: the 31 words from 140 reach byte 201, and the next row starts
// at 202.
constexpr Field Of(const char* label, Kind kind, uint16_t offset, uint8_t size) {
    return {label, kind, offset, size};
}

// MpInfo starts at byte 401; its RunInfo bit fields sit at 413..428.
constexpr Field kFields[] = {
    Of("u8bMorvekInfoMark", Kind::Chars, 0, 6),
    B("ubReserved1", 6), B("ubSetFlashDrive", 7), B("ubDrivingEnable", 8), B("ubALEPads", 9),
    B("ubCLEPads", 10), B("ubnREPads", 12), B("ubFRDYPads", 13),
    B("ubnWPPads", 14, Style::NoBlankBefore),
    B("ubDQSPads", 15), B("ubDataPads", 16), B("ubnCEPads", 17),
    Of("ubSerialNumber", Kind::Swapped, 18, 10),
    Of("ubModelNumber", Kind::Swapped, 38, 20),
    B("ubFWVersionEnable", 78),
    Of("ubFWVersion", Kind::Swapped, 79, 4),
    B("ubCustomer", 87), B("ubWWNSupport", 88), B("ubCENumber", 89),
    W("uwWWN[0]", 90), W("uwWWN[1]", 92), W("uwWWN[2]", 94), W("uwWWN[3]", 96),
    B("ubFormFactor", 98), B("ubDisableEnableMicronSLCMode", 99),
    D("ulSSDSize_LBA", 100),
    B("ubILMode", 104), B("ubDisableEnableMultiPlaneMode", 105), B("ubDisableEnableA2Mode", 106),
    B("ubFlashInterface", 107), B("ubFlashClk", 108), B("ubThermalSensorMode", 109),
    B("ubDEVSLPSupport", 110), B("ubNCQSupport", 111), B("ub48BitCmdSupport", 112),
    B("ubXferModeEnable", 113),
    B("ubMultiDMAMode[0]", 114, Style::NoBlankBefore), B("ubMultiDMAMode[1]", 115),
    B("ubUltraDMAMode[0]", 116), B("ubUltraDMAMode[1]", 117),
    B("ubUltraMLCEnable", 118), B("ubWriteCacheSupport", 119),
    D("ulMaxPECycle_D3", 120),
    Of("ubPMICSel", Kind::ByteList, 124, 12),
    D("ulSLCPoolSizeIn4KEntry", 136),
    Of("uwIDW129_159", Kind::WordList, 140, 31),
    B("ubIDW129_159Enable", 202), B("ubSLCPoolEnable", 203), B("ubSSC_Enable", 204),
    B("ubHIPMSupport", 205), B("ubDIPMSupport", 206), B("ubAPSSupport", 207),
    D("ulSmartStatusRuleMap", 208), D("ulSmartStatusRuleMap", 212),
    D("ulTimeToDoBG_Copy", 216),
    B("ubTimeToDoBGEnable", 220), B("ubSwiftFlushEnable", 221),
    W("uwPMASetting", 222),
    B("ubNoPWICEnable", 224), B("ubBGMLCCopyThreshold", 225), B("ubBGMLCCopyReleaseThreshold", 226),
    B("ubSetBGThreshouldEnable", 227),
    D("ulBGSLCPoolCopyThreshold", 228), D("ulBGSLCPoolReleaseThreshold", 232),
    B("ubSpecialDataEnable", 236), B("ubPadODTEnable", 237), B("ubPadODT", 238),
    B("ubSlewRateEnable", 239),
    D("ulTotalUserUnitNumber", 240),
    B("ubSlewRate", 244), B("ubDDRDriveEnable", 245), B("ubDDRDrive", 246), B("ubHBRetryEnable", 247),
    W("uwDIPM_AUTOP2S_THRESHOLD", 248),
    B("ubDIPM_THRESHOLD", 250), B("ubDIPM_P2S_THRESHOLD", 251), B("ubSetEnterBG_Time_Enable", 252),
    B("ubDCOSupport", 253), B("ubHPASupport", 254), B("ubAMAXSupport", 255),
    D("ulMaxPECycle_D1", 256),
    B("ubSanitizeSupport", 260), B("ubWUNCSupport", 261), B("ubZeroSupport", 262),
    B("ubSetFlashODT", 263), B("ubGuaranteeFlushEnable", 264), B("ubENABLE_FW_DIPM", 265),
    B("ubENABLE_HW_DIPM", 266), B("ubAP2SWaitIdle2Time", 267),
    W("uwDataInOutThreshold", 268),
    Of("ubKLV_SerialNumber_Customer", Kind::Swapped, 270, 10),
    W("uwSLCPool_PE_Threshold", 290),
    B("ubSecuritySupport", 292), B("ubDLMCSupport", 293), B("ubTrimSupport", 294),
    B("ubDLMCReturnDummyAbort", 295),
    W("uwWearlevelingRange_D1", 296), W("uwWearlevelingRange_D3", 298),
    B("ubRSEL_Enable", 300), B("ubCustomersCustomerID", 301), B("ubKeepSMARTwhenKeepEC", 302),
    B("ubWLCheckRate", 303), B("ub_ENABLE_DPS", 304), B("ubDPSEnableUseTimeOut", 305),
    W("uwDPSWaitTimeOutMiliSec", 306),
    W("uwReadSDLLOffsetCH0", 308), W("uwReadSDLLOffsetCH1", 310),
    W("uwProgramSDLLOffsetCH0", 312), W("uwProgramSDLLOffsetCH1", 314),
    B("ubFlashInterface_Scan", 316), B("ubFlashClock_Scan", 317),
    B("ubACTimingTableEnable", 318), B("ubACTimingClock", 319),
    Of("ubACTimingTable", Kind::ByteList, 320, 32),
    B("ubSMARTExecuteOfflineEnable", 352), B("ubWriteProtectWriteSupport", 353),
    B("ubCustomerGPIOSelectMode", 354), B("ubSMARTExtendScanAllEnable", 355),
    B("ubComWakeWorkaround", 356),
    B("ubWPVersionEnable", 357, Style::NoBlankBefore),
    Of("uwWPVerTable", Kind::WordList, 358, 4),
    Of("uwWPModelTable", Kind::WordList, 366, 10),
    B("ubREBDuty[0]", 386), B("ubREBDuty[1]", 387),
    B("ubFlushD1VerifyMode", 388), B("ubD3UnitReadCheckThreshold", 389),
    B("ubD3UnitForceReadMoveThreshold", 390), B("ubSMARTBufferTimeSecond", 391),
    B("ubSMARTShortSelfTestTimeMin", 392), B("ubSMARTConveyanceSelfTestTimeMin", 393),
    W("uwSMARTExtendedSelfTestTimeMin", 394), W("uwSMARTOfflineTimeSecond", 396),
    B("ubNoUse", 398), B("ubGPIOEdgeMode", 399), B("ubDunmir_forceactiveGRSLC", 400),
    Of("MpInfo.Signature", Kind::Chars, 401, 4),
    B("MpInfo.Result_Code", 405),
    W("MpInfo.Result_Code", 406),
    B("MpInfo.Version", 408),
    B("MpInfo.ErrPage_Number", 409),
    Bits("MpInfo.BadBlk_Number", 410, 3, 0, 24),
    Bits("MpInfo.RunInfo.MP_EraseCheckStatus", 413, 2, 0, 1),
    Bits("MpInfo.RunInfo.AutoCap_DynamicCE_En", 413, 2, 1, 1),
    Bits("MpInfo.RunInfo.TwoPassProgramType", 413, 2, 2, 1),
    Bits("MpInfo.RunInfo.bReserved", 413, 2, 4, 4),
    Bits("MpInfo.RunInfo.FLH_EvenLoop_TestRule", 415, 1, 0, 4),
    Bits("MpInfo.RunInfo.FLH_OddLoop_TestRule", 415, 1, 4, 4),
    Bits("MpInfo.RunInfo.MP_FtlWriteClock", 416, 4, 0, 3),
    Bits("MpInfo.RunInfo.MP_FtlClockEnable", 416, 4, 3, 1),
    Bits("MpInfo.RunInfo.MP_BoardType", 416, 4, 4, 4),
    Bits("MpInfo.RunInfo.MP_UserType", 416, 4, 8, 8),
    Bits("MpInfo.RunInfo.MP_FlashBinType", 416, 4, 16, 4),
    Bits("MpInfo.RunInfo.RDT_BuildDBT", 416, 4, 20, 1),
    Bits("MpInfo.RunInfo.MP_SmartC7Reset", 416, 4, 21, 1),
    Bits("MpInfo.RunInfo.MP_SmartC4Reset", 416, 4, 22, 1),
    Bits("MpInfo.RunInfo.MP_Smart01Reset", 416, 4, 23, 1),
    Bits("MpInfo.RunInfo.MP_Performance1_EN", 416, 4, 24, 1),
    Bits("MpInfo.RunInfo.MP_Performance2_EN", 416, 4, 25, 1),
    Bits("MpInfo.RunInfo.FLH_WriteSequence", 416, 4, 27, 2, Style::TabLead),
    Bits("MpInfo.RunInfo.FLH_GenHeaderSetFeature", 416, 4, 29, 1),
    Bits("MpInfo.RunInfo.RDT_ReTest", 416, 4, 30, 1),
    Bits("MpInfo.RunInfo.FLH_CacheTest", 416, 4, 31, 1),
    {"MpInfo.RunInfo.CEBitMap", Kind::Value, 420, 2, 0, 0, Style::Normal, Digits::Hex4},
    W("MpInfo.RunInfo.DBTCheckSum", 422),
    Bits("MpInfo.RunInfo.SkipFLH_SortCheck", 424, 1, 0, 1),
    Bits("MpInfo.RunInfo.SkipFLH_EarlyBadTest", 424, 1, 1, 1),
    Bits("MpInfo.RunInfo.SkipFLH_EraseTest", 424, 1, 2, 1),
    Bits("MpInfo.RunInfo.SkipFLH_ProgramTest", 424, 1, 3, 1),
    Bits("MpInfo.RunInfo.SkipFLH_ReadTest", 424, 1, 4, 1),
    Bits("MpInfo.RunInfo.FLH_MultiPlaneTest", 424, 1, 5, 1),
    Bits("MpInfo.RunInfo.FLH_ReadRetryTest", 424, 1, 6, 1),
    Bits("MpInfo.RunInfo.RDT_Reverse_Test", 424, 1, 7, 1),
    B("MpInfo.RunInfo.RUN_FixTemperature", 425),
    B("MpInfo.RunInfo.RUN_MaxTemperature", 426),
    B("MpInfo.RunInfo.SortBB_Source", 427),  // the minimum-temperature byte, under this label
    Bits("MpInfo.RunInfo.SortBB_Source", 428, 1, 0, 2),
    Bits("MpInfo.RunInfo.RUN_BB_Threshold", 428, 1, 2, 3),
    Bits("MpInfo.RunInfo.RUN_SLC_MarkBadLimit", 428, 1, 5, 3),
    W("MpInfo.MaxEraseBadBlkNumLimit", 437), W("MpInfo.MaxProgBadBlkNumLimit", 439),
    W("MpInfo.MaxReadBadBlkNumLimit", 441), W("MpInfo.FLH_TestUnitNum", 443),
    W("MpInfo.CEBitMapForBBStatus", 445),
    B("MpInfo.FactoryCode", 447),
    B("MpInfo.MinTemperature", 448, Style::NoBlankAfter),
    B("MpInfo.MaxTemperature", 449, Style::NoBlankAfter),
    B("MpInfo.Temperature", 450),
    Of("MpInfo.FW_Version", Kind::Chars, 451, 4),
    B("MpInfo.MaxBadBlkRatio_PerPlane", 455), B("MpInfo.RDT_SLC_BLK_Ratio", 456),
    B("MpInfo.SLC_RDT_Loop", 457), B("MpInfo.TLC_RDT_Loop", 458),
    B("MpInfo.SLC_ECC_Threshold", 459), B("MpInfo.TLC_ECC_Threshold", 460),
    D("MpInfo.RDT_TotalTime", 461),
    {"ubAP_APVer1", Kind::Value, 465, 1, 0, 0, Style::Normal, Digits::Hex2},
    {"ubAP_APVer2", Kind::Value, 466, 1, 0, 0, Style::Normal, Digits::Hex2},
    Of("ubAP_Reserved1", Kind::ByteList, 471, 8),
    {"ubAP_ScanMaxBad", Kind::Value, 475, 1, 0, 0, Style::Normal, Digits::Decimal},
    Of("ubAP_WO", Kind::CharList, 476, 16),
    Of("ubAP_RDTFWVer", Kind::Swapped, 492, 4),
    B("ubAP_ToolID", 500),
    Of("ubAP_APVer", Kind::ApVersion, 501, 5),
    Of("ubAP_CurrentDate", Kind::Date, 506, 3),
    B("ubAP_Reserved2", 509),
    B("ubAP_IndustrialSpecification", 510),
    Of("ubAP_GoodMark", Kind::GoodMark, 511, 1),
};

// Starts at the last byte, which is the highest, and shifts it up as the lower ones follow: 10 27
// 00 gives 0, then 0x27, then 0x2710. Beyond 4 bytes the highest would be shifted out.
uint32_t LittleEndian(const uint8_t* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Builds the full line, line end included, because both the lead and the separator depend on the
// style.
std::string ValueLine(const Field& field, const uint8_t* block) {
    uint32_t value = LittleEndian(block + field.offset, field.size);
    // FLH_WriteSequence has shift 27 and bits 2: bytes 00 00 00 18 at 416 make 0x18000000, the
    // shift leaves 3 and the mask 3 keeps it. Without the mask the higher neighbours, here bits 29
    // to 31, would show up in the value.
    if (field.bits != 0) value = (value >> field.shift) & ((1u << field.bits) - 1u);

    std::string line = field.style == Style::TabLead ? "\t " : "   ";
    line += field.label;
    // NoBlankBefore gives "label: 5" and NoBlankAfter "label :5". TabLead changes only the start
    // of the line and takes the usual separator through default.
    switch (field.style) {
        case Style::NoBlankBefore: line += ": "; break;
        case Style::NoBlankAfter: line += " :"; break;
        default: line += " : "; break;
    }
    switch (field.digits) {
        case Digits::Hex: line += qp::Format("%x", value); break;
        case Digits::Hex2: line += qp::Format("%02x", value); break;
        case Digits::Hex4: line += qp::Format("%04x", value); break;
        // The cast matches %d, which expects an int; a one-byte field stays positive, so 0xC8
        // prints as 200.
        case Digits::Decimal: line += qp::Format("%d", static_cast<int>(value)); break;
    }
    return line + "\r\n";
}

// A character of a drive-written text field as it goes into the report. A
// blank or short field is padded with NULs, and a garbled one may hold line
// ends: control bytes become blanks so that the report stays one text line
// per field.
char TextChar(uint8_t c) {
    // The parameter is unsigned, so bytes from 0x80 up do not compare below 0x20 and pass through
    // unchanged.
    return c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
}

// Turns one table row into its report text. Value and Date return a line completed elsewhere and
// drop the prefix built here; the other kinds append to it and get the line end at the bottom.
// Nothing checks that the field lies within the block, so the table has to keep to its 512 bytes.
std::string Line(const Field& field, const uint8_t* block) {
    const uint8_t* at = block + field.offset;
    std::string line = std::string("   ") + field.label + " : ";
    switch (field.kind) {
        case Kind::Value:
            return ValueLine(field, block);
        case Kind::Chars:
            for (int i = 0; i < field.size; ++i) line += TextChar(at[i]);
            break;
        case Kind::Swapped:
            // Each pair holds its first character in the second byte, as ATA strings do: bytes B A
            // D C print as ABCD. The index counts pairs, so size 10 gives 20 characters.
            for (int pair = 0; pair < field.size; ++pair) {
                line += TextChar(at[2 * pair + 1]);
                line += TextChar(at[2 * pair]);
            }
            break;
        case Kind::ByteList:
            // The comma follows the last byte too, and nothing is zero-padded: 01 0A FF prints as
            // 1,a,ff, with the comma at the end.
            for (int i = 0; i < field.size; ++i) line += qp::Format("%x,", at[i]);
            break;
        case Kind::WordList:
            // The index counts words, hence the step of two bytes; 34 12 78 56 prints as
            // 1234,5678, in this form.
            for (int i = 0; i < field.size; ++i) line += qp::Format("%x,", LittleEndian(at + 2 * i, 2));
            break;
        case Kind::CharList:
            for (int i = 0; i < field.size; ++i) {
                line += TextChar(at[i]);
                line += ',';
            }
            break;
        case Kind::ApVersion:
            line += ApVersionText(block);
            break;
        case Kind::Date:
            // CurrentDateLine brings its own label and line end; appending it to line would print
            // both twice.
            return CurrentDateLine(block);
        case Kind::GoodMark:
            line += GoodMarkText(at[0]);
            break;
    }
    return line + "\r\n";
}

}  // namespace

// The infoblock:: qualification is needed: the bare name would find this function itself and
// recurse without end.
std::string ApVersionText(const uint8_t* block) { return infoblock::ApVersionText(block); }

// The label is spelled out here, so changing only the one in the kFields row leaves the report as
// it was.
std::string CurrentDateLine(const uint8_t* block) {
    return "   ubAP_CurrentDate : " + infoblock::CurrentDateText(block) + "\r\n";
}

// Bits 0x01, 0x02 and 0x04 get an entry whether set or not, the ones tested after them only when
// set. A mark of 0x13 gives "MP: OK   QC: OK   BurnIn: none   PC BurnIn: OK".
std::string GoodMarkText(uint8_t mark) {
    std::string text = (mark & 0x01) ? "MP: OK" : "MP: none";
    text += (mark & 0x02) ? "   QC: OK" : "   QC: none";
    text += (mark & 0x04) ? "   BurnIn: OK" : "   BurnIn: none";
    if (mark & 0x10) text += "   PC BurnIn: OK";
    if (mark & 0x80) text += "   NTFS: OK";
    if (mark & 0x20) text += "UpLoad: OK";
    return text;
}

// The caller must supply all 512 bytes, as the last row reads byte 511. The lines follow the order
// of kFields, and no row is skipped when its bytes are zero.
std::string InfoBlock(const uint8_t* block) {
    std::string text;
    for (const Field& field : kFields) text += Line(field, block);
    return text;
}

}  // namespace report
