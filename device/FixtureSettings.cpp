/*
 * Reads integer settings from ini files, checking the text first so that a value without a leading
 * number yields the caller's default, and builds the two named settings on that reader.
 */
#include "device/FixtureSettings.h"

#include <cctype>
#include <string>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/TesterDiscovery.h"

namespace fixture {

int32_t ReadSettingInt(std::string_view section, std::string_view key, int32_t defaultValue,
                       std::string_view file) {
    const std::string text = qp::Trim(qp::IniReadString(section, key, "", 64, file));
    std::size_t at = 0;
    // One sign may come before the first digit: "-5" and "12ms" pass, "-" and "abc" give the
    // default.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return defaultValue;
    return qp::IniReadInt(section, key, defaultValue, file);
}

uint8_t ProductionDelayCode(uint8_t fallback) {
    const int32_t code = ReadSettingInt("Options", "PowerOn_Delay_3111", 0, ParamIniPath.Get());
    return code == 0 ? fallback : static_cast<uint8_t>(code);
}

bool SwitchBoardSetting() {
    return ReadSettingInt("Options", "SATA_Tester_Switch_Board", 0, kTesterSettingFile) != 0;
}

}  // namespace fixture
