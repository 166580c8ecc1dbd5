/*
 * Defines the single instance of each program-wide value with its start value; the locking and
 * atomic access live in the types.
 */
#include "foundation/Globals.h"

SyncText ParamIniPath;
SyncText ParamFdbIniPath;
SyncText WorkDirPrefix;

std::atomic<uint8_t> UsbBridgeMode{1};
std::atomic<uint8_t> SataPortMode{0};
SlotFlagTable<kDriveNumberCount> PortAtaPassThrough;

SlotTextTable<kSlotCount> SlotResultCodeTable;
SlotTextTable<kSlotCount> SlotSerialNumberTable;

SyncText PcIdentity;
SyncText LaterBadLimitText;
SyncText RdtBadLimitText;
std::atomic<uint8_t> LaterBadResultActive{0};
std::atomic<uint8_t> RdtResultActive{0};
SyncText WorkOrderText;
std::atomic<bool> AutoRunActive{false};

// The first number fills the entries, the second answers indexes outside the table. Both are -1
// here because 0 would read as an error status.
SlotIntTable<kSlotCount> SlotStatusTable{-1, -1};
SlotIntTable<kSlotCount> ReplugDeviceTable{0, 0};
std::atomic<bool> StopAllSlots{false};

std::atomic<int32_t> CardSwapActive{0};
std::atomic<int32_t> ScanState{0};
std::atomic<int32_t> ScanConfirmState{0};
SlotTextTable<kSlotCount> ScannedSerialNumbers;
SlotTextTable<kSlotCount> ScannedWwns;
std::atomic<bool> UseScannedWwn{false};
std::atomic<int32_t> WindowsVersionCode{5};
