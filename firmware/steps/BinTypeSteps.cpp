// Bin types of the settings file against the built-in flash-type code table.
#include "device/SsdDevice.h"
#include "firmware/BinFile.h"
#include "firmware/FlashTypeCodeTable.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

std::string TrimBothBlanks(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t n = 0;
    while (n < text.size() && blank(text[n])) ++n;
    return text.substr(n);
}

// The settings file named by MPToolSetting.ini [General Info] IniFilePath.
std::string CurrentSettingsFileName() {
    return SettingsFileNameOf(
        TrimBothBlanks(qp::IniReadString("General Info", "IniFilePath", "", 260, kToolSettingPath)));
}

}  // namespace

int CSsdDevice::GetIniFileClass(std::string settingsFileName) { return IniFileClassOf(settingsFileName); }

// Setting and table code must be equal to the letter, case included. A settings file without a
// table row leaves the table code empty, so only an empty setting passes. A mismatch adds a report
// line but sets no error code here.
bool CSsdDevice::CheckBinType(bool rdt) {
    const std::string name = CurrentSettingsFileName();
    const int iniClass = GetIniFileClass(name);
    const std::string setting = TrimBothBlanks(qp::IniReadString(
        "Flash Info", rdt ? "Flh_RDTBinType" : "Flh_MPBinType", "", 260, ParamFdbIniPath.Get()));
    std::string tableCode;
    if (const auto row = FindFlashTypeRow(name)) tableCode = TableBinType(*row, iniClass, rdt);
    if (setting == tableCode) return true;
    AddReportLine(qp::Format("INIBintype=%s, TableBintype=%s", setting.c_str(), tableCode.c_str()), 1);
    return false;
}

// False also means that nothing could be compared: a plane count outside 1 to 4, or a bin type
// shorter than four characters.
bool CSsdDevice::IsMpBinPlaneDifferent(int planes) {
    if (planes < 1 || planes > 4) return false;
    const std::string binType = ReadBinTypeSetting(false, m_CENumber);
    if (binType.size() < 4) return false;
    return PlaneDigitOf(binType) != planes;
}

// The caller's code is written only on success; a missing table row or no type for this plane
// count leaves it as it was.
bool CSsdDevice::FindBinTypeForPlanes(int planes, std::string& code) {
    const auto row = FindFlashTypeRow(CurrentSettingsFileName());
    if (!row) return false;
    const auto found = MpBinTypeForPlanes(*row, planes);
    if (!found) return false;
    code = *found;
    return true;
}
