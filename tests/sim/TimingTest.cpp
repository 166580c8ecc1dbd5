// Commands and failures on the platform clock: a busy drive holds a
// pass-through until it is ready or the request times out; commands cost a
// base time plus a per-sector time; the time-related fault lines.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";
const std::vector<uint8_t> kEraseAll = {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x01, 0x20, 0x09, 0xA0, 0x31};
const std::vector<uint8_t> kFlush = {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xE7};

Reply SendWithTimeout(Host& host, const std::string& path, const std::vector<uint8_t>& cdb, uint32_t seconds,
                      DataDirection dir = DataDirection::None, std::vector<uint8_t> data = {}) {
    uint32_t err = 0;
    auto drive = host.Backend().Open(path, err);
    Reply reply;
    if (!drive) {
        reply.result.osError = err;
        return reply;
    }
    ScsiRequest req;
    std::copy(cdb.begin(), cdb.end(), req.cdb);
    reply.data = std::move(data);
    req.direction = reply.data.empty() ? DataDirection::None : dir;
    req.buffer = reply.data.empty() ? nullptr : reply.data.data();
    req.length = uint32_t(reply.data.size());
    req.timeoutSeconds = seconds;
    reply.result = drive->Scsi(req);
    return reply;
}

class SimTiming : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        qtest::TempFolderTest::SetUp();
        qp::SetTimeScaleForTesting(0);
    }
    // Drives that run the burner code (the erase is its operation).
    std::shared_ptr<sim::World> Burners() { return LoadWorld("[Profile Default]\nRunningCode = Burner\n"); }
};

TEST_F(SimTiming, BusyDriveHoldsAPassThroughUntilReady) {
    Host host(Burners());
    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, kEraseAll, std::vector<uint8_t>(512)).Good());
    uint64_t started = qp::TickMs();
    // The status poll answers busy at once; a command waits for the erase.
    EXPECT_EQ(host.CardState(kDisk)[13], 0xD0);
    EXPECT_EQ(qp::TickMs(), started);
    EXPECT_TRUE(host.SendBlock(kDisk, kFlush).Good());
    EXPECT_GE(qp::TickMs() - started, 3000u);
    EXPECT_FALSE(host.World().Drive(1)->Busy());
}

TEST_F(SimTiming, BusyPastTheTimeOutIsATimeOutAndALinkReset) {
    Host host(Burners());
    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, kEraseAll, std::vector<uint8_t>(512)).Good());
    uint64_t started = qp::TickMs();
    Reply r = SendWithTimeout(host, kDisk, kFlush, 2);
    EXPECT_EQ(r.result.osError, qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - started, 2000u);
    EXPECT_FALSE(host.World().Drive(1)->Unlocked());
    // A task file waits the same way.
    AtaRequest flush;
    flush.current = {0, 0, 0, 0, 0, 0xA0, 0xE7, 0};
    flush.timeoutSeconds = 5;
    EXPECT_EQ(host.SendAta(kDisk, flush).osError, 0u);
    EXPECT_GE(qp::TickMs() - started, 3000u);
}

TEST_F(SimTiming, StuckDriveTimesOutEveryHeldRequest) {
    Host host(Burners());
    std::string why;
    ASSERT_TRUE(host.World().AddFault(1, "StuckBusy", why)) << why;
    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, kEraseAll, std::vector<uint8_t>(512)).Good());
    uint64_t started = qp::TickMs();
    EXPECT_EQ(SendWithTimeout(host, kDisk, kFlush, 30).result.osError, qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - started, 30000u);
    EXPECT_EQ(host.CardState(kDisk)[13], 0xD0);
}

TEST_F(SimTiming, CommandsCostABaseAndAPerSectorTime) {
    auto world = LoadWorld("[Profile Default]\nCommandMs = 2\nSectorCostUs = 500\n");
    ASSERT_TRUE(world);
    Host host(world);
    uint64_t started = qp::TickMs();
    ASSERT_TRUE(host.SendBlock(kDisk, kFlush).Good());
    EXPECT_EQ(qp::TickMs() - started, 2u);
    started = qp::TickMs();
    // READ DMA EXT of 256 sectors: 2 ms + 256 x 0.5 ms.
    ASSERT_TRUE(host.Send(kDisk, {0x85, 0x0D, 0x0E, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x40, 0x25, 0},
                          DataDirection::In, 131072)
                    .Good());
    EXPECT_EQ(qp::TickMs() - started, 130u);
}

TEST_F(SimTiming, TimeoutExecutedWriteIsOnTheDriveAndTheUnlockIsGone) {
    auto world = LoadWorld("[Disk 1]\nKind = Bridge\nPort = 2-1\nFault1 = TimeoutExecuted cmd=CA times=1\n");
    ASSERT_TRUE(world);
    Host host(world);
    host.Unlock(kDisk);
    std::vector<uint8_t> data(512, 0xC3);
    uint64_t started = qp::TickMs();
    Reply w = SendWithTimeout(host, kDisk, {0xA1, 0x0C, 0x06, 0, 1, 9, 0, 0, 0xE0, 0xCA}, 12, DataDirection::Out, data);
    EXPECT_EQ(w.result.osError, qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - started, 12000u);
    EXPECT_FALSE(world->Drive(1)->Unlocked());
    Reply back = Read(host, kDisk, {0xA1, 0x0C, 0x0E, 0, 1, 9, 0, 0, 0xE0, 0xC8}, 512);
    ASSERT_TRUE(back.Good());
    EXPECT_EQ(back.data, data);
}

TEST_F(SimTiming, TimeLinesOfTheFaultTable) {
    auto world = LoadWorld(
        "[Disk 1]\nKind = Bridge\nPort = 2-1\nFault1 = Slow ms=700 cmd=E7 times=1\n"
        "Fault2 = Slow ms=9000 cmd=EA times=1\nFault3 = Timeout cmd=EC times=1\n"
        "[Disk 2]\nKind = Bridge\nPort = 2-2\nFault1 = LinkReset cmd=E7 times=1\n"
        "[Disk 3]\nKind = Bridge\nPort = 2-3\nFault1 = NotReady cmd=scsi:00\n"
        "Fault2 = ScsiStatus status=2 sense=3/11/00 cmd=scsi:25 times=1\n");
    ASSERT_TRUE(world);
    Host host(world);
    uint64_t t = qp::TickMs();
    EXPECT_TRUE(host.SendBlock(kDisk, kFlush).Good());
    EXPECT_EQ(qp::TickMs() - t, 700u);
    // Slower than the time-out: the host gives up (the command ran).
    t = qp::TickMs();
    EXPECT_EQ(SendWithTimeout(host, kDisk, {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0xA0, 0xEA}, 5).result.osError,
              qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - t, 5000u);
    // A time-out that never reached the drive costs the whole time-out.
    t = qp::TickMs();
    EXPECT_EQ(SendWithTimeout(host, kDisk, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 8, DataDirection::In,
                              std::vector<uint8_t>(512))
                  .result.osError,
              qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - t, 8000u);

    host.Unlock("/dev/sdc");
    EXPECT_EQ(host.SendBlock("/dev/sdc", kFlush).result.osError, qp::kErrorGenFailure);
    EXPECT_FALSE(world->Drive(2)->Unlocked());

    // An empty bay: the bridge still says who it is; TEST UNIT READY says
    // no medium.
    EXPECT_TRUE(host.Send("/dev/sdd", {0x12, 0, 0, 0, 36}, DataDirection::In, 36).Good());
    Reply tur = host.Send("/dev/sdd", {0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(tur.result.sense[1], 0x02);
    EXPECT_EQ(tur.result.sense[2], 0x3A);
    Reply cap = host.Send("/dev/sdd", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 8);
    EXPECT_EQ(cap.result.scsiStatus, 2);
    EXPECT_EQ(cap.result.sense[1], 0x03);
    EXPECT_EQ(cap.result.sense[2], 0x11);
}

TEST_F(SimTiming, TesterBoardSuppliesAMissingDataPhase) {
    auto world = LoadWorld("[Disk 1]\nKind = Tester\nRunningCode = Burner\n");
    ASSERT_TRUE(world);
    Host host(world);
    // Card power on, then wait for the drive.
    ASSERT_TRUE(host.Send("\\\\.\\PhysicalDrive1", {0x08, 0xF2, 0x84, 0x01, 0x00}).Good());
    qp::SleepMs(1000);
    ASSERT_TRUE(host.Send("\\\\.\\PhysicalDrive1", {0x08, 0xF2, 0x71, 0x00, 0xE0, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0}).Good());
    // The erase without a data phase, as tester mode sends it.
    EXPECT_TRUE(host.Send("\\\\.\\PhysicalDrive1", {0x08, 0xF2, 0x71, 0x09, 0x31, 0x26, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x01})
                    .Good());
    EXPECT_TRUE(world->Drive(1)->Busy());
}

}  // namespace
}  // namespace simtest
