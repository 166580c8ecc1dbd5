// The result pages' drive picker: AutoMapping.ini brought up to date for each
// mapping type at every opening of the "Disk :" list, the ports listed, the
// chosen text turned into a device index.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/Folders.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/MappingRecord.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/PortMapping.h"
#include "ui/results/PortPicker.h"

using namespace results;
using production::kAutoMappingPath;

namespace {

using Entry = qtest::MappingEntry;

class PortPickerTest : public qtest::AutoMappingTest {
protected:
    static void EmptyFile() { qp::IniWriteString("Port0", "PortNode", "", kAutoMappingPath); }
    static std::map<int, int> Ports(const PortPick& pick)
    {
        std::map<int, int> m;
        for (std::size_t p = 0; p < pick.portDevice.size(); ++p)
            if (pick.portDevice[p] != 0)
                m[static_cast<int>(p)] = pick.portDevice[p];
        return m;
    }
};

TEST_F(PortPickerTest, HubMappingListsTheEnumerationPositionsAndLearnsTheFileAnew)
{
    // A stale binding of another hub: type 1 forgets it at every opening.
    Store(5, "9-9", "/dev/old");
    const auto record = Record({{"1-1", "/dev/sdb"}, {"1-2", "NULL"}, {"1-3", "/dev/sdc"}});
    const PortPick pick = PickPorts(*record, 1, PortListOrder::AsText);
    EXPECT_EQ(Ports(pick), (std::map<int, int>{{1, 1}, {3, 3}}));
    EXPECT_EQ(pick.items, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Port(0, "PortNode"), "1-1");
    EXPECT_EQ(Port(0, "SymbolicLink"), "/dev/sdb");
    EXPECT_EQ(Port(2, "PortNode"), "1-3");
    EXPECT_EQ(Port(2, "SymbolicLink"), "/dev/sdc");
    for (int n : {1, 3, 5, 23}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Port(n, "PortNode"), "");
        EXPECT_EQ(Port(n, "SymbolicLink"), "");
    }
}

TEST_F(PortPickerTest, ListsAreSortedAsTextOrByPort)
{
    std::vector<Entry> entries(12, {"", "NULL"});
    for (int p : {0, 1, 9, 10, 11})
        entries[static_cast<std::size_t>(p)] = {"2-" + std::to_string(p), "/dev/d" + std::to_string(p)};
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].node.empty())
            entries[k].node = "x-" + std::to_string(k);
    const auto record = Record(entries);
    EmptyFile();
    EXPECT_EQ(PickPorts(*record, 1, PortListOrder::AsText).items,
              (std::vector<std::string>{"1", "10", "11", "12", "2"}));
    EXPECT_EQ(PickPorts(*record, 1, PortListOrder::ByPort).items,
              (std::vector<std::string>{"1", "2", "10", "11", "12"}));
}

TEST_F(PortPickerTest, DriveNoMappingGivesANewPortTheFirstFreeNumberAndKeepsAbsentOnesReserved)
{
    Store(0, "3-1", "/dev/a");
    Store(1, "3-2", "/dev/b");   // its disk is gone now
    Store(2, "3-3", "/dev/c");
    // The disk of 3-2 moved to the new hub port 3-9.
    const auto record = Record({{"3-1", "/dev/a"}, {"3-9", "/dev/b"}, {"3-3", "/dev/c"}, {"3-2", "NULL"}});
    const PortPick pick = PickPorts(*record, 2, PortListOrder::AsText);
    EXPECT_EQ(Ports(pick), (std::map<int, int>{{1, 1}, {3, 3}, {4, 2}}));
    EXPECT_EQ(Port(1, "PortNode"), "3-2");   // reserved, not listed
    EXPECT_EQ(Port(3, "PortNode"), "3-9");
    EXPECT_EQ(Port(3, "SymbolicLink"), "/dev/b");
}

TEST_F(PortPickerTest, EnumerationOrderFillsPortsInTurnAndWritesOnlyTheTemporaryLinks)
{
    Store(0, "4-7", "/dev/kept");
    const auto record = Record({{"4-1", "NULL"}, {"4-2", "/dev/x"}, {"4-3", "NULL"}, {"4-4", "/dev/y"}});
    const PortPick pick = PickPorts(*record, 0, PortListOrder::AsText);
    EXPECT_EQ(Ports(pick), (std::map<int, int>{{1, 2}, {2, 4}}));
    EXPECT_EQ(Port(0, "Symbolic_temp"), "/dev/x");
    EXPECT_EQ(Port(1, "Symbolic_temp"), "/dev/y");
    // Its stored node has no drive now; the binding stays as it was.
    EXPECT_EQ(Port(0, "PortNode"), "4-7");
    EXPECT_EQ(Port(0, "SymbolicLink"), "/dev/kept");
}

TEST_F(PortPickerTest, AnotherMappingTypeListsTheStoredPortsOnly)
{
    Store(6, "5-1", "/dev/old");
    const auto record = Record({{"5-2", "/dev/new"}, {"5-1", "/dev/now"}});
    const PortPick pick = PickPorts(*record, 7, PortListOrder::AsText);
    EXPECT_EQ(Ports(pick), (std::map<int, int>{{7, 2}}));
    EXPECT_EQ(Port(6, "SymbolicLink"), "/dev/now");
    EXPECT_EQ(Port(0, "PortNode"), "");
}

TEST_F(PortPickerTest, RefreshComparesNodesByCaseAndMatchingIgnoresIt)
{
    Store(0, "usb-A", "");
    Store(1, "usb-b", "");
    // "USB-A" does not refresh port 1's link (case counts there); port 2's
    // refreshed link is then matched to the last entry whose node differs only by case.
    const auto record = Record({{"USB-A", "/dev/p"}, {"usb-b", "/dev/q"}, {"USB-B", "/dev/r"}});
    const PortPick pick = PickPorts(*record, 7, PortListOrder::AsText);
    EXPECT_EQ(Ports(pick), (std::map<int, int>{{2, 3}}));
    EXPECT_EQ(Port(0, "SymbolicLink"), "");
    EXPECT_EQ(Port(1, "SymbolicLink"), "/dev/q");
}

TEST_F(PortPickerTest, StoredPortWithoutNodeIsClearedAtEveryOpening)
{
    qp::IniWriteString("Port4", "SymbolicLink", "/dev/stale", kAutoMappingPath);   // PortNode missing
    qp::IniWriteString("Port8", "PortNode", "   ", kAutoMappingPath);
    qp::IniWriteString("Port8", "SymbolicLink", "/dev/stale", kAutoMappingPath);
    const auto record = Record({});
    const PortPick pick = PickPorts(*record, 7, PortListOrder::AsText);
    EXPECT_TRUE(pick.items.empty());
    for (int n : {4, 8}) {
        EXPECT_EQ(Port(n, "SymbolicLink"), "");
        EXPECT_EQ(Port(n, "PortNode"), "");
    }
}

TEST_F(PortPickerTest, DrivesAtPosition24AndBeyond)
{
    std::vector<Entry> entries;
    for (int k = 0; k < 26; ++k)
        entries.push_back({"h-" + std::to_string(k), "/dev/s" + std::to_string(k)});
    const auto record = Record(entries);
    {
        // A stored port whose drive enumerates at 25: the message, the port unchanged.
        Store(3, "h-25", "/dev/was");
        qtest::ScriptedAnswerer answers;
        const PortPick pick = PickPorts(*record, 7, PortListOrder::ByPort);
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_EQ(answers.Messages()[0].text, kOverMaxSlotText);
        EXPECT_EQ(Port(3, "SymbolicLink"), "/dev/was");
        // Without a refreshed link the port holds no drive.
        EXPECT_TRUE(pick.items.empty());
    }
    {
        // Type 1 stops at position 24: ports 1..24 only.
        const PortPick pick = PickPorts(*record, 1, PortListOrder::ByPort);
        EXPECT_EQ(pick.items.size(), 24u);
        EXPECT_EQ(pick.items.back(), "24");
        EXPECT_EQ(pick.portDevice[24], 24);
        // Type 0 gives at most 24 ports too.
        EXPECT_EQ(PickPorts(*record, 0, PortListOrder::ByPort).items.size(), 24u);
    }
}

TEST_F(PortPickerTest, RdtResultCopyDiffersOnlyPastThe24thDrive)
{
    // 26 linked drives; port 4 stored for the drive enumerated at position 25.
    struct Case {
        const char* name;
        PickerRules rules;
        int mappingType;
        std::size_t messages;
        const char* port4Link;   // "SymbolicLink" of section Port3 afterwards
        std::size_t listed;
        int port4Device;         // m_nPortDevice[4]
    };
    const Case cases[] = {
        // The shared copy: the refresh stops at position 24 with the message.
        {"shared, stored ports", PickerRules::Shared, 7, 1, "/dev/was", 0, 0},
        {"shared, enumeration order", PickerRules::Shared, 0, 1, "/dev/was", 24, 4},
        // The RDT copy refreshes a stored port wherever its drive stands...
        {"rdt, stored ports", PickerRules::RdtResult, 7, 0, "/dev/s25", 1, 26},
        // ...and enumeration order says so at the 25th drive (the refresh is quiet).
        {"rdt, enumeration order", PickerRules::RdtResult, 0, 1, "/dev/s25", 24, 4},
        // By hub the RDT copy stops quietly at position 24 and learns the file anew.
        {"rdt, by hub", PickerRules::RdtResult, 1, 0, "/dev/s3", 24, 4},
    };
    std::vector<Entry> entries;
    for (int k = 0; k < 26; ++k)
        entries.push_back({"h-" + std::to_string(k), "/dev/s" + std::to_string(k)});
    const auto record = Record(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(qp::MapPath(kAutoMappingPath));
        Store(3, "h-25", "/dev/was");
        qtest::ScriptedAnswerer answers;
        const PortPick pick = PickPorts(*record, c.mappingType, PortListOrder::ByPort, c.rules);
        ASSERT_EQ(answers.Count(), c.messages);
        if (c.messages != 0) {
            EXPECT_EQ(answers.Messages()[0].text, kOverMaxSlotText);
        }
        EXPECT_EQ(Port(3, "SymbolicLink"), c.port4Link);
        EXPECT_EQ(pick.items.size(), c.listed);
        EXPECT_EQ(pick.portDevice[4], c.port4Device);
        if (c.mappingType == 0) {
            // Enumeration order fills the ports 1..24 with the first 24 drives only.
            EXPECT_EQ(pick.portDevice[24], 24);
            EXPECT_EQ(Port(23, "Symbolic_temp"), "/dev/s23");
        }
    }
}

TEST_F(PortPickerTest, RdtResultCopyKeepsTheSharedRulesUpTo24Drives)
{
    // Below the limit both copies pick the same ports and write the same file.
    const std::vector<Entry> entries = {{"6-1", "/dev/a"}, {"6-2", "NULL"}, {"6-3", "/dev/c"}, {"6-4", "/dev/d"}};
    const auto record = Record(entries);
    for (int type : {0, 1, 2, 7}) {
        SCOPED_TRACE(type);
        std::map<PickerRules, std::map<int, int>> ports;
        std::map<PickerRules, std::string> files;
        for (PickerRules rules : {PickerRules::Shared, PickerRules::RdtResult}) {
            std::filesystem::remove(qp::MapPath(kAutoMappingPath));
            Store(1, "6-4", "");
            qtest::ScriptedAnswerer answers;
            ports[rules] = Ports(PickPorts(*record, type, PortListOrder::AsText, rules));
            EXPECT_EQ(answers.Count(), 0u);
            std::string text;
            for (int n = 0; n < kPickerPorts; ++n)
                for (const char* key : {"PortNode", "SymbolicLink", "Symbolic_temp"})
                    text += Port(n, key) + "|";
            files[rules] = text;
        }
        EXPECT_FALSE(ports[PickerRules::Shared].empty());
        EXPECT_EQ(ports[PickerRules::Shared], ports[PickerRules::RdtResult]);
        EXPECT_EQ(files[PickerRules::Shared], files[PickerRules::RdtResult]);
    }
}

TEST_F(PortPickerTest, MissingFileLeavesTheListEmptyAndIsNotCreated)
{
    const auto record = Record({{"1-1", "/dev/sdb"}});
    for (int type : {0, 1, 2}) {
        const PortPick pick = PickPorts(*record, type, PortListOrder::AsText);
        EXPECT_TRUE(pick.fileMissing);
        EXPECT_TRUE(pick.items.empty());
        EXPECT_FALSE(qp::FileExists(kAutoMappingPath));
    }
}

TEST_F(PortPickerTest, NoLibraryGivesAnEmptyRecordAndAnEmptyList)
{
    Store(0, "1-1", "/dev/sdb");
    const ROOT_Device empty{};
    const PortPick pick = PickPorts(empty, 1, PortListOrder::AsText);
    EXPECT_TRUE(pick.items.empty());
    EXPECT_FALSE(pick.fileMissing);
}

TEST_F(PortPickerTest, ChosenTextNamesTheDeviceIndex)
{
    PortPick pick;
    pick.portDevice[3] = 7;
    pick.portDevice[12] = 2;
    struct Case {
        const char* text;
        int index;
    };
    const Case cases[] = {{"3", 7}, {" 12 ", 2}, {"4", -1}, {"", -1}, {"abc", -1}, {"99", -1}, {"-3", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceIndexOfItem(pick, c.text), c.index);
    }
    EXPECT_EQ(PortOfItem(" 12 "), 12);
    EXPECT_EQ(PortOfItem("x"), 0);
}

}  // namespace
