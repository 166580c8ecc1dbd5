/*
 * Puts the store's rows on the screen and carries sorts and ticks back to it. A change of content
 * goes into the store first and is then announced by the model: as a reset when rows, columns or
 * their order change, as changed data when only cells do. A reset makes the view forget selection
 * and current cell, so a sort writes both into the rows beforehand and reads them back afterwards.
 * A tick reaches the store while the base class handles a mouse event, and the control learns of
 * it by comparing the row's state before and after.
 */
#include "ui/ReportListCtrl.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/controls/ColorRef.h"

namespace {

QColor CellColor(int32_t ref, qui::SystemColor system) {
    return ref == results::kSystemColor ? qui::SysColor(system) : qui::ColorFromRef(static_cast<uint32_t>(ref));
}

// The block columns of the block map's grids: eight groups of 16 from column 2.
bool IsBlockColumn(int column) { return column >= 2 && column <= 136 && (column - 1) % 17 != 0; }

// Dates as the system locale writes them (short and long forms) or ISO 8601.
std::optional<double> ReadDateTime(const std::string& text) {
    // The forms are tried in turn and the first valid one wins, so a text that fits several is
    // read by the system locale before ISO 8601. The result is milliseconds since the epoch, which
    // makes two dates comparable as plain numbers; a text that fits no form gives no value.
    const QString t = QString::fromStdString(text);
    const QLocale locale = QLocale::system();
    for (const QDateTime& d : {locale.toDateTime(t, QLocale::ShortFormat), locale.toDateTime(t, QLocale::LongFormat),
                               QDateTime::fromString(t, Qt::ISODate)})
        if (d.isValid()) return static_cast<double>(d.toMSecsSinceEpoch());
    // A date without a time counts as the start of its day, so it sorts before a later time on the
    // same day.
    for (const QDate& d : {locale.toDate(t, QLocale::ShortFormat), locale.toDate(t, QLocale::LongFormat),
                           QDate::fromString(t, Qt::ISODate)})
        if (d.isValid()) return static_cast<double>(d.startOfDay().toMSecsSinceEpoch());
    return std::nullopt;
}

}  // namespace

CReportListModel::CReportListModel(QObject* parent) : QAbstractTableModel(parent), m_Store(ReadDateTime) {}

// Called after the store has already changed. The view reads the row and column counts anew and
// loses its selection and current cell, so use CellsChanged where only colours differ.
void CReportListModel::Reset() {
    beginResetModel();
    endResetModel();
}

void CReportListModel::CellsChanged() {
    // An empty table has no last cell: the lower corner would be row or column -1, an invalid
    // index.
    if (m_Store.RowCount() > 0 && m_Store.ColumnCount() > 0)
        emit dataChanged(index(0, 0), index(m_Store.RowCount() - 1, m_Store.ColumnCount() - 1));
}

int CReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_Store.RowCount(); }

int CReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_Store.ColumnCount();
}

QVariant CReportListModel::data(const QModelIndex& index, int role) const {
    // The store is the measure here, so an index left from a longer table gives an empty value
    // instead of reading past the rows.
    if (!index.isValid() || index.row() >= m_Store.RowCount() || index.column() >= m_Store.ColumnCount())
        return {};
    const results::ReportRow& row = m_Store.Row(index.row());
    const auto c = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(row.texts[c]);
        case Qt::ForegroundRole:
            return CellColor(row.textColors[c], qui::SystemColor::WindowText);
        case Qt::BackgroundRole:
            return CellColor(row.bkColors[c], qui::SystemColor::Window);
        case Qt::CheckStateRole:
            if (m_CheckBoxes && index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::TextAlignmentRole:
            return m_Centered ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (!m_ToolTips || index.column() < 2) return {};
            // The block number depends on the row and the place within the group, not on the
            // group. Row 3, column 20 gives 16 * 3 + 18 % 17 = 49, and so does column 3; column 18
            // is a gap, since 17 % 17 is 0, and shows its own text instead.
            if (IsBlockColumn(index.column()))
                return QString::number(16 * index.row() + (index.column() - 2) % 17);
            return QString::fromStdString(row.texts[c]);
        default:
            return {};
    }
}

// The view calls this when the user clicks a check box. Only the tick in column 0 can be written;
// texts and colours change through the control's own methods, and any other request is refused
// with false.
bool CReportListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !m_CheckBoxes || !index.isValid() || index.column() != 0) return false;
    m_Store.MutableRow(index.row()).checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CReportListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_CheckBoxes && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_Store.ColumnCount())
        return {};
    return QString::fromStdString(m_Store.Headings()[static_cast<std::size_t>(section)]);
}

CReportListCtrl::CReportListCtrl(QWidget* parent) : QTableView(parent), m_Model(new CReportListModel(this)) {
    setModel(m_Model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    // Qt's own sorting stays off: a header click goes through OnHeaderClicked to the store, which
    // decides whether the list may sort.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CReportListCtrl::OnHeaderClicked);
}

int CReportListCtrl::InsertColumn(int index, const QString& heading, int width) {
    const int at = m_Model->Store().InsertColumn(index, heading.toStdString());
    m_Model->Reset();
    // The width comes after the reset, because the header has no section for the new column until
    // then. A negative position from the store means there is no column to size.
    if (at >= 0) setColumnWidth(at, width);
    return at;
}

int CReportListCtrl::InsertItem(int row, const QString& text) {
    const int at = m_Model->Store().InsertItem(row, text.toStdString());
    m_Model->Reset();
    return at;
}

bool CReportListCtrl::SetItemText(int row, int column, const QString& text) {
    const bool ok = m_Model->Store().SetItemText(row, column, text.toStdString());
    // Only this cell is announced, so the selection survives, unlike after InsertItem.
    if (ok) emit m_Model->dataChanged(m_Model->index(row, column), m_Model->index(row, column));
    return ok;
}

QString CReportListCtrl::GetItemText(int row, int column) const {
    return QString::fromStdString(m_Model->Store().ItemText(row, column));
}

void CReportListCtrl::SetItemTextColor(int row, int column, int32_t color, bool redraw) {
    m_Model->Store().SetItemTextColor(row, column, color);
    // The whole table is announced, as one call may colour a cell, a row, a column or everything.
    // With redraw the list paints before the call returns; without it the paint waits for the
    // event loop.
    m_Model->CellsChanged();
    if (redraw) viewport()->repaint();
}

void CReportListCtrl::SetItemBkColor(int row, int column, int32_t color, bool redraw) {
    m_Model->Store().SetItemBkColor(row, column, color);
    m_Model->CellsChanged();
    if (redraw) viewport()->repaint();
}

void CReportListCtrl::SetRows(const results::ReportRowStore& rows, const std::vector<int>& widths) {
    m_Model->Store() = rows;
    // The assignment also replaced the store's header state with that of the incoming rows, so the
    // list's own flags are written back, or a list whose header is no button could start to sort.
    m_Model->Store().SetHeader(m_HeaderShown, m_HeaderClickable);
    m_Model->Reset();
    for (std::size_t c = 0; c < widths.size(); ++c) setColumnWidth(static_cast<int>(c), widths[c]);
}

void CReportListCtrl::DeleteAllItems() {
    m_Model->Store().DeleteAllItems();
    m_Model->Reset();
}

// A row outside the list counts as unchecked; ClickThrough relies on this when the click hits no
// row and the index is -1.
bool CReportListCtrl::GetCheck(int row) const {
    return row >= 0 && row < GetItemCount() && m_Model->Store().Row(row).checked;
}

void CReportListCtrl::SetHeaderShown(bool shown) {
    m_HeaderShown = shown;
    horizontalHeader()->setVisible(shown);
    m_Model->Store().SetHeader(m_HeaderShown, m_HeaderClickable);
}

void CReportListCtrl::SetHeaderClickable(bool clickable) {
    m_HeaderClickable = clickable;
    horizontalHeader()->setSectionsClickable(clickable);
    m_Model->Store().SetHeader(m_HeaderShown, m_HeaderClickable);
}

// Writes selection and focus into the rows themselves, so that they move with the rows when the
// store reorders them. RestoreStates is the counterpart.
void CReportListCtrl::SaveStates() {
    results::ReportRowStore& store = m_Model->Store();
    const QModelIndex current = currentIndex();
    for (int r = 0; r < store.RowCount(); ++r) {
        results::ReportRow& row = store.MutableRow(r);
        row.selected = selectionModel()->isRowSelected(r, QModelIndex());
        row.focused = current.isValid() && current.row() == r;
    }
}

void CReportListCtrl::RestoreStates() {
    const results::ReportRowStore& store = m_Model->Store();
    selectionModel()->clearSelection();
    for (int r = 0; r < store.RowCount(); ++r) {
        const results::ReportRow& row = store.Row(r);
        // NoUpdate moves the focus without selecting, so a row that had the focus but was not
        // selected comes back the same way. The selected rows are then added one by one to the
        // cleared selection.
        if (row.focused) selectionModel()->setCurrentIndex(m_Model->index(r, 0), QItemSelectionModel::NoUpdate);
        if (row.selected)
            selectionModel()->select(m_Model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The order matters: states are saved before the store moves the rows, and restored after the
// reset that drops them. When the store refuses, the view is left as it was. The signal comes
// last, so a listener finds the final order and selection.
void CReportListCtrl::SortItems(int column, bool ascending) {
    SaveStates();
    if (!m_Model->Store().SortItems(column, ascending)) return;
    m_Model->Reset();
    RestoreStates();
    emit sorted(column, ascending);
}

void CReportListCtrl::OnHeaderClicked(int column) {
    const results::ReportRowStore& store = m_Model->Store();
    // A new column starts ascending and a repeated click turns the direction round: with column 2
    // sorted ascending, a click on 2 gives descending, the next one ascending again, and a click
    // on 5 ascending.
    const bool ascending = column != store.SortColumn() || !store.SortAscending();
    SortItems(column, ascending);
}

void CReportListCtrl::keyPressEvent(QKeyEvent* event) {
    // Space neither toggles a check box nor changes the selection.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Runs the base handler given by the caller and finds out whether it changed the row's tick.
// Press, release and double click all pass through here, so the control need not know which of
// them toggles the box.
template <class Base>
void CReportListCtrl::ClickThrough(QMouseEvent* event, Base base) {
    // Row and tick are read before the base handler runs, since that handler may change the tick
    // through setData.
    const int row = indexAt(event->position().toPoint()).row();
    const bool before = GetCheck(row);
    base(event);
    // A click beside the rows, or one that left the tick alone, keeps the selection the base
    // handler made and sends no signal.
    if (row < 0 || !m_Model->CheckBoxes() || GetCheck(row) == before) return;
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(m_Model->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    emit checkChanged(row, static_cast<int>(event->button()));
}

void CReportListCtrl::mousePressEvent(QMouseEvent* event) {
    ClickThrough(event, [this](QMouseEvent* e) { QTableView::mousePressEvent(e); });
}

void CReportListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    ClickThrough(event, [this](QMouseEvent* e) { QTableView::mouseReleaseEvent(e); });
}

void CReportListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    ClickThrough(event, [this](QMouseEvent* e) { QTableView::mouseDoubleClickEvent(e); });
}
