/*
 * Checks how a slot job turns a drive's outcome into what the board shows and what the run leaves
 * on disk. The table cases call SetSlotStatus directly and compare the board, the recording view
 * and the per-slot tables. Several other tests hand a procedure to a job, let Run carry it out,
 * and then read the boards, result texts, logs and reports. Slot numbers count from 1 while boards
 * and tables are indexed from 0, so slot 5 is read at index 4.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/SsdDevice.h"
#include "platform/Format.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/RecordingSlotView.h"

namespace {

using flowtest::FlowsTest;

// Red sits in the low byte and blue in the third, so Rgb(255, 165, 0) is 0x00A5FF. The arguments
// are not masked: a value above 255 would spill into the next channel.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// kind, text, message and passText are the arguments of one SetSlotStatus call; the members from
// shown on are what it must leave behind. The rows are filled by position, so a new member needs
// its value at the same place in each row.
struct StatusCase {
    const char* name;
    int32_t kind;
    const char* text;
    const char* message;
    const char* passText;
    const char* shown;
    uint32_t textColor;
    uint32_t backgroundColor;
    int32_t slotStatus;
    int32_t runFlag;  // the run flag afterwards (1 = left as it was)
    const char* errorCode;
    const char* errorMessage;
    const char* stateText;
    const char* resultCode;
};

// Kinds 0, 1, 7 and 9 end the run and expect run flag 4; kinds 2, 4 and -1 leave it at 1. Kinds 7
// and 9 are passes in other colours, so their slot status is 1, not the kind. A failure's result
// code is its error number without 0x, filled to four digits: 0x00B gives 000B. The pass text 0xB2
// gives 0B2, without that filling. A closed [F12] in the message follows the shown code after a
// '*'; an unclosed one is ignored.
const StatusCase kStatusCases[] = {
    // A known code (its step letter replaced by 'x' is in the table) and an unknown one.
    {"KnownCode", 0, "S_A12", "Write fail", "", "0x00B", Rgb(0, 0, 0), Rgb(255, 0, 0), 0, 4, "0x00B",
     "Write fail", "Error", "000B"},
    {"UnknownCode", 0, "Q_Z99", "odd", "", "0xFFF", Rgb(0, 0, 0), Rgb(255, 0, 0), 0, 4, "0xFFF", "odd",
     "Error", "0FFF"},
    {"TaggedMessage", 0, "M_T54", "Capacity [F12] low", "", "0x135*[F12]", Rgb(0, 0, 0), Rgb(255, 0, 0),
     0, 4, "0x135", "Capacity [F12] low", "Error", "0135"},
    {"OpenTagIsNoTag", 0, "M_T54", "Capacity [F12 low", "", "0x135", Rgb(0, 0, 0), Rgb(255, 0, 0), 0, 4,
     "0x135", "Capacity [F12 low", "Error", "0135"},
    {"PassWithoutText", 1, "Pass", "", "", "Pass", Rgb(0, 0, 0), Rgb(0, 255, 0), 1, 4, "", "", "Pass",
     "PASS"},
    {"PassWithText", 7, "B2", "", "0xB2", "B2", Rgb(0, 0, 0), Rgb(255, 165, 0), 1, 4, "", "", "Pass",
     "0B2"},
    {"VioletPass", 9, "Good", "", "", "Good", Rgb(0, 0, 0), Rgb(148, 40, 255), 1, 4, "", "", "Pass",
     "PASS"},
    {"Testing", 2, "Testing", "", "", "Testing", Rgb(0, 0, 0), Rgb(255, 255, 0), 2, 1, "", "", "Testing",
     "FFFF"},
    {"Empty", 4, "P_A01", "", "", "", Rgb(0, 0, 0), Rgb(255, 255, 255), 4, 1, "", "", "0x200", "FFFF"},
    {"Reset", -1, "Wait...", "", "", "before", Rgb(255, 0, 0), Rgb(0, 0, 0), -1, 1, "", "", "Wait...",
     "FFFF"},
};

class SetSlotStatusTable : public FlowsTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SetSlotStatusTable, PaintsTheBoardAndFillsTheTables) {
    const StatusCase& c = GetParam();
    qtest::RecordingSlotView display;
    SlotBoard& board = boards[4];
    board.SetDisplay(&display);
    // The preset text shows whether a kind writes the shown text at all: Reset must leave it,
    // Empty must clear it.
    board.SetStatusText("before");
    CSlotTestJob job(Context(5));
    job.SetSlotStatus(c.kind, c.text, c.message, c.passText);

    const SlotBoardState state = board.Snapshot();
    EXPECT_EQ(state.shownText, c.shown);
    EXPECT_EQ(display.StatusText(), c.shown);
    EXPECT_EQ(state.textColor, c.textColor);
    EXPECT_EQ(state.backgroundColor, c.backgroundColor);
    EXPECT_EQ(state.fontHeight, 20);
    EXPECT_EQ(state.fontWidth, 10);
    EXPECT_EQ(state.errorCode, c.errorCode);
    EXPECT_EQ(state.errorMessage, c.errorMessage);
    EXPECT_EQ(state.stateText, c.stateText);
    EXPECT_EQ(SlotStatusTable.Get(4), c.slotStatus);
    EXPECT_EQ(job.LastSlotStatus(), c.slotStatus);
    EXPECT_EQ(runFlags.Get(4), c.runFlag);
    EXPECT_EQ(SlotResultCodeTable.Get(4), c.resultCode);
    // Other slots are untouched.
    EXPECT_EQ(SlotStatusTable.Get(3), -1);
    EXPECT_EQ(SlotResultCodeTable.Get(5), "FFFF");
    // The view is a local object while the board belongs to the fixture, so it is detached before
    // it goes out of scope. The EXPECT checks above carry on after a mismatch, so this line is
    // still reached.
    board.SetDisplay(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetSlotStatusTable, ::testing::ValuesIn(kStatusCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FlowsTest, EmptySlotClearsTheProgressBar) {
    CSlotTestJob job(Context(2));
    // The bar has to stand somewhere other than 0 first, or the check would pass without the call
    // clearing anything.
    boards[1].SetProgressPosition(60);
    job.SetSlotStatus(4, "", "", "");
    EXPECT_EQ(boards[1].Snapshot().progressPosition, 0);
}

TEST_F(FlowsTest, FailLabelCollectsHeadAndTailOfEachLabelledFailure) {
    std::string labelAfterTwo;
    std::string shortLabel;
    auto* job = Job(3, [&](CSlotTestJob& self) {
        CSsdDevice& device = *self.Device();
        // Fourteen characters: the label takes the first ten, a '*' and the last four.
        device.m_SerialNumber = "ABCDEFGHIJ0123";
        device.m_ErrorCode = "M_T54";
        device.m_ErrorMessage = "Capacity";
        self.ReportStepResult(true, 0, "M_T54", "Capacity", "");
        self.ReportStepResult(true, 0, "M_T54", "Capacity", "");
        labelAfterTwo = device.m_FailLabelText;
        self.ReportStepResult(true, 0, "M_T54", "Capacity", "X9");
        // Without the label option nothing is added.
        self.ReportStepResult(false, 0, "M_T54", "Capacity", "Y");
        return false;
    });
    job->Run(0);
    EXPECT_EQ(labelAfterTwo, "ABCDEFGHIJ*0123*ABCDEFGHIJ*0123");
    // Run shows the label after the procedure, on red at 18 by 9.
    const SlotBoardState state = boards[2].Snapshot();
    // M_T54 is shown as 0x135, followed by the three labelled failures joined with '*'. The Y of
    // the unlabelled call must be missing.
    EXPECT_EQ(state.shownText, "0x135*ABCDEFGHIJ*0123*ABCDEFGHIJ*0123*ABCDEFGHIJ*0123*X9");
    EXPECT_EQ(state.backgroundColor, Rgb(255, 0, 0));
    EXPECT_EQ(state.fontHeight, 18);
    EXPECT_EQ(state.fontWidth, 9);

    auto* second = Job(4, [&](CSlotTestJob& self) {
        // Five characters leave nothing for the tail, but the '*' after the head stays.
        self.Device()->m_SerialNumber = "SHORT";
        self.ReportStepResult(true, 0, "M_T54", "", "");
        shortLabel = self.Device()->m_FailLabelText;
        return false;
    });
    second->Run(0);
    EXPECT_EQ(shortLabel, "SHORT*");
}

TEST_F(FlowsTest, ShowFailLabelDropsTrailingBlanksOfTheShownText) {
    CSlotTestJob job(Context(6));
    // The two blanks must not end up between the code and the '*' that joins the label to it.
    boards[5].SetStatusText("0x135  ");
    job.ShowFailLabel("SN1*");
    EXPECT_EQ(boards[5].ShownText(), "0x135*SN1*");
}

TEST_F(FlowsTest, UpdateTotalsWritesTheRunLogsAndTheCounts) {
    auto* first = Job(3, [](CSlotTestJob& self) {
        // The logs name the serial-number counter, not the drive's own text.
        self.Device()->m_SerialNumber = "DRIVE-A";
        self.Device()->m_SerialNumberWork = "SN0001";
        self.UpdateTotals(true);
        return true;
    });
    first->Run(0);
    now = qp::CalendarTime{2024, 5, 7, 9, 4, 2, 0, 2};
    auto* second = Job(7, [](CSlotTestJob& self) {
        self.Device()->m_SerialNumber = "DRIVE-B";
        self.Device()->m_SerialNumberWork = "SN0002";
        self.Device()->m_ErrorCode = "M_T54";
        self.Device()->m_ErrorMessage = "Capacity";
        self.FrameFail(true, false);
        self.UpdateTotals(false);
        return false;
    });
    second->Run(0);

    // The whole file is compared, so the second update must replace the first text and not append
    // to it. The last serial number stays SN0001, because the failed drive SN0002 does not take
    // its place.
    EXPECT_EQ(ReadFile("Report/04_MP/Total_Init.log"),
              "[Total Results]\r\nTotal=2\r\nGood=1\r\nBad=1\r\n"
              "[Time]\r\nEnd Time=2024-05-07 09:04:02\r\n"
              "[Serial Number]\r\nLast Serial Number=SN0001\r\n");
    EXPECT_NE(ReadFile("Report/04_MP/Error_Init.log")
                  .find("[2024-05-07 09:04:02]   SlotNo:07   SN:SN0002=--M_T54\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile("Report/04_MP/_Summary.log"),
              "[Time]\r\nEnd Time=2024-05-07 09:04:02\r\n"
              "[Results]\r\nPass=1\r\nTotalErrorCount=1\r\n"
              "[ErrorList]\r\n0x135=1\r\n");
    // One row per update, as total, good and bad: {1, 1, 0} after the pass, {2, 1, 1} after the
    // failure.
    EXPECT_EQ(counts.Shown(), (std::vector<std::vector<int32_t>>{{1, 1, 0}, {2, 1, 1}}));
}

TEST_F(FlowsTest, FrameTailsSetCodesResultTextAndReportLines) {
    auto* pass = Job(3, [](CSlotTestJob& self) {
        self.FrameOpen();
        EXPECT_FALSE(self.FrameLockVolume());  // no volume for the slot: the run goes on
        return self.FramePassTail(
            qp::Format("%s Process Total take(sec): %.3f sec.", "QC", self.ElapsedSeconds()));
    });
    pass->Run(0);
    EXPECT_EQ(resultTexts[2].Get(), "0_00");
    EXPECT_EQ(SlotResultCodeTable.Get(2), "PASS");
    const std::string report = Report(3);
    EXPECT_NE(report.find("   Drive Letter are Not Locked. \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("[ Success ] QC Process Total take(sec): 0.000 sec. \r\n"), std::string::npos);
    // No volume was locked, so the pass tail must not report a failed unlock.
    EXPECT_EQ(report.find("UN Lock Drive Fail"), std::string::npos);

    auto* empty = Job(4, [](CSlotTestJob& self) {
        self.FrameOpen();
        return self.FrameEmptySlot("P_A01", false, false);
    });
    empty->Run(0);
    EXPECT_EQ(resultTexts[3].Get(), "P_A01");
    EXPECT_EQ(SlotStatusTable.Get(3), 4);

    auto* icFail = Job(5, [&](CSlotTestJob& self) {
        self.FrameOpen();
        // No code is passed in here: the method supplies I_V01 itself, which the result code table
        // holds as 042B.
        return self.FrameIcVersionFail(true, false);
    });
    icFail->Run(0);
    EXPECT_EQ(resultTexts[4].Get(), "I_V01");
    EXPECT_EQ(SlotResultCodeTable.Get(4), "042B");
    EXPECT_EQ(boards[4].Snapshot().errorMessage, "IC ver error!!");
    EXPECT_NE(Report(5).find("IC ver error!!"), std::string::npos);
}

// A drive whose report cannot be written does not pass: the pass tail (or,
// for a procedure that ends without it, the job) shows the write failure.
TEST_F(FlowsTest, LostReportWriteEndsTheSlotFailedInsteadOfPassed) {
    struct LostWriteCase {
        const char* name;
        bool throughPassTail;
    };
    const LostWriteCase cases[] = {{"PassTail", true}, {"ProcedureReturnsTrue", false}};
    int32_t slot = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path report =
            Folder() / ("Report/04_MP/D_Reports/PC01_" + std::to_string(slot) + "_Report.txt");
        auto* job = Job(slot, [&](CSlotTestJob& self) {
            self.FrameOpen();
            // Removed only after FrameOpen, so that the run starts normally and the later report
            // lines are the writes that fail.
            std::filesystem::remove(report);  // gone under the run
            self.Device()->AddReportLine("Check IO State OK", 0);
            self.Device()->m_SerialNumber = "SN77";
            if (!c.throughPassTail) {
                self.Device()->AddReportLine("END", 0);
                // The procedure claims a pass, yet the slot must end with status 0, because the
                // job itself has to notice the lost write after the procedure returns.
                return true;
            }
            return self.FramePassTail("MP Process Total take(sec): 1.000 sec.");
        });
        job->Run(0);

        const std::size_t index = static_cast<std::size_t>(slot - 1);
        const SlotBoardState state = boards[index].Snapshot();
        EXPECT_EQ(SlotStatusTable.Get(index), 0);
        EXPECT_EQ(runFlags.Get(index), 4);
        EXPECT_EQ(SlotResultCodeTable.Get(index), "0707");
        EXPECT_EQ(resultTexts[index].Get(), "A_x08");
        EXPECT_EQ(state.stateText, "Error");
        EXPECT_EQ(state.shownText, "0x707");
        EXPECT_NE(state.errorMessage.find("Report or record not written: "), std::string::npos)
            << state.errorMessage;
        // The message must name the lost file, PC01_3_Report.txt in the first case.
        EXPECT_NE(state.errorMessage.find(report.filename().string()), std::string::npos);
        // The results list records the drive failed, with the write failure.
        const std::string list = ReadFile("Report/04_MP/WO__MP.txt");
        EXPECT_NE(list.find(",SN77,0,"), std::string::npos) << list;
        EXPECT_NE(list.find(",Fail,A_x08,Report or record not written: "), std::string::npos) << list;
        ++slot;
    }
}

}  // namespace
