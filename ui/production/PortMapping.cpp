// Port auto-mapping: the binder over AutoMapping.ini and the port-map service.
#include "ui/production/PortMapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "transport/TallisLib.h"

namespace production {

namespace {

// Binds up to 24 production slots to USB ports and disks, keeps that binding in AutoMapping.ini,
// and runs enumeration and arrival work for the page. BindPorts and BindArrival take an enumerated
// ROOT_Device, bring a work table of node and link pairs in line with the file, then match it to
// the record to fill the slot tables they return. Ports count from 0, slots and device indexes
// from 1: port n is slot n + 1, and 0 in a table means no device. UnbindRemoval,
// ForgetTemporaryLinks and ResetAutoMapping take stored bindings back. PortMapService serialises
// enumeration under one lock and runs queued arrivals on one worker thread.
std::string Section(int port)
{
    return qp::Format("Port%d", port);
}

// Goes to the file on each call, outside any transaction; BindPorts has its own lambdas so that
// its reads and writes stay inside the open one.
std::string ReadPort(int port, const char* key)
{
    return qp::Trim(qp::IniReadString(Section(port), key, "", 260, kAutoMappingPath));
}

void WritePort(int port, const char* key, std::string_view value)
{
    qp::IniWriteString(Section(port), key, value, kAutoMappingPath);
}

// The length is bounded by ROOT_TEXT_MAX because a field filled to its end has no terminating zero
// to stop at.
std::string FieldText(const char* field)
{
    return std::string(field, strnlen(field, ROOT_TEXT_MAX));
}

// Opens the file for reading and writing, creating it when missing and never
// truncating it; false when it cannot be opened (a missing folder, no rights).
bool OpenAutoMappingFile()
{
    const std::string path = qp::MapPath(kAutoMappingPath);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Mapping type 0: the first 24 linked mapping entries in order.
void FillByEnumerationOrder(const ROOT_Device& record, PortWorkTable& work, SlotDeviceTables::Table& slotMap)
{
    work = {};
    int n = 0;
    for (int k = 0; k < MappingCount(record) && n < kMappedPorts; ++k) {
        if (!MappingLinked(record, k))
            continue;
        // n counts linked entries only, so gaps close up. With entries 0 and 2 linked and entry 1
        // "NULL", port 0 takes entry 0 and port 1 takes entry 2, giving slotMap[1] = 1 and
        // slotMap[2] = 3.
        work[static_cast<std::size_t>(n)] = {MappingNode(record, k), MappingLink(record, k)};
        slotMap[static_cast<std::size_t>(n + 1)] = k + 1;
        ++n;
    }
}

}  // namespace

std::string MappingNode(const ROOT_Device& record, int k)
{
    if (k < 0 || k >= static_cast<int>(ROOT_MAPPING_MAX))
        return {};
    return FieldText(record.Mapping[k].NodeName);
}

std::string MappingLink(const ROOT_Device& record, int k)
{
    if (k < 0 || k >= static_cast<int>(ROOT_MAPPING_MAX))
        return {};
    return FieldText(record.Mapping[k].SymbolicLink);
}

// An index outside the table yields an empty link and so counts as not linked. The comparison is
// exact: only upper-case "NULL" marks a port without a disk.
bool MappingLinked(const ROOT_Device& record, int k)
{
    const std::string link = MappingLink(record, k);
    return !link.empty() && link != "NULL";
}

// Bounds the loops that index Mapping: a negative count becomes 0, one above ROOT_MAPPING_MAX is
// cut to it.
int MappingCount(const ROOT_Device& record)
{
    return std::clamp<int>(record.TotalMapping, 0, static_cast<int>(ROOT_MAPPING_MAX));
}

PortBinding BindPorts(const ROOT_Device& record, int mappingType)
{
    PortBinding result;
    PortWorkTable work{};
    // Comes before the transaction is opened, so a missing file has been created by then.
    if (!OpenAutoMappingFile()) {
        result.fileUnusable = true;
        return result;
    }
    // The whole binding is one settings transaction: a learned table lands
    // whole or not at all (a table cut by a kill would keep later Scans from
    // learning again and silently drop the slots it lacks), and no arrival
    // or other program writes the file in between.
    qp::IniTransaction file(kAutoMappingPath);
    if (!file.IsOpen()) {
        qp::DebugOutput("AutoMapping.ini: " + file.Error());
        result.fileUnusable = true;
        return result;
    }
    auto readPort = [&file](int port, const char* key) {
        return qp::Trim(file.ReadString(Section(port), key, "", 260));
    };
    auto writePort = [&file](int port, const char* key, std::string_view value) {
        file.WriteString(Section(port), key, value);
    };
    const int total = MappingCount(record);
    // Stored nodes.
    for (int n = 0; n < kMappedPorts; ++n)
        work[static_cast<std::size_t>(n)].node = readPort(n, "PortNode");
    // Refresh the links of the stored ports (node names as stored: case counts).
    for (int n = 0; n < kMappedPorts; ++n) {
        PortWorkEntry& entry = work[static_cast<std::size_t>(n)];
        // A port without a node is written back with both keys empty, which drops a link left
        // without its node.
        if (entry.node.empty()) {
            writePort(n, "SymbolicLink", "");
            writePort(n, "PortNode", "");
            continue;
        }
        // If no linked entry has this node, the file keeps the old link but entry.link stays
        // empty, so the final match skips the port.
        for (int k = 0; k < total; ++k) {
            if (MappingLinked(record, k) && MappingNode(record, k) == entry.node) {
                entry.link = MappingLink(record, k);
                writePort(n, "SymbolicLink", entry.link);
                break;
            }
        }
    }

    if (mappingType == 1) {
        // Port 0 alone decides whether the table was learned. With a node there, the stored table
        // stands even if later ports are empty.
        const std::string first = readPort(0, "PortNode");
        if (first.empty() || first == "NULL") {
            // Learn: slot q + 1 is the port of mapping entry q from now on.
            for (int n = 0; n < kMappedPorts; ++n) {
                writePort(n, "SymbolicLink", "");
                writePort(n, "PortNode", "");
            }
            for (int q = 0; q < kMappedPorts; ++q) {
                PortWorkEntry& entry = work[static_cast<std::size_t>(q)];
                // Ports are stored by position, disk or not. If entry 2 has a node but link
                // "NULL", port 2 stores both and slot 3 stays 0; a later Scan fills in the link
                // once a disk sits on that node.
                entry = {MappingNode(record, q), MappingLink(record, q)};
                writePort(q, "SymbolicLink", entry.link);
                writePort(q, "PortNode", entry.node);
                if (MappingLinked(record, q))
                    result.slotDeviceMap[static_cast<std::size_t>(q + 1)] = q + 1;
            }
        }
    } else if (mappingType == 2) {
        for (int k = 0; k < total; ++k) {
            if (!MappingLinked(record, k))
                continue;
            const std::string node = MappingNode(record, k);
            // work also holds nodes added earlier in this loop, so two entries with one node take
            // a single port.
            const bool known = std::any_of(work.begin(), work.end(), [&](const PortWorkEntry& e) { return e.node == node; });
            if (known)
                continue;
            for (int n = 0; n < kMappedPorts; ++n) {
                PortWorkEntry& entry = work[static_cast<std::size_t>(n)];
                if (!entry.node.empty() || !entry.link.empty())
                    continue;
                entry = {node, MappingLink(record, k)};
                writePort(n, "PortNode", entry.node);
                writePort(n, "SymbolicLink", entry.link);
                break;
            }
        }
    } else {
        // Any other mapping type lands here. The stored nodes in work are replaced, but the file's
        // PortNode values are not, so types 1 and 2 still find them.
        FillByEnumerationOrder(record, work, result.slotDeviceMap);
        for (int n = 0; n < kMappedPorts; ++n) {
            const PortWorkEntry& entry = work[static_cast<std::size_t>(n)];
            if (!entry.node.empty() && !entry.link.empty())
                writePort(n, "Symbolic_temp", entry.link);
        }
    }
    // Not stored: this Scan still maps what it found, the file keeps its old
    // table, and the next Scan binds again.
    if (!file.Commit())
        qp::DebugOutput("AutoMapping.ini not written: " + file.Error());

    // Final match: a later mapping entry with the same node wins.
    std::vector<bool> matched(static_cast<std::size_t>(std::max(total, 0)), false);
    for (int k = 0; k < total; ++k) {
        if (!MappingLinked(record, k))
            continue;
        const std::string node = MappingNode(record, k);
        for (int s = 0; s < kMappedPorts; ++s) {
            const PortWorkEntry& entry = work[static_cast<std::size_t>(s)];
            if (entry.link.empty() || !qp::EqualsNoCase(entry.node, node))
                continue;
            result.slotDeviceMap[static_cast<std::size_t>(s + 1)] = k + 1;
            result.portPresentTable[static_cast<std::size_t>(s + 1)] = k + 1;
            matched[static_cast<std::size_t>(k)] = true;
        }
    }
    // Disks that no stored port claims: each is shown on the next slot whose
    // port has no binding, so the operator sees a drive the table leaves out.
    int s = 0;
    for (int k = 0; k < total; ++k) {
        if (!MappingLinked(record, k) || matched[static_cast<std::size_t>(k)])
            continue;
        // s only moves forward, so each disk gets a slot of its own. If ports 0 and 1 have nodes
        // and the rest are free, two unclaimed disks go to slots 3 and 4; once s reaches 24,
        // further disks are not reported.
        while (s < kMappedPorts && (!work[static_cast<std::size_t>(s)].node.empty() ||
                                    result.slotDeviceMap[static_cast<std::size_t>(s + 1)] != 0))
            ++s;
        if (s == kMappedPorts)
            break;
        result.unboundSlots.push_back(s + 1);
        ++s;
    }
    return result;
}

PortBinding BindArrival(const ROOT_Device& record, int mappingType, const std::string& arrivedName,
                        const DeviceNumberOf& deviceNumberOf, const SlotStatusOf& slotStatus)
{
    PortBinding result;
    PortWorkTable work{};
    const int total = MappingCount(record);

    // Drive numbers of the linked disks, and the arrived disk's node and index.
    std::vector<std::pair<int32_t, int>> byDriveNumber;
    std::string arrivedNode;
    int arrivedIndex = -1;
    for (int k = 0; k < total; ++k) {
        if (!MappingLinked(record, k))
            continue;
        int32_t number = -1;
        // A disk whose number cannot be read or is negative is left out of the count, but is still
        // matched below.
        if (deviceNumberOf && deviceNumberOf(MappingLink(record, k), number) && number >= 0)
            byDriveNumber.emplace_back(number, k);
        if (!arrivedName.empty() && qp::EqualsNoCase(MappingLink(record, k), arrivedName)) {
            arrivedNode = MappingNode(record, k);
            arrivedIndex = k;
        }
    }
    // Drive-number order, any drive number: past the 24th disk the operator is told.
    std::stable_sort(byDriveNumber.begin(), byDriveNumber.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (byDriveNumber.size() > static_cast<std::size_t>(kMappedPorts))
        qp::ShowOperatorMessage("devices are over Max Slot number");

    int m = -1;
    if (mappingType != 1 && mappingType != 2) {
        FillByEnumerationOrder(record, work, result.slotDeviceMap);
        for (int n = 0; n < kMappedPorts; ++n) {
            if (ReadPort(n, "Symbolic_temp").empty()) {
                WritePort(n, "Symbolic_temp", arrivedName);
                m = n;
                break;
            }
        }
    } else {
        if (!arrivedNode.empty()) {
            // The order of the two loops matters: a port that already holds the node is reused
            // before a free one is taken. With port 0 empty and the node stored on port 5, the
            // disk returns to slot 6. Setting m ends both loops.
            for (int n = 0; n < kMappedPorts && m < 0; ++n) {
                if (qp::EqualsNoCase(ReadPort(n, "PortNode"), arrivedNode)) {
                    WritePort(n, "SymbolicLink", arrivedName);
                    m = n;
                }
            }
            for (int n = 0; n < kMappedPorts && m < 0; ++n) {
                if (ReadPort(n, "PortNode").empty()) {
                    WritePort(n, "PortNode", arrivedNode);
                    WritePort(n, "SymbolicLink", arrivedName);
                    m = n;
                }
            }
        }
        // Read after the writes above, so the table holds the arrived disk's link for the final
        // match.
        for (int n = 0; n < kMappedPorts; ++n)
            work[static_cast<std::size_t>(n)] = {ReadPort(n, "PortNode"), ReadPort(n, "SymbolicLink")};
    }
    // The slot is first marked with its own number; the final match overwrites that with k + 1
    // where the node matches. identifyDevice is 0 if the record lacks the arrived name, as
    // arrivedIndex is then -1.
    if (m >= 0) {
        result.arrivedPort = m;
        result.slotDeviceMap[static_cast<std::size_t>(m + 1)] = m + 1;
        result.identifyDevice = arrivedIndex + 1;
    }

    // Final match.
    for (int k = 0; k < total; ++k) {
        if (!MappingLinked(record, k))
            continue;
        const std::string node = MappingNode(record, k);
        const std::string link = MappingLink(record, k);
        for (int s = 0; s < kMappedPorts; ++s) {
            const PortWorkEntry& entry = work[static_cast<std::size_t>(s)];
            if (entry.link.empty() || !qp::EqualsNoCase(entry.node, node))
                continue;
            const std::size_t slot = static_cast<std::size_t>(s + 1);
            result.slotDeviceMap[slot] = k + 1;
            result.portPresentTable[slot] = k + 1;
            // The stored link must be this very disk's and the slot status -1; another disk on the
            // same node does not count as a replug.
            if (qp::EqualsNoCase(entry.link, link) && slotStatus && slotStatus(s + 1) == -1)
                result.replug[slot] = k + 1;
        }
    }
    return result;
}

int UnbindRemoval(int mappingType, const std::string& name)
{
    // An empty name would equal the empty link of a free port, so it is turned away first.
    if (name.empty())
        return 0;
    const bool temporary = mappingType != 1 && mappingType != 2;
    for (int n = 0; n < kMappedPorts; ++n) {
        if (temporary) {
            if (qp::EqualsNoCase(ReadPort(n, "Symbolic_temp"), name)) {
                qp::IniDeleteKey(Section(n), "Symbolic_temp", kAutoMappingPath);
                return 5;
            }
        } else if (qp::EqualsNoCase(ReadPort(n, "SymbolicLink"), name)) {
            WritePort(n, "SymbolicLink", "");
            return 4;
        }
    }
    return 0;
}

void ForgetTemporaryLinks(bool mappingLock)
{
    if (qp::FileExists(kAutoMappingPath)) {
        for (int n = 0; n < kMappedPorts; ++n)
            qp::IniDeleteKey(Section(n), "Symbolic_temp", kAutoMappingPath);
    }
    if (!mappingLock)
        ResetAutoMapping();
}

void ResetAutoMapping()
{
    const std::string path = qp::MapPath(kAutoMappingPath);
    if (!path.empty())
        std::remove(path.c_str());
}

// ---- the port-map service

PortMapService::PortMapService(Enumerator enumerate)
    : m_Enumerate(std::move(enumerate)), m_Record(std::make_unique<ROOT_Device>())
{
    if (!m_Enumerate) {
        m_Enumerate = [](ROOT_Device* record) {
            CTallisLib* library = CTallisLib::GetInstance();
            return library && library->ListMvDevice(record);
        };
    }
    // Started in the body, once the enumerator is set and the members WorkerLoop uses are
    // constructed.
    m_Worker = std::thread([this] { WorkerLoop(); });
}

// Must stop the worker before the members go: destroying a std::thread that is still joinable ends
// the program.
PortMapService::~PortMapService()
{
    Stop();
}

std::shared_ptr<const ROOT_Device> PortMapService::Enumerate()
{
    // Held through clearing, filling and copying, because callers share the one m_Record.
    std::lock_guard lock(m_EnumerateLock);
    std::memset(m_Record.get(), 0, sizeof(ROOT_Device));
    m_Record->LogEnable = 1;
    // A failed enumeration may have filled part of the record, so it is cleared again, LogEnable
    // included.
    if (!m_Enumerate(m_Record.get()))
        std::memset(m_Record.get(), 0, sizeof(ROOT_Device));
    return std::make_shared<const ROOT_Device>(*m_Record);
}

void PortMapService::Publish(const ROOT_Device& record)
{
    PublishProgramRootDevice(record);
}

void PortMapService::QueueArrival(std::function<void()> work)
{
    {
        std::lock_guard lock(m_QueueLock);
        // Tested under the queue lock, so work is either queued before the stop and still run, or
        // dropped.
        if (m_Stopping)
            return;
        m_Queue.push_back(std::move(work));
    }
    m_QueueChanged.notify_one();
}

void PortMapService::Stop()
{
    {
        std::lock_guard lock(m_QueueLock);
        m_Stopping = true;
    }
    m_QueueChanged.notify_all();
    // A later call finds the thread no longer joinable. The id check covers a Stop made from
    // queued work, where the worker would otherwise wait for itself.
    if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id())
        m_Worker.join();
}

void PortMapService::WorkerLoop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_QueueLock);
            m_QueueChanged.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
            // The queue is empty here only when stopping, so work queued before Stop is finished
            // first.
            if (m_Queue.empty())
                return;
            work = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        // Runs with the lock released, so callers can queue more work meanwhile.
        work();
    }
}

}  // namespace production
