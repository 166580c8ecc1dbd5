// Burn-in results of a drive: the status byte of the burn-in firmware, the
// log sizes of the system information, and the temperature/time and
// special-test logs read back from fixture files. Expected bytes are written
// out here from the logs' documented layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";

class SimBurnInLog : public qtest::TempFolderTest {
protected:
    std::string Fixture(const std::string& name, std::size_t bytes, uint8_t fill) {
        const std::string path = (std::filesystem::current_path() / name).string();
        std::ofstream(path, std::ios::binary) << std::string(bytes, char(fill));
        return path;
    }
    std::unique_ptr<Host> Drive(const std::string& keys, std::string* error = nullptr) {
        std::string e;
        auto world = LoadWorld("[Disk 1]\nKind=Bridge\n" + keys, &e);
        if (error) *error = e;
        if (!world) return nullptr;
        auto host = std::make_unique<Host>(world);
        host->Unlock(kDisk);
        return host;
    }
    static uint32_t Le32(const std::vector<uint8_t>& d, std::size_t at) {
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
    }
};

TEST_F(SimBurnInLog, SizesStatusAndReadsOfTheFixtureLogs) {
    const std::string temperature = Fixture("t.bin", 8 * 70, 0x11);   // 70 records: 2 sectors held
    const std::string special = Fixture("s.bin", 32 * 3, 0x22);       // one 16 KiB unit: 32 sectors held
    auto h = Drive("RunningCode=BurnIn\nFlashImage=BurnIn\nBurnInStatus=0x20\nRdtTemperatureLog=" + temperature +
                   "\nRdtSpecialLog=" + special + "\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Identify(kDisk)[282], 0x20);
    Reply info = Read(*h, kDisk, VendorRead(0x13, 1), 512);
    ASSERT_TRUE(info.Good());
    EXPECT_EQ(Le32(info.data, 320), 70u);
    EXPECT_EQ(Le32(info.data, 368), 1u);

    Reply second = Read(*h, kDisk, VendorRead(0x51, 1, 0, 1, 0), 512);   // sector 1: records 64..69, then zeros
    ASSERT_TRUE(second.Good());
    EXPECT_EQ(second.data[47], 0x11);
    EXPECT_EQ(second.data[48], 0x00);
    EXPECT_FALSE(Read(*h, kDisk, VendorRead(0x51, 2, 0, 1, 0), 1024).Good());   // past the log held

    Reply tail = Read(*h, kDisk, VendorRead(0x54, 31, 0, 1, 0), 31 * 512);     // the unit's padding
    ASSERT_TRUE(tail.Good());
    EXPECT_EQ(tail.data, std::vector<uint8_t>(31 * 512, 0));
    Reply head = Read(*h, kDisk, VendorRead(0x54, 1), 512);
    EXPECT_EQ(head.data[95], 0x22);
    EXPECT_EQ(head.data[96], 0x00);
    EXPECT_FALSE(Read(*h, kDisk, VendorRead(0x54, 1, 0, 32, 0), 512).Good());
}

TEST_F(SimBurnInLog, StatusOnlyFromTheBurnInFirmwareAndLogsOnlyInFirmware) {
    auto normal = Drive("BurnInStatus=0x30\n");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->Identify(kDisk)[282], 0x00);
    auto burner = Drive("RunningCode=Burner\n");
    ASSERT_TRUE(burner);
    EXPECT_FALSE(Read(*burner, kDisk, VendorRead(0x51, 1), 512).Good());
}

TEST_F(SimBurnInLog, FixtureFilesThatAreNotWholeRecordsAreRefused) {
    std::string error;
    EXPECT_FALSE(Drive("RdtTemperatureLog=" + Fixture("t.bin", 12, 0) + "\n", &error));
    EXPECT_FALSE(Drive("RdtSpecialLog=" + Fixture("s.bin", 40, 0) + "\n", &error));
    EXPECT_FALSE(Drive("RdtSpecialLog=missing.bin\n", &error));
}

}  // namespace
}  // namespace simtest
