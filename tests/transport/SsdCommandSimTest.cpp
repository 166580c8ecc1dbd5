// The command object against the simulated world: the same IDENTIFY DEVICE
// block reaches a drive behind a bridge, on a SATA port (SAT or ATA
// pass-through) and in a tester board, and the senders live through the
// world's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/World.h"
#include "tests/support/SimWorld.h"
#include "tests/support/SleepRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TransportModeFlags.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"

namespace {

using PathClass = CSsdCommand::PathClass;
using DataPhase = CSsdCommand::DataPhase;

// Disk 0 is the system disk, as on a real machine: the linux backend numbers
// PhysicalDrive<n> by the order of the disk names.
constexpr const char* kWorld =
    "[World]\r\nSeed = 7\r\n"
    "[Disk 0]\r\nKind = Plain\r\n"
    "[Disk 1]\r\nKind = Bridge\r\nPort = 2-1.1\r\nDrive = 1\r\n"
    "[Disk 2]\r\nKind = SataPort\r\nDrive = 1\r\n"
    "[Disk 3]\r\nKind = Tester\r\nDrive = 1\r\n";

class SsdCommandSimTest : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        simulation = std::make_unique<qtest::ScopedSimWorld>(kWorld);
        world = simulation->World();
        ASSERT_NE(world, nullptr) << simulation->Error();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        // Drive n of bridge and SATA-port mode is mapping entry n-1.
        std::strcpy(ProgramRootDevice().Mapping[0].SymbolicLink, ("/dev/" + sim::DeviceName(1)).c_str());
        std::strcpy(ProgramRootDevice().Mapping[1].SymbolicLink, ("/dev/" + sim::DeviceName(2)).c_str());
    }
    void TearDown() override { qtest::SetTransportMode(TransportMode::Bridge); }

    // IDENTIFY DEVICE as the vendor block a builder makes.
    bool Identify(CSsdCommand& command, uint8_t* buffer) {
        uint8_t* cdb = command.BeginCdb();
        const uint8_t block[12] = {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0, 0, 0, 0, 0x01};
        std::memcpy(cdb, block, sizeof block);
        return command.SendByClass(PathClass::Drive, DataPhase::In(buffer, 512));
    }
    // The model text of IDENTIFY data (words 27..46, two characters per word, swapped).
    static std::string Model(const uint8_t* data) {
        std::string model;
        for (int i = 54; i < 94; i += 2) {
            model += static_cast<char>(data[i + 1]);
            model += static_cast<char>(data[i]);
        }
        return model.substr(0, model.find_last_not_of(' ') + 1);
    }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

TEST_F(SsdCommandSimTest, IdentifyReachesTheDriveInEveryMode) {
    struct Case {
        const char* what;
        TransportMode mode;
        int32_t drive;
        bool ataPassThrough;
    } cases[] = {
        {"bridge", TransportMode::Bridge, 1, false},
        {"SATA port, SAT", TransportMode::SataPort, 2, false},
        {"SATA port, ATA pass-through", TransportMode::SataPort, 2, true},
        {"tester board, block as built", TransportMode::Tester, 3, false},
    };
    for (auto& c : cases) {
        qtest::SetTransportMode(c.mode, c.drive, c.ataPassThrough);
        CSsdCommand command(c.drive);
        uint8_t data[512] = {};
        EXPECT_TRUE(Identify(command, data)) << c.what << " result " << command.LastSendResult();
        EXPECT_EQ(Model(data), "MV00 SATA SSD 120GB") << c.what;
    }
}

TEST_F(SsdCommandSimTest, GenFailuresAreRetriedAndAMissingDriveIsMinus256) {
    qtest::SetTransportMode(TransportMode::Bridge);
    std::string error;
    ASSERT_TRUE(world->AddFault(1, "GenFailure times=3", error)) << error;
    qtest::SleepRecorder sleeps;
    CSsdCommand command(1);
    uint8_t data[512] = {};
    EXPECT_TRUE(Identify(command, data));
    const auto waits = sleeps.Sleeps();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 50u), 3);

    world->SetDrivePresent(1, false);
    // The linux backend trusts the descriptor it holds until something gives
    // cause to doubt it: the first command meets the gone disk (error 55),
    // which is that cause, and the next cannot open it.
    EXPECT_FALSE(Identify(command, data));
    if (command.LastSendResult() == static_cast<int32_t>(qp::kErrorDevNotExist)) {
        const char* backend = std::getenv("QUILLON_TEST_BACKEND");
        EXPECT_TRUE(backend && std::string_view(backend) == "linux");
        EXPECT_FALSE(Identify(command, data));
    }
    EXPECT_EQ(command.LastSendResult(), CSsdCommand::kCannotOpen);
}

TEST_F(SsdCommandSimTest, AbortedCommandIsAFailureWithItsRegisters) {
    qtest::SetTransportMode(TransportMode::SataPort, 2, true);
    std::string error;
    ASSERT_TRUE(world->AddFault(2, "AtaStatus51 cmd=EC", error)) << error;
    CSsdCommand command(2);
    uint8_t data[512] = {};
    EXPECT_FALSE(Identify(command, data));
    EXPECT_EQ(command.LastSendResult(), 0x51);
    EXPECT_EQ(command.ReturnedRegisters()[0], 0x04);
    EXPECT_EQ(command.ReturnedRegisters()[6], 0x51);
}

}  // namespace
