#include "ui/controls/SkinButton.h"

#include "tests/ui/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Test pictures (tests/ui/images/bitmaps):
//   9001  4x2, columns red, green, blue, yellow
//   9002  4x2 magenta, 9003 4x2 cyan, 9004 4x2 gray, 9005 4x2 orange
//   9010  6x4 mask: rows "WBBWWW", "BBBBBB", "WWWWWW", "WWWWWB" (W white)
//   9011  4x2 mask: the left half white, the right half black
constexpr int kStripes = 9001, kMagenta = 9002, kCyan = 9003, kGray = 9004, kOrange = 9005;
constexpr int kShapeMask = 9010, kHalfMask = 9011;
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF;
constexpr uint32_t kMagentaRef = 0xFF00FF, kCyanRef = 0xFFFF00, kGrayRef = 0x808080, kOrangeRef = 0x0080FF;
constexpr uint32_t kBackdrop = 0x204060;

// A mask image from rows of 'W' (white, transparent) and 'B' (black).
QImage Mask(std::initializer_list<const char*> rows)
{
    const int w = int(std::strlen(*rows.begin()));
    QImage image(w, int(rows.size()), QImage::Format_RGB32);
    int y = 0;
    for (const char* row : rows) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, row[x] == 'W' ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        ++y;
    }
    return image;
}

// A skin button on a parent of a known colour, so the background that masks
// let through can be told apart.
class SkinButtonTest : public ::testing::Test {
protected:
    SkinButtonTest()
    {
        backdrop.resize(60, 30);
        backdrop.setAutoFillBackground(true);
        QPalette colours = backdrop.palette();
        colours.setColor(QPalette::Window, qui::ColorFromRef(kBackdrop));
        backdrop.setPalette(colours);
    }
    CSkinButton* Button(unsigned style = CSkinButton::kPushStyle)
    {
        auto* button = new CSkinButton(&backdrop, style);
        button->setGeometry(0, 0, 10, 2);
        return button;
    }
    // A pixel of the button as seen on its parent.
    uint32_t Seen(const CSkinButton& button, int x, int y)
    {
        const QImage image = uitest::Render(backdrop);
        return uitest::PixelRef(image, button.x() + x, button.y() + y);
    }
    QWidget backdrop;
};

TEST(SkinButtonRegion, RunsGoBottomUpAndReachTheLastColumn)
{
    const QImage mask = Mask({"WBBWWW", "BBBBBB", "WWWWWW", "WWWWWB"});
    const std::vector<QRect> runs = CSkinButton::MaskRuns(mask, 0xFFFFFF);
    const std::vector<QRect> expected = {QRect(5, 3, 1, 1), QRect(0, 1, 6, 1), QRect(1, 0, 2, 1)};
    EXPECT_EQ(runs, expected);

    const QRegion region = CSkinButton::RegionFromMask(mask, 0xFFFFFF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), mask.pixel(x, y) == qRgb(0, 0, 0)) << x << "," << y;
}

TEST(SkinButtonRegion, EmptyAndFullMasks)
{
    EXPECT_TRUE(CSkinButton::RegionFromMask(Mask({"WWW", "WWW"}), 0xFFFFFF).isEmpty());
    EXPECT_EQ(CSkinButton::RegionFromMask(Mask({"BBB", "BBB"}), 0xFFFFFF), QRegion(0, 0, 3, 2));
    // Another transparent colour: black is then the see-through part.
    EXPECT_EQ(CSkinButton::RegionFromMask(Mask({"WBW"}), 0x000000), QRegion(0, 0, 1, 1) + QRegion(2, 0, 1, 1));
    // A mask wide enough to need more than one buffer step.
    QImage wide(200, 1, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x)
        wide.setPixel(x, 0, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    EXPECT_EQ(CSkinButton::MaskRuns(wide, 0xFFFFFF).size(), 100u);
}

struct ModeCase {
    int given;
    int16_t mode;
    uint32_t atFive;  // the pixel (5, 0) of a 10x2 button showing the 4x2 stripes
};

class SkinButtonDrawMode : public SkinButtonTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SkinButtonDrawMode, PlainStretchedOrTiled)
{
    const ModeCase& c = GetParam();
    CSkinButton* button = Button();
    button->SetSkin(kStripes, 0, 0, 0, 0, 0, c.given, 0, 0);
    EXPECT_EQ(button->DrawMode(), c.mode);
    EXPECT_EQ(Seen(*button, 5, 0), c.atFive);
    EXPECT_EQ(button->size(), QSize(10, 2));  // no mask: the size stays
}

INSTANTIATE_TEST_SUITE_P(Modes, SkinButtonDrawMode,
                         ::testing::Values(ModeCase{0, 0, kBackdrop},        // plain: the bitmap ends at 4
                                           ModeCase{-1, 0, kBackdrop},       // negative: plain
                                           ModeCase{0xFFFF, 0, kBackdrop},   // negative as 16 bits
                                           ModeCase{1, 1, kBlue},            // stretched: column 5*4/10
                                           ModeCase{0x10001, 1, kBlue},      // 1 as 16 bits
                                           ModeCase{2, 2, kGreen},           // tiled: column 5-4
                                           ModeCase{5, 2, kGreen}));         // above 1: tiled

TEST_F(SkinButtonTest, TilingCutsTheLastColumnAndRow)
{
    CSkinButton* button = Button();
    button->setGeometry(0, 0, 6, 3);
    button->SetSkin(kStripes, 0, 0, 0, 0, 0, 2, 0, 0);
    EXPECT_EQ(Seen(*button, 5, 2), kGreen);
    EXPECT_EQ(Seen(*button, 4, 0), kRed);
    EXPECT_EQ(Seen(*button, 6, 0), kBackdrop);
}

TEST_F(SkinButtonTest, MaskShapesTheWindowAndPlainModeTakesItsSize)
{
    CSkinButton* plain = Button();
    plain->setGeometry(5, 5, 30, 20);
    plain->SetSkin(kStripes, 0, 0, 0, 0, kShapeMask, 0, 0, 0);
    EXPECT_EQ(plain->geometry(), QRect(5, 5, 6, 4));
    EXPECT_EQ(plain->mask(), CSkinButton::RegionFromMask(Mask({"WBBWWW", "BBBBBB", "WWWWWW", "WWWWWB"}), 0xFFFFFF));

    CSkinButton* stretched = Button();
    stretched->setGeometry(20, 5, 30, 20);
    stretched->SetSkin(kStripes, 0, 0, 0, 0, kShapeMask, 1, 0, 0);
    EXPECT_EQ(stretched->size(), QSize(30, 20));
    EXPECT_EQ(stretched->mask(), plain->mask());

    stretched->SetSkin(kStripes, 0, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_TRUE(stretched->mask().isEmpty());
}

TEST_F(SkinButtonTest, MaskWhiteKeepsTheBackground)
{
    CSkinButton* button = Button();
    button->setGeometry(0, 0, 8, 4);
    button->SetSkin(kMagenta, 0, 0, 0, 0, kHalfMask, 1, 0, 0);
    button->clearMask();  // look at the compositing alone, not at the shape
    EXPECT_EQ(Seen(*button, 1, 1), kBackdrop);
    EXPECT_EQ(Seen(*button, 3, 3), kBackdrop);
    EXPECT_EQ(Seen(*button, 4, 0), kMagentaRef);
    EXPECT_EQ(Seen(*button, 7, 3), kMagentaRef);
}

TEST_F(SkinButtonTest, DrawStates)
{
    CSkinButton* button = Button();
    button->SetSkin(kStripes, kMagenta, kCyan, 0, kOrange, 0, 1, 0, 0);
    EXPECT_EQ(Seen(*button, 0, 0), kRed);
    // A disabled button without its own bitmap shows the normal one.
    button->setEnabled(false);
    EXPECT_EQ(Seen(*button, 0, 0), kRed);
    EXPECT_EQ(Seen(*button, 9, 1), kYellow);
    button->SetSkin(kStripes, kMagenta, kCyan, kGray, kOrange, 0, 1, 0, 0);
    EXPECT_EQ(Seen(*button, 0, 0), kGrayRef);
    button->setEnabled(true);
    button->setDown(true);
    EXPECT_EQ(Seen(*button, 0, 0), kMagentaRef);
    button->setDown(false);

    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(Seen(*button, 0, 0), kOrangeRef);
    QTest::mouseMove(button, QPoint(2, 1));
    ASSERT_TRUE(button->IsHovering());
    EXPECT_EQ(Seen(*button, 0, 0), kCyanRef);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHovering());
}

TEST_F(SkinButtonTest, KindsFromTheCreationStyle)
{
    EXPECT_EQ(Button(CSkinButton::kPushStyle)->Kind(), CSkinButton::kPushKind);
    EXPECT_EQ(Button(CSkinButton::kAutoCheckBoxStyle)->Kind(), CSkinButton::kCheckKind);
    EXPECT_EQ(Button(CSkinButton::kAutoRadioStyle)->Kind(), CSkinButton::kRadioKind);
    EXPECT_EQ(Button(2)->Kind(), CSkinButton::kPushKind);  // a plain check box is not automatic
    EXPECT_EQ(Button(4)->Kind(), CSkinButton::kPushKind);  // nor a plain radio button
}

TEST_F(SkinButtonTest, PushButtonIgnoresCheckRequests)
{
    CSkinButton* button = Button();
    button->OnSetCheck(1);
    EXPECT_FALSE(button->OnGetCheck());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_FALSE(button->OnGetCheck());
}

TEST_F(SkinButtonTest, CheckBoxTogglesByClickAndSpace)
{
    CSkinButton* box = Button(CSkinButton::kAutoCheckBoxStyle);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_TRUE(box->OnGetCheck());
    EXPECT_EQ(Seen(*box, 0, 0), qui::SysColorRef(qui::SystemColor::ButtonFace));  // checked: the pressed look
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->OnGetCheck());
    // A release away from the button changes nothing.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(2, 1));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_FALSE(box->OnGetCheck());
}

TEST_F(SkinButtonTest, CheckingOneRadioClearsTheOthersOfItsGroup)
{
    CSkinButtonGroup group;
    CSkinButton* a = Button(CSkinButton::kAutoRadioStyle);
    CSkinButton* b = Button(CSkinButton::kAutoRadioStyle);
    CSkinButton* c = Button(CSkinButton::kAutoRadioStyle);
    CSkinButton* outside = Button(CSkinButton::kAutoRadioStyle);
    for (CSkinButton* r : {a, b, c})
        group.Add(r);
    outside->OnSetCheck(1);
    a->OnSetCheck(1);
    EXPECT_TRUE(a->OnGetCheck());
    b->OnSetCheck(1);
    EXPECT_FALSE(a->OnGetCheck());
    EXPECT_TRUE(b->OnGetCheck());
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_TRUE(c->OnGetCheck());
    EXPECT_FALSE(b->OnGetCheck());
    EXPECT_TRUE(outside->OnGetCheck());
    // Clicking a checked radio keeps it checked.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_TRUE(c->OnGetCheck());
}

}  // namespace
