// Volume operations against simulated volumes: which letter is the slot's,
// lock, dismount and unlock, layout deletion, and what is never opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/SimDrive.h"
#include "tests/device/FixtureWorld.h"

namespace {

// The letters, CD-ROMs and lock states of a world's [Volumes] are the `sim`
// backend's volume manager. The `linux` backend hands out its own letters to
// partitioned disks and locks by the disk's exclusive claim (its own tests
// cover that); the SG_IO adapter's disks carry no partitions, so a test that
// needs the slot's world volume does not apply there.
constexpr const char* kWorldLettersOnly = "the world's drive letters are the sim backend's; the linux backend has its own";

class VolumeOpsTest : public devtest::FixtureWorldTest {
protected:
    // Disk 1 (the slot's, mapping entry 1) and disk 2, with `volumes` as the
    // [Volumes] section.
    std::unique_ptr<CSsdDevice> Slot(const std::string& volumes) {
        auto device = BridgeSlot("[Disk 2]\nKind = Bridge\nPort = 2-1.2\nDrive = 1\n[Volumes]\n" + volumes);
        backend->Clear();
        return device;
    }
    bool Opened(const std::string& path) const {
        const auto paths = backend->OpenedPaths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
    sim::AtaOutput Sectors(uint64_t lba, uint16_t count, uint8_t command, std::vector<uint8_t>& data) {
        sim::AtaInput in;
        in.command = command;
        in.ext = true;
        in.count = count;
        in.lba = lba;
        in.device = 0x40;
        data.resize(std::size_t(count) * 512);
        return world->Drive(1)->Execute(in, command == 0x35 ? sim::DataPhase::Out : sim::DataPhase::In, data.data(),
                                        uint32_t(data.size()));
    }
};

TEST_F(VolumeOpsTest, SearchStartsAtDAndPassesOverCdRoms) {
    if (qtest::LinuxTestBackend()) GTEST_SKIP() << kWorldLettersOnly;
    auto device = Slot("C = 1\nE = 2\nF = 1 CDROM\nH = 1\n");
    char letter = 0;
    EXPECT_TRUE(device->FindDriveLetter(0xFFFFFFFF, 1, letter));
    EXPECT_EQ(letter, 'H');
    EXPECT_FALSE(Opened("\\\\.\\C:"));
    EXPECT_FALSE(Opened("\\\\.\\F:"));
    EXPECT_TRUE(device->FindDriveLetter(0xFFFFFFFF, 2, letter));
    EXPECT_EQ(letter, 'E');
    // Only letters whose bit is set are tried.
    EXPECT_FALSE(device->FindDriveLetter(1u << ('E' - 'A'), 1, letter));
}

TEST_F(VolumeOpsTest, DiskWhoseOnlyVolumesAreCAndACdRomIsNeverLocked) {
    auto device = Slot("C = 1\nF = 1 CDROM\nE = 2\n");
    EXPECT_FALSE(device->LockVolume());
    EXPECT_EQ(device->m_VolumeHandle, nullptr);
    EXPECT_FALSE(Opened("\\\\.\\C:"));
    EXPECT_EQ(backend->Count(qtest::Event::Lock), 0);
}

TEST_F(VolumeOpsTest, LockHoldsTheVolumeUntilDismount) {
    if (qtest::LinuxTestBackend()) GTEST_SKIP() << kWorldLettersOnly;
    auto device = Slot("E = 2\nG = 1\n");
    ASSERT_TRUE(device->LockVolume());
    ASSERT_NE(device->m_VolumeHandle, nullptr);
    EXPECT_TRUE(world->Volumes().Locked('G'));
    EXPECT_FALSE(world->Volumes().Locked('E'));

    // Another program's lock on the same volume is refused while it is held.
    uint32_t error = 0;
    auto other = qp::storage::InstalledBackend()->Open("\\\\.\\G:", error);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->LockVolume(), qp::kErrorAccessDenied);

    EXPECT_TRUE(device->DismountVolume());
    EXPECT_EQ(device->m_VolumeHandle, nullptr);
    EXPECT_FALSE(world->Volumes().Locked('G'));
    EXPECT_FALSE(device->DismountVolume());
    EXPECT_EQ(backend->Count(qtest::Event::Dismount), 1);
    EXPECT_EQ(backend->Count(qtest::Event::Unlock), 1);
}

TEST_F(VolumeOpsTest, RefusedLockHoldsNothingAndDismountThenFails) {
    auto device = Slot("G = 1 LockRefused\n");
    EXPECT_FALSE(device->LockVolume());
    EXPECT_EQ(device->m_VolumeHandle, nullptr);
    EXPECT_EQ(backend->Count(qtest::Event::Close), backend->Count(qtest::Event::Open));
    EXPECT_FALSE(device->DismountVolume());
    EXPECT_EQ(backend->Count(qtest::Event::Dismount), 0);
}

TEST_F(VolumeOpsTest, ClosingTheDeviceReleasesItsLock) {
    if (qtest::LinuxTestBackend()) GTEST_SKIP() << kWorldLettersOnly;
    auto device = Slot("G = 1\n");
    ASSERT_TRUE(device->LockVolume());
    device.reset();
    EXPECT_FALSE(world->Volumes().Locked('G'));
}

TEST_F(VolumeOpsTest, SlotWithoutAUsableLinkOpensNothing) {
    Slot("G = 1\n");
    // A device object keeps the link it resolved when built: the slot's
    // object is built after its link went.
    std::memset(ProgramRootDevice().Mapping[0].SymbolicLink, 0, ROOT_TEXT_MAX);
    auto device = std::make_unique<CSsdDevice>(1, 11, std::string(), 0);
    EXPECT_FALSE(device->LockVolume());
    EXPECT_FALSE(device->DeleteDriveLayout());
    EXPECT_TRUE(backend->OpenedPaths().empty());
    device->m_DeviceIndex = 0;
    EXPECT_FALSE(device->LockVolume());
}

TEST_F(VolumeOpsTest, LayoutDeletionClearsBothEndsAndItsHandleIsClosedBeforeTheLock) {
    if (qtest::LinuxTestBackend()) GTEST_SKIP() << kWorldLettersOnly;
    auto device = Slot("G = 1\n");
    const uint64_t sectors = world->Drive(1)->CapacitySectors();
    std::vector<uint8_t> ones(40 * 512, 0xA5);
    ASSERT_EQ(Sectors(0, 40, 0x35, ones).status, 0x50);
    ones.assign(40 * 512, 0xA5);
    ASSERT_EQ(Sectors(sectors - 40, 40, 0x35, ones).status, 0x50);

    ASSERT_TRUE(device->DeleteDriveLayout());
    ASSERT_NE(device->m_VolumeHandle, nullptr);
    std::vector<uint8_t> head, tail;
    Sectors(0, 40, 0x25, head);
    Sectors(sectors - 40, 40, 0x25, tail);
    EXPECT_TRUE(std::all_of(head.begin(), head.begin() + 34 * 512, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(head.begin() + 34 * 512, head.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(tail.begin(), tail.begin() + 7 * 512, [](uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(tail.begin() + 7 * 512, tail.end(), [](uint8_t b) { return b == 0; }));

    const int closedBefore = backend->Count(qtest::Event::Close);
    ASSERT_TRUE(device->LockVolume());
    EXPECT_GT(backend->Count(qtest::Event::Close), closedBefore);  // the layout handle went first
    EXPECT_TRUE(device->DismountVolume());
}

TEST_F(VolumeOpsTest, DiskHandleKeepsItsVolumeRequestsAsNoOps) {
    Slot("G = 1\n");
    uint32_t error = 0;
    auto disk = qp::storage::InstalledBackend()->Open("/dev/sdb", error);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->LockVolume(), qp::kErrorSuccess);
    EXPECT_FALSE(world->Volumes().Locked('G'));
}

}  // namespace
