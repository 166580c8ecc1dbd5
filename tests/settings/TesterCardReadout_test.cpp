// Create Ini's sample drive on simulated tester boards: the tester scan,
// the first tester whose drive answers, the lines of the testers that
// failed, unknown maker codes, and the values taken from the drive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"
#include "transport/TallisLib.h"
#include "ui/settings/CreateIniChecks.h"
#include "ui/settings/TesterCardReadout.h"

using namespace settings;

namespace {

namespace bf = qtest::binfile;

// A drive on its boot code: the read-out loads the burner code from the MP BIN.
constexpr const char* kHealthy = "RunningCode = Boot\nFlashImage = None\n";
// The same file that Read names in its request, there with backslashes and a leading dot. Change
// both together, or the read-out finds no burner code.
constexpr const char* kMpFile = "fw/15002C0100MP0101.bin";

// Each test describes its boards with UseWorld and Tester, then calls Read, which gathers the
// report lines in the fixture. The settings touched here are global to the program, so SetUp and
// TearDown have to stay a pair.
class TesterReadoutTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set(".\\");
        // Both modes off, as the drives are reached through tester boards here. TearDown puts the
        // bridge mode back to 1 for the tests that follow.
        UsbBridgeMode = 0;
        SataPortMode = 0;
        BuildErrorCodeMap();
        WriteFile("param.ini", qtest::DataFile("param.ini"));
        WriteFile("paramFDB.ini", qtest::DataFile("paramFDB.ini"));
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
        // A small MP BIN made on the spot, with only its first and seventh sections filled; the
        // fixed seed keeps its bytes the same in each run.
        bf::ImageSpec spec;
        spec.sectionLength = {0x400, 0, 0, 0, 0, 0, 0x200};
        spec.sectionAddress[6] = 0x20180000;
        spec.seed = 11;
        bf::WriteFileBytes(Folder() / kMpFile, bf::StoredFile(bf::BuildImage(spec)));
    }
    void TearDown() override
    {
        simulation.reset();
        // The device record belongs to the whole program, so it is zeroed lest the next test start
        // with this one's drive.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
        WorkDirPrefix.Clear();
    }
    // Disk 0 is a plain disk in every world, so the scan has to pass over something that is no
    // tester. The ASSERT leaves only this helper, not the test that called it.
    void UseWorld(const std::string& text)
    {
        simulation = std::make_unique<qtest::ScopedSimWorld>("[World]\nSeed = 5\n[Disk 0]\nKind = Plain\n" + text);
        ASSERT_TRUE(simulation->World()) << simulation->Error();
    }
    // The disk number and the tester number are separate: results and report lines speak of the
    // disk. The keys must end with a line break, since the next section may be joined on directly.
    static std::string Tester(int disk, int number, const std::string& keys)
    {
        return "[Disk " + std::to_string(disk) + "]\nKind = Tester\nTesterNumber = " + std::to_string(number) + "\n" +
               keys;
    }
    // Reads with two callbacks: one collects the report lines, the other judges the maker code.
    // Returning false from the latter makes the read-out fail. Lines add up over calls, so a test
    // should read once.
    bool Read(CardReadout& out)
    {
        TesterReadRequest request;
        request.station = 3;
        request.mpBinPath = ".\\fw\\15002C0100MP0101.bin";
        const auto add = [this](const std::string& line) { lines.push_back(line); };
        // The page's maker log: a known code names the maker, any other adds its line.
        const auto maker = [&](uint8_t code, uint8_t) {
            if (settings::createini::FlashMakerOfCode(code))
                return true;
            add(settings::createini::kUnknownMaker);
            return false;
        };
        return ReadCardOnTesters(scan, request, add, maker, out);
    }

    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    CScsiPassThrough scan;
    std::vector<std::string> lines;
};

TEST_F(TesterReadoutTest, ReadsTheDriveOfTheOnlyTester)
{
    UseWorld(Tester(2, 4, std::string("Drive = 1\n") + kHealthy));
    qtest::ScriptedAnswerer boxes;
    CardReadout r;
    ASSERT_TRUE(Read(r));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(lines.empty());
    // The disk number 2, not the tester number 4.
    EXPECT_EQ(r.driveNumber, 2);
    // The default profile: 4096 blocks x 131072, 4 CEs on 2 channels, DDR
    // code 5, a Micron TLC part with 16 KB pages, 6 Gb/s.
    EXPECT_EQ(r.flashCapacityMb, 262144u);
    EXPECT_EQ(r.flashCount, 4u);
    EXPECT_EQ(r.flashId, "2c a4 64 32 aa 04 00");
    // The size doubles with each code: code 5 is 32 MB here, and code 3 is 8 MB in the next test.
    EXPECT_EQ(r.ddrSizeMb, 32u);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(r.sataSpeed, 3);
    EXPECT_FALSE(r.ultraMlc);
    // The maker code is the first byte of the flash ID above.
    EXPECT_EQ(r.makerCode, 0x2C);
    EXPECT_EQ(r.makerName, "Micron");
    EXPECT_EQ(r.flashTypeName, "TLC_16K");
}

TEST_F(TesterReadoutTest, AFailingFirstTesterLeavesItsLinesAndTheSecondIsRead)
{
    // The first tester has no drive, so the scan finds it but its read-out fails. The reader must
    // go on to disk 4 and take everything from there.
    UseWorld(Tester(2, 1, "Drive = 0\n") +
             Tester(4, 2, std::string("Drive = 1\nFlashId = EC D7 94 76 00 00 00 00\nDdrSizeCode = 3\n") + kHealthy));
    qtest::ScriptedAnswerer boxes;
    CardReadout r;
    ASSERT_TRUE(Read(r));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Device-2 Get Info Failed!!!");
    EXPECT_EQ(r.driveNumber, 4);
    EXPECT_EQ(r.makerName, "SamSung");
    EXPECT_EQ(r.ddrSizeMb, 8u);
}

TEST_F(TesterReadoutTest, EveryTesterFailingReportsOnlyInTheList)
{
    UseWorld(Tester(2, 1, "Drive = 0\n") + Tester(3, 2, std::string("Drive = 1\nCardStatus = 50*3 51*1000\n") + kHealthy));
    qtest::ScriptedAnswerer boxes;
    CardReadout r;
    EXPECT_FALSE(Read(r));
    // Failed testers may add other lines as well, so only the closing line of each is picked out
    // and compared, in scan order.
    std::vector<std::string> failed;
    for (const auto& line : lines)
        if (line.find("Get Info Failed") != std::string::npos)
            failed.push_back(line);
    EXPECT_EQ(failed, (std::vector<std::string>{"Device-2 Get Info Failed!!!", "Device-3 Get Info Failed!!!"}));
    for (const auto& m : boxes.Messages())
        EXPECT_NE(m.text, "Don't Get SATA Tester!!!");
}

TEST_F(TesterReadoutTest, NoTesterFailsTheScanWithItsMessage)
{
    // A bridge with a drive is not a tester. The scan itself fails, and unlike a failed read-out
    // this is told in a message box.
    UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n");
    qtest::ScriptedAnswerer boxes;
    CardReadout r;
    EXPECT_FALSE(Read(r));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Detect SATA Tester failed !!!");
}

TEST_F(TesterReadoutTest, UnknownMakerCodeIsReportedAndNothingTaken)
{
    UseWorld(Tester(2, 1, std::string("Drive = 1\nFlashId = 9B D7 94 76 00 00 00 00\n") + kHealthy));
    qtest::ScriptedAnswerer boxes;
    CardReadout r;
    // A marker to show that a failed read leaves the caller's earlier values untouched.
    r.makerName = "before";
    EXPECT_FALSE(Read(r));
    EXPECT_EQ(r.makerName, "before");
    // The first line comes from the maker callback, the other two from the reader. 9b and d7 are
    // the first two bytes of the flash ID given above.
    EXPECT_EQ(lines, (std::vector<std::string>{"UnKnown Flash Maker Code.", "Device-2, GetFlashMaker() Failed !!!",
                                               "MakeCode=9b, DeviceCode=d7"}));
}

}  // namespace
