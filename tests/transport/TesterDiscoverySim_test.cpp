// Tester discovery against the simulated world: tester boards, a system disk,
// a bridge and a tester with a foreign signature, as the world file places them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/World.h"
#include "tests/support/SimWorld.h"

#include "tests/support/TempFolder.h"
#include "transport/TesterDiscovery.h"

namespace {

constexpr const char* kWorld =
    "[World]\r\nSeed = 3\r\n"
    "[Disk 0]\r\nKind = Plain\r\n"
    "[Disk 1]\r\nKind = Bridge\r\nPort = 2-1.1\r\nDrive = 1\r\n"
    "[Disk 2]\r\nKind = Tester\r\nTesterNumber = 0x12\r\nDrive = 1\r\n"
    "[Disk 5]\r\nKind = Tester\r\nTesterNumber = 3\r\nProduct = SATA TESTER-S\r\nDrive = 0\r\n"
    "[Disk 7]\r\nKind = Tester\r\nTesterNumber = 4\r\nSignature = ABCDEF\r\nDrive = 1\r\n";

class TesterDiscoverySimTest : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        simulation = std::make_unique<qtest::ScopedSimWorld>(kWorld);
        ASSERT_NE(simulation->World(), nullptr) << simulation->Error();
    }
    std::vector<int> Table() const {
        return {std::begin(scan.TesterDriveTable), std::end(scan.TesterDriveTable)};
    }

    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    CScsiPassThrough scan;
};

TEST_F(TesterDiscoverySimTest, FindsTheSimulatedTestersByNumber) {
    ASSERT_EQ(scan.ScanTesters(), 1) << scan.ScanError();
    std::vector<int> expected(25, 0);
    expected[0x12] = 2;  // tester 18 on PhysicalDrive2
    // An empty tester is still a tester. On the linux path the world gets
    // plain disks at 3 and 4, as a machine's disk list has no gaps, so disk 5
    // is PhysicalDrive5 there too.
    expected[3] = 5;
    EXPECT_EQ(Table(), expected);
}

TEST_F(TesterDiscoverySimTest, AssignTesterKeepsOne) {
    WriteFile("TesterSetting.ini", "[Options]\r\nAssign_Tester=18\r\n");
    ASSERT_EQ(scan.ScanTesters(), 1);
    std::vector<int> expected(25, 0);
    expected[18] = 2;
    EXPECT_EQ(Table(), expected);
}

}  // namespace
