/*
 * Checks a combo box whose items each carry a check state, driven by real mouse and key events on
 * a shown window. The fixture builds a box with three items, and the tests read all states back as
 * a vector after each action. Toggling works in two places, the closed box and the open list, and
 * each reports through its own signal. A click outside the check square keeps its usual combo box
 * meaning, so most tests check the list's visibility along with the states.
 */
#include "ui/controls/CheckComboBox.h"

#include "tests/ui/UiTestSupport.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CheckComboBoxTest : public ::testing::Test {
protected:
    CheckComboBoxTest()
    {
        window.resize(300, 300);
        box = new CCheckComboBox;
        // The id 1519 given here is the number the box later sends with CheckCommand.
        box->CreateBox(QRect(10, 10, 200, 24), &window, 1519);
        box->addItems({"Slot 1", "Slot 2", "Slot 3"});
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (int i = 0; i < box->count(); ++i)
            states.push_back(box->IsItemChecked(i));
        return states;
    }
    QPoint InShownSquare() const { return box->CheckSquare(box->ShownItemRect()).center(); }
    // The rectangle is in the coordinates of the list's viewport, so clicks computed from it must
    // be sent to the viewport and not to the view.
    QRect ListItem(int row) const { return box->view()->visualRect(box->model()->index(row, 0)); }
    // The list's own guard against the release of the opening click.
    static void LetTheListSettle() { QTest::qWait(QApplication::doubleClickInterval() + 50); }

    QWidget window;
    CCheckComboBox* box = nullptr;
};

TEST_F(CheckComboBoxTest, StatesFollowInsertAndDelete)
{
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0}));
    // The return value is the state before the call: 0 the first time, 1 when the same item is
    // checked again. An index without an item gives -1.
    EXPECT_EQ(box->SetItemChecked(1, 1), 0);
    EXPECT_EQ(box->SetItemChecked(1, 1), 1);
    // States belong to the items, not to the row numbers: inserting at row 0 moves the checked
    // item from row 1 to row 2, and removing row 0 later moves it back.
    box->insertItem(0, "Slot 0");
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 1, 0}));
    box->addItem("Slot 4");
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 1, 0, 0}));
    box->removeItem(0);
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 0, 0}));
    box->SetAllChecked(1);
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1}));
    box->clear();
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->IsItemChecked(0), 0);
    EXPECT_EQ(box->SetItemChecked(0, 1), -1);
    // All four items were checked before clear, so a 0 here shows that no old state is handed to a
    // new item in the same row.
    box->addItem("again");
    EXPECT_EQ(States(), (std::vector<int>{0}));
    EXPECT_EQ(box->SetItemChecked(-1, 1), -1);
}

TEST_F(CheckComboBoxTest, ClickInTheClosedBoxSquareTogglesAndTellsTheParent)
{
    box->setCurrentIndex(1);
    QSignalSpy commands(box, &CCheckComboBox::CheckCommand);
    QTest::mouseClick(box, Qt::LeftButton, {}, InShownSquare());
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 0}));
    EXPECT_FALSE(box->view()->isVisible());
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands[0][0].toInt(), 1519);
    EXPECT_TRUE(box->hasFocus());
    // The second press of a double click reaches the box as a different event, and it must not
    // open the list either.
    QTest::mouseDClick(box, Qt::LeftButton, {}, InShownSquare());
    EXPECT_FALSE(box->view()->isVisible());

    // Elsewhere the click opens the list as usual.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(150, 12));
    EXPECT_TRUE(box->view()->isVisible());
    box->hidePopup();
}

TEST_F(CheckComboBoxTest, SpaceTogglesTheShownItemWithoutOpeningTheList)
{
    box->setCurrentIndex(2);
    box->setFocus();
    QSignalSpy commands(box, &CCheckComboBox::CheckCommand);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_EQ(commands.count(), 1);
    // The last argument marks the event as an auto-repeat. A held Space key must not flip the
    // state again, so item 2 stays at 1.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(box, &repeat);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 1}));
}

TEST_F(CheckComboBoxTest, OpenListTogglesInTheSquareAndStaysOpen)
{
    box->showPopup();
    ASSERT_TRUE(box->view()->isVisible());
    LetTheListSettle();
    QSignalSpy selections(box, &CCheckComboBox::ListSelectionChange);
    QWidget* list = box->view()->viewport();
    QTest::mouseClick(list, Qt::LeftButton, {}, box->CheckSquare(ListItem(1)).center());
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(box->view()->isVisible());
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections[0][0].toInt(), 1);

    QTest::keyClick(box->view(), Qt::Key_Space);
    const int current = box->view()->currentIndex().row();
    ASSERT_GE(current, 0);
    // The current row is read from the list, and the expected value follows from it: row 1 was
    // checked by the click above, so Space clears it to 0, while another row would go from 0 to 1.
    EXPECT_EQ(box->IsItemChecked(current), current == 1 ? 0 : 1);
    EXPECT_TRUE(box->view()->isVisible());

    // On the text the click selects the item and closes the list.
    const std::vector<int> before = States();
    // Five pixels inside the right edge is well away from the check square, so this counts as a
    // click on the text.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(ListItem(2).right() - 5, ListItem(2).center().y()));
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(States(), before);
}

TEST_F(CheckComboBoxTest, ClosedBoxWithoutSelectionShowsTheFirstItem)
{
    box->setCurrentIndex(-1);
    uitest::Render(*box);
    EXPECT_EQ(box->currentIndex(), 0);
}

TEST_F(CheckComboBoxTest, ItemHeightFollowsTheFont)
{
    const QFontMetrics metrics(box->font());
    // The row is the font height plus its leading plus 2 pixels; a font with height 15 and leading
    // 0 would give rows of 17.
    EXPECT_EQ(ListItem(0).height(), metrics.height() + metrics.leading() + 2);
}

}  // namespace
