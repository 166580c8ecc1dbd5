#pragma once
// Port auto-mapping: binds the slots of the production page to USB ports
// and ports to disks, keeps the binding in C:\MP_SSD_NODE\AutoMapping.ini
// (read by the result pages too, so its format is fixed) and follows disks
// that arrive or go while the page is shown.
//
// AutoMapping.ini: section "Port<n>" (n = 0..23) for slot n + 1, keys
// "PortNode" (node name of the port bound to the slot), "SymbolicLink" (the
// disk now on it, or empty; "NULL" where a learned port had no disk) and,
// with mapping type 0 only, "Symbolic_temp" (the link enumeration order gave
// the slot). Node names are compared case-sensitively when the stored
// binding is refreshed or extended, ignoring case when slots are matched to
// mapping entries and when arrival and removal names are compared.
//
// The binder works on an enumerated record given to it; the port-map service
// below is the one caller of the mapping library.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portmap/RootDevice.h"
#include "ui/production/SlotDeviceMap.h"

namespace production {

inline constexpr const char* kAutoMappingPath = "C:\\MP_SSD_NODE\\AutoMapping.ini";
inline constexpr int kMappedPorts = 24;
// Shown on a slot without a port binding while a drive sits on a port that
// AutoMapping.ini does not hold.
inline constexpr const char* kNoPortBindingText = "No port binding";

struct PortWorkEntry {
    std::string node, link;
};
using PortWorkTable = std::array<PortWorkEntry, kMappedPorts>;

// What a binding gives the page.
struct PortBinding {
    SlotDeviceTables::Table slotDeviceMap{};
    SlotDeviceTables::Table portPresentTable{};
    // ReplugDeviceTable entries by slot number (0: left as it is).
    SlotDeviceTables::Table replug{};
    // Arrival: the port the arrived disk was bound to (0..23, -1 none) and
    // the device index its identify record gets.
    int arrivedPort = -1;
    int identifyDevice = 0;
    // AutoMapping.ini could not be opened: nothing is mapped.
    bool fileUnusable = false;
    // Scan: slot numbers of slots whose port has no binding while a disk the
    // stored table does not know is present, one per such disk, in order.
    std::vector<int> unboundSlots;
};

// Text of mapping entry k's fields (never read past the field).
std::string MappingNode(const ROOT_Device& record, int k);
std::string MappingLink(const ROOT_Device& record, int k);
// Entry k holds a disk: its link is neither empty nor "NULL".
bool MappingLinked(const ROOT_Device& record, int k);
// TotalMapping, kept within the table.
int MappingCount(const ROOT_Device& record);

// The rule of LoadPortMapping after its enumeration: refresh the stored
// binding from the record, apply the rule of the mapping type (0 order of
// enumeration, 1 learned once by hub port, 2 first free slot per new port)
// and match the slots to mapping entries. Reads and writes AutoMapping.ini,
// creating it (never truncating it) when missing, in one settings
// transaction: the file holds the old binding or the whole new one.
PortBinding BindPorts(const ROOT_Device& record, int mappingType);

// The storage device number of a link; false when it cannot be read.
using DeviceNumberOf = std::function<bool(const std::string& link, int32_t& number)>;
// SlotStatusTable of a slot number.
using SlotStatusOf = std::function<int(int slot)>;

// The rule of a disk arrival after its enumeration: rank the disks by drive
// number ("devices are over Max Slot number" past 24), bind the arrived disk
// to a port by the mapping type, and match the slots again. The arrived
// disk's identify record addresses the arrived disk itself (its own mapping
// index + 1), whatever gaps the drive numbers have.
PortBinding BindArrival(const ROOT_Device& record, int mappingType, const std::string& arrivedName,
                        const DeviceNumberOf& deviceNumberOf, const SlotStatusOf& slotStatus);

// The file side of a removal: mapping type 0 deletes the "Symbolic_temp" of
// the first port holding `name`, types 1 and 2 empty its "SymbolicLink" (the
// port keeps its node). Returns the timer that clears the slot (5 for type
// 0, 4 otherwise), or 0 when no port held the name.
int UnbindRemoval(int mappingType, const std::string& name);

// Closing the page: the "Symbolic_temp" keys go, and the whole file unless
// the mapping is locked.
void ForgetTemporaryLinks(bool mappingLock);
// "Reset Map": the file goes; the next Scan learns again.
void ResetAutoMapping();

// The port-map service: the only caller of ListMvDevice. It enumerates into
// a record of its own (one enumeration at a time) and hands out copies; the
// page publishes a copy into ProgramRootDevice() on the GUI thread. Disk
// arrivals run on one worker of the service, one at a time, in order.
class PortMapService {
public:
    using Enumerator = std::function<bool(ROOT_Device*)>;
    // Without an enumerator the program's loaded mapping library is used.
    explicit PortMapService(Enumerator enumerate = {});
    ~PortMapService();
    PortMapService(const PortMapService&) = delete;
    PortMapService& operator=(const PortMapService&) = delete;

    // LogEnable = 1 and one enumeration; a copy of the filled record (all
    // zero when the library is missing).
    std::shared_ptr<const ROOT_Device> Enumerate();
    // Copies `record` into ProgramRootDevice() under its lock.
    static void Publish(const ROOT_Device& record);

    // Runs `work` on the arrival worker after the arrivals queued before it.
    void QueueArrival(std::function<void()> work);
    // Runs what is queued, then ends the worker; later arrivals are dropped.
    void Stop();

private:
    void WorkerLoop();

    Enumerator m_Enumerate;
    std::mutex m_EnumerateLock;
    std::unique_ptr<ROOT_Device> m_Record;

    std::mutex m_QueueLock;
    std::condition_variable m_QueueChanged;
    std::deque<std::function<void()>> m_Queue;
    bool m_Stopping = false;
    std::thread m_Worker;
};

}  // namespace production
