#pragma once
// An enumeration of the port-mapping library for tests: one entry per hub
// port, with the node name and the link of the disk on it ("NULL": none).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "portmap/RootDevice.h"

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

}  // namespace qtest
