#pragma once
// Helpers of the Set Param page's loader (CThirdPropertyPage::LoadParamIni,
// ParamLoader.cpp): the parameter file (ParamIniPath), the tool settings and
// the serial-number file into the page's controls and members, in the order
// of the page's load, running the page's handlers where the load runs them.
//
// Values the page's lists cannot show survive a load: a Board Type from 6 to
// 15, a Pretest position beyond its entries and a SATA speed above 3 are kept
// (the list then has no selection and shows the number), so a save that does
// not touch them writes them back. A stored DDR size above 0 is kept in the
// page's DDR member, so a plain load and save does not rewrite it.
#include <string>

#include "ui/production/ControlPage.h"

namespace settings {

// Selects `position` in a list (its text shows the entry); a position
// outside the list leaves no selection and an empty text.
void SelectEntry(production::PageControl& combo, int position);

// ".\FW\MP\" or ".\FW\RDT\" followed by the first "*.bin" file there (by
// name, the extension in any case); "" when there is none.
std::string FirstBinFile(const std::string& folder);

}  // namespace settings
