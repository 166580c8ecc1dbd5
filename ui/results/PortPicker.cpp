// The result pages' drive picker over AutoMapping.ini.
#include "ui/results/PortPicker.h"

#include <algorithm>
#include <charconv>

#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "ui/production/PortMapping.h"
#include "ui/production/ProductionPage.h"

namespace results {

namespace {

using production::MappingCount;
using production::MappingLink;
using production::MappingLinked;
using production::MappingNode;

// One port held in memory. Index i in the work array stands for section "Port<i>" in the file and
// for port i + 1 in the pick, so index 0 is Port0 and port 1.
struct WorkEntry {
    std::string node, link;
};

std::string Section(int index)
{
    return qp::Format("Port%d", index);
}

}  // namespace

PortPick PickPorts(const ROOT_Device& record, int mappingType, PortListOrder order, PickerRules rules)
{
    const bool rdt = rules == PickerRules::RdtResult;
    PortPick pick;
    const char* path = production::kAutoMappingPath;
    // The file belongs to the production page: the picker never creates it.
    if (!qp::FileExists(path)) {
        pick.fileMissing = true;
        return pick;
    }
    qp::IniTransaction file(path);
    if (!file.IsOpen()) {
        qp::DebugOutput("AutoMapping.ini: " + file.Error());
        pick.fileMissing = true;
        return pick;
    }
    // Writes gather in the open transaction and reach the file with Commit, so an early return
    // added between here and there would drop them.
    auto write = [&file](int index, const char* key, std::string_view value) {
        file.WriteString(Section(index), key, value);
    };
    const int total = MappingCount(record);
    // The final pass over this array decides which ports hold a drive, so each mapping type must
    // leave its result here.
    std::array<WorkEntry, kPickerPorts> work{};

    // Stored nodes.
    for (int i = 0; i < kPickerPorts; ++i)
        work[static_cast<std::size_t>(i)].node = qp::Trim(file.ReadString(Section(i), "PortNode", "", 260));

    // Links of the stored nodes (node names as stored: case counts).
    for (int i = 0; i < kPickerPorts; ++i) {
        WorkEntry& entry = work[static_cast<std::size_t>(i)];
        // A port without a node must not keep a link either: type 2 takes only ports where both
        // are empty.
        if (entry.node.empty()) {
            write(i, "SymbolicLink", "");
            write(i, "PortNode", "");
            continue;
        }
        // The first linked drive with the stored node settles the port. If none matches,
        // entry.link stays empty, which keeps the port out of the list, while the file keeps its
        // previous SymbolicLink.
        for (int p = 0; p < total; ++p) {
            if (!MappingLinked(record, p) || MappingNode(record, p) != entry.node)
                continue;
            if (p >= kPickerPorts && !rdt) {
                qp::ShowOperatorMessage(kOverMaxSlotText);
            } else {
                entry.link = MappingLink(record, p);
                write(i, "SymbolicLink", entry.link);
            }
            break;
        }
    }

    if (mappingType == 0) {
        work = {};
        // k counts linked drives and p counts enumeration positions. With drives linked at
        // positions 0 and 2, port 1 gets device 1 and port 2 gets device 3.
        int k = 0;
        // The shared copy stops quietly after 24 ports; the RDT page's copy
        // walks on to a 25th linked drive to say so.
        for (int p = 0; p < total && (rdt || k < kPickerPorts); ++p) {
            if (!MappingLinked(record, p))
                continue;
            if (k == kPickerPorts) {
                qp::ShowOperatorMessage(kOverMaxSlotText);
                break;
            }
            work[static_cast<std::size_t>(k)] = {MappingNode(record, p), MappingLink(record, p)};
            pick.portDevice[static_cast<std::size_t>(k + 1)] = p + 1;
            ++k;
        }
        for (int i = 0; i < kPickerPorts; ++i) {
            const WorkEntry& entry = work[static_cast<std::size_t>(i)];
            // Enumeration order is stored under its own key, so the PortNode assignments that
            // types 1 and 2 work with survive it.
            if (!entry.node.empty() && !entry.link.empty())
                write(i, "Symbolic_temp", entry.link);
        }
    } else if (mappingType == 1) {
        // Learned anew: the port number is the enumeration position + 1.
        work = {};
        // Clearing the 24 sections first keeps a port whose position has no linked drive from
        // holding on to an older assignment.
        for (int i = 0; i < kPickerPorts; ++i) {
            write(i, "SymbolicLink", "");
            write(i, "PortNode", "");
        }
        for (int p = 0; p < total; ++p) {
            if (!MappingLinked(record, p))
                continue;
            if (p >= kPickerPorts)
                break;
            WorkEntry& entry = work[static_cast<std::size_t>(p)];
            entry = {MappingNode(record, p), MappingLink(record, p)};
            write(p, "SymbolicLink", entry.link);
            write(p, "PortNode", entry.node);
            pick.portDevice[static_cast<std::size_t>(p + 1)] = p + 1;
        }
    } else if (mappingType == 2) {
        // A new hub port takes the first port without node and link; the
        // port of a stored node whose drive is absent stays reserved.
        for (int p = 0; p < total; ++p) {
            if (!MappingLinked(record, p))
                continue;
            const std::string node = MappingNode(record, p);
            // A drive whose node is already stored keeps its port; without this test each opening
            // would give it another one. The comparison is exact, as in the pass over the stored
            // nodes.
            if (std::any_of(work.begin(), work.end(), [&](const WorkEntry& e) { return e.node == node; }))
                continue;
            // When no port is free the loop ends without a match, and the drive is left out with
            // no message.
            for (int i = 0; i < kPickerPorts; ++i) {
                WorkEntry& entry = work[static_cast<std::size_t>(i)];
                if (!entry.node.empty() || !entry.link.empty())
                    continue;
                entry = {node, MappingLink(record, p)};
                write(i, "SymbolicLink", entry.link);
                write(i, "PortNode", entry.node);
                break;
            }
        }
    }
    // A failed commit is only traced. The pick below is built from the work array, so the list
    // still matches the drives found in this opening.
    if (!file.Commit())
        qp::DebugOutput("AutoMapping.ini not written: " + file.Error());

    // Drives to ports, node names ignoring case; a later entry wins.
    for (int p = 0; p < total; ++p) {
        if (!MappingLinked(record, p))
            continue;
        const std::string node = MappingNode(record, p);
        for (int i = 0; i < kPickerPorts; ++i) {
            const WorkEntry& entry = work[static_cast<std::size_t>(i)];
            // An empty link means the port's drive was not found or was refused, so a reserved
            // port stays out of the list.
            if (!entry.link.empty() && qp::EqualsNoCase(entry.node, node))
                pick.portDevice[static_cast<std::size_t>(i + 1)] = p + 1;
        }
    }

    // Slot 0 is never filled, as the indexes written above start at 1, so no "0" is listed.
    for (int port = 0; port <= kPickerPorts; ++port)
        if (pick.portDevice[static_cast<std::size_t>(port)] != 0)
            pick.items.push_back(std::to_string(port));
    if (order == PortListOrder::AsText)
        std::sort(pick.items.begin(), pick.items.end());
    return pick;
}

PortPick OpenDiskList(production::PortMapService& service, PortListOrder order, PickerRules rules)
{
    const auto record = service.Enumerate();
    production::PortMapService::Publish(*record);
    return PickPorts(*record, MappingType.load(), order, rules);
}

// Gives 12 for " 12 abc", 5 for "+5" and -3 for "-3". A number too large for int fails in
// from_chars and gives 0, the same as text without digits.
int PortOfItem(std::string_view text)
{
    const std::string trimmed = qp::Trim(text);
    int value = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // Leading digits count, as a C number read does.
    if (error != std::errc() || end == first)
        return 0;
    return value;
}

int DeviceIndexOfItem(const PortPick& pick, std::string_view text)
{
    // Text that is no number becomes port 0, whose slot holds 0, and so ends as -1. The range test
    // keeps negative and large numbers from indexing outside the array.
    const int port = PortOfItem(text);
    if (port < 0 || port > kPickerPorts)
        return -1;
    const int device = pick.portDevice[static_cast<std::size_t>(port)];
    return device == 0 ? -1 : device;
}

}  // namespace results
