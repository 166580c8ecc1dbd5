#pragma once
// The main window of the Set Param tests: production page and the Set Param
// page (page set 0x3), 1366 x 768, shown.
#include <map>
#include <memory>

#include "ui/MainWindow.h"
#include "ui/SetParamPageWidget.h"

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

}  // namespace uitest
