/*
 * Renders one button offscreen and reads single pixels to tell which of its three bitmaps it
 * painted. Pixel values are 0xBBGGRR, so 0x0000FF is red. The cases drive one button through its
 * states, make a load fail after a good one, and switch hover tracking and enabling. Those that
 * move the mouse first wait until the window is exposed.
 */
#include "ui/controls/HoverBitmapButton.h"

#include "tests/ui/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Test pictures: 9001 4x2 stripes (red first), 9002 magenta, 9003 cyan.
constexpr uint32_t kRed = 0x0000FF, kMagenta = 0xFF00FF, kCyan = 0xFFFF00, kYellow = 0x00FFFF;

TEST(HoverBitmapButton, ThreeBitmapsStretchedByState)
{
    CHoverBitmapButton button;
    button.resize(40, 20);
    // Argument order is normal, hover, pressed: the checks below read red, then cyan, then
    // magenta.
    ASSERT_TRUE(button.LoadStateBitmaps(9001, 9003, 9002));
    QImage image = uitest::Render(button);
    EXPECT_EQ(uitest::PixelRef(image, 0, 0), kRed);
    EXPECT_EQ(uitest::PixelRef(image, 39, 19), kYellow);  // stretched to the far corner

    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseMove(&button, QPoint(5, 5));
    ASSERT_TRUE(button.IsHovered());
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 0, 0), kCyan);

    EXPECT_FALSE(button.WasPressed());
    button.setDown(true);
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 0, 0), kMagenta);
    button.setDown(false);
    // One more paint with the button up, to show that painting does not reset the flag.
    uitest::Render(button);
    EXPECT_TRUE(button.WasPressed());  // never cleared

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovered());
    EXPECT_EQ(uitest::PixelRef(uitest::Render(button), 0, 0), kRed);
}

TEST(HoverBitmapButton, OneMissingBitmapKeepsNone)
{
    CHoverBitmapButton button;
    button.resize(40, 20);
    ASSERT_TRUE(button.LoadStateBitmaps(9001, 9003, 9002));
    EXPECT_FALSE(button.LoadStateBitmaps(9001, 9999, 9002));
    // The good first load is gone too, so its red must not appear.
    EXPECT_NE(uitest::PixelRef(uitest::Render(button), 0, 0), kRed);
}

TEST(HoverBitmapButton, HoverNeedsTrackingAndEndsWhenDisabled)
{
    CHoverBitmapButton button;
    button.resize(40, 20);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    button.SetHoverTracking(false);
    QTest::mouseMove(&button, QPoint(5, 5));
    EXPECT_FALSE(button.IsHovered());
    button.SetHoverTracking(true);
    // A new point, so the pointer really moves once tracking is back on.
    QTest::mouseMove(&button, QPoint(6, 6));
    EXPECT_TRUE(button.IsHovered());
    button.setEnabled(false);
    EXPECT_FALSE(button.IsHovered());
}

}  // namespace
