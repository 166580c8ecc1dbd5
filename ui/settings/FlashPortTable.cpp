/*
 * Works out which drive of an enumerated mapping record sits at which port number, and picks the
 * first occupied port. One builder matches links or nodes stored in the port file against the
 * record; the other numbers the linked drives by mapping type and needs no file. Both return a
 * fresh table of 1-based positions, so 0 can mean an empty port, and no state is kept between
 * calls.
 */
#include "ui/settings/FlashPortTable.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/production/PortMapping.h"

namespace settings {

using production::kAutoMappingPath;
using production::kMappedPorts;
using production::MappingCount;
using production::MappingLink;
using production::MappingLinked;
using production::MappingNode;

bool AutoMappingFilePresent()
{
    const std::string path = qp::MapPath(kAutoMappingPath);
    if (path.empty())
        return false;
    // Opening the file rather than testing its existence makes a file without read permission
    // count as absent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

FlashPortTable FlashPortTableFromFile(const ROOT_Device& record, FlashDetectButton button)
{
    std::array<std::string, kMappedPorts> links, nodes;
    for (int i = 0; i < kMappedPorts; ++i) {
        const std::string section = qp::Format("Port%d", i);
        links[static_cast<std::size_t>(i)] = qp::IniReadString(section, "SymbolicLink", "", 260, kAutoMappingPath);
        if (!links[static_cast<std::size_t>(i)].empty())
            nodes[static_cast<std::size_t>(i)] = qp::IniReadString(section, "PortNode", "", 260, kAutoMappingPath);
    }
    FlashPortTable table{};
    for (int j = 0; j < MappingCount(record); ++j) {
        if (!MappingLinked(record, j))
            continue;
        const std::string wanted = button == FlashDetectButton::Detect ? MappingNode(record, j) : MappingLink(record, j);
        for (int i = 0; i < kMappedPorts; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            if (links[at].empty())
                continue;
            const std::string& stored = button == FlashDetectButton::Detect ? nodes[at] : links[at];
            // There is no break after a match: one drive may fill several ports, and when two
            // entries match the same port the later one replaces the earlier.
            if (qp::EqualsNoCase(stored, wanted))
                table[at + 1] = j + 1;
        }
    }
    return table;
}

FlashPortTable FlashPortTableByType(const ROOT_Device& record, FlashDetectButton button, int mappingType,
                                    const LinkDeviceNumber& deviceNumberOf)
{
    FlashPortTable table{};
    const bool byDeviceNumber = button == FlashDetectButton::DetectId && mappingType == 2;
    const bool inOrder = mappingType == 0 || byDeviceNumber;
    int k = 0;
    for (int j = 0; j < MappingCount(record); ++j) {
        if (!MappingLinked(record, j))
            continue;
        if (byDeviceNumber) {
            int32_t number = -1;
            // Without a callback no entry passes, so the table stays empty.
            if (!deviceNumberOf || !deviceNumberOf(MappingLink(record, j), number) || number == -1)
                continue;
        }
        // With entries 0 and 2 linked, k gives ports 1 and 2, while j gives ports 1 and 3 and
        // keeps the gap.
        const int port = inOrder ? k + 1 : j + 1;
        ++k;
        if (port > kMappedPorts) {
            if (inOrder)
                break;
            continue;
        }
        table[static_cast<std::size_t>(port)] = j + 1;
    }
    return table;
}

FlashDetectDrive FirstDetectedDrive(const FlashPortTable& table)
{
    for (int p = 1; p <= kMappedPorts; ++p)
        if (table[static_cast<std::size_t>(p)] != 0)
            return {p, table[static_cast<std::size_t>(p)]};
    return {};
}

}  // namespace settings
