#pragma once
// The report list control: a table whose every cell has its own text and
// background colour (0xBBGGRR, -1 the system colour), sorted by the typed
// comparison when a header is clicked, and telling its owner about sorts and
// check-box clicks by signals. The rows live in a Qt-free store
// (results::ReportRowStore); selection, focus and check state travel with
// the row through a sort.
#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/results/ReportRows.h"

class CReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CReportListModel(QObject* parent = nullptr);
    results::ReportRowStore& Store() { return m_Store; }
    const results::ReportRowStore& Store() const { return m_Store; }
    void SetCheckBoxes(bool on) { m_CheckBoxes = on; }
    bool CheckBoxes() const { return m_CheckBoxes; }
    void SetToolTips(bool on) { m_ToolTips = on; }
    void SetCentered(bool on) { m_Centered = on; }
    // The whole table changed (rows added, sorted, recoloured).
    void Reset();
    void CellsChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    results::ReportRowStore m_Store;
    bool m_CheckBoxes = false;
    bool m_ToolTips = false;
    bool m_Centered = false;
};

class CReportListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CReportListCtrl(QWidget* parent = nullptr);

    int InsertColumn(int index, const QString& heading, int width);
    int InsertItem(int row, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    // Cell, row, column or all cells by the store's rules; -1 the system colour.
    void SetItemTextColor(int row, int column, int32_t color, bool redraw = true);
    void SetItemBkColor(int row, int column, int32_t color, bool redraw = true);
    void DeleteAllItems();
    int GetItemCount() const { return m_Model->Store().RowCount(); }
    bool GetCheck(int row) const;
    void SetCheckBoxes(bool on) { m_Model->SetCheckBoxes(on); }
    // A list without a header, or with a header that is no button, never sorts.
    void SetHeaderShown(bool shown);
    void SetHeaderClickable(bool clickable);
    // Sorts and tells `sorted`; nothing (and no signal) when the list cannot.
    void SortItems(int column, bool ascending);
    // The cell tooltips (block numbers in the block columns); off unless set.
    void SetToolTips(bool on) { m_Model->SetToolTips(on); }
    CReportListModel* Model() const { return m_Model; }
    // Shows rows built elsewhere (the block map's grids), with the column
    // widths in pixels; the header state stays the list's own.
    void SetRows(const results::ReportRowStore& rows, const std::vector<int>& widths);

signals:
    // A click changed a row's check box (the row is then the only selected one).
    void checkChanged(int row, int mouseButton);
    // A sort has finished.
    void sorted(int column, bool ascending);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void OnHeaderClicked(int column);
    template <class Base>
    void ClickThrough(QMouseEvent* event, Base base);
    void SaveStates();
    void RestoreStates();

    CReportListModel* m_Model;
    bool m_HeaderShown = true;
    bool m_HeaderClickable = true;
};
