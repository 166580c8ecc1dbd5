#pragma once
// A station folder for the MP stations against simulated drives: the product
// settings of tests/data, the sample firmware files, and the drive of one
// slot on a tester board (disk = slot) or behind a USB bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Ini.h"
#include "sim/SimDrive.h"
#include "sim/World.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TestData.h"
#include "transport/TallisLib.h"

namespace flowtest {

class MpStationTest : public FlowsTest {
protected:
    void SetUp() override {
        FlowsTest::SetUp();
        const auto files = qtest::binfile::DemoBinFiles();
        for (const auto& f : files) qtest::binfile::WriteFileBytes(Folder() / f.name, f.bytes);
        std::string param = qtest::DataFile("param.ini");
        WriteFile("param.ini", param);
        WriteFile("paramFDB.ini", qtest::DataFile("paramFDB.ini"));
        Set(".\\param.ini", "Device Info/ISP_MPBINCode=.\\" + files[0].name + ";Device Info/ISP_RDTBINCode=.\\" +
                                files[1].name);
        Set(".\\paramFDB.ini", "Flash Info/Flh_MPBinType=8312;Flash Info/Flh_RDTBinType=7312");
        UseStation("MP");
    }
    // The station in the tool's settings, with the settings file name and
    // channel check every MP test uses.
    void UseStation(const std::string& station) {
        SetStation(station);
        // A settings file of B17A flash, class 1: bin types 8312 (MP) and 7312 (RDT).
        Tool("General Info/IniFilePath=.\\Setting\\B17A_S1_param.ini");
        // The simulated drive answers its flash IDs at CE indexes 0..3, all on
        // the first channel's entries: the channel population check is off.
        Tool("General Info/ChkCHCE=0");
    }
    void TearDown() override {
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        FlowsTest::TearDown();
    }

    // "Section/Key=value;..." into a settings file.
    static void Set(const std::string& file, const std::string& list) {
        std::istringstream in(list);
        std::string item;
        while (std::getline(in, item, ';')) {
            const auto slash = item.find('/');
            const auto eq = item.find('=');
            ASSERT_NE(slash, std::string::npos) << item;
            ASSERT_NE(eq, std::string::npos) << item;
            ASSERT_TRUE(qp::IniWriteString(item.substr(0, slash), item.substr(slash + 1, eq - slash - 1),
                                           item.substr(eq + 1), file));
        }
    }
    void Param(const std::string& list) { Set(".\\param.ini", list); }
    void Fdb(const std::string& list) { Set(".\\paramFDB.ini", list); }
    void Tool(const std::string& list) { Set(".\\Configuration\\System\\MPToolSetting.ini", list); }

    // Drives on tester boards at the disks of `slots`; `extra` goes into each
    // drive's section (profile keys, fault lines).
    void TesterWorld(const std::vector<int>& slots, const std::string& extra = "") {
        std::string text;
        for (int slot : slots)
            text += "[Disk " + std::to_string(slot) + "]\nKind = Tester\nDrive = 1\n" + extra + "\n";
        UseWorld(text);
        UsbBridgeMode = 0;
    }
    // A drive behind a USB bridge at disk `slot`, mapped as entry `slot`.
    void BridgeWorld(int slot, const std::string& extra = "") {
        UseWorld("[Disk " + std::to_string(slot) + "]\nKind = Bridge\nPort = 2-1." + std::to_string(slot) +
                 "\nDrive = 1\n" + extra + "\n");
        UsbBridgeMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[slot - 1];
        std::memset(&entry, 0, sizeof entry);
        const std::string link = "/dev/" + sim::DeviceName(slot);
        std::memcpy(entry.SymbolicLink, link.c_str(), link.size());
    }
    // Every drive holds the 256 GiB of raw flash its system information
    // reports (4 CEs x 4096 blocks x 1024 pages x 16 KiB), so a 240 GB
    // InfoBlock fits its good blocks at the pre-format.
    void UseWorld(const std::string& text) {
        simulation = std::make_unique<qtest::ScopedSimWorld>(
            "[World]\nProfile = Mp\n[Profile Mp]\nPagesPerBlock = 1024\n" + text, backend);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }

    // Tester-board blocks 08 F2 <third> that reached the disks.
    int CountBoardBlocks(uint8_t third) const {
        const auto calls = backend->ScsiCalls();
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.request.cdb[0] == 0x08 && call.request.cdb[1] == 0xF2 && call.request.cdb[2] == third;
        }));
    }
    // Controller commands (21h/31h) with their operation, carried in 08 F2 71/48
    // blocks or ATA PASS-THROUGH(12).
    int CountVendor(uint8_t command, uint8_t operation) const {
        const auto calls = backend->ScsiCalls();
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            const uint8_t* cdb = call.request.cdb;
            if (cdb[0] == 0xA1) return cdb[9] == command && cdb[3] == operation;  // through a bridge
            return cdb[0] == 0x08 && cdb[1] == 0xF2 && (cdb[2] == 0x71 || cdb[2] == 0x48) && cdb[4] == command &&
                   cdb[5] == operation;
        }));
    }

    // Runs the slot's job to its end (the job deletes itself).
    void RunSlot(int slot) { Job(slot, nullptr)->Run(0); }

    std::string Report(int slot) const {
        return ReadFile("Report/04_MP/D_Reports/PC01_" + std::to_string(slot) + "_Report.txt");
    }
    SlotBoardState Board(int slot) const { return boards[std::size_t(slot - 1)].Snapshot(); }
    std::string Result(int slot) const { return resultTexts[std::size_t(slot - 1)].Get(); }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

}  // namespace flowtest
