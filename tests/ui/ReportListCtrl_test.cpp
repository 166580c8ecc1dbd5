// The report list control, offscreen: header clicks sort by the typed
// comparison and alternate the direction, colours and check states travel
// with the rows, lists without a clickable header never sort, a check-box
// click selects its row alone and is told, and Space does nothing.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/UiTestSupport.h"
#include "ui/ReportListCtrl.h"

namespace {

class ReportListCtrlTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        list.setObjectName("1910");
        list.resize(400, 200);
        list.InsertColumn(0, "Block", 80);
        list.InsertColumn(1, "Type", 80);
        const char* blocks[] = {"10", "9", "50%", "7%"};
        for (int r = 0; r < 4; ++r) {
            list.InsertItem(r, blocks[r]);
            list.SetItemText(r, 1, QString("t%1").arg(blocks[r]));
        }
        list.show();
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = list.horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QStringList Column(int c)
    {
        QStringList out;
        for (int r = 0; r < list.GetItemCount(); ++r) out << list.GetItemText(r, c);
        return out;
    }
    CReportListCtrl list;
};

TEST_F(ReportListCtrlTest, HeaderClicksSortAscendingThenDescending)
{
    QSignalSpy sorted(&list, &CReportListCtrl::sorted);
    list.SetItemBkColor(1, 1, 0x0000FF);   // row "9"
    ClickHeader(1);
    ASSERT_EQ(sorted.count(), 1);
    EXPECT_EQ(sorted.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(sorted.at(0).at(1).toBool());
    EXPECT_EQ(Column(1), QStringList({"t10", "t50%", "t7%", "t9"}));   // "t..." texts compare as bytes
    ClickHeader(1);
    EXPECT_FALSE(sorted.at(1).at(1).toBool());
    EXPECT_EQ(Column(0), QStringList({"9", "7%", "50%", "10"}));
    ClickHeader(0);   // another column: ascending, typed pair by pair (9 < 10 hexadecimal, 7% < 9 and 10 < 50% decimal)
    EXPECT_EQ(Column(0), QStringList({"7%", "9", "10", "50%"}));
    // The colour went with its row.
    const QModelIndex nine = list.Model()->index(1, 1);
    EXPECT_EQ(qui::RefFromColor(nine.data(Qt::BackgroundRole).value<QColor>()), 0x0000FFu);
    // A changed text resets the direction: the next click sorts ascending again.
    ClickHeader(0);
    list.SetItemText(0, 1, "x");
    ClickHeader(0);
    EXPECT_TRUE(sorted.last().at(1).toBool());
}

TEST_F(ReportListCtrlTest, ListsThatCannotSortSendNothing)
{
    QSignalSpy sorted(&list, &CReportListCtrl::sorted);
    list.SetHeaderClickable(false);
    ClickHeader(0);
    list.SortItems(0, true);
    list.SetHeaderClickable(true);
    list.SetHeaderShown(false);
    list.SortItems(0, true);
    EXPECT_EQ(sorted.count(), 0);
    EXPECT_EQ(Column(0), QStringList({"10", "9", "50%", "7%"}));
}

TEST_F(ReportListCtrlTest, ACheckClickSelectsItsRowAloneAndStaysWithItThroughASort)
{
    list.SetCheckBoxes(true);
    list.Model()->Reset();
    QSignalSpy checked(&list, &CReportListCtrl::checkChanged);
    list.selectRow(0);
    const QRect cell = list.visualRect(list.Model()->index(3, 0));
    const QPoint box(cell.left() + 10, cell.center().y());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(0).toInt(), 3);
    EXPECT_TRUE(list.GetCheck(3));
    const auto rows = list.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 3);
    list.SortItems(0, true);   // "7%" goes first
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 0);
    // Space changes neither the check box nor the selection.
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
    // A click below the last row tells nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.viewport()->height() - 2));
    EXPECT_EQ(checked.count(), 1);
}

TEST_F(ReportListCtrlTest, BlockTooltipsOnlyWhenSwitchedOn)
{
    CReportListCtrl grid;
    for (int c = 0; c < 137; ++c) grid.InsertColumn(c, "", 20);
    for (int r = 0; r < 3; ++r) grid.InsertItem(r, "");
    EXPECT_FALSE(grid.Model()->index(2, 22).data(Qt::ToolTipRole).isValid());
    grid.SetToolTips(true);
    EXPECT_EQ(grid.Model()->index(2, 22).data(Qt::ToolTipRole).toString(), "35");
    EXPECT_FALSE(grid.Model()->index(2, 1).data(Qt::ToolTipRole).isValid());
}

}  // namespace
