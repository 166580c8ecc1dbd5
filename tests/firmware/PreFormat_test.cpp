// Step H against a simulated drive on its burner code, on a tester board and
// behind a USB bridge: the verdict the drive derives from the payload, the
// result sector's failure output, the unlock and its retry, and the DPS
// table chosen by the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "firmware/InfoBlock.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"
#include "transport/SsdCommand.h"

namespace {

namespace ib = infoblock;
using fwtest::ControllerCommand;

constexpr uint32_t kNewCapacity = 125045424;   // 64 GB
// The default geometry: 4 CEs x 4096 blocks x 512 pages x 32 sectors.
constexpr uint64_t kRawSectors = 4ull * 4096 * 512 * 32;
constexpr uint32_t kBlockSectors = 512 * 32;

class PreFormatTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n");
    }
    // A drive on its burner code whose system information was read; the
    // InfoBlock image names a new serial, model, capacity and firmware name.
    std::unique_ptr<CSsdDevice> Ready(bool tester, const std::string& extra = "") {
        return Prepared(Slot(tester, "RunningCode = Burner\n" + extra));
    }
    std::unique_ptr<CSsdDevice> Prepared(std::unique_ptr<CSsdDevice> device) {
        device->AddReportLine("START", 0);
        EXPECT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        uint8_t* image = device->m_InfoBlockImage.get();
        std::memcpy(image, ib::Template().data(), ib::kSize);
        ib::PutAtaText(image + ib::kSerialNumber, ib::kSerialNumberLength, "PF0000000042", ib::OddPad::Space);
        ib::PutAtaText(image + ib::kModelNumber, ib::kModelNumberLength, "MV00 SATA SSD 64GB", ib::OddPad::Space);
        image[ib::kFwVersionEnable] = '3';
        ib::PutAtaText(image + ib::kFwVersion, ib::kFwVersionLength, "SBF20200", ib::OddPad::Space);
        SetCapacity(*device, kNewCapacity);
        backend->Clear();
        return device;
    }
    static void SetCapacity(CSsdDevice& device, uint32_t sectors) {
        uint8_t* at = device.m_InfoBlockImage.get() + ib::kSsdSizeLba;
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(sectors >> (8 * i));
    }
    std::vector<ControllerCommand> Of(uint8_t command, uint8_t op) const {
        std::vector<ControllerCommand> out;
        for (const auto& c : Commands())
            if (c.Is(command, op)) out.push_back(c);
        return out;
    }
    // A fault that starts now, on the drive of the last slot.
    void Refuse(std::string line) {
        if (line.rfind("Fault1 = ", 0) == 0) line = line.substr(9);
        std::string error;
        ASSERT_TRUE(world->AddFault(tester_ ? 3 : 1, line, error)) << error;
        backend->Clear();
    }
    // A table of the known shape: its first 16 bytes, 0xFF up to its last
    // non-zero byte, zeros behind.
    static std::string DpsTable(const std::string& name) {
        static const std::map<std::string, std::pair<std::vector<uint8_t>, std::size_t>> shapes = {
            {"DPS_Data_TLC_128G",
             {{0x05, 0x02, 0x2D, 0x64, 0x00, 0x90, 0x01, 0x58, 0x02, 0x20, 0x03, 0x16, 0x16, 0x1F, 0x1F, 0x1F}, 1415}},
            {"DPS_Data_TLC_64G",
             {{0x05, 0x02, 0x2B, 0x64, 0x00, 0x2C, 0x01, 0xF4, 0x01, 0xBC, 0x02, 0x16, 0x16, 0x1F, 0x1F, 0x1F}, 1381}},
            {"DPS_Data_MLC_128G",
             {{0x02, 0x00, 0x00, 0xB8, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03, 0x00, 0x00, 0x00}, 740}},
        };
        const auto& [first, last] = shapes.at(name);
        std::string table(2048, '\0');
        std::copy(first.begin(), first.end(), table.begin());
        std::fill(table.begin() + 16, table.begin() + std::ptrdiff_t(last) + 1, '\xFF');
        return table;
    }
    void WriteDpsTables() {
        for (const char* name : {"DPS_Data_TLC_128G", "DPS_Data_TLC_64G", "DPS_Data_MLC_128G"})
            WriteFile(std::string("Configuration/System/") + name + ".bin", DpsTable(name));
    }
};

TEST_F(PreFormatTest, MpPayloadBecomesTheDrivesIdentity) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = Ready(tester);
        ASSERT_TRUE(device->PreFormat(1, 0, 10, 0, 0, 0)) << device->m_ErrorMessage;
        const auto sent = Of(0x31, 0x08);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].count, 2);
        EXPECT_EQ(sent[0].high, 2);
        ASSERT_EQ(sent[0].dataOut.size(), 1024u);
        EXPECT_EQ(std::memcmp(sent[0].dataOut.data(), device->m_InfoBlockImage.get(), 512), 0);
        EXPECT_EQ(sent[0].dataOut[512], 0x01) << "the default SMART array";
        EXPECT_EQ(device->m_ResultSector[0], 0xFF);
        EXPECT_EQ(device->m_PreFormatResultCode, 0);
        const std::string report = Report(tester ? 3 : 1);
        EXPECT_NE(report.find("   Do PreFormat: \r\n"), std::string::npos);
        EXPECT_NE(report.find("        - PreFormat ResultCode:255 \r\n"), std::string::npos);
        EXPECT_NE(report.find("[ Success ] PreFormat-WriteInfo process OK.- Total take "), std::string::npos);
        EXPECT_EQ(report.find("Write DPS Table"), std::string::npos) << "the drive takes no DPS table";

        // Selector 0 returns the image; the flash firmware, once running,
        // presents the capacity, serial, model and firmware name it names.
        std::array<uint8_t, 512> stored{};
        ASSERT_TRUE(device->AccessInfoBlockRaw(stored.data(), false, 0));
        EXPECT_EQ(std::memcmp(stored.data(), device->m_InfoBlockImage.get(), 512), 0);
        Drive()->HardReset();
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);
        EXPECT_EQ(Drive()->CapacitySectors(), kNewCapacity);
        EXPECT_EQ(Drive()->SerialNumber(), "PF0000000042");
        EXPECT_EQ(Drive()->RunningName(), "SBF20200");
        EXPECT_NE(Drive()->Identity().find("MV00 SATA SSD 64GB"), std::string::npos);
    }
}

TEST_F(PreFormatTest, FailureOutputFromTheResultSector) {
    struct Case {
        const char* name;
        std::string extra;        // profile keys and faults
        uint32_t capacity;        // InfoBlock ulSSDSize_LBA
        uint8_t mode;
        uint8_t code;
        std::vector<std::string> lines;   // fail-address lines, in order
        const char* label;
        uint8_t kept;             // m_PreFormatResultCode afterwards
    };
    const Case cases[] = {
        // Two bad blocks leave less than the capacity asked for: the CEs
        // holding them and the first two, packed from the geometry.
        {"TooFewGoodBlocks", "DiesPerCe = 2\nFault1 = BadBlocks blocks=3:2053,1:5\n",
         uint32_t(kRawSectors - kBlockSectors), 1, 12,
         {"index=0, CE=1, Die=0, Block=5, Page=0", "index=1, CE=3, Die=1, Block=5, Page=0"}, "Err Code: 12*Fail CE: 1, 3, ",
         12},
        {"ForcedMaskNoAddresses", "Fault1 = PreFormatResult result=3 cemask=0009\n", kNewCapacity, 1, 3, {},
         "Err Code: 3*Fail CE: 0, 3, ", 3},
        {"ForcedAddresses", "Fault1 = PreFormatResult result=5 widths=2/1/12/9 addr1=0x00A0040B\n", kNewCapacity, 0, 5,
         {"index=1, CE=2, Die=1, Block=2, Page=11"}, "Err Code: 5*Fail CE: ", 0},
        // The command never reached the drive: the cleared sector reads back.
        {"ResultNeverWritten", "Fault1 = Timeout cmd=31/08\n", kNewCapacity, 1, 0,
         {"index=0, CE=0, Die=0, Block=0, Page=0", "index=1, CE=0, Die=0, Block=0, Page=0"}, "Err Code: 0*Fail CE: ", 0},
    };
    for (const Case& c : cases) {
        for (bool tester : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + " " + fwtest::ModeName(tester));
            WriteFile("param.ini", "[General Info]\r\nScsiTimeOutMax=5\r\n");
            auto device = Ready(tester, c.extra);
            SetCapacity(*device, c.capacity);
            std::array<uint8_t, 512> before{};
            ASSERT_TRUE(device->AccessInfoBlockRaw(before.data(), false, 0));
            EXPECT_FALSE(device->PreFormat(c.mode, 0, 10, 0, 0, 0));
            EXPECT_EQ(device->m_ErrorCode, "F_H07");
            EXPECT_EQ(device->m_ErrorMessage, c.mode == 1 ? "Issue PreFormat-WriteInfoBlock Command Failed !!!"
                                                          : "Issue PreFormat RDT Command Failed !!!");
            EXPECT_EQ(device->m_ResultSector[0], c.code);
            EXPECT_EQ(device->m_PreFormatResultCode, c.kept);
            EXPECT_EQ(device->m_FailLabelFlag, 1);
            EXPECT_EQ(device->m_FailLabelText, c.label);
            const std::string report = Report(tester ? 3 : 1);
            EXPECT_NE(report.find("        - Total take "), std::string::npos);
            std::size_t at = 0, count = 0;
            for (std::size_t p = report.find("- PreFormat fail addr: "); p != std::string::npos;
                 p = report.find("- PreFormat fail addr: ", p + 1))
                ++count;
            EXPECT_EQ(count, c.lines.size());
            for (const std::string& line : c.lines) {
                at = report.find("        - PreFormat fail addr: " + line + " \r\n", at);
                EXPECT_NE(at, std::string::npos) << line;
            }
            EXPECT_NE(report.find("Error Message : " + device->m_ErrorMessage), std::string::npos);
            std::array<uint8_t, 512> after{};
            ASSERT_TRUE(device->AccessInfoBlockRaw(after.data(), false, 0));
            EXPECT_EQ(before, after) << "a refused payload changes nothing";
        }
    }
}

TEST_F(PreFormatTest, GoodBlocksDecideBetweenTwelveAndSuccess) {
    for (const char* blocks : {"0:7", "0:7,2:9"}) {
        SCOPED_TRACE(blocks);
        auto device = Ready(false, std::string("Fault1 = BadBlocks blocks=") + blocks + "\n");
        SetCapacity(*device, uint32_t(kRawSectors - kBlockSectors));
        const bool one = std::string(blocks) == "0:7";
        EXPECT_EQ(device->PreFormat(1, 0, 10, 0, 0, 0), one);
        EXPECT_EQ(device->m_ResultSector[0], one ? 0xFF : 12);
    }
}

// The verdict is the result sector: a format that outlasts the host's
// time-out is cut off by the link reset that follows it, keeps nothing, and
// fails the step with the drive's (cleared) result; the transfer failure is
// noted.
TEST_F(PreFormatTest, LinkTimeOutCutsTheFormatOff) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        WriteFile("param.ini", "[General Info]\r\nScsiTimeOutMax=2\r\n");
        auto device = Ready(tester, "PreFormatMs = 5000\n");
        EXPECT_FALSE(device->PreFormat(1, 0, 10, 0, 0, 0));
        EXPECT_EQ(device->m_ErrorCode, "F_H07");
        const std::string report = Report(tester ? 3 : 1);
        EXPECT_NE(report.find("        - PreFormat command transfer failed, OS LastError : [ 121 ] \r\n"),
                  std::string::npos);
        EXPECT_NE(report.find("PreFormat ResultCode:0"), std::string::npos) << report;
    }
}

// A pre-format longer than its command's budget (ScsiTimeOutMax, 360 s by
// default) on a SATA port: the host times out and resets the link, which cuts
// the format off; the step fails with its code and the drive's cleared
// result, and the drive of the next port sees nothing of it.
TEST_F(PreFormatTest, FourHundredSecondsOnASataPortFailsAndTouchesNoOtherSlot) {
    UseWorld("[Disk 1]\nKind = SataPort\nPort = ata1\nDrive = 1\nRunningCode = Burner\nPreFormatMs = 400000\n"
             "[Disk 2]\nKind = SataPort\nPort = ata2\nDrive = 1\nRunningCode = Burner\n");
    UsbBridgeMode = 1;
    SataPortMode = 1;
    for (int i = 0; i < 2; ++i) {
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[i];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, i == 0 ? "/dev/sdb" : "/dev/sdc", 8);
    }
    auto device = Prepared(StationDevice(1));
    const uint32_t otherResets = world->Drive(2)->Resets();
    const uint64_t start = qp::TickMs();
    EXPECT_FALSE(device->PreFormat(1, 0, 10, 0, 0, 0));
    EXPECT_GE(qp::TickMs() - start, 360'000u) << "the command's whole budget";
    EXPECT_EQ(device->m_ErrorCode, "F_H07");
    const std::string report = Report(1);
    EXPECT_NE(report.find("        - PreFormat command transfer failed, OS LastError : [ 121 ] \r\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("PreFormat ResultCode:0"), std::string::npos) << report;
    EXPECT_EQ(world->Drive(2)->Resets(), otherResets);
    for (const auto& call : backend->ScsiCalls()) EXPECT_NE(call.path, "/dev/sdc");
    for (const auto& call : backend->AtaCalls()) EXPECT_NE(call.path, "/dev/sdc");
}

TEST_F(PreFormatTest, UnlockRetryAndPolling) {
    struct Case {
        const char* name;
        bool tester;
        int refusals;          // the drive refuses this many unlocks (a tester's
                               // refused key is not tried again; a bridge tries 3 times)
        bool ok;
        int testerResets;
        const char* code;
    };
    // The tester's reset restarts the controller from flash: the burner code
    // that takes the pre-format is gone, so the retried unlock passes and the
    // command is sent, but the drive refuses it and the result stays cleared.
    const Case cases[] = {
        {"TesterRetry", true, 1, false, 1, "F_H07"},
        {"BridgeRetry", false, 3, true, 0, ""},
        {"TesterBothFail", true, 2, false, 1, "I_H02"},
        {"BridgeBothFail", false, 6, false, 0, "I_H01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drive that is up at once after the tester's reset: the retry
        // follows the reset after 200 ms without waiting for ready.
        auto device = Ready(c.tester, "PowerOnReadyMs = 0\nDelayUnitMs = 0\n");
        Refuse("Fault1 = AtaStatus51 cmd=E0 times=" + std::to_string(c.refusals));
        EXPECT_EQ(device->PreFormat(1, 0, 10, 0, 1, 0), c.ok) << device->m_ErrorMessage;
        EXPECT_EQ(CountSent("90"), c.testerResets);
        if (!c.ok && std::string(c.code) == "F_H07") {
            EXPECT_EQ(Count(0x31, 0x08), 1);
            EXPECT_EQ(device->m_ResultSector[0], 0);
            continue;
        }
        if (!c.ok) {
            EXPECT_EQ(device->m_ErrorCode, c.code);
            EXPECT_EQ(device->m_ErrorMessage, "Issue AP_Key Failed before PreFormat !!!");
            EXPECT_EQ(Count(0x31, 0x08), 0);
            continue;
        }
        const auto sent = Of(0x31, 0x08);
        ASSERT_EQ(sent.size(), 1u);
        const auto blocks = Blocks(0x71);
        bool flagged = false;
        for (const auto& b : blocks)
            if (b[4] == 0x31 && b[5] == 0x08) flagged = b[7] == 1;
        if (c.tester) {
            EXPECT_TRUE(flagged) << "use_polling sets the block's byte 7";
        }
        EXPECT_EQ(Count(0x31, 0xCC), 0) << "the step never polls";
        EXPECT_EQ(Count(0x21, 0x07), 1);
    }
    // The unlock after the command has no retry.
    auto device = Ready(true);
    Refuse("AtaStatus51 cmd=E0 after=1 times=1");
    EXPECT_FALSE(device->PreFormat(1, 0, 10, 0, 0, 0));
    EXPECT_EQ(device->m_ErrorCode, "I_H02");
    EXPECT_EQ(device->m_ErrorMessage, "Issue AP_Key Failed before Read PreFormat fail result !!!");
    EXPECT_EQ(Count(0x21, 0x07), 0);
}

TEST_F(PreFormatTest, BurnInRecordAndItsRefusal) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        WriteFile("paramFDB.ini", "[RDT]\r\nCycle=4\r\n");
        auto device = Ready(tester);
        ASSERT_TRUE(device->PreFormat(0, 0, 5, 1, 0, 0x000F)) << device->m_ErrorMessage;
        const auto sent = Of(0x31, 0x08);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].count, 1);
        EXPECT_EQ(sent[0].high, 0);
        ASSERT_EQ(sent[0].dataOut.size(), 512u);
        EXPECT_EQ(std::string(sent[0].dataOut.begin(), sent[0].dataOut.begin() + 3), "RDT");
        EXPECT_EQ(sent[0].dataOut[12], 2);
        EXPECT_EQ(sent[0].dataOut[29], 1);
        EXPECT_EQ(sent[0].dataOut[416], 0x0F);
        EXPECT_NE(Report(tester ? 3 : 1).find("[ Success ] PreFormat process OK.- Total take "), std::string::npos);

        // A refused record sends nothing at all, not even the unlock.
        WriteFile("paramFDB.ini", "[RDT]\r\nCycle=20\r\nCycle_SLC=11\r\n");
        backend->Clear();
        EXPECT_FALSE(device->PreFormat(0, 0, 5, 0, 0, 0));
        EXPECT_EQ(device->m_ErrorCode, "S_x32");
        for (const auto& c : Commands()) EXPECT_EQ(c.command, 0) << "only the failure block's register reads";
    }
}

TEST_F(PreFormatTest, DpsTableByFlash) {
    struct Case {
        const char* name;
        std::string profile;
        const char* options;   // param.ini [Options]
        const char* table;     // null: none written
    };
    const Case cases[] = {
        {"Tlc128", "Cell = TLC\nDieSizeCode = 4\nDpsTable = 1\n", "", "DPS_Data_TLC_128G"},
        {"Tlc64", "Cell = TLC\nDieSizeCode = 3\nDpsTable = 1\n", "", "DPS_Data_TLC_64G"},
        {"Mlc128", "Cell = MLC\nDieSizeCode = 4\nDpsTable = 1\n", "", "DPS_Data_MLC_128G"},
        {"TlcCode2", "Cell = TLC\nDieSizeCode = 2\nDpsTable = 1\n", "", nullptr},
        {"MlcCode3", "Cell = MLC\nDieSizeCode = 3\nDpsTable = 1\n", "", nullptr},
        {"Skipped", "Cell = TLC\nDieSizeCode = 4\nDpsTable = 1\n", "skip_write_DPSTable=1\r\n", nullptr},
        {"NotSupported", "Cell = TLC\nDieSizeCode = 4\n", "", nullptr},
    };
    WriteDpsTables();
    for (const Case& c : cases) {
        for (bool tester : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + " " + fwtest::ModeName(tester));
            WriteFile("param.ini", std::string("[Options]\r\n") + c.options);
            auto device = Ready(tester, c.profile);
            ASSERT_TRUE(device->PreFormat(1, 0, 10, 0, 0, 0)) << device->m_ErrorMessage;
            std::vector<ControllerCommand> writes;
            for (const auto& w : Of(0x31, 0x25)) writes.push_back(w);
            const std::string report = Report(tester ? 3 : 1);
            if (!c.table) {
                EXPECT_TRUE(writes.empty());
                EXPECT_EQ(report.find("Write DPS Table"), std::string::npos);
                continue;
            }
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].count, 4);
            ASSERT_EQ(writes[0].dataOut.size(), 2048u);
            EXPECT_EQ(std::string(writes[0].dataOut.begin(), writes[0].dataOut.end()), DpsTable(c.table));
            EXPECT_NE(report.find(std::string("   Write DPS Table: ") + c.table + " done. \r\n"), std::string::npos);
        }
    }
    // A missing, wrongly sized or placeholder table file sends no guessed bytes.
    std::string placeholder = DpsTable("DPS_Data_TLC_64G");
    std::fill(placeholder.begin() + 16, placeholder.end(), '\0');
    std::string otherTable = DpsTable("DPS_Data_TLC_128G");
    for (const std::string& content : {std::string(), std::string("short"), placeholder, otherTable}) {
        SCOPED_TRACE(content.size());
        if (!content.empty())
            WriteFile("Configuration/System/DPS_Data_TLC_64G.bin", content);
        else
            std::remove("Configuration/System/DPS_Data_TLC_64G.bin");
        WriteFile("param.ini", "");
        auto device = Ready(true, "Cell = TLC\nDieSizeCode = 3\nDpsTable = 1\n");
        EXPECT_FALSE(device->PreFormat(1, 0, 10, 0, 0, 0));
        EXPECT_EQ(device->m_ErrorCode, "I_H10");
        EXPECT_NE(device->m_ErrorMessage.find(".\\Configuration\\System\\DPS_Data_TLC_64G.bin"), std::string::npos);
        EXPECT_EQ(Count(0x31, 0x25), 0);
    }
    // The table's write refused by the drive.
    WriteDpsTables();
    auto device = Ready(false, "Cell = TLC\nDieSizeCode = 3\nDpsTable = 1\nFault1 = AtaStatus51 cmd=31/25\n");
    EXPECT_FALSE(device->PreFormat(1, 0, 10, 0, 0, 0));
    EXPECT_EQ(device->m_ErrorCode, "I_H10");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Write Info Block Command Fail(DPS Table)");
}

// The MP road: burner code, PreFormat, the normal firmware into flash and the
// jump. The drive then runs the firmware under the name, serial number and
// capacity of the InfoBlock, so the programming step's own running-code
// check (the name the MP BIN file gives) passes.
TEST_F(PreFormatTest, NewFirmwareRunsUnderTheInfoBlocksIdentity) {
    namespace bf = qtest::binfile;
    bf::ImageSpec spec;
    spec.normalBodyLength = 300 * 512;
    spec.seed = 5;
    bf::WriteFileBytes(Folder() / "fw/15002C0100MP0101.bin", bf::StoredFile(bf::BuildImage(spec)));
    WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                           "15002C0100MP0101.bin\r\n");
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = Slot(tester, "RunningCode = Boot\nFlashImage = None\nFirmwareName = OLDNAME1\n");
        device->AddReportLine("START", 0);
        ASSERT_TRUE(device->IspProgramPram(false, "")) << device->m_ErrorMessage;
        ASSERT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        const std::string name = device->GetFirmwareName(false, "");
        ASSERT_EQ(name.size(), 8u);
        uint8_t* image = device->m_InfoBlockImage.get();
        std::memcpy(image, ib::Template().data(), ib::kSize);
        ib::PutAtaText(image + ib::kSerialNumber, ib::kSerialNumberLength, "MPROAD0007", ib::OddPad::Space);
        image[ib::kFwVersionEnable] = '3';
        ib::PutAtaText(image + ib::kFwVersion, ib::kFwVersionLength, name, ib::OddPad::Space);
        SetCapacity(*device, kNewCapacity);
        ASSERT_TRUE(device->PreFormat(1, 0, 10, 0, 0, 0)) << device->m_ErrorMessage;
        ASSERT_TRUE(device->IspProgramFlash(false, false, "")) << device->m_ErrorCode << " " << device->m_ErrorMessage;
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);
        EXPECT_EQ(Drive()->RunningName(), name);
        EXPECT_EQ(Drive()->SerialNumber(), "MPROAD0007");
        EXPECT_EQ(Drive()->CapacitySectors(), kNewCapacity);
        Drive()->HardReset();
        EXPECT_EQ(Drive()->RunningName(), name) << "after a power reset too";
        EXPECT_EQ(Drive()->SerialNumber(), "MPROAD0007");
    }
}

}  // namespace
