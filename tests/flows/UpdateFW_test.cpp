// UpdateFW (mode 4): boot code, burner code, flash-ID check, info-code
// update under the serial-number lock, ISP-code erase and the run code
// written again. Failures end through the report tail without a fail label.
#include <chrono>
#include <thread>

#include "platform/storage/Storage.h"
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

// Elapsed times differ from run to run, so the expected lines carry #.### in their place.
const std::vector<std::string> kIcVersion = {"   IC Ver: MV5180", "[ Success ] Check ICVer. OK, Total take #.### sec."};
// Joined into the cases that leave the drive's running code at its default and get past the jump.
// TesterBootCode passes without this line.
const std::string kForced = "[ Success ] Force To Boot Code OK.- Total take #.### sec.";
// The first and last lines are fixed and what lies between them is left open, so the card details
// are not pinned down here.
const std::vector<std::string> kCardInfo = {"   Check Card info", qtest::kAnyLines, "   CE_15: 00 00 00 00 00 00 00 00"};
// Tail of the passing reports. BridgeIspEraseRefused spells out the first two lines itself,
// because it stops after the second.
const std::vector<std::string> kUpdateAndPass = {
    "   Check Info Block",
    "   Do Erase ISP Code",
    "   Do Write Run Code",
    "   .\\15002C0100MP0101.bin",
    "   New Bin Type = 8312",
    "   Short, skip check running code!!",
    "[ Success ] ISP Normal Firmware OK- Total take #.### sec.",
    "[ Success ] Upgrade  Firmware Total take(sec): #.### sec.",
    "END",
};
// Extra world text that sets up the volume which VolumeEvents looks for under the letter E.
const std::string kVolumeOnBridge = "[Volumes]\nE = 1\n";

// Adds nothing to the base; a class of its own gives these cases their own suite, so the same test
// name can be used by other flows.
class UpdateFWTest : public StationGoldenTest {};

TEST_P(UpdateFWTest, GoldenRun) {
    // Has to stand before RunCase: GTEST_SKIP returns from the test body, so a case that needs
    // volume letters does not start on a platform without them.
    if (WorldLettersOnLinux(GetParam().worldExtra)) GTEST_SKIP() << kWorldLettersOnly;
    RunCase("UpdateFW", 4);
    // Passing cases carry status 1. The others carry 0 or 4 and may stop while the drive is in
    // boot or burner code, so its running code is not checked for them.
    if (GetParam().status == 1) {
        // This also covers TesterBootCode, which starts with RunningCode = Boot and FlashImage =
        // None: it can end on flash code only if the run code was written and started.
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash) << "the run code runs again";
    }
}

// A report is joined from groups of lines in the order the flow prints them, and where the failure
// is spelled out, FailBlock follows the last line reached. For example, a fault on cmd=31/0F stops
// the flow before kForced with I_x05, while one on cmd=21/46 lets it go on to "Do Erase ISP Code"
// and ends with M_x04. Bridge cases have no TesterIoLines. BridgeLockRefused still passes:
// compared with BridgeFlashWithVolume only the drive-letter line changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFWTest,
    ::testing::Values(
        // A drive without a volume is updated all the same.
        StationCase{.name = "TesterFlash", .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, {"   Drive Letter are Not Locked.", kForced},
                                    BurnerLoadLines(), kCardInfo, kUpdateAndPass})},
        StationCase{.name = "BridgeFlashWithVolume", .transport = Transport::Bridge, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion, {"   Drive Letter are Locked.", kForced}, BurnerLoadLines(),
                                    kCardInfo, kUpdateAndPass}),
                    .worldExtra = kVolumeOnBridge},
        StationCase{.name = "BridgeLockRefused", .transport = Transport::Bridge, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion, {"   Drive Letter are Not Locked.", kForced},
                                    BurnerLoadLines(), kCardInfo, kUpdateAndPass}),
                    .worldExtra = "[Volumes]\nE = 1 LockRefused\n"},
        // Boot code: no lock, no jump; the controller version is checked once.
        StationCase{.name = "TesterBootCode", .driveKeys = "RunningCode = Boot\nFlashImage = None\n",
                    .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, BurnerLoadLines(), kCardInfo,
                                    kUpdateAndPass})},
        // Burner code goes straight to the load, which only the boot ROM takes.
        StationCase{.name = "BridgeBurnerCode", .transport = Transport::Bridge, .driveKeys = "RunningCode = Burner\n",
                    .result = "I_C13", .status = 0,
                    .report = Join({{"START"}, kIcVersion, {"   .\\15002C0100MP0101.bin"},
                                    FailBlock("ISPProgramPRAM_lasted failed on Section_0", "0x40C")}),
                    .message = "ISPProgramPRAM_lasted failed on Section_0"},
        // The burn-in firmware is refused with a code of its own, never an empty one.
        StationCase{.name = "BridgeBurnIn", .transport = Transport::Bridge,
                    .driveKeys = "RunningCode = BurnIn\nFlashImage = BurnIn\n", .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, kIcVersion, FailBlock("Not Boot Mode or ROM Mode now!", "0x442")}),
                    .message = "Not Boot Mode or ROM Mode now!"},
        StationCase{.name = "TesterBurnIn", .driveKeys = "RunningCode = BurnIn\nFlashImage = BurnIn\n",
                    .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion,
                                    FailBlock("Not Boot Mode or ROM Mode now!", "0x442")}),
                    .message = "Not Boot Mode or ROM Mode now!"},
        StationCase{.name = "TesterEmptySlot", .result = "P_A01", .status = 4, .report = {"START", qtest::kAnyLines},
                    .drivePresent = false},
        StationCase{.name = "TesterOtherController", .driveKeys = "IcVariant = 2\n", .result = "I_V01", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), {"   IC Ver: KR3370"}, FailBlock("IC ver error!!", "0x42B")}),
                    .message = "IC ver error!!"},
        StationCase{.name = "BridgeDetectionFails", .transport = Transport::Bridge,
                    .driveKeys = "Fault1 = AtaStatus51 cmd=EC\n", .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, {qtest::kAnyLines}}),
                    .message = "[ChkRC]Not Running on Flash Code now"},
        StationCase{.name = "TesterSpecialFlashOnBootCode",
                    .driveKeys = "RunningCode = Boot\nFlashImage = None\nFlashId = EC A4 64 32 AA 04 00 00\n",
                    .result = "I_V02", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion,
                                    FailBlock("Controller version is not correct!!", "0x472")}),
                    .message = "Controller version is not correct!!",
                    .fdb = {{"Flash Info", "Flh_ID", "ec a4 64 32 aa 04 00"}}},
        StationCase{.name = "BridgeJumpRefused", .transport = Transport::Bridge,
                    .driveKeys = "Fault1 = AtaStatus51 cmd=31/0F\n", .result = "I_x05", .status = 0,
                    .report = Join({{"START"}, kIcVersion, {"   Drive Letter are Not Locked."},
                                    FailBlock("Failed! Jump to Boot Fail !!", "0x404")}),
                    .message = "Failed! Jump to Boot Fail !!"},
        StationCase{.name = "BridgeIspEraseRefused", .transport = Transport::Bridge,
                    .driveKeys = "Fault1 = AtaStatus51 cmd=21/46\n", .result = "M_x04", .status = 0,
                    .report = Join({{"START"}, kIcVersion, {"   Drive Letter are Not Locked.", kForced},
                                    BurnerLoadLines(), kCardInfo, {"   Check Info Block", "   Do Erase ISP Code"},
                                    FailBlock("Erase ISP Code fail!!!", "0x103")}),
                    .message = "Erase ISP Code fail!!!"}),
    CaseName);

// Counts the recorded events of one kind on volume E. The path has to match exactly, so events on
// other paths do not add to the result.
int VolumeEvents(const qtest::RecordingBackend& recorder, qtest::Event event) {
    int n = 0;
    // The assignment binds last, so each record adds the whole condition as 0 or 1.
    for (const auto& record : recorder.Events()) n += record.event == event && record.path == "\\\\.\\E:";
    return n;
}

// A held volume is dismounted by the pass tail and released by a fail tail.
TEST_F(StationWorldTest, UpdateFWDismountsAPassAndClosesAFailuresVolume) {
    if (WorldLettersOnLinux(kVolumeOnBridge)) GTEST_SKIP() << kWorldLettersOnly;
    int slot = Place(Transport::Bridge, "", kVolumeOnBridge);
    RunStation("UpdateFW", 4, slot);
    EXPECT_EQ(Result(slot), "0_00");
    // Exactly one, so a second dismount anywhere in the flow would fail the test too.
    EXPECT_EQ(VolumeEvents(*backend, qtest::Event::Dismount), 1);

    // Drops the events of the passing run; its dismount would otherwise be counted in the zero
    // check below.
    backend->Clear();
    // The same fault as in BridgeIspEraseRefused. It strikes after the drive-letter step, so the
    // failing run already holds a volume that has to be released.
    slot = Place(Transport::Bridge, "Fault1 = AtaStatus51 cmd=21/46\n", kVolumeOnBridge);
    RunStation("UpdateFW", 4, slot);
    EXPECT_EQ(Result(slot), "M_x04");
    EXPECT_EQ(VolumeEvents(*backend, qtest::Event::Dismount), 0) << "a failed drive keeps its volume";
    // Guards the check above: a run that never locked the volume would show no dismount either.
    EXPECT_GE(VolumeEvents(*backend, qtest::Event::Lock), 1);
    // The failure closed the handle: the volume can be locked again.
    uint32_t error = 0;
    auto volume = qp::storage::InstalledBackend()->Open("\\\\.\\E:", error);
    // Stops the test here, because the next lines use volume.
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->LockVolume(), qp::kErrorSuccess);
}

// The info-code update waits for the serial-number lock; a failure inside
// leaves the lock free.
TEST_F(StationWorldTest, UpdateFWRewritesTheInfoCodeOnlyUnderTheSerialNumberLock) {
    const int slot = Place(Transport::Bridge);
    SetStation("UpdateFW");
    // Taken before the job starts; otherwise the job could be past the info-code update before
    // this thread holds the lock.
    std::unique_lock held(locks.serialNumbers);
    // The job is expected to block, so it gets a thread of its own. No delete follows, since a
    // slot test job deletes itself.
    std::thread job([&] { (new CSlotTestJob(Context(slot, 4)))->Run(0); });
    // Waits for the last card-info line, which comes just before the info-block step. The loop
    // gives up after 2000 polls of 5 ms, about 10 seconds, so a job that never prints the line
    // cannot keep the test in this loop.
    for (int i = 0; i < 2000 && SlotReport(slot).find("   CE_15:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A job that ignored the lock would go straight on; the pause gives it time to print the line
    // that must not appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SlotReport(slot).find("Check Info Block"), std::string::npos) << "inside the lock while it is held";
    // Must come before the join: the job is waiting for this lock, and joining first would
    // deadlock.
    held.unlock();
    job.join();
    EXPECT_EQ(Result(slot), "0_00");

    // This fault has to strike inside the locked part. The "Check Info Block" line expected below
    // shows that the run got that far before it failed.
    const int failing = Place(Transport::Bridge, "Fault1 = AtaStatus51 cmd=21/29\n");
    RunStation("UpdateFW", 4, failing);
    EXPECT_NE(Result(failing), "0_00");
    EXPECT_NE(SlotReport(failing).find("   Check Info Block"), std::string::npos);
    // With try_lock, a lock left behind fails the expectation; a plain lock call would hang the
    // test.
    EXPECT_TRUE(locks.serialNumbers.try_lock()) << "the failure left the lock";
    // The successful try_lock took the lock, so it is given back before the fixture goes away.
    locks.serialNumbers.unlock();
}

}  // namespace
