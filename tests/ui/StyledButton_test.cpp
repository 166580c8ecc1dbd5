/*
 * Checks the styled button mostly by its pixels: a test sets colours, an icon or a bitmap, renders
 * the button and compares single pixels, or looks for the first one that differs from the fill.
 * PlainLook makes this possible by hiding the border and using flat colours. Image placement, gray
 * and dim values are checked straight on the static functions, without a button. The hover tests
 * show the button before they move the mouse, and the menu and link tests catch what a click sets
 * off.
 */
#include "ui/controls/StyledButton.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ResourceImages.h"

#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Colours are written 0x00BBGGRR, the order PixelRef returns, so red sits in the lowest byte.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// Icon 134 of the resources: a disc in (200, 60, 60).
constexpr uint32_t kIcon134 = 0x3C3CC8;
// The three channels are equal, so the byte order does not matter here: 101 is 0x65.
constexpr uint32_t kIcon134Gray = 0x656565;  // (299*200 + 587*60 + 114*60) / 1000 = 101

class StyledButtonTest : public ::testing::Test {};

// The centre of the first run of pixels not in the background colour.
QPoint FirstPixelNotIn(const QImage& image, uint32_t background)
{
    // Rows are scanned from the top and each from the left, so the result is the leftmost
    // differing pixel of the topmost row that has one. A shifted image therefore shifts the result
    // by the same amount.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (uitest::PixelRef(image, x, y) != background)
                return {x, y};
    // No pixel of an image has these coordinates, so the value can stand for "nothing but
    // background".
    return {-1, -1};
}

// A flat button whose backgrounds are plain colours and whose border is
// hidden, so only the image differs from the fill.
void PlainLook(CStyledButton& button, uint32_t outBackground = kGreen, uint32_t inBackground = kBlue)
{
    button.resize(100, 40);
    button.SetBorderShown(false);
    // The resting and the focused state share one colour, so gaining the focus does not change the
    // fill. A caller that passes the same colour for both parameters also keeps the fill when the
    // button is hovered or pressed, which leaves the image as the only difference.
    for (int i : {CStyledButton::kBackgroundOut, CStyledButton::kBackgroundFocus})
        button.SetStateColour(i, outBackground);
    button.SetStateColour(CStyledButton::kBackgroundIn, inBackground);
}

void SendMouse(QWidget& widget, QEvent::Type type, QPoint at)
{
    // Qt wants the buttons still held after the event, so a release names the left button as its
    // cause but reports none as held.
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// One row of the placement table: the inputs that vary, then the two expected rectangles. The
// underscore keeps the expected caption rectangle apart from the flag that says whether there is a
// caption.
struct PlaceCase {
    uint8_t alignment;
    bool caption;
    bool pressed;
    QRect image;
    QRect caption_;
};

class StyledButtonPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StyledButtonPlace, ImageAndCaptionRectangles)
{
    const PlaceCase& c = GetParam();
    // The table shares these fixed inputs: a 100x40 button, a 16x16 image, a margin of 3 and a
    // press shift of (1, 1).
    const auto placed = CStyledButton::PlaceImage(QRect(0, 0, 100, 40), QSize(16, 16), c.caption, c.alignment,
                                                  QPoint(3, 3), c.pressed, QPoint(1, 1));
    EXPECT_EQ(placed.image, c.image);
    EXPECT_EQ(placed.caption, c.caption_);
}

// Centred, the image lands at x = (100 - 16) / 2 = 42 and y = (40 - 16) / 2 = 12. On the left it
// starts at 3, and the caption begins at 3 + 16 = 19 with 81 pixels left. On the right it starts
// at 100 - 16 - 3 = 81, and the caption fills 3 to 81. Pressed, (42, 3) becomes (43, 4).
INSTANTIATE_TEST_SUITE_P(
    Alignments, StyledButtonPlace,
    ::testing::Values(
        // Image left of the caption: at the margin, caption moved right.
        PlaceCase{0, true, false, QRect(3, 12, 16, 16), QRect(19, 0, 81, 40)},
        PlaceCase{0, false, false, QRect(42, 12, 16, 16), QRect(0, 0, 100, 40)},
        // Image above the caption: at the top margin, caption moved down.
        PlaceCase{1, true, false, QRect(42, 3, 16, 16), QRect(0, 16, 100, 24)},
        PlaceCase{1, false, false, QRect(42, 12, 16, 16), QRect(0, 0, 100, 40)},
        // Image right of the caption.
        PlaceCase{2, true, false, QRect(81, 12, 16, 16), QRect(3, 0, 78, 40)},
        PlaceCase{2, false, false, QRect(42, 0, 16, 16), QRect(0, 0, 100, 40)},
        // No placement.
        PlaceCase{3, true, false, QRect(0, 0, 16, 16), QRect(0, 0, 100, 40)},
        // A pressed push button shifts the image only.
        PlaceCase{1, true, true, QRect(43, 4, 16, 16), QRect(0, 16, 100, 24)}));

TEST_F(StyledButtonTest, AlignmentAboveThreeIsRefusedAndTheOldOneKept)
{
    CStyledButton button;
    PlainLook(button);
    ASSERT_EQ(button.SetIcon(134, 0), CStyledButton::kDone);
    // Alignment 1 puts the image at the top margin only when there is a caption; without one the
    // image would be centred.
    button.setText("Go");
    ASSERT_EQ(button.SetAlign(1), CStyledButton::kDone);
    const QImage before = uitest::Render(button);
    // The icon's top at the margin (the disc starts a little below the
    // picture's own top).
    const QImage icon = qui::LoadIconResource(134);
    // Counts the icon's leading rows that are black once the alpha is dropped, so the expected
    // position does not depend on how the disc is drawn. The loop relies on the icon having a
    // coloured pixel.
    int firstOpaqueRow = 0;
    while (FirstPixelNotIn(icon.copy(0, firstOpaqueRow, icon.width(), 1).convertToFormat(QImage::Format_RGB32),
                           0) == QPoint(-1, -1))
        ++firstOpaqueRow;
    EXPECT_EQ(FirstPixelNotIn(before, kGreen).y(), 3 + firstOpaqueRow);
    EXPECT_EQ(button.SetAlign(4), CStyledButton::kBadAlignment);
    // The whole picture is compared, so a refused alignment may not change anything that is drawn.
    EXPECT_EQ(uitest::Render(button), before);
}

TEST_F(StyledButtonTest, PressOffsetStyles)
{
    CStyledButton button;
    // With one fill for both states, the first pixel that is not green belongs to the icon,
    // pressed or not.
    PlainLook(button, kGreen, kGreen);
    ASSERT_EQ(button.SetIcon(134, 0), CStyledButton::kDone);
    const QPoint rest = FirstPixelNotIn(uitest::Render(button), kGreen);
    // A refused style leaves the default in force, which moves the image by (1, 1) as the next
    // check shows.
    EXPECT_EQ(button.SetPressOffset(2), CStyledButton::kBadPressStyle);
    button.setDown(true);
    EXPECT_EQ(FirstPixelNotIn(uitest::Render(button), kGreen), rest + QPoint(1, 1));
    // The button is still down, so the new style shows at the next rendering without another
    // press.
    EXPECT_EQ(button.SetPressOffset(1), CStyledButton::kDone);
    EXPECT_EQ(FirstPixelNotIn(uitest::Render(button), kGreen), rest + QPoint(0, 2));
}

TEST_F(StyledButtonTest, MissingIconLeavesNoImage)
{
    CStyledButton button;
    PlainLook(button);
    ASSERT_EQ(button.SetIcon(134, 0), CStyledButton::kDone);
    // A failed load also drops the icon that was there before; the button is left with no image
    // rather than the old one.
    EXPECT_EQ(button.SetIcon(9999, 0), CStyledButton::kImageUnreadable);
    EXPECT_EQ(FirstPixelNotIn(uitest::Render(button), kGreen), QPoint(-1, -1));
    // Both icons have to load: a good first number does not survive a bad second one.
    EXPECT_EQ(button.SetIcon(134, 9999), CStyledButton::kImageUnreadable);
    EXPECT_EQ(FirstPixelNotIn(uitest::Render(button), kGreen), QPoint(-1, -1));
}

TEST_F(StyledButtonTest, GrayOutIconUntilHovered)
{
    CStyledButton button;
    PlainLook(button, kGreen, kGreen);
    // The second argument is the image for the resting state; this constant has it made from the
    // first one by graying. The point (50, 20) is the middle of the button, inside the disc.
    ASSERT_EQ(button.SetIcon(134, CStyledButton::kGrayOfIn), CStyledButton::kDone);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 50, 20), kIcon134Gray);
    button.show();
    // Hovering is driven by mouse events, so the button must be on screen before the pointer is
    // moved onto it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseMove(&button, QPoint(5, 5));
    ASSERT_TRUE(button.IsHovered());
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 50, 20), kIcon134);
}

TEST_F(StyledButtonTest, GrayAndDimPixelValues)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(10, 20, 30));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(0, 1, qRgb(0, 0, 0));
    image.setPixel(1, 1, qRgb(200, 100, 50));

    // The weights are 299, 587 and 114 thousandths, with the fraction cut: (10, 20, 30) gives
    // (2990 + 11740 + 3420) / 1000 = 18.15, so 18.
    const QImage gray = CStyledButton::MakeGrayImage(image);
    EXPECT_EQ(gray.pixel(0, 0), qRgb(18, 18, 18));  // 18.15
    EXPECT_EQ(gray.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(gray.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(gray.pixel(1, 1), qRgb(124, 124, 124));  // 124.2

    // Each channel keeps three quarters and loses the fraction: 10 becomes 7.5 and so 7, and 255
    // becomes 191.25 and so 191.
    const QImage dim = CStyledButton::MakeDimImage(image);
    EXPECT_EQ(dim.pixel(0, 0), qRgb(7, 15, 22));
    EXPECT_EQ(dim.pixel(1, 0), qRgb(191, 191, 191));
    EXPECT_EQ(dim.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(dim.pixel(1, 1), qRgb(150, 75, 37));

    // Bitmap variants keep pixels of the transparent colour.
    const QRgb white = qRgb(255, 255, 255);
    // White is named as transparent here, so it stays 255 instead of falling to 191. If it
    // changed, it would no longer match the colour that is masked out.
    EXPECT_EQ(CStyledButton::MakeDimImage(image, &white).pixel(1, 0), white);
    EXPECT_EQ(CStyledButton::MakeGrayImage(image, &white).pixel(1, 1), qRgb(124, 124, 124));

    // A quarter is taken from each byte: 0x80 to 0x60, 0x40 to 0x30, 0x20 to 0x18. A factor of 1.5
    // is out of range and returns the colour unchanged.
    EXPECT_EQ(CStyledButton::DimColour(0x804020, 0.25), 0x603018u);
    EXPECT_EQ(CStyledButton::DimColour(0x804020, 0.0), 0x804020u);
    EXPECT_EQ(CStyledButton::DimColour(0x804020, 1.5), 0x804020u);
}

TEST_F(StyledButtonTest, ShiftStateColourCutsTheShadeAndChecksItsArguments)
{
    CStyledButton button;
    uint32_t colour = 0;
    ASSERT_EQ(button.SetStateColour(CStyledButton::kTextOut, 0x32C864), CStyledButton::kDone);  // (100, 200, 50)
    // One shift applies to all three channels, cut so that none leaves 0 to 255; this keeps the
    // distances between them. (100, 200, 50) has room for only 55 and becomes (155, 255, 105).
    EXPECT_EQ(button.ShiftStateColour(CStyledButton::kTextOut, 100), CStyledButton::kDone);
    button.GetStateColour(CStyledButton::kTextOut, &colour);
    EXPECT_EQ(colour, 0x69FF9Bu);  // +55: green reaches 255
    // Starts from the shifted colour, not the first one: the smallest channel is 105, so -255 is
    // cut to -105 and gives (50, 150, 0).
    EXPECT_EQ(button.ShiftStateColour(CStyledButton::kTextOut, -255), CStyledButton::kDone);
    button.GetStateColour(CStyledButton::kTextOut, &colour);
    EXPECT_EQ(colour, 0x009632u);  // -105: blue reaches 0

    // Shades from -255 to 255 are accepted and cut where needed; one step beyond is an error, not
    // a cut.
    EXPECT_EQ(button.ShiftStateColour(CStyledButton::kTextOut, 256), CStyledButton::kBadShadeOrNoBackground);
    EXPECT_EQ(button.ShiftStateColour(CStyledButton::kTextOut, -256), CStyledButton::kBadShadeOrNoBackground);
    EXPECT_EQ(button.ShiftStateColour(6, 10), CStyledButton::kBadColourIndex);
    EXPECT_EQ(button.ShiftStateColour(-1, 10), CStyledButton::kBadColourIndex);
    EXPECT_EQ(button.SetStateColour(6, 0), CStyledButton::kBadColourIndex);
    EXPECT_EQ(button.GetStateColour(6, &colour), CStyledButton::kBadColourIndex);
    // Reads the colour once more to prove that none of the refused calls touched it.
    button.GetStateColour(CStyledButton::kTextOut, &colour);
    EXPECT_EQ(colour, 0x009632u);
}

TEST_F(StyledButtonTest, CheckBoxTogglesOnClickAndFollowsTheCheckMessages)
{
    CStyledButton box(nullptr, CStyledButton::kCheckBoxStyle);
    box.resize(60, 20);
    QSignalSpy clicks(&box, &QAbstractButton::clicked);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.IsChecked());
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(clicks.count(), 2);  // the parent still hears each click
    // The box is unchecked at the start and every state in the list flips the one before, so a
    // call that was ignored would show. States 1 and 2 check the box, 0 and 3 clear it.
    for (auto [state, checked] : {std::pair{1, true}, {0, false}, {2, true}, {3, false}}) {
        box.SetCheck(state);
        EXPECT_EQ(box.GetCheck(), checked ? 1 : 0) << state;
    }

    CStyledButton push;
    // On a plain push button the call reports success but has no effect, so the return value does
    // not tell whether the button can be checked.
    EXPECT_EQ(push.SetChecked(true), CStyledButton::kDone);
    EXPECT_FALSE(push.IsChecked());
    push.SetCheck(1);
    EXPECT_EQ(push.GetCheck(), 0);
}

TEST_F(StyledButtonTest, CheckedBoxIsDrawnPressed)
{
    CStyledButton box(nullptr, CStyledButton::kCheckBoxStyle);
    PlainLook(box);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(box), 50, 20), kGreen);
    // No mouse is involved: the check state alone selects the fill that PlainLook sets for the
    // pressed look.
    box.SetCheck(1);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(box), 50, 20), kBlue);
}

TEST_F(StyledButtonTest, DoubleClickActsAsTwoPresses)
{
    CStyledButton button;
    button.resize(60, 20);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    const QPoint at(10, 10);
    SendMouse(button, QEvent::MouseButtonPress, at);
    SendMouse(button, QEvent::MouseButtonRelease, at);
    // In a double click Qt delivers the second press as this event type instead of a press. The
    // button has to treat it as one, or fast clicking would lose every second click.
    SendMouse(button, QEvent::MouseButtonDblClick, at);
    SendMouse(button, QEvent::MouseButtonRelease, at);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(StyledButtonTest, FlatButtonHoversAndLeaves)
{
    CStyledButton button;
    PlainLook(button, kGreen, kRed);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseMove(&button, QPoint(10, 10));
    EXPECT_TRUE(button.IsHovered());
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 50, 20), kRed);
    // The leave event is sent by hand, so the test does not depend on where the real pointer goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovered());
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 50, 20), kGreen);

    QTest::mouseMove(&button, QPoint(12, 12));
    ASSERT_TRUE(button.IsHovered());
    // Disabling has to end the hover by itself; the test sends no leave event this time.
    button.setEnabled(false);
    EXPECT_FALSE(button.IsHovered());
}

TEST_F(StyledButtonTest, NonFlatButtonNeverHovers)
{
    CStyledButton button;
    button.resize(60, 20);
    // Hovering belongs to the flat look, so the same mouse moves that light up a flat button must
    // do nothing here.
    button.SetFlatLook(false);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseMove(&button, QPoint(10, 10));
    QTest::mouseMove(&button, QPoint(12, 12));
    EXPECT_FALSE(button.IsHovered());
}

TEST_F(StyledButtonTest, MaskedBitmapLetsTheBackgroundThrough)
{
    QImage bitmap(4, 4, QImage::Format_ARGB32);
    bitmap.fill(qRgb(255, 0, 0));
    bitmap.setPixel(0, 0, qRgb(255, 0, 255));  // the transparent colour
    CStyledButton button;
    PlainLook(button);
    // Alignment 3 draws the image at (0, 0), so bitmap and button coordinates agree and (4, 4) is
    // the first point past the bitmap's corner.
    button.SetAlign(3);
    // With no separate resting image, the one given is drawn at rest too, which is why the pixels
    // can be read without hovering.
    ASSERT_EQ(button.SetBitmapHandles(bitmap, 0xFF00FF, CStyledButton::kNoImage), CStyledButton::kDone);
    const QImage image = uitest::Render(button);
    EXPECT_EQ(uitest::PixelRef(image, 0, 0), kGreen);
    EXPECT_EQ(uitest::PixelRef(image, 1, 0), kRed);
    EXPECT_EQ(uitest::PixelRef(image, 3, 3), kRed);
    EXPECT_EQ(uitest::PixelRef(image, 4, 4), kGreen);

    // A null image is refused and also removes the bitmap set before, so the red pixel at (1, 0)
    // turns back to the fill.
    EXPECT_EQ(button.SetBitmapHandles(QImage(), 0, CStyledButton::kNoImage), CStyledButton::kImageUnreadable);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 1, 0), kGreen);
}

TEST_F(StyledButtonTest, FitToImageTakesTheImageSize)
{
    CStyledButton button;
    button.resize(100, 40);
    QImage bitmap(20, 10, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    ASSERT_EQ(button.SetBitmapHandles(bitmap, 0xFFFFFF, CStyledButton::kDimOfIn), CStyledButton::kDone);
    EXPECT_EQ(button.FitToImage(), CStyledButton::kDone);
    EXPECT_EQ(button.size(), QSize(20, 10));
}

TEST_F(StyledButtonTest, SystemColourChangeResetsTheColours)
{
    // The palette belongs to the whole application, so it is kept and put back for the tests that
    // follow.
    const QPalette original = QApplication::palette();
    CStyledButton button;
    button.SetStateColour(CStyledButton::kBackgroundOut, kRed);
    QPalette changed = original;
    changed.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(changed);
    // Qt tells the widgets only from a running event loop; tell this one.
    QEvent systemColours(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(&button, &systemColours);
    uint32_t colour = 0;
    button.GetStateColour(CStyledButton::kBackgroundOut, &colour);
    QApplication::setPalette(original);
    // The button's own red is gone and the palette's (10, 20, 30) has taken its place: 0x0A is
    // red, 0x14 green and 0x1E blue.
    EXPECT_EQ(colour, 0x1E140Au);
}

TEST_F(StyledButtonTest, TooltipExistsOnlyWithAText)
{
    CStyledButton button;
    EXPECT_EQ(button.SetTipText(""), CStyledButton::kDone);
    EXPECT_FALSE(button.IsTipCreated());
    // Enabling succeeds even when there is no tip yet, and it does not create one.
    EXPECT_EQ(button.EnableTip(true), CStyledButton::kDone);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetTipText("Elapsed time");
    EXPECT_TRUE(button.IsTipCreated());
    EXPECT_EQ(button.toolTip(), "Elapsed time");
    // Disabling hides the text but keeps it, so enabling brings it back without a new SetTipText.
    button.EnableTip(false);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.EnableTip(true);
    EXPECT_EQ(button.toolTip(), "Elapsed time");
}

TEST_F(StyledButtonTest, TransparentLookNeedsABackground)
{
    CStyledButton button;
    QImage parent(200, 100, QImage::Format_RGB32);
    // The picture is valid, but the button has not been given the transparent look yet. That look
    // has to come first, and a null picture is refused with the same code.
    EXPECT_EQ(button.CaptureBackground(&parent), CStyledButton::kBadShadeOrNoBackground);
    button.SetTransparentLook();
    EXPECT_EQ(button.CaptureBackground(nullptr), CStyledButton::kBadShadeOrNoBackground);
    EXPECT_EQ(button.CaptureBackground(&parent), CStyledButton::kDone);
}

TEST_F(StyledButtonTest, MenuOpensAtTheBottomLeftAndPostsTheChosenCommand)
{
    QWidget window;
    window.resize(300, 200);
    auto* button = new CStyledButton(&window);
    PlainLook(*button);
    button->setGeometry(20, 30, 100, 24);
    auto* menu = new QMenu;
    menu->addAction("First");
    QAction* second = menu->addAction("Second");
    ASSERT_EQ(button->SetPopupMenu(menu), CStyledButton::kDone);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QMenu* told = nullptr;
    qintptr toldParameter = 0;
    QPoint shownAt;
    bool pressedWhileOpen = false;  // drawn pressed while the menu is open
    // The callback runs before the menu is open, so it only queues the next step. The menu then
    // blocks inside the click with its own event loop, and that loop runs the queued step.
    button->SetPopupMenuCallback(
        [&](QMenu* m, qintptr parameter) {
            told = m;
            toldParameter = parameter;
            // The menu pointer is copied because the callback's parameter is gone when the step
            // runs. The other captures are locals of the test, still alive because the click has
            // not returned.
            QTimer::singleShot(0, m, [&, m] {
                shownAt = m->pos();
                pressedWhileOpen = uitest::PixelRef(uitest::Render(*button), 50, 12) == kBlue;
                // Choosing the entry by keyboard also closes the menu; otherwise the click below
                // would never return.
                m->setActiveAction(second);
                QTest::keyClick(m, Qt::Key_Return);
            });
        },
        77);
    QSignalSpy commands(button, &CStyledButton::MenuCommand);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(told, menu);
    EXPECT_EQ(toldParameter, 77);
    EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(*button), 50, 12), kGreen);
    EXPECT_EQ(commands.count(), 0);  // posted, not sent
    // Delivers the posted command; before this the signal count must still be 0.
    QCoreApplication::processEvents();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands[0][0].value<QAction*>(), second);
}

// Records what the desktop was asked to open.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The URL handler finds this slot by its name given as a string, so a rename has to change
    // that string too; the compiler would not notice.
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(StyledButtonTest, LinkIsOpenedOnClickAndCut)
{
    OpenRecorder recorder;
    // Takes over the scheme for the whole application, so the click reaches the recorder instead
    // of starting a browser.
    QDesktopServices::setUrlHandler("https", &recorder, "Open");
    CStyledButton button;
    button.resize(60, 20);
    button.SetLink("https://example.invalid/help");
    QTest::mouseClick(&button, Qt::LeftButton);
    // The handler is removed before the checks, because a failed assertion returns at once and the
    // recorder is a local object.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl("https://example.invalid/help"));

    // A link longer than 259 characters is cut to that length, not refused; an empty one removes
    // the link.
    button.SetLink(QString(300, u'x'));
    EXPECT_EQ(button.Link().size(), 259);
    button.SetLink(QString());
    EXPECT_TRUE(button.Link().isEmpty());
}

}  // namespace

#include "StyledButton_test.moc"
