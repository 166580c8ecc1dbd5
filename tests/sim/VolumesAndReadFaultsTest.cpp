// The world file's volumes and the copy-compare fault lines: what a
// malformed line says, and what the backend opens and lists.
#include <gtest/gtest.h>

#include "sim/Fault.h"
#include "sim/World.h"
#include "tests/support/TempFolder.h"

namespace {

// The offset is read back from the fault's value field. 511 is accepted and 512 refused, so it
// counts within one 512-byte sector. A missing lba has to be named in the error text.
TEST(SimFaultLines, FlipByteNeedsItsSectorAndAnOffsetInsideIt) {
    std::string error;
    auto fault = sim::ParseFault("FlipByte lba=1000 offset=511 times=1", error);
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(fault->lba, 1000u);
    EXPECT_EQ(fault->value, 511u);
    EXPECT_FALSE(sim::ParseFault("FlipByte offset=3", error));
    EXPECT_NE(error.find("lba"), std::string::npos) << error;
    EXPECT_FALSE(sim::ParseFault("FlipByte lba=10 offset=512", error));
    EXPECT_FALSE(sim::ParseFault("FlipByte lba=x", error));
    // StandbyFail parses with no lba, so the sector requirement comes with FlipByte and not with
    // the line format in general.
    EXPECT_TRUE(sim::ParseFault("StandbyFail times=2", error)) << error;
}

// The area word is stored in part, as 1 for record and 0 for map. Leaving out offset means 0, but
// leaving out area is an error because no default area is assumed.
TEST(SimFaultLines, TableWriteFlipNeedsItsArea) {
    std::string error;
    auto fault = sim::ParseFault("TableWriteFlip area=record offset=21 times=1", error);
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(fault->part, 1u);
    EXPECT_EQ(fault->value, 21u);
    fault = sim::ParseFault("TableWriteFlip area=map", error);
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(fault->part, 0u);
    EXPECT_EQ(fault->value, 0u);
    EXPECT_FALSE(sim::ParseFault("TableWriteFlip offset=3", error));
    EXPECT_NE(error.find("area"), std::string::npos) << error;
    EXPECT_FALSE(sim::ParseFault("TableWriteFlip area=param", error));
}

// The volumes text goes below the [Volumes] heading of an otherwise fixed file. The name becomes
// the test's suffix, so it has to be unique and free of spaces and punctuation.
struct WorldCase {
    const char* name;
    const char* volumes;
    bool loads;
};

class SimVolumesWorld : public qtest::TempFolderTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(SimVolumesWorld, LoadsOrSaysWhy) {
    WriteFile("World.ini", std::string("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n[Volumes]\n") +
                               GetParam().volumes);
    std::string error;
    auto world = sim::World::Load(".\\World.ini", error);
    EXPECT_EQ(world != nullptr, GetParam().loads) << error;
    if (!GetParam().loads) {
        // Naming the section ties the refusal to the volume line and not to the disk above it.
        EXPECT_NE(error.find("[Volumes]"), std::string::npos) << error;
    }
}

// Each refused row breaks one rule: two letters, no disk number, an unknown word, or a digit in
// place of the letter.
const WorldCase kWorlds[] = {
    {"Plain", "E = 1\n", true},
    {"CdRomAndRefusal", "G = 1 cdrom\nF = 1 LockRefused\n", true},
    {"TwoLetters", "EF = 1\n", false},
    {"NoDisk", "E = \n", false},
    {"UnknownWord", "E = 1 Mounted\n", false},
    {"Digit", "1 = 1\n", false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, SimVolumesWorld, ::testing::ValuesIn(kWorlds),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SimVolumes, OnlyNamedVolumesOpenAndTheyGoWithTheirDisk) {
    qtest::ScopedTempFolder folder;
    // CDROM is in capitals here and in small letters in the table above, and both load, so the
    // word's case does not matter.
    folder.WriteFile("World.ini", "[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n[Volumes]\nE = 1\nG = 1 CDROM\n");
    std::string error;
    auto world = sim::World::Load(".\\World.ini", error);
    ASSERT_TRUE(world) << error;
    auto backend = sim::MakeBackend(world);
    const auto volumes = backend->ListVolumes();
    // An assertion and not an expectation, because the next lines index the second element.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].letter, 'G');
    EXPECT_TRUE(volumes[1].cdRom);

    uint32_t osError = 0;
    EXPECT_EQ(backend->Open("\\\\.\\F:", osError), nullptr);
    EXPECT_EQ(osError, qp::kErrorFileNotFound);
    // The small letter reaches the volume declared as E.
    auto volume = backend->Open("\\\\.\\e:", osError);
    ASSERT_NE(volume, nullptr);
    qp::storage::DeviceNumber number;
    EXPECT_EQ(volume->GetDeviceNumber(number), qp::kErrorSuccess);
    EXPECT_EQ(number.deviceNumber, 1u);
    // Nothing has locked the volume yet, so unlocking it must report exactly that.
    EXPECT_EQ(volume->UnlockVolume(), qp::kErrorNotLocked);
    EXPECT_EQ(volume->Scsi(qp::storage::ScsiRequest{}).osError, qp::kErrorInvalidFunction);

    // E opened before the disk was pulled, so the null below comes from the missing drive and not
    // from the name.
    world->SetDrivePresent(1, false);
    EXPECT_EQ(backend->Open("\\\\.\\E:", osError), nullptr);
}

// Default worlds (no file, or a file without disks) have no volumes.
TEST(SimVolumes, DefaultWorldHasNone) {
    EXPECT_TRUE(sim::MakeBackend(sim::World::Default())->ListVolumes().empty());
}

}  // namespace
