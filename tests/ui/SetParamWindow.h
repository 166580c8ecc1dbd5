#pragma once
// The main window of the Set Param tests: production page and the Set Param
// page (page set 0x3), 1366 x 768, shown; and English captions for it.
#include <map>
#include <memory>
#include <string>

#include "ui/MainWindow.h"
#include "ui/SetParamPageWidget.h"
#include "ui/settings/SetParam.h"
#include "ui/settings/SetParamTables.h"

namespace uitest {

// The Set Param page is tab 1; it is made while the window is built, so
// `page` is set on return.
inline std::unique_ptr<CPropertySheetWithLogoDlg> ShowSetParamWindow(CSetParamPageWidget*& page)
{
    auto window = std::make_unique<CPropertySheetWithLogoDlg>(
        "MV SSD MP Tool", 0x3, nullptr,
        std::map<int, CPropertySheetWithLogoDlg::PageFactory>{
            {1, [&page]() -> QWidget* { return page = new CSetParamPageWidget; }}});
    window->resize(1366, 768);
    window->show();
    return window;
}

// The language file's "Set Param" section in English: the page template's
// own texts under their keys.
inline std::string EnglishSetParamCaptions()
{
    const settings::CThirdPropertyPage templ;
    std::string captions = "[Set Param]\r\n";
    for (int id : settings::SetParamCaptionIds())
        captions += std::string(settings::SetParamCaptionKey(id)) + "=" + templ.Control(id).text + "\r\n";
    return captions;
}

}  // namespace uitest
