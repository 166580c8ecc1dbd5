#pragma once
// A drop-down list whose items each carry a check square. A click in the
// square of the shown item, or the space key, toggles it while the list is
// closed; in the open list a click in an item's square toggles it and the
// list stays open.
#include <QComboBox>

#include <cstdint>
#include <vector>

class CCheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CCheckComboBox(QWidget* parent = nullptr);

    // Places the box in its parent with its control number; the box is
    // always a drop-down list of fixed-height items.
    bool CreateBox(const QRect& rect, QWidget* parent, int id);
    int Id() const { return m_Id; }

    // 1 checked, 0 not; an index without an item reads 0.
    int IsItemChecked(int index) const;
    // Stores the state and repaints when it changes; the previous state, or
    // -1 for an index without an item.
    int SetItemChecked(int index, int state);
    void SetAllChecked(int state);

    // The check square of an item painted in `itemRect`.
    QRect CheckSquare(const QRect& itemRect) const;
    // Where the closed box paints its shown item.
    QRect ShownItemRect() const;

    // Draws one item: check square, then the text after a blank.
    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected, bool focused) const;

signals:
    // The shown item was toggled in the closed box (the command the parent
    // gets with the box's number and notification 0).
    void CheckCommand(int id);
    // A press on an item of the open list.
    void ListSelectionChange(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ToggleShownItemAt(const QPoint& pos);
    void ToggleAndTell(int index);
    bool ListEvent(QEvent* event);
    int ItemHeight() const;

    std::vector<uint8_t> m_CheckStates;  // one per item, in item order
    int m_Id = 0;
    bool m_SwallowRelease = false;
};
