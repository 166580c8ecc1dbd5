#pragma once
// The slot-to-drive tables of the production page, in one thread-safe holder:
//   SlotDeviceMap     slot -> port-mapping index + 1 of the disk in the slot
//                     (bridge mode), or the tester's PhysicalDrive number
//                     (tester mode); 0 none.
//   PortPresentTable  the same value for the slots the last port match found,
//                     kept for the serial-number checks of Start and of the
//                     bar-code dialog.
// Scan and the time button rebuild them on the GUI thread, a disk arrival on
// its worker; Start, the slot buttons and the identify threads read them.
// A new binding is published whole (Publish), so a reader never sees a mix
// of the old and the new one.
#include <array>
#include <cstddef>
#include <mutex>

namespace production {

class SlotDeviceTables {
public:
    // Slot numbers 1..48; entry 0 is not used.
    static constexpr std::size_t kEntries = 49;
    using Table = std::array<int, kEntries>;

    // SlotDeviceMap[slot] and PortPresentTable[slot]; 0 outside 1..48.
    int SlotDeviceMap(int slot) const;
    int PortPresentTable(int slot) const;
    // Copies of both tables, taken together.
    Table SlotDeviceMapCopy() const;
    Table PortPresentTableCopy() const;

    void SetSlotDevice(int slot, int value);
    // Both tables of one slot.
    void SetBoth(int slot, int value);
    // Empties both tables.
    void Clear();
    // Replaces both tables at once.
    void Publish(const Table& slotDeviceMap, const Table& portPresentTable);

private:
    mutable std::mutex m_Lock;
    Table m_SlotDeviceMap{};
    Table m_PortPresentTable{};
};

}  // namespace production
