#pragma once
// Station procedures run whole, as a production run runs them: a slot job on
// a simulated drive behind a tester board (slot 3, disk 3) or a USB bridge
// (slot 1, disk 1, port-mapping entry 1), with settings that match the
// default simulated drive and the demo firmware files. The recorder in front
// of the world keeps what reached the drive.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/ErrorCode.h"
#include "sim/SimDrive.h"
#include "sim/World.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/GoldenReport.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TestData.h"
#include "transport/TallisLib.h"

namespace flowtest {

enum class Transport { Tester, Bridge };

inline std::string TransportName(Transport t) { return t == Transport::Tester ? "Tester" : "Bridge"; }

class StationWorldTest : public FlowsTest {
public:
    struct IniKey {
        std::string section, key, value;
    };

protected:
    void SetUp() override {
        FlowsTest::SetUp();
        const auto files = qtest::binfile::DemoBinFiles();
        for (const auto& file : files) qtest::binfile::WriteFileBytes(Folder() / file.name, file.bytes);
        mpBinName = files.at(0).name;
        rdtBinName = files.at(1).name;
        SetParamIni({});
        SetFdbIni({});
    }
    void TearDown() override {
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        FlowsTest::TearDown();
    }

    // `text` with each key set in its section (the section's first
    // occurrence; a missing section is added at the end).
    static std::string WithKeys(std::string text, const std::vector<IniKey>& keys) {
        for (const IniKey& k : keys) {
            const std::string header = "[" + k.section + "]";
            const std::size_t at = text.find(header);
            if (at == std::string::npos) {
                text += header + "\r\n" + k.key + "=" + k.value + "\r\n";
            } else {
                const std::size_t lineEnd = text.find('\n', at);
                const std::size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
                if (lineEnd == std::string::npos) text += "\r\n";
                text.insert(lineEnd == std::string::npos ? text.size() : next, k.key + "=" + k.value + "\r\n");
            }
        }
        return text;
    }
    // param.ini for the default drive and the demo files, with `keys` set
    // (a key set here comes before the same key of the data file, so it wins).
    void SetParamIni(const std::vector<IniKey>& keys) {
        std::vector<IniKey> all = {{"Device Info", "ISP_MPBINCode", ".\\" + mpBinName},
                                   {"Device Info", "ISP_RDTBINCode", ".\\" + rdtBinName}};
        all.insert(all.end(), keys.begin(), keys.end());
        WriteFile("param.ini", WithKeys(qtest::DataFile("param.ini"), all));
    }

    // paramFDB.ini for the default drive and the demo files, with `keys` set.
    void SetFdbIni(const std::vector<IniKey>& keys) {
        std::vector<IniKey> all = {{"Flash Info", "Flh_MPBinType", "8312"}, {"Flash Info", "Flh_RDTBinType", "7312"}};
        all.insert(all.end(), keys.begin(), keys.end());
        WriteFile("paramFDB.ini", WithKeys(qtest::DataFile("paramFDB.ini"), all));
    }

    // Places the drive: `driveKeys` are profile keys and fault lines of its
    // disk section, `worldExtra` further sections. Returns the slot.
    int Place(Transport transport, const std::string& driveKeys = "", const std::string& worldExtra = "",
              int drivePresent = 1) {
        transport_ = transport;
        if (transport == Transport::Tester) {
            UseWorld("[Disk 3]\nKind = Tester\nDrive = " + std::to_string(drivePresent) + "\n" + driveKeys +
                     worldExtra);
            UsbBridgeMode = 0;
            return 3;
        }
        UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = " + std::to_string(drivePresent) + "\n" +
                 driveKeys + worldExtra);
        UsbBridgeMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
        return 1;
    }
    void UseWorld(const std::string& text) {
        simulation = std::make_unique<qtest::ScopedSimWorld>(text, backend);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }
    std::shared_ptr<sim::SimDrive> Drive() const { return world->Drive(transport_ == Transport::Tester ? 3 : 1); }

    // Runs one job of `station` (its MPToolSetting.ini text) and `mode` in `slot`.
    void RunStation(const std::string& station, int32_t mode, int slot, const std::string& toolExtra = "") {
        SetStation(station, toolExtra);
        (new CSlotTestJob(Context(slot, mode)))->Run(0);
    }

    // A drive as production leaves it, for QC: the MP BIN's firmware in flash
    // (UpdateFW writes it), the InfoBlock the builder makes from these
    // settings written to the drive, and the MP station's good-card mark.
    // The slot's tables and report are reset afterwards.
    void PrepareProducedDrive(int slot) {
        RunStation("UpdateFW", 4, slot);
        ASSERT_EQ(Result(slot), "0_00") << SlotReport(slot);
        const std::string param = ReadFile("param.ini");
        WriteFile("param.ini", WithKeys(param, {{"Options", "SkipGoodMarkCheck", "1"}}));
        auto* job = new CSlotTestJob(Context(slot, 4));
        bool written = false;
        job->SetProcedureForTesting([&](CSlotTestJob& j) {
            j.RunQC();  // stops at the InfoBlock comparison, the image built
            CSsdDevice& device = *j.Device();
            std::array<uint8_t, CSsdDevice::kInfoBlockSize> block{};
            std::memcpy(block.data(), device.m_InfoBlockImage.get(), block.size());
            block[511] |= 0x01;  // the MP station's good-card mark
            written = device.AccessInfoBlockRaw(block.data(), true, 0);
            return written;
        });
        SetStation("QC");
        job->Run(0);
        WriteFile("param.ini", param);
        ASSERT_TRUE(written) << SlotReport(slot);
        backend->Clear();
        SlotStatusTable.Fill(-1);
        SlotResultCodeTable.Fill("FFFF");
        resultTexts[static_cast<std::size_t>(slot - 1)].Set("H_F8");
    }

    SlotBoardState Board(int slot) const { return boards[static_cast<std::size_t>(slot - 1)].Snapshot(); }
    std::string Result(int slot) const { return resultTexts[static_cast<std::size_t>(slot - 1)].Get(); }
    int32_t Status(int slot) const { return SlotStatusTable.Get(static_cast<std::size_t>(slot - 1)); }
    std::string ResultCode(int slot) const { return SlotResultCodeTable.Get(static_cast<std::size_t>(slot - 1)); }
    std::string SlotReport(int slot) const { return Report(slot); }
    // The Fail_Log copy of a failed drive ("(fail)_<slot>.txt" after the serial number).
    std::string FailLogCopy(int slot) const {
        for (const auto& entry : std::filesystem::directory_iterator(Folder() / "Report/04_MP/Fail_Log")) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("(fail)_" + std::to_string(slot) + ".txt")) return ReadFile("Report/04_MP/Fail_Log/" + name);
        }
        return {};
    }

    std::string mpBinName;
    std::string rdtBinName;
    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    Transport transport_ = Transport::Tester;
};

}  // namespace flowtest

namespace flowtest {

// Lines of a golden list, joined.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The report lines of a healthy tester's I/O check (station word as the
// report header's information line names it).
inline std::vector<std::string> TesterIoLines(const std::string& stationWord) {
    return {
        "   [ Info ] MP AP: V2.0a(Normal), MAC Address: PC01, Tester FW: 3.09, ISP FW: 15002C0100MP0101.bin, Station:" +
            stationWord,
        "        SATAIII V3.x, 5V+3.3V Tester",
        "[ Success ] Power Ground Short check OK.",
        "   *** SN=0, CL=0, Status= 50",
        "[ Success ] Detect SSD Device insert on Tester OK.",
        "   Tester output voltage: 5V",
        "[ Success ] Power Reset Tester & Device OK.",
        "        USB Gen_3, SATA Gen_3, SATA Power_On: 1",
        "[ Success ] Check Device State OK.",
        "[ Success ] Check Device Normal mode Current= 156.26 mA",
        "[ Success ] Check IO State OK- Total take #.### sec.",
    };
}

// A failure block of the report: message and code number; the command,
// OS error and register lines in between are not compared.
inline std::vector<std::string> FailBlock(const std::string& message, const std::string& codeNumber) {
    return {"[ Fail ]  Error Message : " + message, "             Error Code : " + codeNumber, qtest::kAnyLines,
            "[ Error End ] Time: (##:##:##)"};
}

// The burner-code load from the demo MP BIN file.
inline std::vector<std::string> BurnerLoadLines() {
    return {"   .\\15002C0100MP0101.bin", "   Load Code done.", "[ Success ] ISP Program PRAM OK- Total take #.### sec."};
}

// One run of a station, as a golden case: where the drive sits, its world
// keys, the settings, and what the slot and the report end with.
struct StationCase {
    std::string name{};
    Transport transport = Transport::Tester;
    std::string driveKeys{};                 // profile keys and fault lines of the drive's disk
    std::vector<StationWorldTest::IniKey> param{};  // param.ini keys
    std::string result{};                    // the slot's result string
    int32_t status = 1;                    // SlotStatusTable: 0 error, 1 pass, 4 empty
    std::vector<std::string> report{};       // the golden list
    std::string worldExtra{};                // further world sections
    std::string toolExtra{};                 // MPToolSetting.ini [General Info] keys
    std::string message{};                   // the slot's error message (failures)
    bool drivePresent = true;              // false: the bay or tester slot is empty
    std::vector<StationWorldTest::IniKey> fdb{};  // paramFDB.ini keys
    std::string shown{};                   // the slot's shown text, when the case names it
    std::string fault{};                   // a fault line the drive takes just before the run
};

inline void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

// A world's drive letters ([Volumes]) are the sim backend's model; the linux
// backend has its own letters and locks (its own tests cover them).
inline constexpr const char* kWorldLettersOnly = "the world's drive letters are the sim backend's; the linux backend has its own";
inline bool WorldLettersOnLinux(const std::string& worldText) {
    return qtest::LinuxTestBackend() && worldText.find("[Volumes]") != std::string::npos;
}

// Golden cases of one station: each case places its drive, runs the job and
// checks the slot's end, its tables and the report against the list.
class StationGoldenTest : public StationWorldTest, public ::testing::WithParamInterface<StationCase> {
protected:
    // What the drive goes through before the station runs (nothing here).
    virtual void BeforeRun(int slot) { (void)slot; }

    // Returns the slot the case ran in.
    int RunCase(const std::string& station, int32_t mode) {
        const StationCase& c = GetParam();
        SetParamIni(c.param);
        if (!c.fdb.empty()) SetFdbIni(c.fdb);
        const int slot = Place(c.transport, c.driveKeys, c.worldExtra, c.drivePresent ? 1 : 0);
        BeforeRun(slot);
        if (!c.fault.empty()) {
            std::string error;
            EXPECT_TRUE(world->AddFault(c.transport == Transport::Tester ? 3 : 1, c.fault, error)) << error;
        }
        RunStation(station, mode, slot, c.toolExtra);
        const SlotBoardState board = Board(slot);
        if (!c.shown.empty()) {
            EXPECT_EQ(board.shownText, c.shown);
        }
        EXPECT_EQ(Result(slot), c.result);
        EXPECT_EQ(Status(slot), c.status);
        EXPECT_TRUE(qtest::ReportMatches(SlotReport(slot), c.report));
        EXPECT_EQ(board.failLabel, "") << "these stations never label a failure";
        switch (c.status) {
            case 1:
                EXPECT_EQ(ResultCode(slot), "PASS");
                EXPECT_EQ(board.stateText, "Pass");
                EXPECT_EQ(board.backgroundColor, 0x00FF00u);
                EXPECT_EQ(board.progressPosition, 0);
                break;
            case 4:
                EXPECT_EQ(ResultCode(slot), "FFFF");
                EXPECT_EQ(board.shownText, "");
                EXPECT_EQ(board.backgroundColor, 0xFFFFFFu);
                EXPECT_EQ(board.stateText, LookupErrorCodeNumber(c.result));
                break;
            default:
                EXPECT_EQ(board.stateText, "Error");
                EXPECT_EQ(board.backgroundColor, 0x0000FFu);
                EXPECT_EQ(board.errorCode, LookupErrorCodeNumber(c.result));
                EXPECT_EQ(board.errorMessage, c.message);
                // A failure block in the report means its copy in Fail_Log.
                if (SlotReport(slot).find("[ Fail ]") != std::string::npos) {
                    EXPECT_EQ(FailLogCopy(slot), SlotReport(slot));
                }
                break;
        }
        return slot;
    }
};

inline std::string CaseName(const ::testing::TestParamInfo<StationCase>& info) { return info.param.name; }

}  // namespace flowtest
