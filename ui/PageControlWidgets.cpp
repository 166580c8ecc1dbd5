/*
 * Makes a Qt widget for each kind of page control and writes the control's state into it.
 * CreatePageControlWidget picks the class and leaves the widget hidden; ShowPageControl can then
 * be called after every change and sets place, content and visibility. Line edits share one event
 * filter that limits typing, with each edit's limit kept in a dynamic property that
 * ShowPageControl or LimitTyping writes.
 */
#include "ui/PageControlWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "ui/controls/ColorEdit.h"
#include "ui/controls/DisplayText.h"
#include "ui/controls/StyledButton.h"
#include "ui/production/StartupRules.h"

using production::ControlKind;

namespace qui {

namespace {

constexpr const char* kTypingLimitProperty = "quillonTypingLimit";

// Limits what the operator types or pastes into an edit; setText is not
// limited (QLineEdit::setMaxLength would also cut a stored longer value).
class TypingLimitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || event->type() != QEvent::KeyPress)
            return false;
        const int limit = TypingLimit(edit);
        // An edit without the property reads as 0, so 0 means no limit.
        if (limit <= 0)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QString insert;
        // A paste by keyboard is measured as the whole clipboard text, a printable key as its own
        // text. Other keys, such as Backspace, arrows and Ctrl shortcuts, pass through.
        if (key->matches(QKeySequence::Paste))
            insert = QApplication::clipboard()->text();
        else if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                 !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            insert = key->text();
        else
            return false;
        // Selected text does not count, since the insertion replaces it. With a limit of 8, six
        // characters and two of them selected, room is 8 - (6 - 2) = 4: a paste of five characters
        // is cut to four. Room can be negative when the program has set a longer text.
        const int room = limit - (static_cast<int>(edit->text().size()) - static_cast<int>(edit->selectedText().size()));
        if (room >= insert.size())
            return false;
        if (room > 0)
            edit->insert(insert.left(room));
        // The key is taken here: either the part that fits has been inserted already, or nothing
        // fits and the text stays as it was.
        return true;
    }
};

TypingLimitFilter* LimitFilter()
{
    // One filter serves all edits, because it holds no state of its own. It is made on first use
    // and parented to the application object.
    static TypingLimitFilter* filter = new TypingLimitFilter(QCoreApplication::instance());
    return filter;
}

}  // namespace

int EmPixels(int cellHeight)
{
    // Divides by 1.15 in whole numbers; the added 57, about half of 115, rounds to the nearest. A
    // cell height of 16 gives 1657 / 115 = 14.
    return (cellHeight * 100 + 57) / 115;
}

QString PageControlText(const production::PageControl& c, const std::string& languageEncoding)
{
    return c.textFromLanguage ? QString::fromUtf8(production::DecodeLanguageText(c.text, languageEncoding))
                              : DisplayText(c.text);
}

int TypingLimit(const QWidget* edit)
{
    return edit ? edit->property(kTypingLimitProperty).toInt() : 0;
}

void LimitTyping(QWidget* edit, int limit)
{
    if (!edit)
        return;
    edit->setProperty(kTypingLimitProperty, limit);
    // Calling this again changes the limit without the filter acting twice on a key.
    edit->removeEventFilter(LimitFilter());
    edit->installEventFilter(LimitFilter());
}

QWidget* CreatePageControlWidget(ControlKind kind, QWidget* parent)
{
    QWidget* w = nullptr;
    switch (kind) {
    case ControlKind::PushButton: w = new QPushButton(parent); break;
    case ControlKind::CheckBox: w = new QCheckBox(parent); break;
    case ControlKind::Edit:
        // The limit property is not set yet, so typing is free until ShowPageControl writes the
        // control's limit.
        w = new QLineEdit(parent);
        w->installEventFilter(LimitFilter());
        break;
    case ControlKind::Label: w = new QLabel(parent); break;
    case ControlKind::CentredLabel: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignCenter);
        w = label;
        break;
    }
    case ControlKind::GroupBox: w = new QGroupBox(parent); break;
    case ControlKind::DropList: w = new QComboBox(parent); break;
    case ControlKind::EditableDrop: {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        w = box;
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    case ControlKind::StatusEdit: {
        auto* edit = new CColorEdit(parent);
        edit->setAlignment(Qt::AlignCenter);
        edit->setReadOnly(true);
        edit->setEnabled(false);   // disabled: the coloured slot look
        w = edit;
        break;
    }
    case ControlKind::ListBox: w = new QListWidget(parent); break;
    case ControlKind::StyledButton: w = new CStyledButton(parent); break;
    }
    w->setVisible(false);
    return w;
}

void ShowPageControl(QWidget* w, const production::PageControl& c, const QString& text, bool keepButtonText)
{
    // Setting a check, index or text below would otherwise send the widget's change signals as if
    // the state had changed by itself.
    const QSignalBlocker block(w);
    // A control with no width and no height has no place of its own, and the widget's geometry is
    // left alone.
    if (c.rect.width > 0 || c.rect.height > 0) {
        const int height = c.kind == ControlKind::DropList || c.kind == ControlKind::EditableDrop
                               ? std::max(c.rect.height, 20)
                               : c.rect.height;
        w->setGeometry(c.rect.x, c.rect.y, c.rect.width, height);
    }
    // The slot edits stay disabled: that is their coloured look.
    if (c.kind != ControlKind::StatusEdit)
        w->setEnabled(c.enabled);

    // The order of the casts matters: a check box is also a QAbstractButton, and in the last
    // branch its check would not be written.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        box->setText(text);
        box->setChecked(c.checked);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (const auto& item : c.items)
            items << DisplayText(item);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        if (items != shown) {
            combo->clear();
            combo->addItems(items);
        }
        // The index is set after any refill, since clear() resets it, and before the edit text,
        // since choosing an entry overwrites that text.
        combo->setCurrentIndex(c.selection);
        if (combo->isEditable() && !c.text.empty())
            combo->setEditText(DisplayText(c.text));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QStringList items;
        for (const auto& item : c.items)
            items << DisplayText(item);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // The list's selection is not part of what is written here, and a refill would drop it, so
        // an unchanged list is left untouched.
        if (items != shown) {
            list->clear();
            list->addItems(items);
        }
    } else if (qobject_cast<CColorEdit*>(w)) {
        // Written by the slot view only.
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // setText moves the cursor to the end. Skipping it for an equal text lets the operator go
        // on typing in the middle while the state is written after every keystroke.
        if (edit->text() != text)
            edit->setText(text);
        edit->setReadOnly(c.readOnly);
        edit->setProperty(kTypingLimitProperty, c.typingLimit);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (!keepButtonText)
            button->setText(text);
    }
    w->setVisible(c.visible);
    // A group box is not raised, as it would cover the controls that stand inside its frame.
    if (c.visible && c.kind != ControlKind::GroupBox)
        w->raise();
}

}  // namespace qui
