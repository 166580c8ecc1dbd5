// The CE map and step E against simulated tester slots (scaled clock): the
// CE-map block, the erase budget, attempts, both waits, the progress bar and
// what follows an erase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/FixtureWorld.h"
#include "tests/support/RecordingSlotView.h"
#include "transport/SsdCommand.h"

namespace {

// Runs SetCEMap and EraseAllBlock on a simulated drive and judges them by what they leave behind:
// the device's members, the report text and the SCSI calls kept by the recorder. A test opens a
// slot, with world keys that set faults or working times, sets the station number where a budget
// or setting depends on it, and then calls the step. WritesOf and ApKeys count over the whole
// recording, so a test that opens a second slot clears the recorder to count that one alone. The
// member `position` carries the progress bar into the erase and back out.
class EraseAllTest : public devtest::FixtureWorldTest {
protected:
    // The erase and the CE map are the burner code's commands: the drive in
    // the slot runs it, as after a station loaded it.
    std::unique_ptr<CSsdDevice> BurnerSlot(const std::string& extra = "") {
        // `extra` lands in the same disk section as RunningCode, so it takes plain keys and fault
        // lines, each ended by a newline.
        return TesterSlot("RunningCode = Burner\n" + extra);
    }
    // Vendor writes of one operation, either form (vendor block or SAT).
    std::vector<std::vector<uint8_t>> WritesOf(uint8_t op) const {
        // The operation sits in byte 5 of the vendor block and in byte 3 of the SAT form. Repeated
        // sends are kept in order, so the size of the result is the number of attempts.
        std::vector<std::vector<uint8_t>> data;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            if ((cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == 0x31 && cdb[5] == op) ||
                (cdb[0] == 0xA1 && cdb[9] == 0x31 && cdb[3] == op))
                data.push_back(call.dataOut);
        }
        return data;
    }
    // Sent() names a command this way only when it travels in a vendor block. A key sent in SAT
    // form would show as "SCSI/A1" and not be counted, so this suits the tester slot and not the
    // bridge.
    int ApKeys() const { return CountSent("ATA/E0"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // A `skipJump` of 1 leaves out the jump (operation 0Fh), and 0 asks for it. `polling` picks
    // between the two ways of waiting for the end.
    bool Erase(CSsdDevice& device, uint8_t type, uint8_t skipJump, int32_t span, uint8_t polling) {
        return device.EraseAllBlock(type, skipJump, position, span, polling);
    }
    // The erase advances this value together with the bar. A test that cares about the start sets
    // it before calling Erase.
    int32_t position = 0;
};

// ---- the CE map

TEST_F(EraseAllTest, CompareNarrowsTheMapAndCountsItsCes) {
    // 257 is 0x0101, too large for one byte, so the block can carry only its low byte, 1. The
    // [RDT] value differs, so byte 2 of the block shows which section a station read.
    WriteFile("paramFDB.ini", "[Options]\r\nAutoCapacity_DynamicCE_En=257\r\n[RDT]\r\nRDT_DynamicCE_En=2\r\n");
    auto device = BurnerSlot();
    device->AddReportLine("START", 0);
    device->m_TestStation = 3;
    device->m_CEMap = 0x0FFF;
    ASSERT_TRUE(device->SetCEMap(0x00F0, 1));
    // With compare on, the two maps are ANDed: 0x0FFF & 0x00F0 = 0x00F0. Four bits are set, hence
    // four CEs.
    EXPECT_EQ(device->m_CEMap, 0x00F0);
    EXPECT_EQ(device->m_CENumber, 4);
    const auto blocks = WritesOf(0x06);
    ASSERT_EQ(blocks.size(), 1u);
    // The map goes out low byte first, F0 then 00, followed by the dynamic-CE byte. The other 509
    // bytes of the 512 must be zero.
    EXPECT_EQ(blocks[0][0], 0xF0);
    EXPECT_EQ(blocks[0][1], 0x00);
    EXPECT_EQ(blocks[0][2], 0x01) << "the low byte of [Options] AutoCapacity_DynamicCE_En";
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].begin() + 3, blocks[0].end()), std::vector<uint8_t>(509, 0));
    const std::string report = Report();
    EXPECT_NE(report.find("Original CE Map=fff, UI CE Map=f0, Compare=1"), std::string::npos) << report;
    EXPECT_NE(report.find("Set CE Map=f0"), std::string::npos);

    device->m_TestStation = 7;
    ASSERT_TRUE(device->SetCEMap(0x0003, 0));
    // The first block is still in the recording, so index 1 is the one from station 7. at() throws
    // if no second block was sent.
    EXPECT_EQ(WritesOf(0x06).at(1)[2], 2) << "the burn-in stations take [RDT] RDT_DynamicCE_En";
}

TEST_F(EraseAllTest, MapOfZero) {
    auto device = BurnerSlot();
    device->m_CEMap = 0x0FFF;
    device->m_CENumber = 12;
    // ANDing with 0 would wipe out every CE. The stored map is kept instead, and a block is still
    // sent.
    ASSERT_TRUE(device->SetCEMap(0, 1));
    EXPECT_EQ(device->m_CEMap, 0x0FFF) << "a compare with 0 leaves the map";
    EXPECT_EQ(WritesOf(0x06).size(), 1u);
    ASSERT_TRUE(device->SetCEMap(0, 0));
    EXPECT_EQ(device->m_CEMap, 0);
    // Clearing the map does not recount the CEs, so the number stays at the 12 set above although
    // the map is now empty.
    EXPECT_EQ(device->m_CENumber, 12);
    EXPECT_EQ(WritesOf(0x06).size(), 1u) << "a map of 0 is not sent";
    device->m_CEMap = 0;
    ASSERT_TRUE(device->SetCEMap(0x0005, 1));
    EXPECT_EQ(device->m_CEMap, 0x0005) << "a compare on an empty map takes the operator's";
}

// ---- the erase

TEST_F(EraseAllTest, NonPollingEraseOnTheDefaultDrive) {
    auto device = BurnerSlot();
    device->AddReportLine("START", 0);
    // Type 09h with the jump skipped and no polling. The report has to carry the type both in its
    // opening line and in its success line.
    ASSERT_TRUE(Erase(*device, 0x09, 1, 70, 0)) << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_NE(report.find("   Do EraseAll Block, Type=0x09 \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("[ Success ] Full Erase All Block OK(09)- Total take "), std::string::npos);
    EXPECT_TRUE(WritesOf(0x0F).empty()) << "the stations skip the jump";
    EXPECT_EQ(ApKeys(), 2) << "the unlock before and the one after the erase";
}

TEST_F(EraseAllTest, JumpWhenAskedAndNoneAfterType21) {
    auto device = BurnerSlot();
    ASSERT_TRUE(Erase(*device, 0x01, 0, 70, 0)) << device->m_ErrorMessage;
    EXPECT_EQ(WritesOf(0x0F).size(), 1u);

    auto plain = BurnerSlot();
    // Clearing once the second slot is open makes the counts below cover the second erase alone.
    // The first one sent a jump and its own keys.
    backend->Clear();
    plain->AddReportLine("START", 0);
    // The jump is asked for here as well (`skipJump` is 0), so its absence below comes from the
    // type and not from the argument.
    ASSERT_TRUE(Erase(*plain, 0x21, 0, 70, 0)) << plain->m_ErrorCode << " " << plain->m_ErrorMessage;
    EXPECT_TRUE(WritesOf(0x0F).empty());
    EXPECT_EQ(ApKeys(), 1) << "no re-unlock after type 21h";
    EXPECT_NE(Report().find("Erase All Block OK(21)"), std::string::npos);
}

// `world` is the key that spoils the end of the erase, and `type` decides how the failure is
// worded. The message is compared whole.
struct EndStateCase {
    const char* world;
    uint8_t type;
    const char* message;
};

class EraseEndStateTest : public EraseAllTest, public ::testing::WithParamInterface<EndStateCase> {};

TEST_P(EraseEndStateTest, NonPollingWaitFailsF_E03) {
    const auto& c = GetParam();
    auto device = BurnerSlot(c.world);
    device->AddReportLine("START", 0);
    EXPECT_FALSE(Erase(*device, c.type, 1, 70, 0));
    EXPECT_EQ(device->m_ErrorCode, "F_E03");
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_NE(Report().find("[ Fail ]"), std::string::npos);
}

// Status 0x51 names the bad block table for type 10h and the erase for 09h. The end states 0x00
// and 0xFF read "Fail" where 0x51 reads "Failed", a difference that the full comparison holds in
// place.
INSTANTIATE_TEST_SUITE_P(
    States, EraseEndStateTest,
    ::testing::Values(EndStateCase{"Fault1 = EraseFail result=2\n", 0x10, "Build Bad Block Table Failed , Card State Is 0x51"},
                      EndStateCase{"Fault1 = EraseFail result=2\n", 0x09, "EraseAllBlock Failed , Card State Is 0x51"},
                      EndStateCase{"EraseEndStatus = 0x00\n", 0x09, "EraseAllBlock Fail , Card State Is 0x00"},
                      EndStateCase{"EraseEndStatus = 0xFF\n", 0x09, "EraseAllBlock Fail , Card State Is 0xFF"}));

// The fault spoils two erases and then runs out. The third send succeeds, which gives three writes
// of operation 26h and two retry lines.
TEST_F(EraseAllTest, PollingRepeatsAnEraseWithABadResult) {
    auto device = BurnerSlot("Fault1 = EraseFail result=2 times=2\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(Erase(*device, 0x10, 1, 70, 1)) << device->m_ErrorMessage;
    EXPECT_EQ(WritesOf(0x26).size(), 3u);
    const std::string report = Report();
    EXPECT_EQ(Count(report, "Erase all block - Retry!!"), 2u);
    EXPECT_NE(report.find("sec. status:0xd0"), std::string::npos) << "a line per poll while busy";
    EXPECT_NE(report.find("Build Bad Block Table OK(10)"), std::string::npos);
    // A keep-alive may go out as command CCh or as operation CCh of a vendor write, so both forms
    // are added up. How many there are depends on the polling time, so one is enough.
    EXPECT_GT(CountSent("ATA/CC") + static_cast<int>(WritesOf(0xCC).size()), 0) << "keep-alive while polling";
}

TEST_F(EraseAllTest, PollingGivesUpAfterFiveBadResults) {
    // Without `times` the fault never runs out. Five erases are sent but four retry lines written,
    // because the fifth failure ends the step instead of announcing another try.
    auto device = BurnerSlot("Fault1 = EraseFail result=2\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(Erase(*device, 0x09, 1, 70, 1));
    EXPECT_EQ(device->m_ErrorCode, "F_E03");
    EXPECT_EQ(device->m_ErrorMessage, "Issue EraseAllBlock Command Failed, Mode=0x09");
    EXPECT_EQ(WritesOf(0x26).size(), 5u);
    EXPECT_EQ(Count(Report(), "Erase all block - Retry!!"), 4u);
}

// An erase whose command got no answer may be running: it is never sent
// again. One that never reached the drive is.
TEST_F(EraseAllTest, OnlyAnEraseThatNeverStartedIsSentAgain) {
    // `cmd=31/26` aims the fault at the erase and `times=1` leaves a second send free to succeed.
    // A send that failed outright therefore gives two writes and a pass, while a timeout stops at
    // one write.
    struct Case {
        const char* fault;
        bool passes;
        std::size_t erases;
    } cases[] = {
        {"Fault1 = TimeoutExecuted cmd=31/26 times=1\n", false, 1},
        {"Fault1 = GenFailure cmd=31/26 times=1\n", true, 2},
        {"Fault1 = Timeout cmd=31/26 times=1\n", false, 1},
    };
    for (const auto& c : cases) {
        backend->Clear();
        auto device = BurnerSlot(c.fault);
        device->AddReportLine("START", 0);
        EXPECT_EQ(Erase(*device, 0x09, 1, 70, 1), c.passes) << c.fault << device->m_ErrorMessage;
        EXPECT_EQ(WritesOf(0x26).size(), c.erases) << c.fault;
        if (!c.passes) {
            EXPECT_EQ(device->m_ErrorCode, "F_E03") << c.fault;
            EXPECT_EQ(device->m_ErrorMessage, "Issue EraseAllBlock Command Failed, Mode=0x09") << c.fault;
            EXPECT_NE(Report().find("not sent again"), std::string::npos) << c.fault;
        }
    }
}

// On a bridge a card-state poll may hold until the drive is done: while the
// erase runs it carries the step's budget, never the 30 s default that
// would make the kernel reset a drive busy erasing.
TEST_F(EraseAllTest, PollsOnABridgeCarryTheStepsBudget) {
    // Both ways of waiting read the card state, so the budget has to reach the polls of each.
    for (uint8_t polling : {uint8_t{1}, uint8_t{0}}) {
        backend->Clear();
        auto device = BridgeSlot("RunningCode = Burner\n");
        device->m_TestStation = 0;  // the EraseAll station: 3200 s
        if (qtest::SparseBridgeProfile()) {
            // Such a bridge returns no card state: the erase fails on its
            // first poll, which still carried the budget.
            EXPECT_FALSE(Erase(*device, 0x10, 1, 70, polling));
            EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
        } else {
            ASSERT_TRUE(Erase(*device, 0x10, 1, 70, polling)) << device->m_ErrorMessage;
        }
        int polls = 0;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            // Byte 9 is 31h in a vendor write of this form, so the erase itself drops out here and
            // its own timeout is not judged.
            if (cdb[0] != 0xA1 || cdb[1] != 0x1E || cdb[9] != 0) continue;  // the card-state form
            ++polls;
            // A uint8_t would be printed as a character, so it is turned into an int for the
            // message.
            EXPECT_EQ(call.request.timeoutSeconds, 3200u) << int(polling);
        }
        // Without this the loop above would also pass when it met no poll at all.
        EXPECT_GT(polls, 0) << int(polling);
        EXPECT_EQ(device->Command().PollTimeoutSeconds(), 0u) << "back to the default after the step";
    }
}

// Long work on a bridge and on a SATA port, on the EraseAll station's
// budget: an erase of 90 s and a table build of 300 s pass; what is sent
// while the drive works (card-state polls, keep-alives) is held until it is
// done and carries the budget, so the host never resets the drive mid-work.
struct LongWorkCase {
    const char* name;
    // Chooses the slot and with it the disk number: 2 for the SATA port, 1 for the bridge.
    bool sataPort;
    uint8_t type;
    uint8_t polling;
    // How long the simulated drive stays busy, handed to it as EraseMs.
    uint32_t workMs;
};
// GoogleTest finds this overload through the namespace of the type and prints the case by name.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const LongWorkCase& c, std::ostream* os) { *os << c.name; }

class LongWorkTest : public EraseAllTest, public ::testing::WithParamInterface<LongWorkCase> {
protected:
    std::unique_ptr<CSsdDevice> SataPortSlot(const std::string& extra) {
        UseWorld("[Disk 2]\nKind = SataPort\nPort = ata2\nDrive = 1\n" + extra);
        UsbBridgeMode = 1;
        SataPortMode = 1;
        // Disk 2 uses entry 1, as disk 1 uses entry 0 in BridgeSlot. The entry is zeroed first
        // because the copy brings 8 characters and no terminator.
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[1];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, "/dev/sdc", 8);
        return StationDevice(2);
    }
    void TearDown() override {
        // The mode is a global and would carry over into later tests. It is cleared before the
        // base class takes down the world.
        SataPortMode = 0;
        EraseAllTest::TearDown();
    }
};

TEST_P(LongWorkTest, PassesWithinTheBudgetAndNoPollCutsItShort) {
    const auto& c = GetParam();
    const std::string keys = "RunningCode = Burner\nEraseMs = " + std::to_string(c.workMs) + "\n";
    auto device = c.sataPort ? SataPortSlot(keys) : BridgeSlot(keys);
    const uint32_t disk = c.sataPort ? 2 : 1;
    device->m_TestStation = 0;  // the EraseAll station: 3200 s
    device->AddReportLine("START", 0);
    // Taken before the erase, so that resets from opening the slot do not count against it.
    const uint32_t resets = world->Drive(disk)->Resets();
    // The result is stored and not asserted at once, because a sparse bridge is expected to fail
    // here.
    const bool passes = Erase(*device, c.type, 1, 70, c.polling);
    if (qtest::SparseBridgeProfile() && !c.sataPort) {
        // Such a bridge returns no card state: the step cannot tell the end.
        EXPECT_FALSE(passes);
        EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
        return;
    }
    ASSERT_TRUE(passes) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // Shows that the step waited for the drive and did not return early. One second of slack is
    // allowed: 90000 ms of work needs at least 89 s.
    EXPECT_GE(device->m_StepSeconds + 1.0, c.workMs / 1000.0);
    // A poll or keep-alive that timed out would have made the host reset the link.
    EXPECT_EQ(world->Drive(disk)->Resets(), resets) << "no reset while the drive worked";
}

INSTANTIATE_TEST_SUITE_P(Erases, LongWorkTest,
                         ::testing::Values(LongWorkCase{"bridge_erase_90s_polling", false, 0x09, 1, 90000},
                                           LongWorkCase{"bridge_erase_90s_waiting", false, 0x09, 0, 90000},
                                           LongWorkCase{"bridge_table_300s_polling", false, 0x10, 1, 300000},
                                           LongWorkCase{"sata_erase_90s_polling", true, 0x09, 1, 90000},
                                           LongWorkCase{"sata_table_300s_waiting", true, 0x10, 0, 300000}));

struct BudgetCase {
    const char* name;
    int32_t station;
    uint8_t polling;
    // Seconds after which the step has to give up.
    double budget;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class EraseBudgetTest : public EraseAllTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(EraseBudgetTest, TimesOutPastTheBudget) {
    const auto& c = GetParam();
    // The drive never becomes ready, so nothing but the budget can end the wait.
    auto device = BurnerSlot("Fault1 = StuckBusy\n");
    // Size and flash kind are the same in all cases. Station 0 still gets 3200 s where station 3
    // gets 2400 s, so the station alone makes that difference.
    device->m_PhysicalSize = 524288;
    device->m_FlashKind = 2;
    device->m_TestStation = c.station;
    EXPECT_FALSE(Erase(*device, 0x09, 1, 70, c.polling));
    EXPECT_EQ(device->m_ErrorCode, "F_E04");
    EXPECT_EQ(device->m_ErrorMessage, "EraseAllBlock Timeout");
    EXPECT_GT(device->m_StepSeconds, c.budget);
    // The step may overrun by less than two seconds: a budget of 2400 s has to end between 2400
    // and 2402 s.
    EXPECT_LT(device->m_StepSeconds, c.budget + 2.0);
}

INSTANTIATE_TEST_SUITE_P(Budgets, EraseBudgetTest,
                         ::testing::Values(BudgetCase{"mp_512GB_kind2", 3, 0, 2400.0},
                                           BudgetCase{"eraseall_station", 0, 0, 3200.0},
                                           BudgetCase{"mp_polling", 3, 1, 2400.0}));

TEST_F(EraseAllTest, ProgressMovesByFiveWithinItsSpan) {
    // Declared before the device, which is given its address, so it is destroyed after the device.
    qtest::RecordingSlotView view;
    UseWorld("[Disk 3]\nKind = Tester\nDrive = 1\nRunningCode = Burner\nEraseMs = 20000\n");
    auto device = StationDevice(3, 1, &view);
    position = 10;
    ASSERT_TRUE(Erase(*device, 0x09, 1, 70, 0)) << device->m_ErrorMessage;
    // Factor 3, base 30 s, 14 steps: a step every 3 s of the 20 s erase.
    std::vector<int64_t> moves;
    for (const auto& call : view.Calls())
        if (call.kind == qtest::RecordingSlotView::Call::Kind::ProgressPosition) moves.push_back(call.first);
    // A span of 70 in moves of 5 gives the 14 steps. The 20 s hold six whole intervals of 3 s, so
    // the bar ends at 10 + 6 * 5 = 40 and not at the end of its span.
    EXPECT_EQ(moves, (std::vector<int64_t>{15, 20, 25, 30, 35, 40}));
    EXPECT_EQ(position, 40);
}

TEST_F(EraseAllTest, ASpanOfTwoNeverMovesTheBar) {
    qtest::RecordingSlotView view;
    UseWorld("[Disk 3]\nKind = Tester\nDrive = 1\nRunningCode = Burner\nEraseMs = 60000\n");
    auto device = StationDevice(3, 1, &view);
    position = 50;
    // A span of 2 holds no whole move of 5, so the bar stays put however long the erase takes.
    ASSERT_TRUE(Erase(*device, 0x09, 1, 2, 0)) << device->m_ErrorMessage;
    EXPECT_EQ(position, 50);
}

TEST_F(EraseAllTest, UnlockRefusedFiveTimes) {
    auto device = BurnerSlot("Fault1 = Timeout cmd=E0\n");
    device->AddReportLine("START", 0);
    // The unlock comes before the erase, so when it is refused the step ends with no write of
    // operation 26h and the drive keeps its data.
    EXPECT_FALSE(Erase(*device, 0x09, 1, 70, 0));
    EXPECT_EQ(device->m_ErrorCode, "I_E01");
    EXPECT_EQ(device->m_ErrorMessage, "Issue AP_Key Command Failed, before EraseAllBlock Command.");
    EXPECT_EQ(ApKeys(), 15) << "five unlocks of three tries each";
    EXPECT_TRUE(WritesOf(0x26).empty());
}

TEST_F(EraseAllTest, FailedJumpAfterTheErase) {
    // The fault hits the jump alone, so the erase has already been done when the step fails. It
    // needs `skipJump` at 0 and a type other than 21h, or the jump would not be sent.
    auto device = BurnerSlot("Fault1 = AtaStatus51 cmd=31/0F\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(Erase(*device, 0x09, 0, 70, 0));
    EXPECT_EQ(device->m_ErrorCode, "I_E05");
    EXPECT_EQ(device->m_ErrorMessage, "After Erase All, Jump to Boot Code Failed !!");
}

}  // namespace
