/*
 * Guards two per-slot integer tables with one mutex, so a reader gets a value or a whole table
 * that no writer is halfway through changing. Each method takes the lock once and calls no other
 * locking method, which matters because the mutex is not recursive. Slot numbers outside 1..48
 * read as 0 and are dropped on writing.
 */
#include "ui/production/SlotDeviceMap.h"

namespace production {

namespace {

bool InRange(int slot)
{
    return slot >= 1 && static_cast<std::size_t>(slot) < SlotDeviceTables::kEntries;
}

}  // namespace

int SlotDeviceTables::SlotDeviceMap(int slot) const
{
    std::lock_guard lock(m_Lock);
    return InRange(slot) ? m_SlotDeviceMap[static_cast<std::size_t>(slot)] : 0;
}

int SlotDeviceTables::PortPresentTable(int slot) const
{
    std::lock_guard lock(m_Lock);
    return InRange(slot) ? m_PortPresentTable[static_cast<std::size_t>(slot)] : 0;
}

SlotDeviceTables::Table SlotDeviceTables::SlotDeviceMapCopy() const
{
    std::lock_guard lock(m_Lock);
    return m_SlotDeviceMap;
}

SlotDeviceTables::Table SlotDeviceTables::PortPresentTableCopy() const
{
    std::lock_guard lock(m_Lock);
    return m_PortPresentTable;
}

void SlotDeviceTables::SetSlotDevice(int slot, int value)
{
    std::lock_guard lock(m_Lock);
    if (InRange(slot))
        m_SlotDeviceMap[static_cast<std::size_t>(slot)] = value;
}

void SlotDeviceTables::SetBoth(int slot, int value)
{
    std::lock_guard lock(m_Lock);
    if (!InRange(slot))
        return;
    m_SlotDeviceMap[static_cast<std::size_t>(slot)] = value;
    m_PortPresentTable[static_cast<std::size_t>(slot)] = value;
}

void SlotDeviceTables::Clear()
{
    std::lock_guard lock(m_Lock);
    m_SlotDeviceMap.fill(0);
    m_PortPresentTable.fill(0);
}

void SlotDeviceTables::Publish(const Table& slotDeviceMap, const Table& portPresentTable)
{
    std::lock_guard lock(m_Lock);
    m_SlotDeviceMap = slotDeviceMap;
    m_PortPresentTable = portPresentTable;
    // Entry 0 is cleared after the copy, so whatever a caller's table holds there never reaches a
    // later whole-table copy.
    m_SlotDeviceMap[0] = 0;
    m_PortPresentTable[0] = 0;
}

}  // namespace production
