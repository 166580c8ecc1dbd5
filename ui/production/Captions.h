#pragma once
// Control captions from the language file that GetLanguageIniPath names: one
// section per page or dialog, keys named after the control ids. The value is
// read into 260 bytes and trimmed; a missing key gives "". The window decodes
// the bytes by the file's character set (DecodeLanguageText).
#include <string>
#include <string_view>

#include "ui/production/ProductionPage.h"

namespace production {

std::string ReadCaption(std::string_view section, std::string_view key);

// Sets the control's caption from the language file, even when it is empty.
void SetCaption(PageControl& control, std::string_view section, std::string_view key);

}  // namespace production
