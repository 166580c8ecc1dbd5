#pragma once
// The pattern of the pages beside the production page and of their dialogs:
// a class without Qt that holds each control of its dialog as a PageControl,
// runs the handlers on that state and asks its window through a view (file
// choices, the controls changed, the dialog's end). The window's widget makes
// one widget per control (object name = control id), writes them from the
// state after every change, reads the operator's input back before each
// handler, and asks the page before its tab is left.
#include <map>
#include <string>

#include "ui/production/ProductionPage.h"

namespace production {

class PageView {
public:
    virtual ~PageView() = default;
    // The controls were written: show them.
    virtual void ControlsChanged() {}
    // A file dialog: `filter` in the "(*.bin)|*.bin||" form, started in
    // `folder` ("" the current one). The answer is the full path, "" when
    // cancelled. May be asked from any thread.
    struct FileRequest {
        std::string filter;
        std::string folder;
        std::string defaultName;
    };
    // Open: the file must exist, no read-only box.
    virtual std::string AskOpenFile(const FileRequest& /*request*/) { return {}; }
    // Save: an existing file is replaced only after the operator agrees.
    virtual std::string AskSaveFile(const FileRequest& /*request*/) { return {}; }
    virtual std::string AskFolder(const std::string& /*start*/) { return {}; }
    // A dialog page ends with `result` (IDOK 1, IDCANCEL 2).
    virtual void EndDialog(int /*result*/) {}
};

class ControlPage {
public:
    explicit ControlPage(int dialogId) : m_DialogId(dialogId) {}
    virtual ~ControlPage() = default;
    ControlPage(const ControlPage&) = delete;
    ControlPage& operator=(const ControlPage&) = delete;

    int DialogId() const { return m_DialogId; }
    void SetView(PageView* view) { m_View = view; }
    PageView* View() const { return m_View; }

    PageControl& Control(int id) { return m_Controls.at(id); }
    const PageControl& Control(int id) const { return m_Controls.at(id); }
    const std::map<int, PageControl>& Controls() const { return m_Controls; }

    // The dialog's first showing.
    virtual void OnInitDialog() {}
    // The page became the shown tab.
    virtual void OnSetActive() {}
    // The operator leaves the tab: false keeps it.
    virtual bool OnKillActive() { return true; }
    // A button or check box was clicked, a list's choice changed.
    virtual void OnCommand(int /*id*/) {}
    // The operator changed an edit's text (already in the control).
    virtual void OnEditChange(int /*id*/) {}
    // Esc or the close box of a dialog page.
    virtual void OnCancel() {}
    // A right double-click on the page outside its controls.
    virtual void OnRButtonDblClk() {}

protected:
    PageControl& AddControl(int id, ControlKind kind, std::string text, PageRect rect, bool visible = true);
    // Tells the view that the controls changed.
    void Changed();

private:
    int m_DialogId;
    PageView* m_View = nullptr;
    std::map<int, PageControl> m_Controls;
};

}  // namespace production
