/*
 * Turns plain values into the fixed text blocks of a drive report and of the run-log records, each
 * function returning a new string. Settings also reads its values from three settings files, going
 * through AddKeys and AddKey one key at a time. Smart walks a raw 512-byte table and builds the
 * long lines and the short summary in the same pass. ErrorLogKey builds on RecordKey and
 * TesterDebugLines on TesterTypeText, so a change to the inner text shows in the outer one. No
 * state is kept between calls.
 */
#include "device/ReportFormat.h"

#include <initializer_list>

#include "platform/Format.h"
#include "platform/Ini.h"
#include "transport/TesterPage.h"

namespace report {

std::string Header(const qp::CalendarTime& now, int32_t slotNo, const HeaderValues& values) {
    std::string text = kStarLine;
    text += qp::Format("Day: (%4d\\%2d\\%2d) Time: (%2d:%2d:%2d)  SlotNo:%d\r\n", now.year, now.month,
                       now.day, now.hour, now.minute, now.second, slotNo);
    // This and the next two calls build one report line; only the RDTBinType part ends it with CR
    // LF.
    text += qp::Format("MP ver:%s    ", values.buildVersion.c_str());
    text += qp::Format("MPBinType:%s    ", values.mpBinType.c_str());
    text += qp::Format("RDTBinType:%s\r\n", values.rdtBinType.c_str());
    text += qp::Format("Test Station:%s \r\n", values.testStation.c_str());
    text += qp::Format("INI file:%s\r\n",
                       values.iniFile.empty() ? "paramFDB.ini" : values.iniFile.c_str());
    text += kStarLine;
    return text;
}

std::string StepLine(std::string_view text, bool indent) {
    // The copy gives the text a terminating NUL, which %s needs and a string_view does not
    // promise. The other functions here that take views copy them for the same reason.
    const std::string value(text);
    return indent ? qp::Format("   %s \r\n", value.c_str())
                  : qp::Format("[ Success ] %s \r\n", value.c_str());
}

std::string EndLine(const qp::CalendarTime& now) {
    return qp::Format("[ End ] Time: (%2d:%2d:%2d) \r\n", now.hour, now.minute, now.second);
}

std::string FailureHead(std::string_view message, std::string_view codeNumber,
                        const uint8_t (&cdb)[16], uint32_t lastError) {
    const std::string messageText(message);
    const std::string codeText(codeNumber);
    std::string text = qp::Format("[ Fail ]  Error Message : %s \r\n", messageText.c_str());
    text += qp::Format("             Error Code : %s \r\n", codeText.c_str());
    // Only the first 12 of the 16 command bytes are printed, in hexadecimal without padding, so
    // 0Ah shows as "[a]".
    text += qp::Format(
        "             AP Command : [%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x] \r\n",
        cdb[0], cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], cdb[10],
        cdb[11]);
    // The cast prints the code as a signed number: 5 stays 5, but 80070005h comes out as
    // -2147024891.
    text += qp::Format("             OS LastError : [ %d ] \r\n", static_cast<int>(lastError));
    return text;
}

std::string AtaRegisterLine(const uint8_t (&cardState)[16]) {
    return qp::Format("             ATA Reg:[%x][%x][%x][%x][%x][%x]\r\n", cardState[10],
                      cardState[11], cardState[12], cardState[13], cardState[14], cardState[15]);
}

std::string ErrorEndLine(const qp::CalendarTime& now) {
    return qp::Format("[ Error End ] Time: (%2d:%2d:%2d) \r\n", now.hour, now.minute, now.second);
}


std::string TesterTypeText(uint8_t testerType) {
    switch (testerType) {
        case 1: return "     2.5\" 5V Tester";
        case 2: return "     1.8\" 3.3V Tester";
        case 3: return "     SATA V2.5, 5V+3.3V Tester";
        case 4: return "     SATAIII V3.x, 5V+3.3V Tester";
        default: return "";
    }
}

std::string TesterDebugLines(const uint8_t* page, std::string_view testerFirmware) {
    std::string text = "[ Debug Message ] \r\n";
    // The type code is byte 484 of the page. An unknown type gives an empty text, and its line is
    // then left out rather than written blank.
    if (const std::string type = TesterTypeText(page[484]); !type.empty()) text += type + " \r\n";
    // Read as numbers, major then minor: a first-character read would take
    // "10.05" for version 1.
    const auto version = tester::TesterFirmwareVersion::Parse(testerFirmware);
    // The link line depends on the tester firmware; when its text does not parse as a version, the
    // line is left out. The three numbers come straight from page bytes 256 to 258.
    if (version && version->major >= 3 && version->minor >= 3) {
        text += qp::Format("     USB Gen_%d, SATA Gen_%d, SATA Power_On: %d  \r\n", page[256], page[257],
                           page[258]);
    }
    return text;
}

std::string RecordKey(const qp::CalendarTime& now) {
    return qp::Format("[%02d-%02d-%02d %02d:%02d:%02d]", now.year, now.month, now.day, now.hour,
                      now.minute, now.second);
}

std::string ErrorLogKey(const qp::CalendarTime& now, int32_t slotNo, std::string_view serialNumber) {
    const std::string serial(serialNumber);
    // Starts with the same bracketed time as RecordKey, then adds slot and serial number, so
    // records of different slots within one second still get different keys.
    return qp::Format("%s   SlotNo:%02d   SN:%s", RecordKey(now).c_str(), slotNo, serial.c_str());
}

std::string ErrorLogValue(std::string_view codeNumber, std::string_view message) {
    const std::string code(codeNumber);
    const std::string text(message);
    return qp::Format(" %s:%s", code.c_str(), text.c_str());
}

// ---------------------------------------------------------------- settings

namespace {

// Buffer size handed to the settings read, which limits how long a value can appear in the report.
constexpr std::size_t kSettingBuffer = 250;

void AddKey(std::string& text, std::string_view section, const std::string& key,
            std::string_view file) {
    // The default is an empty text, so a key without a value still gets its line, as "Capacity= ",
    // and the report shows the full key list either way.
    const std::string value = qp::IniReadString(section, key, "", kSettingBuffer, file);
    text += key;
    text += '=';
    text += value;
    text += " \r\n";
}

void AddKeys(std::string& text, std::string_view section, std::initializer_list<const char*> keys,
             std::string_view file) {
    // Lines come out in the order of the list, whatever the order in the settings file.
    for (const char* key : keys) AddKey(text, section, key, file);
}

}  // namespace

SettingsSections Settings(std::string_view tool, std::string_view param, std::string_view fdb) {
    SettingsSections out;

    out.mpToolSetting = "[MPToolSetting]\r\n";
    AddKeys(out.mpToolSetting, "General Info",
            {"BuildVersion", "MPVerProjectName", "TestStation", "Capacity", "Short", "RDTLimit",
             "Class", "SmartC4ReInit", "IL2B"},
            tool);

    // p refers to the member inside the result, so appending to it fills out.param directly. The
    // sections of the file are read in turns because the report order mixes them.
    std::string& p = out.param;
    p = "[Param]\r\n";
    AddKeys(p, "Device Info", {"ISP_MPBINCode", "ISP_RDTBINCode"}, param);
    // A fixed text, not read from the file; it keeps the " \r\n" ending that AddKey gives its
    // lines.
    p += "ControllerType=MV5180 \r\n";
    AddKeys(p, "Options", {"Pretest"}, param);
    AddKeys(p, "Device Info", {"MP_BoardType"}, param);
    AddKeys(p, "General Info", {"ModelName"}, param);
    AddKeys(p, "Options",
            {"Set Firmware Name", "SetSSDSize", "AutoIncreseSerialNum", "KeepModelFWSN", "SkipMPScan",
             "Put_Thermal_Sensor"},
            param);
    AddKeys(p, "Other", {"SATA_SSC_Enable"}, param);
    AddKeys(p, "Options",
            {"DEVSLP_Enable", "Scan_MaxBadPercent", "MaxCapacity", "MinCapacity", "SkipRDTScan",
             "AfterMpDoResetSMART", "DisableSmart01", "DisableSmartC2", "DisableSmartC3",
             "DisableSmartC4", "DisableSmartC5", "DisableSmartC7", "Temperature_Fixed",
             "Temperature_Max", "CHCEMap", "ShowBinLevel"},
            param);
    // Reads SetBin1Cap to SetBin9Cap, one line each.
    for (int bin = 1; bin <= 9; ++bin) AddKey(p, "Options", qp::Format("SetBin%dCap", bin), param);

    std::string& f = out.paramFdb;
    f = "[ParamFDB]\r\n";
    AddKeys(f, "Flash Info",
            {"Flh_Type", "Flh_MakeCode", "Flh_Capacity", "Flh_Number", "Flh_ID", "Flh_MPBinType",
             "Flh_RDTBinType", "Flh_SingleCE_Capacity", "Flash2ndBinCELimit", "Flash2ndRDTBinType",
             "Flash2ndMPBinType"},
            fdb);
    AddKeys(f, "Options", {"FlhIDMask", "AutoCapacity_Enable", "AutoCapacity_SizeArray"}, fdb);
    // One line for each CE count from 1 to 16, from AutoCapacity_MaxBadPercent_1CE to
    // AutoCapacity_MaxBadPercent_16CE.
    for (int ce = 1; ce <= 16; ++ce) {
        AddKey(f, "Options", qp::Format("AutoCapacity_MaxBadPercent_%dCE", ce), fdb);
    }
    AddKeys(f, "Options", {"SetCacheSize", "MPPerformance2EN", "FlhWriteSequence"}, fdb);
    AddKeys(f, "RDT",
            {"only_do_Flash", "RDT_DynamicCE_En", "RDT_Plane_MaxBadBlkRatio_MV",
             "RDT_En_AutoCap_MaxBadPercent", "RDT_MaxEraseBadBlkRatio", "RDT_MaxProgBadBlkRatio",
             "RDT_MaxReadBadBlkRatio", "RDT_MaxEraseBadBlkCount", "RDT_MaxProgBadBlkCount",
             "RDT_MaxReadBadBlkCount", "Enable_Set_Cycle", "Cycle", "Enable_Set_Cycle_SLC",
             "Cycle_SLC", "ECC_threshold", "SLC_ECC_threshold"},
            fdb);

    // Has a blank before CR LF, which kStarLine lacks, so replacing it with that constant would
    // change the report bytes.
    out.closing = "************************************************************ \r\n";
    return out;
}

// ---------------------------------------------------------------- SMART

SmartReport Smart(const uint8_t* block) {
    // One entry is the attribute number followed by eight raw bytes, lowest byte first.
    constexpr int kEntrySize = 9;
    constexpr int kSummaryLimit = 32;  // the summary keeps this many attributes
    SmartReport out;
    out.summary = "Smart ID*";
    int entries = 0;
    // The bound admits whole entries only: 56 of them fill bytes 0 to 503, and the last 8 bytes of
    // the block are not read.
    for (int offset = 0; offset + kEntrySize <= 512; offset += kEntrySize) {
        const uint8_t* entry = block + offset;
        // Attribute number 0 ends the table, even if later entries hold data.
        if (entry[0] == 0) break;
        std::string raw;
        // Runs from the highest byte down, so the number reads normally: bytes 10 27 00 00 00 00
        // 00 00 become "0000000000002710".
        for (int i = 8; i >= 1; --i) raw += qp::Format("%02x", entry[i]);
        out.lines += qp::Format("   Smart ID - %02X : %s\r\n", entry[0], raw.c_str());
        if (entries < kSummaryLimit) {
            // The summary takes just the low four raw bytes. Entry 09 10 27 00 00 ... gives 2710h
            // and adds "09 : (2710)*"; a larger raw value loses its upper half here but not in the
            // report lines.
            const uint32_t low = static_cast<uint32_t>(entry[1]) | static_cast<uint32_t>(entry[2]) << 8 |
                                 static_cast<uint32_t>(entry[3]) << 16 |
                                 static_cast<uint32_t>(entry[4]) << 24;
            out.summary += qp::Format("%02X : (%02X)*", entry[0], low);
        }
        // Counts entries past the limit as well; those still get their report line and are missing
        // from the summary only.
        ++entries;
    }
    return out;
}

}  // namespace report
