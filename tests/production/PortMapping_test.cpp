// Port auto-mapping: the binding of slots to ports and disks over
// AutoMapping.ini for each mapping type, arrivals and removals, and the
// closing of the page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/Folders.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/MappingRecord.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/PortMapping.h"

using namespace production;

namespace {

using Entry = qtest::MappingEntry;

class PortMappingTest : public qtest::AutoMappingTest {
protected:
    // Slot -> value of the non-zero entries.
    static std::map<int, int> Mapped(const SlotDeviceTables::Table& table)
    {
        std::map<int, int> m;
        for (std::size_t s = 1; s < table.size(); ++s)
            if (table[s] != 0)
                m[static_cast<int>(s)] = table[s];
        return m;
    }
};

TEST_F(PortMappingTest, HubMappingLearnsOnceAndKeepsTheSlotsOfItsPorts)
{
    const auto first = Record({{"11", "/l/a"}, {"12", "NULL"}, {"13", "/l/c"}});
    const PortBinding learned = BindPorts(*first, 1);
    EXPECT_EQ(Mapped(learned.slotDeviceMap), (std::map<int, int>{{1, 1}, {3, 3}}));
    EXPECT_EQ(Mapped(learned.portPresentTable), (std::map<int, int>{{1, 1}, {3, 3}}));
    EXPECT_EQ(Port(1, "PortNode"), "12");
    EXPECT_EQ(Port(1, "SymbolicLink"), "NULL");
    EXPECT_EQ(Port(5, "PortNode"), "");

    // The same hardware, enumerated in another order: the same slots.
    const auto again = Record({{"13", "/l/c"}, {"11", "/l/a"}, {"12", "NULL"}});
    const PortBinding second = BindPorts(*again, 1);
    EXPECT_EQ(Mapped(second.slotDeviceMap), (std::map<int, int>{{1, 2}, {3, 1}}));

    // The disk of port 11 moved to port 12: it shows in slot 2, slot 1 is empty.
    const auto moved = Record({{"11", "NULL"}, {"12", "/l/a"}, {"13", "/l/c"}});
    const PortBinding third = BindPorts(*moved, 1);
    EXPECT_EQ(Mapped(third.slotDeviceMap), (std::map<int, int>{{2, 2}, {3, 3}}));
    EXPECT_EQ(Port(1, "SymbolicLink"), "/l/a");
}

// A writer killed or failed at any point of the learning: the file holds the
// table it had or the whole learned one, never a part (which would keep later
// Scans from learning and drop the slots it lacks without a word).
TEST_F(PortMappingTest, LearningIsStoredWholeOrNotAtAll)
{
    std::vector<Entry> entries;
    for (int k = 0; k < 24; ++k)
        entries.push_back({"2-1." + std::to_string(k + 1), k % 5 == 2 ? "NULL" : "/dev/sd" + std::string(1, char('b' + k))});
    const auto record = Record(entries);
    const std::string file = qp::MapPath(kAutoMappingPath);
    const std::string old = "[Port0]\r\nPortNode=\r\nSymbolicLink=NULL\r\n[Port7]\r\nPortNode=\r\nSymbolic_temp=/dev/old\r\n";
    auto wholeTable = [&] {
        for (int n = 0; n < 24; ++n) {
            if (Port(n, "PortNode") != entries[static_cast<std::size_t>(n)].node ||
                Port(n, "SymbolicLink") != entries[static_cast<std::size_t>(n)].link)
                return false;
        }
        return true;
    };
    // What is on the disk after a power cut is the settings layer's own test;
    // here only the order of the writes counts.
    qp::SetIniDurableForTesting(false);
    for (int failAt = 1; failAt <= 49; ++failAt) {
        SCOPED_TRACE(failAt);
        std::filesystem::remove(file);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << old;
        }
        int writes = 0;
        qp::SetIniBeforeRenameHookForTesting([&](const std::string& path) {
            return !path.ends_with("/AutoMapping.ini") || ++writes != failAt;
        });
        const PortBinding binding = BindPorts(*record, 1);
        qp::SetIniBeforeRenameHookForTesting({});
        std::ifstream in(file, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(now == old || wholeTable()) << now;
        // This Scan maps what it found either way; a table that was not stored
        // is learned by the next Scan.
        EXPECT_EQ(Mapped(binding.slotDeviceMap).size(), 19u);
        BindPorts(*record, 1);
        EXPECT_TRUE(wholeTable());
    }
    qp::SetIniDurableForTesting(true);
}

// A table that holds fewer ports than the hub has disks (learned on a smaller
// hub, or cut by an older writer): the drives it leaves out are shown on the
// slots without binding.
TEST_F(PortMappingTest, DrivesOnPortsTheTableLacksGetTheSlotsWithoutBinding)
{
    Store(0, "11", "/l/a");
    Store(1, "12", "/l/b");
    const auto record = Record({{"11", "/l/a"}, {"12", "NULL"}, {"13", "/l/c"}, {"14", "NULL"}, {"15", "/l/e"}});
    const PortBinding binding = BindPorts(*record, 1);
    EXPECT_EQ(Mapped(binding.slotDeviceMap), (std::map<int, int>{{1, 1}}));
    // Slot 2 is bound (its port is empty now), so 3 and 4 show the two others.
    EXPECT_EQ(binding.unboundSlots, (std::vector<int>{3, 4}));
    // A full learned table leaves no drive out.
    ResetAutoMapping();
    EXPECT_TRUE(BindPorts(*record, 1).unboundSlots.empty());
}

TEST_F(PortMappingTest, DriveNumberMappingGivesANewPortTheFirstFreeSlotAndKeepsEmptyOnes)
{
    Store(0, "21", "/old");
    const auto record = Record({{"21", "NULL"}, {"22", "/l/b"}, {"23", "/l/c"}});
    const PortBinding binding = BindPorts(*record, 2);
    EXPECT_EQ(Mapped(binding.slotDeviceMap), (std::map<int, int>{{2, 2}, {3, 3}}));
    EXPECT_EQ(Port(0, "PortNode"), "21");
    EXPECT_EQ(Port(1, "PortNode"), "22");
    EXPECT_EQ(Port(2, "SymbolicLink"), "/l/c");

    // Refreshing and extending compares node names as stored (case counts);
    // the final match ignores case.
    Store(3, "x-1", "");
    const auto upper = Record({{"X-1", "/l/x"}});
    const PortBinding other = BindPorts(*upper, 2);
    EXPECT_EQ(Port(3, "SymbolicLink"), "");
    EXPECT_EQ(Port(4, "PortNode"), "X-1");
    EXPECT_EQ(Mapped(other.slotDeviceMap), (std::map<int, int>{{5, 1}}));
}

TEST_F(PortMappingTest, EnumerationOrderMapsTheFirst24LinkedDisks)
{
    std::vector<Entry> entries;
    for (int k = 0; k < 32; ++k)
        entries.push_back({"n" + std::to_string(k), k == 1 || k == 4 ? "NULL" : "/l/" + std::to_string(k)});
    const auto record = Record(entries);
    const PortBinding binding = BindPorts(*record, 0);
    const auto mapped = Mapped(binding.slotDeviceMap);
    ASSERT_EQ(mapped.size(), 24u);
    EXPECT_EQ(mapped.at(1), 1);
    EXPECT_EQ(mapped.at(2), 3);    // entry 1 has no disk
    EXPECT_EQ(mapped.at(24), 26);  // entries 1 and 4 skipped
    EXPECT_EQ(Port(23, "Symbolic_temp"), "/l/25");
    // The stored ports carry no node in this mode.
    EXPECT_EQ(Port(0, "PortNode"), "");
}

TEST_F(PortMappingTest, UnusableFileMapsNothing)
{
    std::filesystem::remove_all(qp::MapPath("C:\\MP_SSD_NODE"));
    const auto record = Record({{"11", "/l/a"}});
    const PortBinding binding = BindPorts(*record, 1);
    EXPECT_TRUE(binding.fileUnusable);
    EXPECT_TRUE(Mapped(binding.slotDeviceMap).empty());
}

TEST_F(PortMappingTest, RemovalEmptiesTheLinkOrForgetsTheTemporaryOne)
{
    const auto record = Record({{"11", "/l/a"}, {"12", "/l/b"}});
    BindPorts(*record, 1);
    EXPECT_EQ(UnbindRemoval(1, "/L/B"), 4);
    EXPECT_EQ(Port(1, "SymbolicLink"), "");
    EXPECT_EQ(Port(1, "PortNode"), "12");
    EXPECT_EQ(UnbindRemoval(1, "/l/none"), 0);

    BindPorts(*record, 0);
    EXPECT_EQ(UnbindRemoval(0, "/l/a"), 5);
    EXPECT_EQ(Port(0, "Symbolic_temp"), "<absent>");
    EXPECT_EQ(Port(1, "Symbolic_temp"), "/l/b");
}

TEST_F(PortMappingTest, ArrivalBindsToItsPortAndIdentifiesItselfWhateverTheDriveNumbers)
{
    Store(0, "11", "/l/a");
    Store(1, "12", "");
    Store(2, "13", "/l/c");
    const auto record = Record({{"11", "/l/a"}, {"12", "/l/b"}, {"13", "/l/c"}});
    // Drive numbers with gaps, one past the old table's end.
    const std::map<std::string, int32_t> numbers = {{"/l/a", 1}, {"/l/b", 60}, {"/l/c", 7}};
    const DeviceNumberOf numberOf = [&](const std::string& link, int32_t& n) {
        n = numbers.at(link);
        return true;
    };
    qtest::ScriptedAnswerer answers;
    const PortBinding binding = BindArrival(*record, 1, "/L/B", numberOf, [](int slot) { return slot == 2 ? -1 : 1; });
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_EQ(binding.arrivedPort, 1);
    EXPECT_EQ(binding.identifyDevice, 2);
    EXPECT_EQ(Port(1, "SymbolicLink"), "/L/B");
    EXPECT_EQ(Mapped(binding.slotDeviceMap), (std::map<int, int>{{1, 1}, {2, 2}, {3, 3}}));
    // Slot 2 was reset: the auto-run job takes the new disk from there.
    EXPECT_EQ(Mapped(binding.replug), (std::map<int, int>{{2, 2}}));

    // A disk on a port the file does not know takes the first empty node.
    const auto more = Record({{"11", "/l/a"}, {"12", "/l/b"}, {"13", "/l/c"}, {"14", "/l/d"}});
    const PortBinding fourth = BindArrival(*more, 2, "/l/d", {}, {});
    EXPECT_EQ(fourth.arrivedPort, 3);
    EXPECT_EQ(Port(3, "PortNode"), "14");
    EXPECT_EQ(fourth.identifyDevice, 4);
}

TEST_F(PortMappingTest, ArrivalInEnumerationOrderUsesTheFirstFreeTemporaryLink)
{
    const auto record = Record({{"11", "/l/a"}, {"12", "/l/b"}});
    BindPorts(*Record({{"11", "/l/a"}}), 0);
    const PortBinding binding = BindArrival(*record, 0, "/l/b", {}, {});
    EXPECT_EQ(binding.arrivedPort, 1);
    EXPECT_EQ(Port(1, "Symbolic_temp"), "/l/b");
    EXPECT_EQ(Mapped(binding.slotDeviceMap), (std::map<int, int>{{1, 1}, {2, 2}}));
}

TEST_F(PortMappingTest, MoreThan24DisksAreToldOnce)
{
    std::vector<Entry> entries;
    for (int k = 0; k < 26; ++k)
        entries.push_back({"n" + std::to_string(k), "/l/" + std::to_string(k)});
    const auto record = Record(entries);
    qtest::ScriptedAnswerer answers;
    BindArrival(*record, 0, "/l/3", [](const std::string& link, int32_t& n) {
        n = std::stoi(link.substr(3));
        return true;
    }, {});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "devices are over Max Slot number");
}

TEST_F(PortMappingTest, ClosingKeepsALockedFileWithoutItsTemporaryLinks)
{
    const auto record = Record({{"11", "/l/a"}});
    for (bool locked : {true, false}) {
        BindPorts(*record, 0);
        ASSERT_EQ(Port(0, "Symbolic_temp"), "/l/a");
        ForgetTemporaryLinks(locked);
        EXPECT_EQ(qp::FileExists(kAutoMappingPath), locked);
        if (locked) {
            EXPECT_EQ(Port(0, "Symbolic_temp"), "<absent>");
        }
    }
}

}  // namespace
