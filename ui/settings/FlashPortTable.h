#pragma once
// The port table of the Set Param page's "Detect" and "Detect ID": which
// drive of the port-mapping list each port number holds, from an enumerated
// mapping record and the port file AutoMapping.ini (or, without the file, the
// mapping type). It only reads; the port file stays as it is.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "portmap/RootDevice.h"

namespace settings {

enum class FlashDetectButton { Detect, DetectId };

// Entry p (1..24): the 1-based position in the mapping list of the drive
// found for port number p, 0 for none. Entry 0 is never set.
using FlashPortTable = std::array<int, 25>;

// The storage device number of a link; false when it cannot be read.
using LinkDeviceNumber = std::function<bool(const std::string& link, int32_t& number)>;

// AutoMapping.ini can be opened for reading.
bool AutoMappingFilePresent();

// From AutoMapping.ini: for each linked mapping entry j and each port i with
// a stored "SymbolicLink", port i + 1 gets j + 1 when the port's "PortNode"
// ("Detect") or its "SymbolicLink" ("Detect ID") equals the entry's node or
// link, ignoring case.
FlashPortTable FlashPortTableFromFile(const ROOT_Device& record, FlashDetectButton button);

// Without the port file, by mapping type: a non-zero type puts linked entry j
// at port j + 1; type 0 puts the k-th linked entry at port k + 1; "Detect ID"
// with type 2 does as type 0 with only the entries whose link has a device
// number. Entries past port 24 are not entered.
FlashPortTable FlashPortTableByType(const ROOT_Device& record, FlashDetectButton button, int mappingType,
                                    const LinkDeviceNumber& deviceNumberOf);

// The first port 1..24 with a drive, and its entry; 0 and 0 when none.
struct FlashDetectDrive {
    int port = 0;
    int deviceIndex = 0;
};
FlashDetectDrive FirstDetectedDrive(const FlashPortTable& table);

}  // namespace settings
