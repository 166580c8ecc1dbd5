#pragma once
// An enumeration of the port-mapping library for tests: one entry per hub
// port, with the node name and the link of the disk on it ("NULL": none);
// and a fixture over the port file (AutoMapping.ini) in a test folder.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Ini.h"
#include "platform/Path.h"
#include "portmap/RootDevice.h"
#include "tests/support/TempFolder.h"
#include "ui/production/PortMapping.h"

namespace qtest {

struct MappingEntry {
    std::string node, link;
};

inline std::unique_ptr<ROOT_Device> MappingRecord(const std::vector<MappingEntry>& entries)
{
    auto record = std::make_unique<ROOT_Device>();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::strncpy(record->Mapping[k].NodeName, entries[k].node.c_str(), ROOT_TEXT_MAX - 1);
        std::strncpy(record->Mapping[k].SymbolicLink, entries[k].link.c_str(), ROOT_TEXT_MAX - 1);
    }
    record->TotalMapping = static_cast<int32_t>(entries.size());
    return record;
}

// A test folder with the port file's folder; its ports read and stored.
class AutoMappingTest : public TempFolderTest {
protected:
    void SetUp() override { std::filesystem::create_directories(qp::MapPath("C:\\MP_SSD_NODE")); }
    static std::unique_ptr<ROOT_Device> Record(const std::vector<MappingEntry>& entries)
    {
        return MappingRecord(entries);
    }
    static std::string Port(int n, const char* key)
    {
        return qp::IniReadString("Port" + std::to_string(n), key, "<absent>", 260, production::kAutoMappingPath);
    }
    static void Store(int n, const std::string& node, const std::string& link)
    {
        qp::IniWriteString("Port" + std::to_string(n), "PortNode", node, production::kAutoMappingPath);
        qp::IniWriteString("Port" + std::to_string(n), "SymbolicLink", link, production::kAutoMappingPath);
    }
};

}  // namespace qtest
