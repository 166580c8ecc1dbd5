// The port table of "Detect" and "Detect ID": from AutoMapping.ini when it is
// there (node names for "Detect", links for "Detect ID"), else by mapping
// type; the port file is only read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/TempFolder.h"
#include "ui/production/PortMapping.h"
#include "ui/settings/FlashPortTable.h"

using namespace settings;

namespace {

struct Entry {
    std::string node, link;  // link "NULL": a port without a disk
};

std::unique_ptr<ROOT_Device> Record(const std::vector<Entry>& entries)
{
    auto record = std::make_unique<ROOT_Device>();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::strncpy(record->Mapping[k].NodeName, entries[k].node.c_str(), ROOT_TEXT_MAX - 1);
        std::strncpy(record->Mapping[k].SymbolicLink, entries[k].link.c_str(), ROOT_TEXT_MAX - 1);
    }
    record->TotalMapping = static_cast<int32_t>(entries.size());
    return record;
}

std::map<int, int> Mapped(const FlashPortTable& table)
{
    std::map<int, int> m;
    for (std::size_t p = 0; p < table.size(); ++p)
        if (table[p] != 0)
            m[static_cast<int>(p)] = table[p];
    return m;
}

class FlashPortTableTest : public qtest::TempFolderTest {
protected:
    static void Store(int n, const std::string& node, const std::string& link)
    {
        std::filesystem::create_directories(qp::MapPath("C:\\MP_SSD_NODE"));
        qp::IniWriteString("Port" + std::to_string(n), "PortNode", node, production::kAutoMappingPath);
        qp::IniWriteString("Port" + std::to_string(n), "SymbolicLink", link, production::kAutoMappingPath);
    }
};

// The fixture record: node 11 without a disk, nodes 12..14 with disks whose
// stored links in the port file are partly stale.
const std::vector<Entry> kRecord = {{"hub.11", "NULL"}, {"hub.12", "/l/b"}, {"HUB.13", "/l/c"}, {"hub.14", "/l/d"}};

TEST_F(FlashPortTableTest, PortFileMatchesNodesForDetectAndLinksForDetectId)
{
    Store(0, "hub.12", "/l/OLD");    // node matches entry 2; link is stale
    Store(4, "hub.13", "/L/C");      // node and link match entry 3 (case ignored)
    Store(6, "hub.14", "");          // no stored link: never matched
    Store(9, "hub.11", "/l/d");      // link of entry 4 on the node of the empty entry
    ASSERT_TRUE(AutoMappingFilePresent());
    const std::string before = ReadFile("drive_c/MP_SSD_NODE/AutoMapping.ini");

    const auto record = Record(kRecord);
    EXPECT_EQ(Mapped(FlashPortTableFromFile(*record, FlashDetectButton::Detect)),
              (std::map<int, int>{{1, 2}, {5, 3}}));
    EXPECT_EQ(Mapped(FlashPortTableFromFile(*record, FlashDetectButton::DetectId)),
              (std::map<int, int>{{5, 3}, {10, 4}}));
    EXPECT_EQ(ReadFile("drive_c/MP_SSD_NODE/AutoMapping.ini"), before);
}

TEST_F(FlashPortTableTest, WithoutThePortFileTheMappingTypeDecides)
{
    ASSERT_FALSE(AutoMappingFilePresent());
    const auto record = Record(kRecord);
    // /l/c has no device number.
    const LinkDeviceNumber numbers = [](const std::string& link, int32_t& n) {
        n = link == "/l/c" ? -1 : 3;
        return link != "/l/c";
    };
    struct Case {
        FlashDetectButton button;
        int type;
        std::map<int, int> expected;
    };
    const Case cases[] = {
        {FlashDetectButton::Detect, 1, {{2, 2}, {3, 3}, {4, 4}}},
        {FlashDetectButton::Detect, 2, {{2, 2}, {3, 3}, {4, 4}}},
        {FlashDetectButton::Detect, 7, {{2, 2}, {3, 3}, {4, 4}}},
        {FlashDetectButton::Detect, 0, {{1, 2}, {2, 3}, {3, 4}}},
        {FlashDetectButton::DetectId, 1, {{2, 2}, {3, 3}, {4, 4}}},
        {FlashDetectButton::DetectId, 5, {{2, 2}, {3, 3}, {4, 4}}},
        {FlashDetectButton::DetectId, 0, {{1, 2}, {2, 3}, {3, 4}}},
        // Type 2 of "Detect ID": the link without a device number is skipped.
        {FlashDetectButton::DetectId, 2, {{1, 2}, {2, 4}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mapped(FlashPortTableByType(*record, c.button, c.type, numbers)), c.expected)
            << "button " << static_cast<int>(c.button) << " type " << c.type;
}

TEST_F(FlashPortTableTest, EntriesPastPort24AreNotEntered)
{
    std::vector<Entry> many;
    for (int k = 0; k < 30; ++k)
        many.push_back({"n" + std::to_string(k), k == 0 ? "NULL" : "/l/" + std::to_string(k)});
    const auto record = Record(many);
    const FlashPortTable byHub = FlashPortTableByType(*record, FlashDetectButton::Detect, 1, {});
    EXPECT_EQ(byHub[24], 24);
    EXPECT_EQ(byHub[1], 0);
    const FlashPortTable inOrder = FlashPortTableByType(*record, FlashDetectButton::Detect, 0, {});
    EXPECT_EQ(inOrder[1], 2);
    EXPECT_EQ(inOrder[24], 25);
    EXPECT_EQ(inOrder[0], 0);
}

TEST(FlashPortTableFirstDrive, TheLowestPortWithADriveWins)
{
    FlashPortTable table{};
    EXPECT_EQ(FirstDetectedDrive(table).port, 0);
    table[7] = 3;
    table[12] = 1;
    EXPECT_EQ(FirstDetectedDrive(table).port, 7);
    EXPECT_EQ(FirstDetectedDrive(table).deviceIndex, 3);
}

}  // namespace
