/*
 * Checks how station settings kept in ini files become station numbers, erase types, flash map
 * text and CE masks, and how disk queries travel through the storage backend. The StationTest
 * cases write the ini files first and then call the function, so each result depends on the files
 * written just before it. The disk test installs a fake backend whose drives succeed, fail or do
 * not open depending on the path. The remaining tests are plain tables over functions that need no
 * files.
 */
#include "foundation/Station.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "platform/storage/Storage.h"
#include "tests/support/TempFolder.h"

namespace {

class StationTest : public qtest::TempFolderTest {
protected:
    // ParamIniPath is shared by the whole program, so it is set for each test and cleared
    // afterwards to keep one test's path out of the next.
    void SetUp() override { ParamIniPath.Set(".\\param.ini"); }
    void TearDown() override { ParamIniPath.Clear(); }

    // Every line in body must bring its own line end. An empty body leaves the section without
    // keys, which is how the missing-key cases are made.
    void Tool(const std::string& body) {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n" + body);
    }
};

TEST_F(StationTest, StationIndexFromTheToolSettings) {
    // Spaces around the value are dropped (" QC " gives 5) but case counts: "eraseall" is not
    // recognised. Empty, missing and unknown names all give 1, the same index as "RDT".
    const struct {
        const char* text;  // nullptr: key missing
        int index;
    } cases[] = {
        {"EraseAll", 0}, {"RDT", 1},      {"RDTResult", 2}, {"CSB", 2},     {"0MB", 2},  {"MP", 3},
        {"EraseMP", 4},  {"QC", 5},       {"FQC", 5},       {"UpdateFW", 6}, {"ReRDT", 7}, {"SortMP", 8},
        {"SortRDT", 9},  {"ScanBB", 10},  {"RMADBG", 11},   {" QC ", 5},     {"eraseall", 1},
        {"", 1},         {nullptr, 1},    {"Unknown", 1},
        {"RDTResultXYZ", 2},  // read into a 10-byte buffer: "RDTResult"
    };
    for (const auto& c : cases) {
        Tool(c.text ? std::string("TestStation=") + c.text + "\r\n" : "");
        EXPECT_EQ(GetTestStation(), c.index) << (c.text ? c.text : "(missing)");
    }
}

TEST(StationFolder, NamesAndFallback) {
    const char* names[] = {"01_EraseAll", "02_RDT",     "03_RDTResult", "04_MP",     "05_EraseMP", "06_QC",
                           "07_UpdateFW", "08_ReRDT",   "09_SortMP",    "10_SortRDT", "11_ScanBB", "12_RMADBG"};
    // The number in a folder name is the index plus one, so index 3 gives "04_MP". That name is
    // also the answer outside 0 to 11, unlike GetTestStation, which falls back to 1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(GetStationFolderName(i), names[i]);
    EXPECT_EQ(GetStationFolderName(12), "04_MP");
    EXPECT_EQ(GetStationFolderName(-1), "04_MP");
}

TEST_F(StationTest, EraseTypeFromPretestStationAndDebug) {
    // Debug.ini wins over everything: pretest 1 with MP gives 5, but 7 once debug is 7. Pretest 1
    // to 4 comes next and hides the station, so QC gives 9 with pretest 4 and 0 with pretest 0.
    const struct {
        int pretest;
        const char* station;
        int debug;  // 0: no Debug.ini
        uint32_t expected;
    } cases[] = {
        {1, "MP", 0, 5},       {2, "MP", 0, 9},       {4, "QC", 0, 9},     {3, "RDT", 0, 1},
        {0, "EraseAll", 0, 9}, {0, "RDT", 0, 9},      {0, "EraseMP", 0, 9}, {0, "MP", 0, 1},
        {0, "ReRDT", 0, 1},    {0, "SortMP", 0, 5},   {0, "SortRDT", 0, 5}, {0, "QC", 0, 0},
        {5, "ScanBB", 0, 0},   {0, "SortMP", 3, 3},   {1, "MP", 7, 7},
    };
    for (const auto& c : cases) {
        WriteFile("param.ini", "[Options]\r\nPretest=" + std::to_string(c.pretest) + "\r\n");
        Tool(std::string("TestStation=") + c.station + "\r\n");
        // Removed on every pass so that an override from an earlier row cannot decide this one.
        // Removing a file that does not exist is no error here.
        std::filesystem::remove("Configuration/System/Debug.ini");
        if (c.debug) WriteFile("Configuration/System/Debug.ini", "[DEBUG]\r\nEraseType=" + std::to_string(c.debug));
        EXPECT_EQ(GetEraseType(), c.expected) << c.pretest << " " << c.station << " " << c.debug;
    }
}

TEST_F(StationTest, FlashMapCeTextFromTheBoardFile) {
    WriteFile("Configuration/Flash Map Cfg/Board7.ini", "[TSB-4]\r\nCE0 = 0,1 \r\nCE3=2\r\n");
    Tool("BoardType= Board7 \r\nFlashNo=TSB-4\r\n");
    EXPECT_EQ(GetFlashMapCE(0), "0,1");
    EXPECT_EQ(GetFlashMapCE(3), "2");
    EXPECT_EQ(GetFlashMapCE(1), "");
    // Three ways to end up with empty text follow: the board type None, no FlashNo to pick the
    // section, and a board file that does not exist.
    Tool("BoardType=None\r\nFlashNo=TSB-4\r\n");
    EXPECT_EQ(GetFlashMapCE(0), "");
    Tool("BoardType=Board7\r\n");
    EXPECT_EQ(GetFlashMapCE(0), "");
    Tool("BoardType=Missing\r\nFlashNo=TSB-4\r\n");
    EXPECT_EQ(GetFlashMapCE(0), "");
}

TEST(FlashMapNames, ListTakesEachWholeNameOnce) {
    // The list opens with a bracket that is never closed, and names are compared whole, so "U1" is
    // still added after "U10". The comma is also the separator: once "0,1" is in the list, "1"
    // counts as present.
    const struct {
        std::vector<std::string> names;
        const char* list;
    } cases[] = {
        {{"U10", "U1"}, "[U10,U1"},
        {{"U1", "U10", "U1"}, "[U1,U10"},
        {{"U2", "U12", "U2", "U12"}, "[U2,U12"},
        {{"0,1", "1", "0,1"}, "[0,1"},
        {{"AU1", "U1"}, "[AU1,U1"},
    };
    for (const auto& c : cases) {
        std::string list;
        for (const std::string& name : c.names) AddFlashMapName(list, name);
        EXPECT_EQ(list, c.list);
    }
}

TEST_F(StationTest, FlashCeMaskFromFourGroups) {
    // Bit n stands for CEn, and the groups F0 to F3 are merged: CE0, CE4 and CE15 give 0x0001 +
    // 0x0010 + 0x8000 = 0x8011. In "CE2;CE0," CE0 is met first and CE2 then ends the scan, so both
    // count; with CE8 from F1 that makes 0x0105. F4 is not read.
    const struct {
        const char* groups;
        uint16_t mask;
    } cases[] = {
        {"F0=CE0,CE1,CE2;CE5,\r\n", 0x0007},
        {"F0=CE0,\r\nF1=CE4;\r\nF2=\r\nF3=CE15,\r\n", 0x8011},
        {"F0=CE1;CE3,\r\n", 0x0002},  // the scan goes by CE number and ends at "CE1;"
        {"F0=CE2;CE0,\r\nF1=CE8;\r\n", 0x0105},
        {"F0=nothing\r\n", 0x0000},
        {"F4=CE0,\r\n", 0x0000},
    };
    Tool("FlashTypeFile=Types.ini\r\nFlashCEType=Dual\r\n");
    for (const auto& c : cases) {
        WriteFile("Configuration/Flash Map Cfg/Types.ini", std::string("[Dual]\r\n") + c.groups);
        EXPECT_EQ(GetFlashCEMask(), c.mask) << c.groups;
    }
    Tool("FlashTypeFile=Types.ini\r\n");
    EXPECT_EQ(GetFlashCEMask(), 0);
}

TEST(ResultCode, FormatsTheSlotResult) {
    // Only the x of "0x" goes and nothing is padded, so "0x2" becomes "02", while "I_x24" stays as
    // it is. The flag matters for empty text, which becomes "PASS" when it is true.
    EXPECT_EQ(FormatResultCode("0x1A3", false), "01A3");
    EXPECT_EQ(FormatResultCode("0x1A3 0x2", true), "01A3 02");
    EXPECT_EQ(FormatResultCode("", true), "PASS");
    EXPECT_EQ(FormatResultCode("", false), "");
    EXPECT_EQ(FormatResultCode("I_x24", true), "I_x24");
}

class FakeDrive final : public qp::storage::Drive {
public:
    explicit FakeDrive(uint32_t failWith) : failWith_(failWith) {}
    qp::storage::ScsiResult Scsi(const qp::storage::ScsiRequest&) override { return {}; }
    qp::storage::AtaResult Ata(const qp::storage::AtaRequest&) override { return {}; }
    uint32_t GetDeviceNumber(qp::storage::DeviceNumber& out) override {
        // Filled in even when the call fails, so the -1 expected for PhysicalDrive4 proves that
        // the caller goes by the return code.
        out.deviceNumber = 3;
        return failWith_;
    }
    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        std::memset(out, 0xAB, sizeof out);
        return failWith_;
    }
    uint32_t LockVolume() override { return 0; }
    uint32_t DismountVolume() override { return 0; }
    uint32_t UnlockVolume() override { return 0; }
    uint32_t DeleteDriveLayout() override { return 0; }

private:
    uint32_t failWith_;
};

class FakeBackend final : public qp::storage::Backend {
public:
    std::string Name() const override { return "fake"; }
    // Drive 3 opens and answers, drive 4 opens but fails its queries, and any other path fails to
    // open with osError set.
    std::unique_ptr<qp::storage::Drive> Open(std::string_view path, uint32_t& osError) override {
        if (path == "\\\\.\\PhysicalDrive3") return std::make_unique<FakeDrive>(qp::kErrorSuccess);
        if (path == "\\\\.\\PhysicalDrive4") return std::make_unique<FakeDrive>(qp::kErrorNotSupported);
        osError = qp::kErrorFileNotFound;
        return nullptr;
    }
};

TEST(DiskQueries, GoThroughTheStorageBackend) {
    // Kept so the last line can put it back. The checks in between are EXPECT, which lets the test
    // run on to that line after a failure.
    const auto previous = qp::storage::InstalledBackend();
    qp::storage::InstallBackend(std::make_shared<FakeBackend>());
    int32_t number = 99;
    EXPECT_TRUE(GetStorageDeviceNumber("\\\\.\\PhysicalDrive3", number));
    EXPECT_EQ(number, 3);
    EXPECT_FALSE(GetStorageDeviceNumber("\\\\.\\PhysicalDrive4", number));
    EXPECT_EQ(number, -1);
    // Reset to a value that is neither 3 nor -1, so the -1 below must come from this call.
    number = 99;
    EXPECT_FALSE(GetStorageDeviceNumber("\\\\.\\PhysicalDrive9", number));
    EXPECT_EQ(number, -1);

    uint8_t geometry[40] = {};
    EXPECT_TRUE(GetDriveGeometryEx("\\\\.\\PhysicalDrive3", geometry));
    // The last of the 40 bytes, which shows that the whole buffer came through.
    EXPECT_EQ(geometry[39], 0xAB);
    EXPECT_FALSE(GetDriveGeometryEx("\\\\.\\PhysicalDrive4", geometry));
    EXPECT_FALSE(GetDriveGeometryEx("\\\\.\\PhysicalDrive9", geometry));
    qp::storage::InstallBackend(previous);
}

}  // namespace
