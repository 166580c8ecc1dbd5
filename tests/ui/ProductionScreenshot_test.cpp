// The production page with 24 slots at 1920x1080, painted from worker threads
// through the slot view as the jobs paint it, grabbed into
// production-page-24.png (in uitest::ScreenshotFolder()).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "flows/SlotBoard.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"
#include "ui/QueuedSlotView.h"
#include "tests/support/QtSoon.h"

using namespace production;

namespace {

// Colours are 0xBBGGRR: 0x00FFFF is yellow and 0x00A5FF orange.
constexpr uint32_t kBlack = 0x000000, kYellow = 0x00FFFF, kGreen = 0x00FF00, kRed = 0x0000FF,
                   kWhite = 0xFFFFFF, kOrange = 0x00A5FF;

// What a job shows in slot n (1..24).
void PaintSlot(SlotBoard& board, int slot)
{
    // Over 24 slots each of the four kinds comes up six times; slots 4, 8 and so on to 24 stay
    // empty.
    switch (slot % 4) {
    case 1:   // testing, with progress
        board.SetStatusColors(kBlack, kYellow);
        board.SetProgressRange(0, 100);
        // Runs from 13 for slot 1 to 73 for slot 21, so it stays within the range set above.
        board.SetProgressPosition(10 + slot * 3);
        board.SetStatusText("Testing*Write FW");
        break;
    case 2:   // pass, "*"-split
        // Slot 6 falls in this case (6 % 4 is 2) and is the only one painted orange.
        board.SetStatusColors(kBlack, slot == 6 ? kOrange : kGreen);
        board.SetProgressPosition(100);
        board.SetStatusText("Pass*SN 2405000" + std::to_string(slot) + "*480GB");
        break;
    case 3:   // an error code with its tag
        board.SetStatusColors(kBlack, kRed);
        board.SetStatusTexts("P_x07", "Flash ID mismatch", "Fail");
        board.SetStatusText("P_x07*Flash ID mismatch");
        board.AppendFailLabel("NG", kBlack, kRed, 0, 0);
        break;
    default:  // empty
        board.SetStatusColors(kBlack, kWhite);
        board.SetStatusText("");
        board.SetProgressPosition(0);
        break;
    }
}

class ScreenshotTest : public uitest::ControlTest {};

TEST_F(ScreenshotTest, TwentyFourSlotsPaintedFromWorkers)
{
    Settings("Language=1\r\nSlotNumber=24\r\nTestStation=MP\r\nWatermark=QA\r\nDoMPAutoRun=0\r\n");
    WriteFile("Configuration/System/ENG.ini",
              "[Main Function]\r\nIDC_BTN_SCAN_MV=Scan\r\nIDC_BTN_Start_MV=Start\r\nIDC_BTN_ERROR_LIST=Error List\r\n"
              "IDC_STATIC_SN=Serial Number :\r\nIDC_STATIC_MODELNAME=Model Name :\r\nIDC_STATIC_YEILD=Yield\r\n"
              "IDC_STATIC_PASS=Pass :\r\nIDC_STATIC_FAIL=Fail :\r\nIDC_STATIC_TOTAL=Total :\r\n"
              "IDC_CHECK_LockIni_MV=Lock\r\nIDC_BTN_SN_SETTING=Edit\r\nIDC_BTN_RESETYEILD=Reset\r\n");
    CPropertySheetWithLogoDlg window("MV SSD MP Tool 1.2", 0x6D);
    window.resize(1920, 1080);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    ASSERT_SOON_EQ(page->size(), page->size());   // let the layout settle
    QApplication::processEvents();
    ASSERT_EQ(page->Page().SlotCount, 24);

    std::atomic<int> applied{0};
    // Called once for each slot update that is applied. It refers to the local counter, so it is
    // removed again below.
    CQueuedSlotView::SetApplyObserverForTesting([&] { ++applied; });
    std::vector<std::unique_ptr<SlotBoard>> boards;
    for (int slot = 1; slot <= 24; ++slot)
        boards.push_back(std::make_unique<SlotBoard>(page->SlotDisplay(slot)));
    std::vector<std::thread> workers;
    // `slot` is captured by value because the loop changes it while the threads start. The vector
    // of boards is already complete, so no element moves, and each worker uses only its own: slot
    // 1 has index 0.
    for (int slot = 1; slot <= 24; ++slot)
        workers.emplace_back([&, slot] { PaintSlot(*boards[static_cast<std::size_t>(slot - 1)], slot); });
    // After the joins every call has been made, but the page may not show them yet; the wait below
    // runs the event loop that applies them.
    for (auto& w : workers)
        w.join();
    QTest::qWait(200);
    CQueuedSlotView::SetApplyObserverForTesting({});
    // PaintSlot makes 4, 3, 4 and 3 board calls for its four kinds, 14 per four slots and 84 in
    // all. The bound of 72 is three per slot.
    EXPECT_GT(applied.load(), 24 * 3);

    // Nothing cut: every shown control lies inside the page; nothing of the
    // slots overlaps another slot's control.
    uitest::ExpectShownControlsInside(*page);
    std::vector<QRect> slotRects;
    for (const auto& [id, control] : page->Page().Controls()) {
        QWidget* w = page->ControlWidget(id);
        if (!w->isVisible())
            continue;
        // Each kind of slot control is matched over 32 ids, more than the 24 slots in use. The
        // surplus ones are hidden and were skipped above.
        const bool slotControl = (id >= kSlotEditFirst && id < kSlotEditFirst + 32) ||
                                 (id >= kSlotBarFirst && id < kSlotBarFirst + 32) ||
                                 (id >= kSlotButtonFirst && id < kSlotButtonFirst + 32);
        if (slotControl)
            slotRects.push_back(w->geometry());
    }
    // An edit, a bar and a button for each of 24 slots. A smaller number would mean that some
    // control is hidden and escapes the overlap check.
    ASSERT_EQ(slotRects.size(), 72u);
    // `b` starts after `a`, so each pair is compared once and no rectangle with itself: 2556 pairs
    // for 72 controls.
    for (std::size_t a = 0; a < slotRects.size(); ++a)
        for (std::size_t b = a + 1; b < slotRects.size(); ++b)
            EXPECT_FALSE(slotRects[a].intersects(slotRects[b])) << a << " " << b;

    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/production-page-24.png";
    // Grabbed while the window is still open, since closing starts its shutdown.
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

}  // namespace
