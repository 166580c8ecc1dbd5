// Station procedures on a drive at a SATA port (the host's libata layer:
// no controller blocks, no protocol 15, fixed-format sense until the first
// open sets D_SENSE), as they run on a tester board or behind a bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/SimDrive.h"
#include "tests/flows/MpStationFixture.h"

namespace flowtest {
namespace {

class SataPortStationTest : public MpStationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        MpStationTest::SetUp();
        UseWorld("[Disk 1]\nKind = SataPort\nPort = ata1\nDrive = 1\n");
        UsbBridgeMode = 1;
        SataPortMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        // The port mapping's link: the SCSI device below the ata port, which
        // stays with the port's disk when libata re-adds it under a new name.
        const std::string link = "/sys/class/ata_port/ata1/device/host3/target3:0:0/3:0:0:0";
        std::memcpy(entry.SymbolicLink, link.c_str(), link.size());
    }
    void TearDown() override {
        SataPortMode = 0;
        MpStationTest::TearDown();
    }
};

TEST_P(SataPortStationTest, Passes) {
    UseStation(GetParam());
    RunSlot(1);
    EXPECT_EQ(Result(1), "0_00") << Report(1);
}

INSTANTIATE_TEST_SUITE_P(Stations, SataPortStationTest, ::testing::Values("MP", "EraseAll", "ScanBB", "UpdateFW"));

}  // namespace
}  // namespace flowtest
