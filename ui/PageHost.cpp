/*
 * Connects a production::ControlPage to real widgets in a window. The constructor makes a widget
 * per control and registers itself as the page's view; from then on an operator action runs
 * PullState, the page's handler and PushState, in that order. m_Pushing stops signals raised
 * during the push from starting a handler again. The page's file and folder questions go through
 * AskFile, which shows the dialog on the GUI thread or lets a set script answer instead.
 */
#include "ui/PageHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>

#include "foundation/ProgramHelpers.h"
#include "ui/GuiThreadCall.h"
#include "ui/PageControlWidgets.h"
#include "ui/controls/DisplayText.h"
#include "ui/production/StartupRules.h"

using production::ControlKind;
using production::PageControl;

namespace qui {

namespace {

std::mutex g_ScriptLock;
FileDialogScript g_Script;

FileDialogScript Script()
{
    // The script is copied under the lock and called after its release, so a script can run long
    // or be replaced meanwhile.
    std::lock_guard hold(g_ScriptLock);
    return g_Script;
}

}  // namespace

void SetFileDialogScriptForTesting(FileDialogScript script)
{
    std::lock_guard hold(g_ScriptLock);
    g_Script = std::move(script);
}

QString QtFileFilter(const std::string& filter)
{
    // Turns name and pattern pairs divided by bars into Qt's form: "Text|*.txt;*.log|All|*.*||"
    // becomes "Text (*.txt *.log);;All (*.*)". An empty name ends the list, and a last name
    // without a pattern is dropped.
    const QStringList parts = QString::fromLocal8Bit(filter.c_str()).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;");
}

CPageControlHost::CPageControlHost(production::ControlPage& page, QWidget* window)
    : QObject(window), m_Page(page), m_Window(window)
{
    // Group boxes first, so every other control stands above its frame.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, control] : m_Page.Controls()) {
            if ((control.kind == ControlKind::GroupBox) != (pass == 0))
                continue;
            QWidget* w = CreatePageControlWidget(control.kind, window);
            w->setObjectName(QString::number(id));
            m_Widgets[id] = w;
            Connect(id, w);
        }
    }
    // Registered last, when every control has its widget.
    m_Page.SetView(this);
}

CPageControlHost::~CPageControlHost()
{
    // Another host may have become the page's view since; its registration must not be cleared.
    if (m_Page.View() == this)
        m_Page.SetView(nullptr);
}

QWidget* CPageControlHost::ControlWidget(int id) const
{
    const auto it = m_Widgets.find(id);
    return it == m_Widgets.end() ? nullptr : it->second;
}

void CPageControlHost::Connect(int id, QWidget* w)
{
    // The handler sees what the widgets show now, and its changes to any control are shown when it
    // returns.
    auto command = [this, id] {
        if (m_Pushing)
            return;
        PullState();
        m_Page.OnCommand(id);
        PushState();
    };
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // The signals clicked, activated and, below, textEdited come from the operator's actions,
        // not from setChecked, setCurrentIndex or setText.
        connect(box, &QCheckBox::clicked, this, command);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, command);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        connect(button, &QPushButton::clicked, this, command);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textEdited, this, [this, id, edit] {
            if (m_Pushing)
                return;
            PullState();
            m_Page.Control(id).text = SystemText(edit->text());
            m_Page.OnEditChange(id);
            PushState();
        });
    }
}

void CPageControlHost::PullState()
{
    // All widgets are read, not just the one that was used, because a handler may look at other
    // controls. Labels, list boxes and push buttons are not read back.
    for (auto& [id, w] : m_Widgets) {
        PageControl& c = m_Page.Control(id);
        if (auto* box = qobject_cast<QCheckBox*>(w))
            c.checked = box->isChecked();
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The index is -1 when nothing is chosen. If entry "B" is chosen and "C" typed over
            // it, selection stays on "B" and text becomes "C"; once both agree, text is cleared,
            // and the next push shows the plain entry.
            c.selection = combo->currentIndex();
            // An edit field's text that is not the chosen entry was typed:
            // the page keeps it beside the choice.
            if (combo->isEditable() && combo->currentText() != combo->itemText(combo->currentIndex()))
                c.text = SystemText(combo->currentText());
            else if (combo->isEditable())
                c.text.clear();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w))
            c.text = SystemText(edit->text());
    }
}

void CPageControlHost::PushState()
{
    m_Pushing = true;
    // Looked up once per push and used for every caption.
    const std::string encoding = production::LanguageEncodingOf(GetLanguageIniPath());
    for (auto& [id, w] : m_Widgets) {
        const PageControl& c = m_Page.Control(id);
        // A widget with this property set keeps the button text it has; without the property the
        // value reads as false and the caption is written.
        ShowPageControl(w, c, PageControlText(c, encoding), w->property(kKeepButtonTextProperty).toBool());
    }
    m_Pushing = false;
}

std::string CPageControlHost::AskFile(FileDialogKind kind, const FileRequest& request)
{
    // The window pointer is copied so that the call does not capture the host itself. Without an
    // application object the result is an empty string.
    QWidget* window = m_Window;
    return CallOnGuiThread<std::string>(
        [kind, request, window]() -> std::string {
            // The script is asked on the GUI thread too, at the point where the dialog would open.
            if (FileDialogScript script = Script())
                return script(kind, request);
            const QString folder = QString::fromLocal8Bit(request.folder.c_str());
            QString chosen;
            switch (kind) {
            case FileDialogKind::Open:
                // The file must exist; the dialog has no read-only box.
                chosen = QFileDialog::getOpenFileName(window, QString(), folder, QtFileFilter(request.filter));
                break;
            case FileDialogKind::Save: {
                QString start = folder;
                // Folder "D:/data" with name "a.ini" starts the dialog at "D:/data/a.ini"; without
                // a folder the name stands alone, and without a name the dialog starts in the
                // folder.
                if (!request.defaultName.empty())
                    start = (folder.isEmpty() ? QString() : folder + "/") +
                            QString::fromLocal8Bit(request.defaultName.c_str());
                // Replacing an existing file is confirmed by the dialog.
                chosen = QFileDialog::getSaveFileName(window, QString(), start, QtFileFilter(request.filter));
                break;
            }
            case FileDialogKind::Folder:
                chosen = QFileDialog::getExistingDirectory(window, QString(), folder);
                break;
            }
            return SystemText(chosen);
        },
        std::string());
}

std::string CPageControlHost::AskOpenFile(const FileRequest& request) { return AskFile(FileDialogKind::Open, request); }
std::string CPageControlHost::AskSaveFile(const FileRequest& request) { return AskFile(FileDialogKind::Save, request); }
std::string CPageControlHost::AskFolder(const std::string& start)
{
    // Choosing a folder uses neither a filter nor a default name, so both stay empty.
    return AskFile(FileDialogKind::Folder, FileRequest{"", start, ""});
}

}  // namespace qui
