// The card-wait runs (modes 6 to 9) on simulated testers, with cards pulled
// and inserted after given polls, and the scan dialog's Enter check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flows/CardWait.h"
#include "flows/ThreadPool.h"
#include "platform/Clock.h"
#include "sim/World.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/CardSwapScript.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"

namespace {

// Packs red into the lowest byte, then green, then blue, so Rgb(255, 165, 0) gives 0x00A5FF.
// Nothing is masked: a component above 255 would spill into the next one.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Pairs both colours of a slot so that one EXPECT_EQ checks them together through the defaulted
// comparison.
struct Colors {
    uint32_t text;
    uint32_t background;
    bool operator==(const Colors&) const = default;
};

class CardWaitTest : public flowtest::FlowsTest {
protected:
    // The swap and scan variables outlive a single test, so each test starts by putting them back
    // to their idle values. The station gets one slot although two testers are simulated; the
    // two-slot test raises SlotNumber itself.
    void SetUp() override {
        FlowsTest::SetUp();
        UsbBridgeMode = 0;
        CardSwapActive = 0;
        ScanState = 0;
        ScanConfirmState = 0;
        UseScannedWwn = false;
        ScannedSerialNumbers.Clear();
        ScannedWwns.Clear();
        SetStation("MP", "SlotNumber=1\r\n");
        simulation = std::make_unique<qtest::ScopedSimWorld>(
            "[Disk 1]\nKind = Tester\nDrive = 1\n[Disk 2]\nKind = Tester\nDrive = 1\n", backend);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }
    // The askers set by the tests capture test locals by reference, and those are gone by now, so
    // the asker is cleared before anything else can call it.
    void TearDown() override {
        SetScanSerialNumberAsker({});
        qp::SetSleepObserver({});
        simulation.reset();
        CardSwapActive = 0;
        ScanState = 0;
        ScanConfirmState = 0;
        ScannedSerialNumbers.Clear();
        FlowsTest::TearDown();
    }

    // Counts the SCSI calls to one disk whose command starts 08 F2 84 00; all four bytes must
    // match. The count covers every call the backend has recorded, so a test with several runs
    // must compare against a running total.
    int PowerOffs(int disk) const {
        int count = 0;
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            count += call.path == path && cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x84 && cdb[3] == 0;
        }
        return count;
    }
    // Slots count from 1 and boards from 0. Slot 0 must not be passed: the cast would turn -1 into
    // a huge index.
    Colors ShownColors(int slot) const {
        const SlotBoardState state = boards[static_cast<std::size_t>(slot - 1)].Snapshot();
        return {state.textColor, state.backgroundColor};
    }
    // Runs the job on the calling thread, so the expectations can follow directly. The job pointer
    // is not kept, and must not be used after Run.
    void RunMode(int32_t slot, int32_t mode) { Job(slot, {}, mode)->Run(0); }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

const Colors kWhiteOnBlue{Rgb(255, 255, 255), Rgb(0, 100, 255)};
const Colors kRedOnBlack{Rgb(255, 0, 0), Rgb(0, 0, 0)};
const Colors kOnPink{0, Rgb(255, 100, 100)};
const Colors kOnGreen{0, Rgb(0, 128, 0)};
const Colors kOnGrey{0, Rgb(128, 128, 128)};
const Colors kOnOrange{0, Rgb(255, 165, 0)};
const Colors kUntouched{0, Rgb(255, 255, 255)};  // a new board

TEST_F(CardWaitTest, OneLookShowsANewDriveAndAnEmptiedSlot) {
    // Only a mismatch between drive and status changes the slot: a drive in a slot with status 4
    // moves it to 2, and a missing drive in a slot with status 2 moves it to 4. The matching pairs
    // must leave colours and text alone.
    struct Case {
        bool present;
        int32_t statusBefore;
        int32_t statusAfter;
        Colors colors;
        std::string text;
    };
    const std::vector<Case> cases{
        {true, 4, 2, kWhiteOnBlue, "1"},
        {false, 2, 4, kRedOnBlack, ""},
        {true, 2, 2, kUntouched, ""},   // still testing: left as it is
        {false, 4, 4, kUntouched, ""},  // still empty
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "present " << c.present << " status " << c.statusBefore);
        // Without this reset the last two cases would see the colours and text painted by the
        // earlier ones and could not show that the run painted nothing.
        boards[0].SetStatusColors(kUntouched.text, kUntouched.background);
        boards[0].SetStatusText("");
        world->SetDrivePresent(1, c.present);
        SlotStatusTable.Set(0, c.statusBefore);
        RunMode(1, 6);
        ++runs;
        EXPECT_EQ(SlotStatusTable.Get(0), c.statusAfter);
        EXPECT_EQ(ShownColors(1), c.colors);
        EXPECT_EQ(boards[0].ShownText(), c.text);
        // The count is cumulative, so after the third case it must be 3: each look powers the slot
        // off exactly once, even when nothing on the board changed.
        EXPECT_EQ(PowerOffs(1), runs);
    }
}

TEST_F(CardWaitTest, SwapWaitsForRemovalThenForANewDrive) {
    CardSwapActive = 1;
    SlotStatusTable.Set(0, 1);
    // Declared before the script because a script step writes to it by reference during the run.
    Colors afterRemoval{};
    qtest::CardSwapScript script(500);
    // The drive goes out at poll 2, the colours are read at poll 3, when the job has had a look at
    // the empty slot, and a drive comes back at poll 4. Reading them at the end instead would only
    // show the colours of the new drive.
    script.Swap(2, world, 1, false)
        .Then(3, [&] { afterRemoval = ShownColors(1); })
        .Swap(4, world, 1, true);
    RunMode(1, 7);
    // The run ends on the look that finds the new drive, without a fifth poll.
    EXPECT_EQ(script.Polls(), 4);
    EXPECT_EQ(afterRemoval, kOnGreen);
    EXPECT_EQ(ShownColors(1), kWhiteOnBlue);
    EXPECT_EQ(boards[0].ShownText(), " 1 ");
    EXPECT_EQ(PowerOffs(1), 1);
}

TEST_F(CardWaitTest, SwapOfAFailedSlotWithoutWaitingForANewDrive) {
    CardSwapActive = 2;  // only the removal is waited for
    // The status before the swap picks the colour after removal: 0 gives pink here, while 1 gives
    // green in the tests around this one.
    SlotStatusTable.Set(0, 0);
    qtest::CardSwapScript script(500);
    script.Swap(1, world, 1, false);
    RunMode(1, 7);
    // The run is over as soon as the drive is gone; nothing is inserted again, so a wait for a new
    // drive would never end.
    EXPECT_EQ(script.Polls(), 1);
    EXPECT_EQ(ShownColors(1), kOnPink);
}

TEST_F(CardWaitTest, SwapKeepsTheSlotPoweredWhenStopIfFailIsSet) {
    WriteFile("param.ini", "[RD Debug]\r\nStopIfFail=1\r\n");
    CardSwapActive = 2;
    SlotStatusTable.Set(0, 1);
    // The drive is already out when the run starts, so the removal wait is met at once and no
    // script is needed.
    world->SetDrivePresent(1, false);
    RunMode(1, 7);
    EXPECT_EQ(ShownColors(1), kOnGreen);
    EXPECT_EQ(PowerOffs(1), 0);
}

TEST_F(CardWaitTest, RemovalWaitGreysTheSlotOrEndsWhenTheSwapIsOver) {
    CardSwapActive = 1;
    SlotStatusTable.Set(0, 0);
    {
        // The inner block ends this script before the second one is created, so the polls of the
        // two runs are counted separately.
        qtest::CardSwapScript script(500);
        script.Swap(3, world, 1, false);
        RunMode(1, 9);
        EXPECT_EQ(script.Polls(), 3);
    }
    EXPECT_EQ(ShownColors(1), kOnGrey);
    EXPECT_EQ(PowerOffs(1), 1);

    // The page ends the swap while the drive is still in: the slot is not
    // shown as emptied.
    SlotStatusTable.Set(0, 1);
    world->SetDrivePresent(1, true);
    // Clears the grey left by the first run; otherwise the last check could not tell an untouched
    // slot from one greyed again.
    boards[0].SetStatusColors(kUntouched.text, kUntouched.background);
    qtest::CardSwapScript script(500);
    // The drive stays in throughout, so clearing CardSwapActive at poll 2 is the only thing that
    // can end this wait.
    script.Then(2, [] { CardSwapActive = 0; });
    RunMode(1, 9);
    EXPECT_EQ(script.Polls(), 2);
    EXPECT_EQ(ShownColors(1), kUntouched);
}

TEST_F(CardWaitTest, ScanKeepsTheScannedNumberAndAsksTheFinalQuestion) {
    UseScannedWwn = true;
    std::vector<int32_t> asked;
    Colors whileAsked{};
    SetScanSerialNumberAsker([&](int32_t slot) {
        asked.push_back(slot);
        // The colours are taken inside the asker because orange is expected while the question is
        // open, and the run goes on changing the slot afterwards.
        whileAsked = ShownColors(slot);
        return ScanSerialNumberAnswer{true, "SN0001", "5000000000000001"};
    });
    // One scripted answer for the one final question. Ok sets ScanConfirmState to 1 and the slot
    // is powered off; Cancel, in a later test, gives 2 and no power off.
    qtest::ScriptedAnswerer answers({qp::MessageAnswer::Ok});
    world->SetDrivePresent(1, false);
    qtest::CardSwapScript script(500);
    script.Swap(2, world, 1, true);
    RunMode(1, 8);
    EXPECT_EQ(asked, (std::vector<int32_t>{1}));
    EXPECT_EQ(whileAsked, kOnOrange);
    EXPECT_EQ(ScannedSerialNumbers.Get(0), "SN0001");
    EXPECT_EQ(ScannedWwns.Get(0), "5000000000000001");
    EXPECT_EQ(runFlags.Get(0), 2);
    EXPECT_EQ(boards[0].Snapshot().stateText, "Wait...");
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "All Serial Number have scan?");
    EXPECT_EQ(answers.Messages()[0].caption, "Confirm");
    EXPECT_EQ(answers.Messages()[0].buttons, qp::MessageButtons::OkCancel);
    EXPECT_EQ(ScanConfirmState, 1);
    EXPECT_EQ(PowerOffs(1), 1);
}

TEST_F(CardWaitTest, CancelledScanLeavesTheSlotEmptyAndAsksNothingMore) {
    // An old number is stored first, so the empty string checked below proves that the cancelled
    // scan cleared it.
    ScannedSerialNumbers.Set(0, "OLD");
    // A default-made answer stands for a cancelled dialog. The answerer below gets no answers,
    // since the final question must not come up.
    SetScanSerialNumberAsker([](int32_t) { return ScanSerialNumberAnswer{}; });
    qtest::ScriptedAnswerer answers;
    RunMode(1, 8);
    EXPECT_EQ(ScannedSerialNumbers.Get(0), "");
    EXPECT_EQ(runFlags.Get(0), 3);
    EXPECT_EQ(SlotStatusTable.Get(0), 4);
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_EQ(ScanConfirmState, 0);
    EXPECT_EQ(PowerOffs(1), 1);
}

TEST_F(CardWaitTest, RefusedFinalQuestionLeavesTheSlotPowered) {
    SetScanSerialNumberAsker([](int32_t) { return ScanSerialNumberAnswer{true, "SN1", ""}; });
    qtest::ScriptedAnswerer answers({qp::MessageAnswer::Cancel});
    RunMode(1, 8);
    EXPECT_EQ(ScanConfirmState, 2);
    EXPECT_EQ(ScannedWwns.Get(0), "");  // UseScannedWwn is not set
    EXPECT_EQ(PowerOffs(1), 0);
}

TEST_F(CardWaitTest, ScanCancelledFromOutsideWhileNoDriveIsIn) {
    struct Case {
        int32_t flagBefore;
        int32_t flagAfter;
        int32_t status;
    };
    // The flag before the run decides the outcome: 1 becomes 3 and the status becomes 4, while 4
    // becomes 2 and the slot turns orange. The -1 in the second case is not compared.
    for (const Case& c : {Case{1, 3, 4}, Case{4, 2, -1}}) {
        SCOPED_TRACE(c.flagBefore);
        // The previous case leaves ScanState at 2, which would cancel this scan before its second
        // poll.
        ScanState = 0;
        SlotStatusTable.Set(0, -1);
        runFlags.Set(0, c.flagBefore);
        world->SetDrivePresent(1, false);
        SetScanSerialNumberAsker([](int32_t) -> ScanSerialNumberAnswer {
            ADD_FAILURE() << "no dialog after a cancelled scan";
            return {};
        });
        qtest::CardSwapScript script(500);
        script.Then(2, [] { ScanState = 2; });
        RunMode(1, 8);
        EXPECT_EQ(script.Polls(), 2);
        EXPECT_EQ(runFlags.Get(0), c.flagAfter);
        if (c.flagAfter == 2) {
            EXPECT_EQ(ShownColors(1), kOnOrange);
        } else {
            EXPECT_EQ(SlotStatusTable.Get(0), c.status);
        }
    }
}

TEST_F(CardWaitTest, ScansOfTwoSlotsAreAskedOneAtATimeAndConfirmedOnce) {
    SetStation("MP", "SlotNumber=2\r\n");
    // Atomic because the asker runs on the pool's threads. If a second slot entered while the
    // first was still inside, open would reach 2 and overlapped would count it.
    std::atomic<int> open{0};
    std::atomic<int> overlapped{0};
    SetScanSerialNumberAsker([&](int32_t slot) {
        if (++open > 1) ++overlapped;
        --open;
        return ScanSerialNumberAnswer{true, "SN" + std::to_string(slot), ""};
    });
    qtest::ScriptedAnswerer answers({qp::MessageAnswer::Ok});
    CThreadPool pool;
    ASSERT_TRUE(pool.Create(2, nullptr));
    pool.Submit(Job(1, {}, 8, 1));
    pool.Submit(Job(2, {}, 8, 2));
    // The results are read only after the pool is destroyed, so that both jobs have finished. Two
    // scans then share one final question, but each slot is powered off on its own.
    ASSERT_TRUE(pool.Destroy());
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(ScannedSerialNumbers.Get(0), "SN1");
    EXPECT_EQ(ScannedSerialNumbers.Get(1), "SN2");
    EXPECT_EQ(answers.Count(), 1u);
    EXPECT_EQ(PowerOffs(1), 1);
    EXPECT_EQ(PowerOffs(2), 1);
}

TEST_F(CardWaitTest, EnterCheckOfTheScanDialog) {
    ScannedSerialNumbers.Set(11, "DUPLICATE12");  // slot 12
    struct Case {
        std::string text;
        std::string message;
    };
    // An empty message means the number is accepted. Lengths 20 and 21 mark the upper limit, and
    // the empty text must fail on length, not as a duplicate of a slot without a number.
    // DUPLICATE1 passes because whole numbers are compared, not beginnings.
    const std::vector<Case> cases{
        {std::string(20, 'A'), ""},
        {std::string(21, 'A'), "SN BarCode length(21) is not correct, Please double check!!"},
        {"", "SN BarCode length(0) is not correct, Please double check!!"},
        {"DUPLICATE12", "SN BarCode is Duplicate , Please double check!!"},
        {"DUPLICATE1", ""},
        {kScanTestSerialNumber, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckScannedSerialNumber(c.text), c.message) << c.text;
    }
}

}  // namespace
