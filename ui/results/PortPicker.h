#pragma once
// The "Disk :" list of the result pages: at every opening of the list the
// drives are enumerated anew (through the production page's port-map
// service), AutoMapping.ini is brought up to date for the mapping type and
// the port numbers 1..24 that hold a drive are listed.
//
// Its rules differ from the production page's binder (BindPorts): a missing
// port file is not created and leaves the list empty; mapping type 1 learns
// the file anew at every opening. All writes of one opening are one settings
// transaction, so no reader of the file sees the cleared sections of type 1.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "portmap/RootDevice.h"

namespace production {
class PortMapService;
}

namespace results {

inline constexpr int kPickerPorts = 24;
inline constexpr const char* kOverMaxSlotText = "devices are over Max Slot number";

enum class PortListOrder {
    AsText,   // a sorted list: "1", "10", "11", "12", "2"
    ByPort,   // port order
};

// Whose copy of the picker runs. The RDT Result page's copy differs in two
// places: a stored port is refreshed whatever the enumeration position of
// its drive (no message there), and enumeration order stops with the
// message at a 25th linked drive instead of silently after 24.
enum class PickerRules {
    Shared,      // Bad Table and LaterBad Result pages
    RdtResult,
};

struct PortPick {
    // m_nPortDevice: by port number 1..24 the device index (1-based position
    // in the enumeration) of the drive on that port; 0 none; [0] unused.
    std::array<int, kPickerPorts + 1> portDevice{};
    // The list texts.
    std::vector<std::string> items;
    // AutoMapping.ini does not exist (or cannot be read): the list is empty.
    bool fileMissing = false;
};

// One opening of the list over an enumerated record and the mapping type
// (1 by hub, 2 by drive number, 0 enumeration order, any other: the stored
// ports only). Shared rules: shows kOverMaxSlotText when a stored port's
// drive sits at enumeration position 24 or beyond; RdtResult rules: when
// enumeration order reaches a 25th linked drive.
PortPick PickPorts(const ROOT_Device& record, int mappingType, PortListOrder order,
                   PickerRules rules = PickerRules::Shared);

// An opening of the list in the program: one enumeration through the
// port-map service, published as the program's record (a device index then
// names the entry the device's path resolves), and the pick for the
// program's mapping type.
PortPick OpenDiskList(production::PortMapService& service, PortListOrder order,
                      PickerRules rules = PickerRules::Shared);

// The port number of a list text (trimmed, decimal; any other text 0).
int PortOfItem(std::string_view text);
// m_nDeviceIndex for a chosen list text: its port's device index, -1 none.
int DeviceIndexOfItem(const PortPick& pick, std::string_view text);

}  // namespace results
