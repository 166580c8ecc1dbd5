/*
 * Keeps a vector of check states in step with the rows of a combo box and paints and toggles them.
 * Model signals resize the vector, and the closed box and the open list both paint through
 * DrawItem and take the square from CheckSquare, so a click lands where the square is drawn. Mouse
 * and key events of the closed box come in through the overridden handlers, those of the open list
 * through an event filter on the view and its viewport. SetItemChecked is where a toggle from
 * either side ends.
 */
#include "ui/controls/CheckComboBox.h"

#include "ui/controls/ColorRef.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Paints the items of the open list as the box paints its shown item.
class CheckItemDelegate : public QStyledItemDelegate {
public:
    explicit CheckItemDelegate(CCheckComboBox* box) : QStyledItemDelegate(box), m_Box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        m_Box->DrawItem(*painter, option.rect, index.row(), selected, option.state & QStyle::State_HasFocus);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The two extra pixels are the ones CheckSquare leaves free above and below. With a font
        // height of 16 and no leading, a row asks for 18 pixels and its square is 16 high and 22
        // wide.
        const QFontMetrics metrics(m_Box->font());
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                metrics.height() + metrics.leading() + 2};
    }

private:
    CCheckComboBox* m_Box;
};

}  // namespace

CCheckComboBox::CCheckComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setItemDelegate(new CheckItemDelegate(this));
    // The check states follow the items.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // A position outside the vector falls back to its end, which keeps the insertion valid.
        if (first < 0 || first > int(m_CheckStates.size()))
            first = int(m_CheckStates.size());
        // New rows start unchecked, and the states behind them move along with their items:
        // inserting rows 2 to 4 puts three zeros at position 2.
        m_CheckStates.insert(m_CheckStates.begin() + first, std::size_t(last - first + 1), 0);
    });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // Qt reports the last removed row inclusively, while erase wants an exclusive end.
        // Removing rows 1 to 2 of four gives end 3, and the old state 3 becomes state 1.
        const int end = std::min(last + 1, int(m_CheckStates.size()));
        if (first >= 0 && first < end)
            m_CheckStates.erase(m_CheckStates.begin() + first, m_CheckStates.begin() + end);
    });
    // A reset says nothing about which rows survived, so the states are rebuilt as unchecked for
    // the new row count.
    connect(model(), &QAbstractItemModel::modelReset, this,
            [this] { m_CheckStates.assign(std::size_t(count()), 0); });
    // Key presses arrive at the view and mouse events at its viewport, so both are watched. Qt
    // asks the filter installed last first, which puts this one ahead of the popup's own filter
    // that closes the list.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
}

bool CCheckComboBox::CreateBox(const QRect& rect, QWidget* parent, int id)
{
    setParent(parent);
    setGeometry(rect);
    m_Id = id;
    return true;
}

int CCheckComboBox::IsItemChecked(int index) const
{
    if (index < 0 || index >= int(m_CheckStates.size()))
        return 0;
    return m_CheckStates[std::size_t(index)];
}

int CCheckComboBox::SetItemChecked(int index, int state)
{
    if (index < 0 || index >= int(m_CheckStates.size()))
        return -1;
    const int previous = m_CheckStates[std::size_t(index)];
    // Any nonzero state is stored as 1, so setting 5 on a checked item counts as no change and
    // causes no repaint.
    const uint8_t now = state ? 1 : 0;
    if (previous != now) {
        m_CheckStates[std::size_t(index)] = now;
        update();
        // The same item can be visible in the box and in the open list, so both are repainted.
        view()->viewport()->update();
    }
    return previous;
}

void CCheckComboBox::SetAllChecked(int state)
{
    for (int i = 0; i < int(m_CheckStates.size()); ++i)
        SetItemChecked(i, state);
}

int CCheckComboBox::ItemHeight() const
{
    const QFontMetrics metrics(font());
    return metrics.height() + metrics.leading();
}

QRect CCheckComboBox::CheckSquare(const QRect& itemRect) const
{
    return QRect(itemRect.left(), itemRect.top() + 1, ItemHeight() + 6, itemRect.height() - 2);
}

QRect CCheckComboBox::ShownItemRect() const
{
    // The style decides where the edit field lies, leaving out the arrow. Painting and hit testing
    // both ask here, so they agree under any style.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

void CCheckComboBox::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected, bool focused) const
{
    if (index < 0 || index >= count())
        return;
    const QRect square = CheckSquare(rect);
    QStyleOptionButton check;
    check.rect = square;
    check.state = IsItemChecked(index) ? QStyle::State_On : QStyle::State_Off;
    if (isEnabled())
        check.state |= QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, &painter, this);

    using qui::SysColor;
    using qui::SystemColor;
    QRect rest = rect;
    // The text area starts one pixel right of the square, so the selection colour does not paint
    // over the check mark.
    rest.setLeft(square.right() + 1);
    QColor background = SysColor(SystemColor::Window);
    QColor foreground = SysColor(SystemColor::WindowText);
    if (selected) {
        background = SysColor(SystemColor::Selection);
        foreground = SysColor(SystemColor::SelectionText);
    } else if (!isEnabled()) {
        // Disabled colours apply only to an unselected item, since selection is tested first.
        background = SysColor(SystemColor::ButtonFace);
        foreground = SysColor(SystemColor::GrayText);
    }
    painter.fillRect(rest, background);
    painter.setPen(foreground);
    const QString shown = QLatin1Char(' ') + itemText(index);
    painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(shown, Qt::ElideRight, rest.width()));
    if (selected && focused) {
        painter.setPen(QPen(foreground, 0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // An outline drawn with drawRect reaches one pixel past the rectangle's width and height,
        // so both are reduced by one to keep the focus frame inside the text area.
        painter.drawRect(rest.adjusted(0, 0, -1, -1));
    }
}

void CCheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // A closed box without a selection shows its first item.
    if (currentIndex() < 0 && count() > 0) {
        // This emits currentIndexChanged from within a paint. The item itself is left to the
        // repaint that follows the new index.
        setCurrentIndex(0);
        return;
    }
    DrawItem(painter, ShownItemRect(), currentIndex(), hasFocus(), hasFocus());
}

bool CCheckComboBox::ToggleShownItemAt(const QPoint& pos)
{
    // False hands the click back to the base class, so a press beside the square opens the list as
    // in a plain combo box.
    if (view()->isVisible() || currentIndex() < 0 || !CheckSquare(ShownItemRect()).contains(pos))
        return false;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    ToggleAndTell(currentIndex());
    return true;
}

void CCheckComboBox::ToggleAndTell(int index)
{
    // The state changes before the signal goes out, so a receiver of CheckCommand already reads
    // the new one. Toggles in the open list do not come through here and send no CheckCommand.
    SetItemChecked(index, !IsItemChecked(index));
    emit CheckCommand(m_Id);
}

void CCheckComboBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && ToggleShownItemAt(event->position().toPoint()))
        return;
    QComboBox::mousePressEvent(event);
}

void CCheckComboBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second of two quick clicks as a double-click instead of a press. Handling it
    // alike makes two quick clicks toggle twice.
    if (event->button() == Qt::LeftButton && ToggleShownItemAt(event->position().toPoint()))
        return;
    QComboBox::mouseDoubleClickEvent(event);
}

void CCheckComboBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        // Holding the key down toggles once, because the repeated presses are swallowed without
        // effect.
        if (!event->isAutoRepeat() && !view()->isVisible() && currentIndex() >= 0)
            ToggleAndTell(currentIndex());
        return;  // space never opens the list
    }
    QComboBox::keyPressEvent(event);
}

bool CCheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == view() || watched == view()->viewport()) && ListEvent(event))
        return true;
    return QComboBox::eventFilter(watched, event);
}

// The open list: a press on an item tells the parent; in the check square it
// toggles the item and keeps the list open by holding back the release.
bool CCheckComboBox::ListEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = view()->indexAt(pos);
        if (!index.isValid())
            return false;
        view()->update(index);
        // Sent before the toggle below, so a receiver that reads the check state here still gets
        // the old one.
        emit ListSelectionChange(index.row());
        if (CheckSquare(view()->visualRect(index)).contains(pos)) {
            SetItemChecked(index.row(), !IsItemChecked(index.row()));
            // The release that belongs to this press would pick the item and close the list, so
            // the flag marks it to be held back.
            m_SwallowRelease = true;
        }
        // The press itself still goes on to the view, which moves its current row to the item.
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (m_SwallowRelease) {
            // Cleared at once, so a single release is withheld and the next click outside a square
            // closes the list normally.
            m_SwallowRelease = false;
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space)
            return false;
        if (!key->isAutoRepeat() && view()->currentIndex().isValid())
            SetItemChecked(view()->currentIndex().row(), !IsItemChecked(view()->currentIndex().row()));
        // Space is consumed even when it repeats or no row is current, so the view never handles
        // it.
        return true;
    }
    default:
        return false;
    }
}
