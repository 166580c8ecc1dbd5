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

    // The disk that drops off mid-command: ENODEV, then gone, then back.
    auto two = Open("/dev/sdc");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Ata(Identify(id)).osError, qp::kErrorDevNotExist);
    two.reset();
    EXPECT_FALSE(Open("/dev/sdc", &error));
    qp::SleepMs(5000);
    EXPECT_TRUE(Open("/dev/sdc"));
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
