// The demo station folder's sample firmware files are made by the test-side
// generator and checked in. This test regenerates them and compares them byte
// for byte; run it with QUILLON_WRITE_DEMO_BINS=1 to write them anew after a
// change of the generator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/SsdDevice.h"
#include "firmware/BinReadOptions.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/BinFileBuilder.h"

namespace {

namespace bf = qtest::binfile;
namespace fs = std::filesystem;

const fs::path kDemoFolder = fs::path(QUILLON_TEST_DATA) / ".." / ".." / "demo";

TEST(DemoBinFiles, CheckedInFilesEqualTheGeneratorsOutput) {
    const char* write = std::getenv("QUILLON_WRITE_DEMO_BINS");
    for (const bf::DemoBinFile& file : bf::DemoBinFiles()) {
        const fs::path path = kDemoFolder / file.name;
        if (write && std::string(write) == "1") bf::WriteFileBytes(path, file.bytes);
        ASSERT_TRUE(fs::exists(path)) << path << " is missing; run with QUILLON_WRITE_DEMO_BINS=1";
        EXPECT_TRUE(bf::ReadFileBytes(path) == file.bytes) << path << " differs from the generator's output";
    }
}

TEST(DemoBinFiles, NamesPassTheSettingsPagesCheck) {
    const auto files = bf::DemoBinFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name.rfind("15002C", 0), 0u);
    EXPECT_EQ(files[1].name.rfind("15002T", 0), 0u);
    for (const auto& f : files) EXPECT_EQ(f.name.size(), 16u + 4u) << f.name;  // 16 characters before ".bin"
}

// The sample files load through the readers with the bin types of their
// flash record (MP 8312, RDT 7312).
class DemoLoadTest : public devtest::DeviceTest {};

TEST_F(DemoLoadTest, SampleFilesLoadThroughTheReaders) {
    const auto files = bf::DemoBinFiles();
    WriteFile("param.ini", "[Device Info]\r\nISP_MPBINCode=.\\" + files[0].name + "\r\nISP_RDTBINCode=.\\" +
                               files[1].name + "\r\n");
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=8312\r\nFlh_RDTBinType=7312\r\n");
    for (const auto& f : files) bf::WriteFileBytes(Folder() / f.name, f.bytes);
    auto device = StationDevice();
    uint32_t length = 0;
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(false), length)) << device->m_ErrorMessage;
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(false, ""), length)) << device->m_ErrorMessage;
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramPram(true), length)) << device->m_ErrorMessage;
    EXPECT_TRUE(device->LoadBinImage(BinReadOptions::IspProgramFlash(true, ""), length)) << device->m_ErrorMessage;
    EXPECT_TRUE(device->LoadBinImage(
        BinReadOptions::IspProgramPramFromFile(".\\" + files[0].name, true, "2c a4 64 32 aa 04 00"), length))
        << device->m_ErrorMessage;
    // The MP file's name gives the firmware name the drives are checked against.
    EXPECT_EQ(device->GetFirmwareName(false, ""), "00MP0101");
}

}  // namespace
