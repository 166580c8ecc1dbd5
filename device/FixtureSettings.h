#pragma once
// Settings the fixture steps read on every call: a number that does not
// parse takes its default (the settings call itself would give 0), the
// production power delay and the tester's switch-board setting.
#include <cstdint>
#include <string_view>

namespace fixture {

// The leading decimal number of the value; the default when the key is
// missing or its value has no digits.
int32_t ReadSettingInt(std::string_view section, std::string_view key, int32_t defaultValue,
                       std::string_view file);

// param.ini [Options] "PowerOn_Delay_3111"; `fallback` when 0 or missing.
uint8_t ProductionDelayCode(uint8_t fallback);

// TesterSetting.ini [Options] "SATA_Tester_Switch_Board" is non-zero.
bool SwitchBoardSetting();

}  // namespace fixture
