/*
 * Looks up captions in the language file and marks the controls filled from it, so their text can
 * be told from built-in text.
 */
#include "ui/production/Captions.h"

#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace production {

std::string ReadCaption(std::string_view section, std::string_view key)
{
    return qp::Trim(qp::IniReadString(section, key, "", 260, GetLanguageIniPath()));
}

void SetCaption(PageControl& control, std::string_view section, std::string_view key)
{
    control.text = ReadCaption(section, key);
    control.textFromLanguage = true;
}

}  // namespace production
