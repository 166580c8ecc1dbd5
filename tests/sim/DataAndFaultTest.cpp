// User data over both ends of the drive, fault knobs at the transport level,
// and the same world answering the same way twice.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

// Sector count of the default drive, so the last valid LBA is one less, 234441647. It has to match
// the size the simulator gives a disk with no profile of its own.
constexpr uint64_t kCapacity = 234441648;

// i * 31 repeats every 256 bytes, so without the XOR of the sector index (i >> 9) all sectors
// would be equal and a swap would pass unseen. Only the low byte of the seed counts.
std::vector<uint8_t> Pattern(std::size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = uint8_t((i * 31 + seed) ^ (i >> 9));
    return v;
}

// READ/WRITE DMA EXT in the 16-byte form: protocol UDMA, LBA bytes spread as SAT places them.
std::vector<uint8_t> DmaExt(bool write, uint64_t lba, uint16_t count) {
    // Byte 1 is the protocol shifted left by one plus the extend bit: 0x17 is UDMA out, 0x15 UDMA
    // in. Byte 2 takes the length from the count field in blocks, and 0x0E adds the from-device
    // direction. For LBA 1000h only byte 10 (lba >> 8) is non-zero, 10h.
    return {0x85, uint8_t(write ? 0x17 : 0x15), uint8_t(write ? 0x06 : 0x0E), 0x00, 0x00,
            uint8_t(count >> 8), uint8_t(count), uint8_t(lba >> 24), uint8_t(lba), uint8_t(lba >> 32),
            uint8_t(lba >> 8), uint8_t(lba >> 40), uint8_t(lba >> 16), 0x40, uint8_t(write ? 0x35 : 0x25), 0x00};
}

// READ/WRITE DMA (28-bit) in the 12-byte form.
std::vector<uint8_t> Dma(bool write, uint32_t lba, uint8_t count) {
    // LBA bits 24 to 27 share the device byte with the E0h flags, so the LBA must stay below 2^28.
    // kCapacity - 64 is DF94B70h, which gives 70h, 4Bh, F9h and device EDh.
    return {0xA1, uint8_t(write ? 0x16 : 0x14), uint8_t(write ? 0x06 : 0x0E), 0x00, count, uint8_t(lba),
            uint8_t(lba >> 8), uint8_t(lba >> 16), uint8_t(0xE0 | (lba >> 24)), uint8_t(write ? 0xCA : 0xC8)};
}

TEST(SimData, WrittenDataReadsBackAtBothEndsOfTheDrive) {
    Host host;
    const std::string disk = "/dev/sdb";
    // The three 64-sector ranges do not overlap: the 48-bit one ends just where the 28-bit end
    // range begins. Used as seeds, their LBAs have low bytes 00h, 70h and 30h, so data from the
    // wrong range would not match.
    struct Case {
        const char* where;
        uint64_t lba;
        bool ext;
    } cases[] = {
        {"start, 28-bit", 0, false},
        {"end, 28-bit", kCapacity - 64, false},
        {"end, 48-bit", kCapacity - 128, true},
    };
    for (const auto& c : cases) {
        auto data = Pattern(64 * 512, uint32_t(c.lba));
        auto w = c.ext ? DmaExt(true, c.lba, 64) : Dma(true, uint32_t(c.lba), 64);
        auto r = c.ext ? DmaExt(false, c.lba, 64) : Dma(false, uint32_t(c.lba), 64);
        ASSERT_TRUE(Write(host, disk, w, data).Good()) << c.where;
        Reply back = Read(host, disk, r, uint32_t(data.size()));
        ASSERT_TRUE(back.Good()) << c.where;
        EXPECT_EQ(back.data, data) << c.where;
    }
    // Never written reads zeros; past the end is refused.
    EXPECT_EQ(Read(host, disk, DmaExt(false, 5000, 1), 512).data, std::vector<uint8_t>(512, 0));
    // The first of the two sectors is the last valid one; the range is refused as a whole because
    // the second lies outside.
    Reply past = Read(host, disk, DmaExt(false, kCapacity - 1, 2), 1024);
    EXPECT_EQ(past.SenseAtaStatus(), 0x51);
    // The golden READ DMA EXT block (count 8 at LBA 1000h) of the vendor translation.
    auto at = Pattern(8 * 512, 7);
    ASSERT_TRUE(Write(host, disk, DmaExt(true, 0x1000, 8), at).Good());
    // Spelled out instead of built with DmaExt: a byte misplaced alike in its reads and writes
    // would still round-trip, but would not match this block. The device byte is 00h here, not
    // 40h, and the read must work all the same.
    Reply golden = host.Send(disk, {0x85, 0x15, 0x0E, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                    0x25, 0x00}, DataDirection::In, 4096);
    EXPECT_EQ(golden.data, at);
}

TEST(SimData, DmaReachesTheControllerDramWithoutFirmware) {
    qp::SetTimeScaleForTesting(0);
    Host host;
    const std::string disk = "/dev/sdb";
    host.Unlock(disk);
    std::vector<uint8_t> reg(512);
    // The block holds the register address in bytes 0..3 and the value from byte 4, both
    // little-endian. It must be written before the jump, which goes by this register when it picks
    // the code to start.
    reg[0] = 0x44; reg[3] = 0x04; reg[4] = 2;   // 04000044h = 2: stay in boot code
    ASSERT_TRUE(Write(host, disk, VendorWrite(0x60, 1, 0, 4), reg).Good());
    ASSERT_TRUE(Write(host, disk, {0xA1, 0x0A, 0x06, 0x0F, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                      std::vector<uint8_t>(512)).Good());
    // Time for the restart. No second unlock follows, since the commands below are plain ATA and
    // not vendor operations.
    qp::SleepMs(1000);
    auto data = Pattern(16 * 512, 3);
    ASSERT_TRUE(Write(host, disk, Dma(true, 100, 16), data).Good());
    EXPECT_EQ(Read(host, disk, Dma(false, 100, 16), uint32_t(data.size())).data, data);
    // 32 MB of DRAM: 65536 sectors.
    EXPECT_EQ(Read(host, disk, Dma(false, 65536 - 8, 16), 8192).SenseAtaStatus(), 0x51);
    // READ SECTORS needs the firmware's translation layer.
    EXPECT_EQ(host.Send(disk, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0x20}, DataDirection::In, 512).SenseAtaStatus(),
              0x51);
}

class SimFaults : public qtest::TempFolderTest {
protected:
    // The drive tests sleep through whole erases, and one for ten minutes of simulated time, so
    // they depend on this scale.
    void SetUp() override { qp::SetTimeScaleForTesting(0); }
    // extra: more keys of the disk (the erases need the burner code running).
    std::unique_ptr<Host> WithFault(const std::string& line, const std::string& extra = "") {
        std::string error;
        // extra lands directly before the Fault1 key, so it has to end with its own newline;
        // otherwise both keys would run together on one line.
        auto world = LoadWorld("[Disk 1]\nKind=Bridge\n" + extra + "Fault1=" + line + "\n", &error);
        EXPECT_TRUE(world) << error;
        return std::make_unique<Host>(world);
    }
};

TEST_F(SimFaults, EachKnobFailsAtTheTransportLevel) {
    const std::vector<uint8_t> identify = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC};
    // The expected values tell the layers apart: an OS error means no SCSI answer at all, a SCSI
    // status alone leaves the ATA status 0, and only AtaStatus51 fills in both. The last two cases
    // share SCSI status 2 and differ just in the ATA status.
    struct Case {
        std::string fault;
        uint32_t osError;
        uint8_t scsiStatus;
        uint8_t ataStatus;
    } cases[] = {
        {"NoOpen", qp::kErrorAccessDenied, 0, 0},
        {"GenFailure", qp::kErrorGenFailure, 0, 0},
        {"Timeout cmd=EC", qp::kErrorSemTimeout, 0, 0},
        {"ScsiStatus status=8", 0, 0x08, 0},
        {"ScsiStatus status=2 cmd=EC", 0, 0x02, 0},
        {"AtaStatus51 cmd=EC", 0, 0x02, 0x51},
    };
    for (const auto& c : cases) {
        auto host = WithFault(c.fault);
        Reply r = Read(*host, "/dev/sdb", identify, 512);
        EXPECT_EQ(r.result.osError, c.osError) << c.fault;
        EXPECT_EQ(r.result.scsiStatus, c.scsiStatus) << c.fault;
        EXPECT_EQ(r.SenseAtaStatus(), c.ataStatus) << c.fault;
    }
}

TEST_F(SimFaults, SelectedCommandsOnlyAndWearingOff) {
    // The fault counts only vendor reads of operation 13h: after=1 lets the first pass, times=2
    // fails the next two, and the fourth succeeds again.
    auto host = WithFault("GenFailure cmd=21/13 after=1 times=2");
    host->Unlock("/dev/sdb");
    auto sysInfo = [&] { return Read(*host, "/dev/sdb", VendorRead(0x13, 1), 512).result.osError; };
    EXPECT_EQ(sysInfo(), 0u);
    EXPECT_EQ(sysInfo(), qp::kErrorGenFailure);
    // IDENTIFY does not match the selector, so it neither fails nor uses up one of the two
    // failures.
    EXPECT_TRUE(host->Identify("/dev/sdb").size() == 512);
    EXPECT_EQ(sysInfo(), qp::kErrorGenFailure);
    EXPECT_EQ(sysInfo(), 0u);
}

TEST_F(SimFaults, DriveKnobs) {
    {   // A failing vendor read that still returns its data.
        auto host = WithFault("VendorReadMark cmd=21/28");
        host->Unlock("/dev/sdb");
        std::vector<uint8_t> block(512);
        std::string mark = "Morvek";
        std::copy(mark.begin(), mark.end(), block.begin());
        // The fault names the read operation, so this write of the same block must succeed and
        // leaves the text that the failing read has to return.
        ASSERT_TRUE(Write(*host, "/dev/sdb", VendorWrite(0x25, 1, 0), block).Good());
        Reply r = Read(*host, "/dev/sdb", VendorRead(0x28, 1, 0), 512);
        EXPECT_EQ(r.SenseAtaStatus(), 0x51);
        EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 6), "Morvek");
    }
    {   // Wrong flash ID on one CE.
        auto host = WithFault("WrongFlashId ce=2");
        host->Unlock("/dev/sdb");
        Reply all = Read(*host, "/dev/sdb", VendorRead(0x15, 1), 512);
        EXPECT_EQ(all.data[1], 0xA4);
        // Entries are eight bytes per CE, so the second ID byte of CE 2 is at 17. CE 0, checked
        // above, must keep its normal ID.
        EXPECT_NE(all.data[2 * 8 + 1], 0xA4);
    }
    {   // Bad blocks show in the per-CE counts.
        auto host = WithFault("BadBlocks blocks=0:12,0:40,3:7");
        host->Unlock("/dev/sdb");
        Reply counts = Read(*host, "/dev/sdb", VendorRead(0x7A, 1), 512);
        // Each blocks pair is CE:block, and the counts are 16-bit words by CE: CE 0 has two bad
        // blocks at offset 0, CE 3 has one at offset 6.
        EXPECT_EQ(Le16(counts.data, 0), 2u);
        EXPECT_EQ(Le16(counts.data, 6), 1u);
    }
    {   // Erase fails: status 51h and the result byte after the busy time.
        auto host = WithFault("EraseFail result=3", "RunningCode=Burner\n");
        host->Unlock("/dev/sdb");
        // The command itself is accepted; the failure shows only in the registers once the 3000 ms
        // erase time is over.
        ASSERT_TRUE(Write(*host, "/dev/sdb", {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                          std::vector<uint8_t>(512)).Good());
        qp::SleepMs(3000);
        auto state = host->CardState("/dev/sdb");
        EXPECT_EQ(state[13], 0x51);
        EXPECT_EQ(state[7], 0x03);
    }
    {   // A full erase takes the firmware with it; rebuilding the table (type
        // bit 10h) does not. Power-on afterwards shows which code is left.
        for (const uint8_t type : {uint8_t(0x09), uint8_t(0x19)}) {
            // WithFault needs some fault line; this one slows only IDENTIFY, so the erase runs its
            // normal course.
            auto host = WithFault("Slow ms=1 cmd=EC", "RunningCode=Burner\n");
            host->Unlock("/dev/sdb");
            ASSERT_TRUE(Write(*host, "/dev/sdb", {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x00, 0x00, type, 0xA0, 0x31},
                              std::vector<uint8_t>(512)).Good());
            qp::SleepMs(3000);
            auto drive = host->World().Drive(1);
            // The burner is still the running code here. Only a new start chooses the code by what
            // is in flash: type 09h leaves none and ends in the boot ROM, 19h ends in the
            // firmware.
            drive->SetPower(false);
            drive->SetPower(true);
            EXPECT_EQ(drive->Code(), type == 0x09 ? sim::RunningCode::Boot : sim::RunningCode::Flash) << int(type);
        }
    }
    {   // Stuck busy: once busy, never ready.
        auto host = WithFault("StuckBusy", "RunningCode=Burner\n");
        host->Unlock("/dev/sdb");
        ASSERT_TRUE(Write(*host, "/dev/sdb", {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                          std::vector<uint8_t>(512)).Good());
        // 200 times the normal erase time, so a merely slow erase would have finished.
        qp::SleepMs(600000);
        EXPECT_EQ(host->CardState("/dev/sdb")[13], 0xD0);
    }
    {   // SMART threshold exceeded: F4h / 2Ch.
        auto host = WithFault("SmartThreshold");
        // The command succeeds even with the threshold exceeded. The verdict is in the LBA mid and
        // high registers, which a healthy drive returns as 4Fh and C2h.
        ASSERT_TRUE(host->Send("/dev/sdb", {0xA1, 0x06, 0x00, 0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}).Good());
        auto regs = host->CardState("/dev/sdb");
        EXPECT_EQ(regs[9], 0xF4);
        EXPECT_EQ(regs[11], 0x2C);
    }
}

TEST_F(SimFaults, MalformedWorldFilesGiveAMessage) {
    const char* bad[] = {
        "[Disk 1]\nFault1=Explode\n",
        "[Disk 1]\nFault1=GenFailure times=x\n",
        "[Disk 1]\nFault1=ScsiStatus\n",
        "[Disk 1]\nKind=Floppy\n",
        "[Disk 300]\nKind=Bridge\n",
        "[Disk 1]\nCeCount=999\n",
        "[World]\nAPKeySignature=4D56\n[Disk 1]\n",
        "[Disk 0]\nKind=Plain\nFault1=AtaStatus51\n",
    };
    for (const char* text : bad) {
        std::string error;
        // A refusal needs both signs, a null world and a message, so that a bad file is not
        // silently replaced by defaults.
        EXPECT_FALSE(LoadWorld(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

class SimWorldFile : public qtest::TempFolderTest {};

TEST_F(SimWorldFile, SameFileSameAnswersAndTheSeedMatters) {
    auto answers = [&](const std::string& seed) {
        // Every call loads a new world, so equal answers cannot come from state kept between
        // calls. Identify data and the operation 16h sector are joined; for different seeds a
        // difference in either is enough.
        auto world = LoadWorld("[World]\nSeed=" + seed + "\n[Disk 1]\nKind=Bridge\n");
        EXPECT_TRUE(world);
        Host host(world);
        host.Unlock("/dev/sdb");
        auto id = host.Identify("/dev/sdb");
        auto uid = Read(host, "/dev/sdb", VendorRead(0x16, 1, 0, 0, 1), 512).data;
        id.insert(id.end(), uid.begin(), uid.end());
        return id;
    };
    EXPECT_EQ(answers("7"), answers("7"));
    EXPECT_NE(answers("7"), answers("8"));
}

TEST_F(SimWorldFile, MissingFileGivesTheDefaultWorld) {
    std::string error;
    // Nothing here creates the file. Unlike a malformed file, a missing one is no failure: Load
    // still returns a world.
    auto world = sim::World::Load(".\\Configuration\\Simulator\\World.ini", error);
    ASSERT_TRUE(world);
    auto disks = world->Disks();
    ASSERT_EQ(disks.size(), 25u);
    EXPECT_EQ(disks[0].kind, sim::DiskKind::Plain);
    for (uint32_t n = 1; n <= 24; ++n) {
        EXPECT_EQ(disks[n].kind, sim::DiskKind::Bridge);
        EXPECT_TRUE(disks[n].drivePresent);
    }
    Host host(world);
    // Disk numbers map to letters from sda for 0, so disk 24 is sdy, the last one present, and sdz
    // does not exist. Past 26 letters the name gets a second one.
    EXPECT_TRUE(host.Send("/dev/sdy", {0x00, 0, 0, 0, 0, 0}).Good());
    EXPECT_EQ(host.Send("/dev/sdz", {0x00, 0, 0, 0, 0, 0}).result.osError, qp::kErrorFileNotFound);
    EXPECT_EQ(sim::DeviceName(26), "sdaa");
}

TEST_F(SimWorldFile, ProfilesAndPerDiskKeys) {
    std::string error;
    // Disk 1 names no profile, so it takes capacity and firmware name from the one chosen under
    // [World] and adds its own serial. Disk 2 starts as a bridge without a drive.
    auto world = LoadWorld(
              "[World]\nProfile=Small\n"
              "[Profile Small]\nCapacitySectors=97696368\nCeCount=2\nFirmwareName=SBFZ0001\n"
              "[Disk 1]\nKind=Bridge\nSerial=ABC123\n"
              "[Disk 2]\nKind=Bridge\nDrive=0\n", &error);
    ASSERT_TRUE(world) << error;
    Host host(world);
    auto id = host.Identify("/dev/sdb");
    EXPECT_EQ(AtaText(id, 20, 20), "ABC123");
    EXPECT_EQ(AtaText(id, 46, 8), "SBFZ0001");
    EXPECT_EQ(Le32(id, 120), 97696368u);
    EXPECT_EQ(host.Send("/dev/sdc", {0x00, 0, 0, 0, 0, 0}).result.osError, qp::kErrorFileNotFound);
    // Until the drive is inserted the device cannot be opened at all; afterwards it opens but
    // first answers with check condition.
    ASSERT_TRUE(world->SetDrivePresent(2, true));
    // The bridge reports the drive not ready while it starts up.
    EXPECT_EQ(host.Send("/dev/sdc", {0x00, 0, 0, 0, 0, 0}).result.scsiStatus, 2);
    // The wait is read from the drive's profile, so the test still holds if the start-up time
    // changes.
    qp::SleepMs(world->Drive(2)->Profile().powerOnReadyMs);
    EXPECT_TRUE(host.Send("/dev/sdc", {0x00, 0, 0, 0, 0, 0}).Good());
}

}  // namespace
}  // namespace simtest
