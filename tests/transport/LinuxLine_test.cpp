// The command object on the linux backend over the simulator's SG_IO seam,
// as a line meets it: tester boards that leave while a port mapping is
// enumerated, udev's lock after a disk appears, and a lock that never frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sim/SgIoAdapter.h"
#include "sim/World.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TransportModeFlags.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"
#include "transport/TesterDiscovery.h"

namespace {

using PathClass = CSsdCommand::PathClass;
using DataPhase = CSsdCommand::DataPhase;

class LinuxLineTest : public qtest::TempFolderTest {
protected:
    void Use(const std::string& worldText) {
        WriteFile("World.ini", worldText);
        std::string error;
        world = sim::World::Load(".\\World.ini", error);
        ASSERT_NE(world, nullptr) << error;
        installed = std::make_unique<qtest::ScopedBackend>(sim::MakeLinuxBackendOnSim(world, &calls));
    }
    void TearDown() override { qtest::SetTransportMode(TransportMode::Bridge); }

    // IDENTIFY DEVICE as the vendor block a builder makes; the data, or
    // nothing when the command failed.
    static std::optional<std::vector<uint8_t>> Identify(CSsdCommand& command) {
        std::vector<uint8_t> data(512, 0);
        uint8_t* cdb = command.BeginCdb();
        const uint8_t block[12] = {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0, 0, 0, 0, 0x01};
        std::memcpy(cdb, block, sizeof block);
        if (!command.SendByClass(PathClass::Drive, DataPhase::In(data.data(), 512))) return std::nullopt;
        return data;
    }
    // The serial number of IDENTIFY data (words 10..19).
    static std::string Serial(const std::vector<uint8_t>& data) {
        std::string serial;
        for (int i = 20; i < 40; i += 2) {
            serial += static_cast<char>(data[i + 1]);
            serial += static_cast<char>(data[i]);
        }
        return serial;
    }

    std::shared_ptr<sim::World> world;
    std::shared_ptr<sim::SgIoSystemCalls> calls;
    std::unique_ptr<qtest::ScopedBackend> installed;
};

constexpr const char* kFourTesters =
    "[World]\r\nSeed = 11\r\n"
    "[Disk 0]\r\nKind = Plain\r\n"
    "[Disk 1]\r\nKind = Tester\r\nTesterNumber = 1\r\nDrive = 1\r\n"
    "[Disk 2]\r\nKind = Tester\r\nTesterNumber = 2\r\nDrive = 1\r\n"
    "[Disk 3]\r\nKind = Tester\r\nTesterNumber = 3\r\nDrive = 1\r\n"
    "[Disk 4]\r\nKind = Tester\r\nTesterNumber = 4\r\nDrive = 1\r\n"
    "[Disk 5]\r\nKind = Bridge\r\nPort = 2-1.1\r\nDrive = 1\r\n";

// Tester 2 leaves the bus; the disk event makes the production page
// enumerate the port mapping. Slot 3 must still reach its own drive (or
// fail "device changed"), never tester 4's.
TEST_F(LinuxLineTest, TesterThatLeavesNeverShiftsAnotherSlotOntoItsNeighbour) {
    Use(kFourTesters);
    qtest::SetTransportMode(TransportMode::Tester);
    CScsiPassThrough scan;
    ASSERT_EQ(scan.ScanTesters(), 1) << scan.ScanError();
    for (int tester = 1; tester <= 4; ++tester) ASSERT_EQ(scan.TesterDriveTable[tester], tester);

    std::vector<std::unique_ptr<CSsdCommand>> slots;
    std::vector<std::string> serials(5);
    for (int tester = 1; tester <= 4; ++tester) {
        slots.push_back(std::make_unique<CSsdCommand>(scan.TesterDriveTable[tester]));
        auto data = Identify(*slots.back());
        ASSERT_TRUE(data) << tester;
        serials[tester] = Serial(*data);
    }
    ASSERT_NE(serials[3], serials[4]);

    ASSERT_TRUE(world->SetAttached(2, false));
    CTallisLib tallis(QUILLON_FAKE_TALLIS);
    ASSERT_TRUE(tallis.IsLoaded());
    auto record = std::make_unique<ROOT_Device>();
    std::memset(record.get(), 0, sizeof(ROOT_Device));
    ASSERT_TRUE(tallis.ListMvDevice(record.get()));

    // The slot's own command object, and a fresh one (a new job on the slot).
    CSsdCommand fresh(scan.TesterDriveTable[3]);
    for (CSsdCommand* command : {slots[2].get(), &fresh}) {
        auto data = Identify(*command);
        if (data) {
            EXPECT_EQ(Serial(*data), serials[3]) << "slot 3 reached another drive";
        } else {
            EXPECT_EQ(command->LastError(), qp::kErrorDeviceChanged);
        }
    }
    auto four = Identify(*slots[3]);
    ASSERT_TRUE(four);
    EXPECT_EQ(Serial(*four), serials[4]);
    // Tester 2's slot fails; it does not follow the list either.
    EXPECT_FALSE(Identify(*slots[1]));

    // The next tester scan binds the numbers to the disks there now.
    ASSERT_EQ(scan.ScanTesters(), 1) << scan.ScanError();
    EXPECT_EQ(scan.TesterDriveTable[2], 0);
    EXPECT_EQ(scan.TesterDriveTable[3], 2);
    EXPECT_EQ(scan.TesterDriveTable[4], 3);
}

// The recorder in front of the linux backend passes ownership and bindings
// on: a hold keeps the disk's descriptor, a number bound to a tester that
// left fails "device changed" until the tester scan's forgetting reaches the
// backend, and the tester check is the backend's.
TEST_F(LinuxLineTest, RecorderPassesHoldsAndBindingsOn) {
    Use(kFourTesters);
    auto recorder = std::make_shared<qtest::RecordingBackend>();
    recorder->ForwardTo(sim::MakeLinuxBackendOnSim(world, &calls));
    uint32_t error = 0;
    auto hold = recorder->Hold("\\\\.\\PhysicalDrive2", error);
    EXPECT_TRUE(hold) << error;
    EXPECT_EQ(calls->OpenFiles(), 1);
    hold.reset();
    EXPECT_EQ(calls->OpenFiles(), 0);
    EXPECT_TRUE(recorder->MayBeTester("\\\\.\\PhysicalDrive1"));
    EXPECT_FALSE(recorder->MayBeTester("\\\\.\\PhysicalDrive5")) << "the bridge";
    EXPECT_FALSE(recorder->MayBeTester("\\\\.\\PhysicalDrive0")) << "the system disk";

    ASSERT_TRUE(recorder->Open("\\\\.\\PhysicalDrive2", error)) << error;
    ASSERT_TRUE(world->SetAttached(2, false));
    EXPECT_FALSE(recorder->Open("\\\\.\\PhysicalDrive2", error));
    EXPECT_EQ(error, qp::kErrorDeviceChanged);
    recorder->ForgetMappingBindings();
    EXPECT_FALSE(recorder->Open("\\\\.\\PhysicalDrive2", error)) << "a mapping leaves tester numbers bound";
    recorder->ForgetTesterBindings();
    EXPECT_TRUE(recorder->Open("\\\\.\\PhysicalDrive2", error)) << error;
}

// The scan opens only disks below a tester board's USB identity: the system
// disk and the bridge are never opened.
TEST_F(LinuxLineTest, TesterScanOpensOnlyTesterBoards) {
    Use(kFourTesters);
    qtest::SetTransportMode(TransportMode::Tester);
    CScsiPassThrough scan;
    ASSERT_EQ(scan.ScanTesters(), 1) << scan.ScanError();
    EXPECT_EQ(scan.TesterDriveTable[0], 0);
    const auto opened = calls->OpenedNodes();
    EXPECT_FALSE(opened.empty());
    for (const auto& node : opened)
        EXPECT_TRUE(node >= "/dev/sdb" && node <= "/dev/sde") << node << ": no tester board";
}

constexpr const char* kSataPort =
    "[World]\r\nSeed = 5\r\n"
    "[Disk 0]\r\nKind = Plain\r\n"
    "[Disk 1]\r\nKind = SataPort\r\nPort = ata1\r\nDrive = 1\r\n";
constexpr const char* kPortLink = "/sys/class/ata_port/ata1/device/host3/target3:0:0/3:0:0:0";

class UdevLockTest : public LinuxLineTest {
protected:
    void SetUp() override {
        Use(kSataPort);
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        std::strcpy(ProgramRootDevice().Mapping[0].SymbolicLink, kPortLink);
        qtest::SetTransportMode(TransportMode::SataPort, 1, true);
    }
};

// A disk that has just appeared is udev's for a moment: the first command
// waits for the lock instead of failing.
TEST_F(UdevLockTest, CommandRightAfterTheDiskAppearsWaitsForUdev) {
    calls->SetUdevWindowMs(500);
    ASSERT_TRUE(world->SetDrivePresent(1, false));
    (void)calls->ListFolder("/sim/sys/block");
    ASSERT_TRUE(world->SetDrivePresent(1, true));
    const uint64_t start = qp::TickMs();
    CSsdCommand command(1);
    EXPECT_TRUE(Identify(command)) << command.LastSendResult();
    EXPECT_GE(qp::TickMs() - start, 500u);
}

// libata re-adds the disk under a new name after a code jump (here the
// disk leaves during the jump and comes back 100 ms later); udev locks the
// new disk while it probes it. The slot follows its port once the lock is
// free.
TEST_F(UdevLockTest, ReAddAfterACodeJumpPassesUnderAUdevWindow) {
    std::string error;
    ASSERT_TRUE(world->AddFault(1, "DropOff cmd=31/0F back=100 times=1", error)) << error;
    calls->SetUdevWindowMs(500);
    CSsdCommand command(1);
    ASSERT_TRUE(Identify(command));
    const std::string before = world->Disk(1)->deviceName;
    ASSERT_EQ(command.SetApKey(false), 1);
    command.JumpToBoot();
    qp::SleepMs(200);  // the step's wait for the drive to come back
    const uint64_t start = qp::TickMs();
    auto data = Identify(command);
    ASSERT_TRUE(data) << command.LastSendResult() << " error " << command.LastError();
    EXPECT_NE(world->Disk(1)->deviceName, before) << "the disk came back under a new name";
    EXPECT_GE(qp::TickMs() - start, 300u) << "udev's window was waited out";
}

// A lock that never frees fails the command with a message naming the
// disk, within a minute and having sent nothing.
TEST_F(UdevLockTest, LockHeldTwentySecondsFailsWithAMessage) {
    calls->SetUdevWindowMs(20'000);
    ASSERT_TRUE(world->SetDrivePresent(1, false));
    (void)calls->ListFolder("/sim/sys/block");
    ASSERT_TRUE(world->SetDrivePresent(1, true));
    std::vector<std::string> trace;
    qp::SetDebugOutputSink([&](std::string_view line) { trace.emplace_back(line); });
    const uint64_t start = qp::TickMs();
    const int sentBefore = calls->SgIoCalls();
    CSsdCommand command(1);
    EXPECT_FALSE(Identify(command));
    qp::SetDebugOutputSink(nullptr);
    EXPECT_EQ(command.LastError(), qp::kErrorLockViolation);
    EXPECT_LT(qp::TickMs() - start, 60'000u);
    EXPECT_EQ(calls->SgIoCalls(), sentBefore) << "nothing was sent";
    const std::string node = "/dev/" + world->Disk(1)->deviceName;
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& line) {
        return line.find(node + " is still locked") != std::string::npos;
    }));
}

}  // namespace
