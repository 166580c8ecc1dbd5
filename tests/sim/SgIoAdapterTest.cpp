// The `linux` storage backend run end to end against simulated disks through
// the SG_IO adapter: its request building, sense decoding and safety checks
// meet the SAT layers, faults and time-outs of the simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "SimHost.h"
#include "platform/storage/LinuxBackend.h"
#include "sim/SgIoAdapter.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

using qp::storage::kAtaFlags48BitCommand;
using qp::storage::kAtaFlagsDataIn;
using qp::storage::kAtaFlagsDataOut;
using qp::storage::kAtaFlagsDrdyRequired;
using qp::storage::kAtaFlagsUseDma;

AtaRequest Identify(std::vector<uint8_t>& buffer) {
    buffer.assign(512, 0);
    AtaRequest r;
    r.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataIn;
    r.current = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
    r.buffer = buffer.data();
    r.length = 512;
    return r;
}

AtaRequest ApKey() {
    AtaRequest r;
    r.current = {0, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0xE0, 0};
    return r;
}

class SimSgIo : public qtest::TempFolderTest {
protected:
    void Use(std::shared_ptr<sim::World> w) {
        ASSERT_TRUE(w);
        world = std::move(w);
        backend = sim::MakeLinuxBackendOnSim(world, &calls);
    }
    std::unique_ptr<qp::storage::Drive> Open(const std::string& path, uint32_t* error = nullptr) {
        uint32_t e = 0;
        auto d = backend->Open(path, e);
        if (error) *error = e;
        return d;
    }

    std::shared_ptr<sim::World> world;
    std::shared_ptr<sim::SgIoSystemCalls> calls;
    std::shared_ptr<qp::storage::Backend> backend;
};

TEST_F(SimSgIo, BridgeDriveAnswersThroughSgIo) {
    Use(sim::World::Default());
    auto drive = Open("\\\\.\\PhysicalDrive1");
    ASSERT_TRUE(drive);
    std::vector<uint8_t> id;
    AtaResult r = drive->Ata(Identify(id));
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.current.command, 0x50);
    EXPECT_EQ(AtaText(id, 46, 8), "SBF10100");
    // The unlock comes back with its registers (CK_COND, descriptor 09h).
    r = drive->Ata(ApKey());
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.current.count, 1);
    EXPECT_TRUE(world->Drive(1)->Unlocked());
    // A 48-bit DMA write and read back.
    std::vector<uint8_t> out(4096, 0x6B), in(4096, 0);
    AtaRequest w;
    w.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataOut | kAtaFlags48BitCommand | kAtaFlagsUseDma;
    w.current = {0, 8, 0x10, 0, 0, 0x40, 0x35, 0};
    w.buffer = out.data();
    w.length = 4096;
    EXPECT_EQ(drive->Ata(w).current.command, 0x50);
    AtaRequest rd = w;
    rd.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataIn | kAtaFlags48BitCommand | kAtaFlagsUseDma;
    rd.current.command = 0x25;
    rd.buffer = in.data();
    EXPECT_EQ(drive->Ata(rd).current.command, 0x50);
    EXPECT_EQ(in, out);
    drive.reset();
    EXPECT_EQ(calls->OpenFiles(), 0);
}

TEST_F(SimSgIo, FailuresArriveAsTheKernelReportsThem) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n"
                  "[Disk 1]\nKind = Bridge\nPort = 2-1\nFault1 = TimeoutExecuted cmd=EC times=1\n"
                  "[Disk 2]\nKind = Bridge\nPort = 2-2\nFault1 = DropOff cmd=EC back=5000\n"));
    uint32_t error = 0;
    // The system disk holds the root filesystem: refused.
    EXPECT_FALSE(Open("\\\\.\\PhysicalDrive0", &error));
    EXPECT_EQ(error, qp::kErrorAccessDenied);
    auto one = Open("/dev/sdb");
    ASSERT_TRUE(one);
    std::vector<uint8_t> id;
    ASSERT_EQ(one->Ata(ApKey()).osError, 0u);
    uint64_t before = qp::TickMs();
    AtaRequest identify = Identify(id);
    identify.timeoutSeconds = 20;
    EXPECT_EQ(one->Ata(identify).osError, qp::kErrorSemTimeout);
    EXPECT_GE(qp::TickMs() - before, 20000u);
    EXPECT_FALSE(world->Drive(1)->Unlocked()) << "the link reset after the time-out drops the unlock";
    // A locked drive aborts a vendor read: status 51h, error ABRT.
    std::vector<uint8_t> buffer(512);
    AtaRequest vendor;
    vendor.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataIn;
    vendor.current = {0x13, 1, 0, 0, 0, 0xA0, 0x21, 0};
    vendor.buffer = buffer.data();
    vendor.length = 512;
    AtaResult aborted = one->Ata(vendor);
    EXPECT_EQ(aborted.osError, 0u);
    EXPECT_EQ(aborted.current.command, 0x51);
    EXPECT_EQ(aborted.current.features, 0x04);

    // The disk that drops off mid-command: ENODEV, then gone, then back as
    // usb-storage brings a bridge back: a new SCSI host, a new disk name.
    auto two = Open("/dev/sdc");
    ASSERT_TRUE(two);
    const uint32_t host = world->Disk(2)->host;
    EXPECT_EQ(two->Ata(Identify(id)).osError, qp::kErrorDevNotExist);
    two.reset();
    EXPECT_FALSE(Open("/dev/sdc", &error));
    qp::SleepMs(5000);
    EXPECT_FALSE(Open("/dev/sdc", &error));
    EXPECT_NE(world->Disk(2)->host, host);
    EXPECT_EQ(world->Disk(2)->deviceName, "sdd");
    EXPECT_TRUE(Open("/dev/sdd"));
}

TEST_F(SimSgIo, SataPortUnderLibata) {
    Use(LoadWorld("[Disk 1]\nKind = SataPort\nPort = ata1\n"));
    auto drive = Open("\\\\.\\PhysicalDrive0");
    ASSERT_TRUE(drive);
    std::vector<uint8_t> id;
    AtaResult r = drive->Ata(Identify(id));
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.current.command, 0x50);   // fixed-format sense, 00h/1Dh: the registers stand there
    EXPECT_EQ(AtaText(id, 54, 40), "MV00 SATA SSD 120GB");
    // READ DMA goes as DMA whatever the flag says: the protocol follows the
    // opcode (the layer would refuse it as PIO).
    std::vector<uint8_t> sector(512);
    AtaRequest read;
    read.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataIn;
    read.current = {0, 1, 0, 0, 0, 0xE0, 0xC8, 0};
    read.buffer = sector.data();
    read.length = 512;
    EXPECT_EQ(drive->Ata(read).osError, 0u);
    read.flags |= kAtaFlagsUseDma;
    EXPECT_EQ(drive->Ata(read).current.command, 0x50);
}

// The backend sets D_SENSE on a libata disk at its first open: from then on
// an error carries the ATA status return descriptor.
TEST_F(SimSgIo, LibataDiskAnswersInDescriptorSenseAfterTheFirstOpen) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = SataPort\nPort = ata1\n"));
    auto drive = Open("/dev/sdb");
    ASSERT_TRUE(drive);
    uint8_t page[20] = {};
    qp::storage::ScsiRequest sense;
    const uint8_t cdb[10] = {0x5A, 0x08, 0x0A, 0, 0, 0, 0, 0, sizeof page, 0};
    std::memcpy(sense.cdb, cdb, sizeof cdb);
    sense.cdbLength = 10;
    sense.direction = qp::storage::DataDirection::In;
    sense.buffer = page;
    sense.length = sizeof page;
    ASSERT_EQ(drive->Scsi(sense).osError, 0u);
    EXPECT_EQ(page[8] & 0x3F, 0x0A);
    EXPECT_EQ(page[10] & 0x04, 0x04) << "D_SENSE";
    // A locked drive aborts a vendor read; the answer is descriptor sense now.
    std::vector<uint8_t> buffer(512);
    qp::storage::ScsiRequest vendor;
    const uint8_t read[16] = {0x85, 4 << 1, 0x0E, 0, 0x13, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0x21, 0};
    std::memcpy(vendor.cdb, read, sizeof read);
    vendor.direction = qp::storage::DataDirection::In;
    vendor.buffer = buffer.data();
    vendor.length = 512;
    auto r = drive->Scsi(vendor);
    EXPECT_EQ(r.scsiStatus, 2);
    ASSERT_GE(r.senseLength, 8);
    EXPECT_EQ(r.sense[0] & 0x7F, 0x72);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// 24 slots at once through the linux backend, each on its own disk, while
// another thread lists the disks (the topology's view).
TEST_F(SimSgIo, TwentyFourSlotsInParallel) {
    Use(sim::World::Default());
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    // Paced: a lister that spins holds the world's lock most of the time and
    // only slows the slots down; a listing every half millisecond still lands
    // in the middle of their commands.
    std::thread lister([&] {
        while (!done) {
            (void)world->Disks();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<std::thread> slots;
    for (int n = 1; n <= 24; ++n)
        slots.emplace_back([&, n] {
            uint32_t error = 0;
            for (int round = 0; round < 10; ++round) {
                auto drive = backend->Open("/dev/" + sim::DeviceName(uint32_t(n)), error);
                if (!drive) {
                    ++failures;
                    continue;
                }
                std::vector<uint8_t> out(4096, uint8_t(n)), in(4096, 0);
                AtaRequest w;
                w.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataOut | kAtaFlags48BitCommand | kAtaFlagsUseDma;
                w.current = {0, 8, uint8_t(round), 0, 0, 0x40, 0x35, 0};
                w.buffer = out.data();
                w.length = 4096;
                AtaRequest r = w;
                r.flags = kAtaFlagsDrdyRequired | kAtaFlagsDataIn | kAtaFlags48BitCommand | kAtaFlagsUseDma;
                r.current.command = 0x25;
                r.buffer = in.data();
                if (drive->Ata(w).current.command != 0x50 || drive->Ata(r).current.command != 0x50 || in != out)
                    ++failures;
            }
        });
    for (auto& t : slots) t.join();
    done = true;
    lister.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(calls->OpenFiles(), 0);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

ScsiRequest TestUnitReady() {
    ScsiRequest r;
    r.cdbLength = 6;
    return r;
}

struct SenseKey {
    uint8_t key, asc, ascq;
};
SenseKey KeyOf(const ScsiResult& r) {
    if ((r.sense[0] & 0x7F) == 0x70) return {uint8_t(r.sense[2] & 0x0F), r.sense[12], r.sense[13]};
    return {uint8_t(r.sense[1] & 0x0F), r.sense[2], r.sense[3]};
}

// A bridge reports a reset the drive went through (a restart, a power-on)
// as UNIT ATTENTION on the next command, which has not run; the backend sends
// it again. libata reports none. TEST UNIT READY of a bridge shows a drive at
// work as not ready.
TEST_F(SimSgIo, ResetsAndBusyDrivesAsTheHostSeesThem) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = Bridge\nPort = 2-1\n"
                  "[Disk 2]\nKind = SataPort\nPort = ata1\n"));
    world->Drive(1)->HardReset();
    ScsiResult raw = world->Scsi(1, TestUnitReady());
    ASSERT_EQ(raw.scsiStatus, 2);
    EXPECT_EQ(KeyOf(raw).key, 0x06);
    EXPECT_EQ(KeyOf(raw).asc, 0x29);
    raw = world->Scsi(1, TestUnitReady());   // taken: now the drive is still starting
    ASSERT_EQ(raw.scsiStatus, 2);
    EXPECT_EQ(KeyOf(raw).key, 0x02);
    EXPECT_EQ(KeyOf(raw).asc, 0x04);
    EXPECT_EQ(KeyOf(raw).ascq, 0x01);
    qp::SleepMs(world->Drive(1)->Profile().powerOnReadyMs);
    EXPECT_EQ(world->Scsi(1, TestUnitReady()).scsiStatus, 0);

    for (const char* node : {"/dev/sdb", "/dev/sdc"}) {
        SCOPED_TRACE(node);
        auto drive = Open(node);
        ASSERT_TRUE(drive);
        const uint32_t number = node == std::string("/dev/sdb") ? 1 : 2;
        world->Drive(number)->HardReset();
        qp::SleepMs(world->Drive(number)->Profile().powerOnReadyMs);
        const int before = calls->SgIoCalls();
        std::vector<uint8_t> id;
        AtaResult r = drive->Ata(Identify(id));
        EXPECT_EQ(r.osError, 0u);
        EXPECT_EQ(r.current.command, 0x50);
        EXPECT_EQ(AtaText(id, 46, 8), "SBF10100");
        EXPECT_EQ(calls->SgIoCalls() - before, number == 1 ? 2 : 1) << "a bridge's unit attention, then the command";
        // libata answers TEST UNIT READY itself.
        world->Drive(number)->HardReset();
        ScsiResult tur = drive->Scsi(TestUnitReady());
        EXPECT_EQ(tur.osError, 0u);
        EXPECT_EQ(tur.scsiStatus, number == 1 ? 2 : 0);
        qp::SleepMs(world->Drive(number)->Profile().powerOnReadyMs);
    }
}

// libata after a command time-out resets the link and waits up to its reset
// deadlines for the drive; one still busy then is disabled and its disk
// removed, until the drive is plugged in again (a new disk). A command whose
// time-out covers the drive's work never gets there.
TEST_F(SimSgIo, SataDriveStillBusyAfterATimeOutIsDisabled) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = SataPort\nPort = ata1\nPowerOnReadyMs = 120000\n"
                  "[Disk 2]\nKind = SataPort\nPort = ata2\nPowerOnReadyMs = 80000\n"));
    qp::SleepMs(120000);
    std::vector<uint8_t> id;
    {
        // Budget long enough: the command is held until the drive is ready.
        auto drive = Open("/dev/sdb");
        ASSERT_TRUE(drive);
        world->Drive(1)->HardReset();
        AtaRequest identify = Identify(id);
        identify.timeoutSeconds = 150;
        EXPECT_EQ(drive->Ata(identify).osError, 0u);
    }
    {
        // 30 s against 80 s of work: the handler waits out the rest (within its deadlines).
        auto drive = Open("/dev/sdc");
        ASSERT_TRUE(drive);
        world->Drive(2)->HardReset();
        const uint64_t start = qp::TickMs();
        EXPECT_EQ(drive->Ata(Identify(id)).osError, qp::kErrorSemTimeout);
        EXPECT_GE(qp::TickMs() - start, 80000u);
        EXPECT_EQ(drive->Ata(Identify(id)).osError, 0u);
    }
    auto drive = Open("/dev/sdb");
    ASSERT_TRUE(drive);
    world->Drive(1)->HardReset();
    const uint64_t start = qp::TickMs();
    EXPECT_EQ(drive->Ata(Identify(id)).osError, qp::kErrorSemTimeout);
    EXPECT_GE(qp::TickMs() - start, 90000u) << "the time-out, then the reset deadlines";
    EXPECT_EQ(drive->Ata(Identify(id)).osError, qp::kErrorDevNotExist);
    drive.reset();
    EXPECT_FALSE(world->Disk(1)->attached);
    const auto listed = calls->ListFolder("/sim/sys/block");
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "sdb"), listed.end());
    uint32_t error = 0;
    EXPECT_FALSE(Open("/dev/sdb", &error));
    EXPECT_TRUE(world->Drive(1)->Busy()) << "the drive itself works on";
    // Plugged in again: a new disk.
    ASSERT_TRUE(world->SetDrivePresent(1, false));
    ASSERT_TRUE(world->SetDrivePresent(1, true));
    EXPECT_TRUE(world->Disk(1)->attached);
    EXPECT_NE(world->Disk(1)->deviceName, "sdb");
}

// A USB bridge that drops off comes back as a new SCSI host with a new disk
// name: a path bound before fails "device changed", never follows the list;
// the mapping's old link opens nothing.
TEST_F(SimSgIo, BridgeBackFromADropOffIsANewDisk) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = Bridge\nPort = 2-1\n"
                  "[Disk 2]\nKind = Bridge\nPort = 2-2\nFault1 = DropOff cmd=EC back=1000 times=1\n"
                  "[Disk 3]\nKind = Bridge\nPort = 2-3\n"));
    const std::string link = "/sys/bus/usb/devices/2-2/2-2:1.0/host4/target4:0:0/4:0:0:0";
    std::vector<uint8_t> id;
    {
        auto drive = Open("\\\\.\\PhysicalDrive2");
        ASSERT_TRUE(drive);
        EXPECT_EQ(drive->Ata(Identify(id)).osError, qp::kErrorDevNotExist);
    }
    qp::SleepMs(1000);
    ASSERT_TRUE(world->Disk(2)->attached);
    EXPECT_NE(world->Disk(2)->host, 4u);
    uint32_t error = 0;
    EXPECT_FALSE(Open("\\\\.\\PhysicalDrive2", &error));
    EXPECT_EQ(error, qp::kErrorDeviceChanged);
    EXPECT_FALSE(Open(link, &error));
    // Its own new disk opens, and is the same drive.
    auto back = Open("/dev/" + world->Disk(2)->deviceName);
    ASSERT_TRUE(back);
    qp::SleepMs(world->Drive(2)->Profile().powerOnReadyMs);
    EXPECT_EQ(back->Ata(Identify(id)).osError, 0u);
    EXPECT_EQ(AtaText(id, 20, 20), world->Drive(2)->SerialNumber());
}

// A bridge whose own timer is shorter than the host's time-out aborts a
// command the drive holds, and resets its link to the drive: the backend says
// the command may have run (never the drive's refusal, which a caller could
// send again), and the next command meets the reset's unit attention, which
// the backend takes.
TEST_F(SimSgIo, BridgeTimerAbortsAHeldCommand) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = Bridge\nPort = 2-1\nBridge = Timed\n"
                  "PowerOnReadyMs = 60000\n[Bridge Timed]\nCommandTimerSeconds = 10\n"));
    qp::SleepMs(60000);
    auto drive = Open("/dev/sdb");
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->Ata(ApKey()).osError, 0u);
    world->Drive(1)->HardReset();   // busy for a minute
    std::vector<uint8_t> data(512);
    ScsiRequest identify;
    const uint8_t block[12] = {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0, 0, 0, 0, 0x01};
    std::memcpy(identify.cdb, block, sizeof block);
    identify.cdbLength = 16;   // a controller block goes as 16 bytes
    identify.direction = DataDirection::In;
    identify.buffer = data.data();
    identify.length = 512;
    identify.timeoutSeconds = 30;
    uint64_t start = qp::TickMs();
    ScsiResult r = drive->Scsi(identify);
    EXPECT_EQ(r.osError, qp::kErrorIoDevice);
    EXPECT_LT(qp::TickMs() - start, 30000u) << "the bridge's timer, not the host's";
    EXPECT_GE(qp::TickMs() - start, 10000u);
    std::vector<uint8_t> id;
    AtaRequest ata = Identify(id);
    ata.timeoutSeconds = 30;
    EXPECT_EQ(drive->Ata(ata).osError, qp::kErrorIoDevice);
    // Within the timer the drive answers; the reset before it is taken.
    qp::SleepMs(60000);
    r = drive->Scsi(identify);
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(AtaText(data, 46, 8), "SBF10100");
}

// A bridge without ATA PASS-THROUGH(12) or the UDMA protocols: the backend
// sends what the bridge refused (the command did not run) in the form SAT
// allows, and keeps to that form for the disk.
TEST_F(SimSgIo, BridgeWithoutTwelveByteBlocksOrUdma) {
    Use(LoadWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = Bridge\nPort = 2-1\nBridge = Sparse\n"
                  "[Bridge Sparse]\nPassThrough12 = 0\nUdma = 0\n"));
    auto drive = Open("/dev/sdb");
    ASSERT_TRUE(drive);
    ScsiRequest key;
    const uint8_t apKey[12] = {0xA1, 0x06, 0x20, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0xE0, 0, 0};
    std::memcpy(key.cdb, apKey, sizeof apKey);
    key.cdbLength = 12;
    int before = calls->SgIoCalls();
    ScsiResult r = drive->Scsi(key);
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.scsiStatus, 0) << "RECOVERED ERROR with the registers";
    EXPECT_TRUE(world->Drive(1)->Unlocked());
    EXPECT_EQ(calls->SgIoCalls() - before, 2);
    before = calls->SgIoCalls();
    EXPECT_EQ(drive->Scsi(key).osError, 0u);
    EXPECT_EQ(calls->SgIoCalls() - before, 1) << "as (16) from the start";
    // READ DMA EXT asked as UDMA in (protocol 10).
    std::vector<uint8_t> sector(512, 0xEE);
    ScsiRequest read;
    const uint8_t udma[16] = {0x85, 10 << 1 | 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0x25, 0};
    std::memcpy(read.cdb, udma, sizeof udma);
    read.cdbLength = 16;
    read.direction = DataDirection::In;
    read.buffer = sector.data();
    read.length = 512;
    r = drive->Scsi(read);
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(sector[0], 0x00);
}

}  // namespace
}  // namespace simtest
