#pragma once
// Shows a page of controls (production::ControlPage) on real widgets: one
// widget per control, made by CreatePageControlWidget and named by its id,
// written from the page's state after every change and read back into it
// before each handler. It is the page's view: the controls changed, and the
// file dialogs, which run on the GUI thread also when a worker asks.
#include <QObject>

#include <functional>
#include <map>
#include <string>

#include "ui/production/ControlPage.h"

class QWidget;

namespace qui {

enum class FileDialogKind { Open, Save, Folder };
// Tests answer the file dialogs without showing them: the script gets each
// request on the GUI thread, where the dialog would run, and gives the answer
// ("" cancelled). Empty: real dialogs.
using FileDialogScript = std::function<std::string(FileDialogKind, const production::PageView::FileRequest&)>;
void SetFileDialogScriptForTesting(FileDialogScript script);

// "(*.bin)|*.bin||" as a Qt filter: "(*.bin) (*.bin)".
QString QtFileFilter(const std::string& filter);

// A button widget with this property true keeps the text its page widget
// gave it (an icon button whose caption would not fit).
inline constexpr const char* kKeepButtonTextProperty = "quillonKeepButtonText";

class CPageControlHost : public QObject, public production::PageView {
    Q_OBJECT
public:
    // The widgets are children of `window`; the host is the page's view.
    CPageControlHost(production::ControlPage& page, QWidget* window);
    ~CPageControlHost() override;

    production::ControlPage& Page() const { return m_Page; }
    QWidget* ControlWidget(int id) const;
    // Writes every control into its widget.
    void PushState();
    // Reads checks and list choices back into the page.
    void PullState();

    // ---- production::PageView
    void ControlsChanged() override { PushState(); }
    std::string AskOpenFile(const FileRequest& request) override;
    std::string AskSaveFile(const FileRequest& request) override;
    std::string AskFolder(const std::string& start) override;

private:
    void Connect(int id, QWidget* w);
    std::string AskFile(FileDialogKind kind, const FileRequest& request);

    production::ControlPage& m_Page;
    QWidget* m_Window;
    std::map<int, QWidget*> m_Widgets;
    bool m_Pushing = false;
};

}  // namespace qui
