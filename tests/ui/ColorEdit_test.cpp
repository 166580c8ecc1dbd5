/*
 * Checks the colour edit used for slot status: how it paints when disabled, how its letter size
 * follows the settings, and when it hovers. A recording subclass notes each status line on its way
 * to the real drawing, so tests can compare positions and texts, while others look at pixels of
 * the rendered image. The settings file steers the line limit and the letter size and is read at
 * paint time and at SetFontSize, so a test must write it before those calls. A painting can also
 * change the stored letter size, which makes the moment of reading TextHeight matter.
 */
#include "ui/controls/ColorEdit.h"
#include "ui/controls/DisplayText.h"

#include "tests/ui/UiTestSupport.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Colours have red in the lowest byte: 0x0000FF is red, and 0x00FFFF is red plus green, so yellow.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// Records what the disabled painting draws and how often it paints.
class RecordingEdit : public CColorEdit {
public:
    struct Line {
        QPoint topLeft;
        QString text;
    };
    std::vector<Line> lines;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        // Emptied at the start of each painting, so lines holds what the latest one drew, however
        // many came before. The counter paints keeps adding up.
        lines.clear();
        CColorEdit::paintEvent(event);
    }
    void DrawStatusLine(QPainter& painter, QPoint topLeft, const QString& line) override
    {
        lines.push_back({topLeft, line});
        CColorEdit::DrawStatusLine(painter, topLeft, line);
    }
};

class ColorEditTest : public uitest::ControlTest {
protected:
    // A disabled status edit as the production page has it.
    void Prepare(RecordingEdit& edit, const char* text, uint32_t textColor = kBlack,
                 uint32_t background = kYellow)
    {
        // The size is fixed because tests name pixels by it: with 240 by 200 the last column is
        // 239 and the last row 199.
        edit.resize(240, 200);
        edit.setEnabled(false);
        edit.setReadOnly(true);
        edit.SetWindowText(text);
        edit.SetColors(textColor, background);
    }
};

TEST_F(ColorEditTest, DisabledPaintingFillsTheBackgroundInsideABlackOutline)
{
    RecordingEdit edit;
    Prepare(edit, "0_00");
    const QImage image = uitest::Render(edit);
    for (const QPoint p : {QPoint(0, 0), QPoint(239, 0), QPoint(0, 199), QPoint(239, 199), QPoint(120, 199),
                           QPoint(239, 100)})
        EXPECT_EQ(uitest::PixelRef(image, p.x(), p.y()), kBlack) << p.x() << "," << p.y();
    // One pixel in from two opposite corners shows that the outline is a single pixel wide. The
    // point at (200, 150) lies clear of the short text, which starts at (2, 2).
    for (const QPoint p : {QPoint(1, 1), QPoint(238, 198), QPoint(200, 150)})
        EXPECT_EQ(uitest::PixelRef(image, p.x(), p.y()), kYellow) << p.x() << "," << p.y();
}

TEST_F(ColorEditTest, TextWithoutStarIsDrawnOnceAtTheCorner)
{
    RecordingEdit edit;
    Prepare(edit, "0_00");
    uitest::Render(edit);
    ASSERT_EQ(edit.lines.size(), 1u);
    EXPECT_EQ(edit.lines[0].topLeft, QPoint(2, 2));
    EXPECT_EQ(edit.lines[0].text, "0_00");
}

struct LinesCase {
    const char* text;
    int slotCount;
    std::vector<const char*> expected;
};

class ColorEditLines : public ColorEditTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ColorEditLines, StarsSplitLinesUpToTheFirstEmptyOneAndTheLimit)
{
    const LinesCase& c = GetParam();
    Settings("SlotNumber=" + std::to_string(c.slotCount) + "\r\n");
    RecordingEdit edit;
    Prepare(edit, c.text);
    uitest::Render(edit);
    // Read after the painting on purpose: with 8 slots the first painting lowers the height from
    // 20 to 15, so the second line sits at 2 + 15 = 17 and not at 22.
    const int h = edit.TextHeight();
    ASSERT_EQ(edit.lines.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(edit.lines[i].text, c.expected[i]);
        EXPECT_EQ(edit.lines[i].topLeft, QPoint(2, 2 + int(i) * h));
    }
}

// Joins the numbers from 0 with stars and puts none at the end: Parts(3) gives "0*1*2".
std::string Parts(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "*" : "") + std::to_string(i);
    return text;
}
// The parameter cases keep bare pointers into these strings, so they must live as long as the
// tests run; a temporary string would leave the pointers dangling.
const std::string kTwelve = Parts(12);
const std::string kForty = Parts(40);

// An empty part ends the text, so "a**b" draws just "a" and "*a" draws nothing. The same twelve
// parts are cut to nine lines with 24 slots but drawn in full with 8.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColorEditLines,
    ::testing::Values(LinesCase{"a*b*c", 8, {"a", "b", "c"}}, LinesCase{"a**b", 8, {"a"}},
                      LinesCase{"a*b*", 8, {"a", "b"}}, LinesCase{"*a", 8, {}},
                      LinesCase{kTwelve.c_str(), 24, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
                      LinesCase{kTwelve.c_str(), 8,
                                {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}}));

TEST_F(ColorEditTest, SmallLayoutsDrawThirtyLinesAtMost)
{
    for (int slotCount : {8, 16}) {
        Settings("SlotNumber=" + std::to_string(slotCount) + "\r\n");
        RecordingEdit edit;
        Prepare(edit, kForty.c_str());
        uitest::Render(edit);
        // Thirty lines of 15 pixels need 450, more than the 200 the edit is high, so this limit
        // counts lines and does not look at the space left.
        ASSERT_EQ(edit.lines.size(), 30u) << slotCount;
        EXPECT_EQ(edit.lines.back().text, "29");
    }
}

// The drawn letters really land in the line bands: with "a**b" only the
// first band carries text colour.
TEST_F(ColorEditTest, EmptyLineEndsTheDrawing)
{
    Settings("SlotNumber=24\r\n");
    RecordingEdit edit;
    Prepare(edit, "MM**MM", kRed, kWhite);
    const QImage image = uitest::Render(edit);
    const int h = edit.TextHeight();
    // Counts the pixels in one line band that are not background. It starts at column 1, and the
    // bands start at row 2, so the black outline is not taken for ink.
    auto inkIn = [&](int top) {
        int count = 0;
        for (int y = top; y < top + h; ++y)
            for (int x = 1; x < 120; ++x)
                if (uitest::PixelRef(image, x, y) != kWhite)
                    ++count;
        return count;
    };
    EXPECT_GT(inkIn(2), 0);
    EXPECT_EQ(inkIn(2 + h), 0);
    EXPECT_EQ(inkIn(2 + 2 * h), 0);
}

TEST_F(ColorEditTest, SmallLayoutClampsTheLetterSizeForGood)
{
    Settings("SlotNumber=16\r\n");
    RecordingEdit edit;
    Prepare(edit, "a*b");
    EXPECT_EQ(edit.TextHeight(), 20);
    EXPECT_EQ(edit.TextWidth(), 9);
    uitest::Render(edit);
    EXPECT_EQ(edit.TextHeight(), 15);
    EXPECT_EQ(edit.TextWidth(), 6);
    // The clamped height is already in use within the painting that sets it: the second line
    // starts at 2 + 15 = 17.
    EXPECT_EQ(edit.lines[1].topLeft, QPoint(2, 17));
    // The clamp changes the stored size, not just this drawing. Going back to 24 slots therefore
    // leaves 15 by 6 in place.
    Settings("SlotNumber=24\r\n");
    uitest::Render(edit);
    EXPECT_EQ(edit.TextHeight(), 15);
    EXPECT_EQ(edit.TextWidth(), 6);
}

TEST_F(ColorEditTest, TwentyFourSlotsKeepTheLetterSize)
{
    Settings("SlotNumber=24\r\n");
    RecordingEdit edit;
    Prepare(edit, "a");
    uitest::Render(edit);
    EXPECT_EQ(edit.TextHeight(), 20);
    EXPECT_EQ(edit.TextWidth(), 9);
}

TEST_F(ColorEditTest, SetColorsAloneDoesNotRepaint)
{
    RecordingEdit edit;
    Prepare(edit, "Testing");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QCoreApplication::processEvents();
    // Taken after the waiting events are handled, so a late painting from show is not counted
    // against SetColors.
    const int before = edit.paints;
    edit.SetColors(kBlack, kRed);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.paints, before);
    // New colours become visible with the next painting, so a caller that wants them at once has
    // to ask for an update itself.
    edit.update();
    QCoreApplication::processEvents();
    EXPECT_GT(edit.paints, before);
}

TEST_F(ColorEditTest, LoweredCapacityBytesShowAsArrow)
{
    RecordingEdit edit;
    // The two bytes before the star are drawn as one down arrow. WindowText still returns the
    // original bytes, so code that reads the text back does not meet the arrow.
    Prepare(edit, "Pass\xA1\xF5*512GB");
    uitest::Render(edit);
    ASSERT_EQ(edit.lines.size(), 2u);
    EXPECT_EQ(edit.lines[0].text, QString::fromUtf16(u"Pass\u2193"));
    EXPECT_EQ(edit.WindowText(), "Pass\xA1\xF5*512GB");
}

TEST(DisplayText, LatinOneExceptTheArrowPair)
{
    EXPECT_EQ(qui::DisplayText("Pass\xA1\xF5*x"), QString::fromUtf16(u"Pass\u2193*x"));
    EXPECT_EQ(qui::DisplayText("caf\xE9"), QString::fromUtf16(u"caf\u00E9"));
    EXPECT_EQ(qui::DisplayText("\xA1"), QString::fromUtf16(u"\u00A1"));            // a lone first byte stays Latin-1
    EXPECT_EQ(qui::DisplayText("\xF5\xA1"), QString::fromUtf16(u"\u00F5\u00A1"));  // the other order is no arrow
    // The length is given because a plain C string would end at the zero byte; all three
    // characters must come through.
    EXPECT_EQ(qui::DisplayText(std::string_view("a\0b", 3)), QStringView(u"a\0b", 3).toString());
    // SystemText turns the arrow back into its two bytes and other characters into their single
    // byte, so a round trip loses nothing.
    EXPECT_EQ(qui::SystemText(qui::DisplayText("x\xA1\xF5\xE9")), "x\xA1\xF5\xE9");
}

struct FontCase {
    const char* settings;  // [General Info] lines
    int height, width;     // SetFontSize arguments
    int expectHeight, expectWidth;
};

class ColorEditFontSize : public ColorEditTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(ColorEditFontSize, AppliesOnlyWhereTheSettingsAllow)
{
    const FontCase& c = GetParam();
    Settings(c.settings);
    RecordingEdit edit;
    edit.SetFontSize(c.height, c.width);
    EXPECT_EQ(edit.TextHeight(), c.expectHeight);
    EXPECT_EQ(edit.TextWidth(), c.expectWidth);
}

// Without settings, 18 by 9 and 20 by 10 leave the size at 20 by 9, while 50 by 50 gets through. A
// height setting of 0 lets requests through if the width setting is not 0 as well. With 25 and 11
// set, those values replace the requested 18 by 9.
INSTANTIATE_TEST_SUITE_P(
    Settings, ColorEditFontSize,
    ::testing::Values(FontCase{"", 18, 9, 20, 9},                              // defaults: ignored
                      FontCase{"", 20, 10, 20, 9},                             //
                      FontCase{"", 50, 50, 50, 50},                            // the "INI :" label size
                      FontCase{"ColorEditTextH=0\r\nColorEditTextW=9\r\n", 18, 9, 18, 9},
                      FontCase{"ColorEditTextH=0\r\nColorEditTextW=9\r\n", 20, 10, 20, 10},
                      FontCase{"ColorEditTextH=0\r\nColorEditTextW=0\r\n", 18, 9, 20, 9},
                      FontCase{"ColorEditTextH=25\r\nColorEditTextW=11\r\n", 18, 9, 25, 11}));

TEST_F(ColorEditTest, SettingsAreReadAgainAtEveryCall)
{
    RecordingEdit edit;
    edit.SetFontSize(18, 9);
    EXPECT_EQ(edit.TextHeight(), 20);
    // The same edit ignored 18 by 9 a moment ago and takes it now, so the settings must not be
    // cached in the edit or at program start.
    Settings("ColorEditTextH=0\r\nColorEditTextW=9\r\n");
    edit.SetFontSize(18, 9);
    EXPECT_EQ(edit.TextHeight(), 18);
    edit.SetFontSize(20, 10);
    EXPECT_EQ(edit.TextHeight(), 20);
    EXPECT_EQ(edit.TextWidth(), 10);
}

// Workers reach a slot only through the slot view, which posts to the GUI
// thread; a debug build stops a direct change from another thread.
TEST(ColorEditThreadDeathTest, ChangeOffTheGuiThreadStopsADebugBuild)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "the thread check exists in debug builds only";
#else
    // The threadsafe style starts the test program anew for the dying part rather than going on
    // from a forked copy, which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CColorEdit edit;
    // The thread is started and joined inside the statement, so the abort happens in the child
    // process, and its error output must contain "GUI thread".
    EXPECT_DEATH(std::thread([&] { edit.SetColors(0, 0xFF); }).join(), "GUI thread");
    EXPECT_DEATH(std::thread([&] { edit.SetFontSize(50, 50); }).join(), "GUI thread");
    edit.SetColors(0, 0xFF);  // the GUI thread itself may
    EXPECT_EQ(edit.BackgroundColor(), 0xFFu);
#endif
}

TEST_F(ColorEditTest, EnabledEditHoversUntilTheCursorLeaves)
{
    RecordingEdit edit;
    edit.resize(120, 30);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::mouseMove(&edit, QPoint(10, 10));
    EXPECT_TRUE(edit.IsHovered());
    // The target is far outside the 120 by 30 edit. The end of the hover is waited for, up to two
    // seconds, because it need not come with the move itself.
    QCursor::setPos(edit.mapToGlobal(QPoint(500, 500)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !edit.IsHovered(); }, 2000));
}

TEST_F(ColorEditTest, DisabledEditNeverHovers)
{
    RecordingEdit edit;
    edit.resize(120, 30);
    edit.setEnabled(false);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::mouseMove(&edit, QPoint(10, 10));
    EXPECT_FALSE(edit.IsHovered());
}

}  // namespace
