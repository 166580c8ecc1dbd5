// ROOT_Device: the record that the port-mapping library (libtallis.so,
// libtallissata.so) fills for its caller. It is the only thing that crosses
// between the program and the library, so its layout is fixed byte for byte:
// packed, little-endian, 133,392 bytes. The static_asserts below pin it.
//
// Export: the libraries export
//     extern "C" void ListMvDevice(ROOT_Device* record);
// under the plain (unmangled) symbol name "ListMvDevice". The loader looks up
// that symbol. The call clears the whole record, then fills it in walk order;
// a null pointer is accepted and does nothing. The caller sets LogEnable
// before every call in which it wants the trace and the two log files (the
// call clears it again).
//
// Texts are 8-bit, NUL-terminated and zero-padded to the field's width. On
// Linux a mapped disk's SymbolicLink is the sysfs path of its SCSI device
// ("/sys/bus/usb/devices/2-1.4/2-1.4:1.0/host6/target6:0:0/6:0:0:0"), stable
// while the disk stays on its port; a mapping entry without a disk reads "NULL".
//
// Deliberately depends on nothing but <cstdint>/<cstddef>.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ROOT_TEXT_MAX = 260;     // node names and links, NUL included
inline constexpr std::size_t ROOT_PORT_MAX = 128;     // Port entries
inline constexpr std::size_t ROOT_MAPPING_MAX = 128;  // Mapping entries

#pragma pack(push, 1)

struct ROOT_Port {
  std::uint8_t IsMassStorage;  // 1: a device (not a hub) that passes the mass-storage test
  std::uint8_t IsHub;          // 1: a hub is connected to the port
  char NodeName[ROOT_TEXT_MAX];
  char SymbolicLink[ROOT_TEXT_MAX];  // the disk's link for a mass-storage entry, else empty
};

struct ROOT_Mapping {
  char NodeName[ROOT_TEXT_MAX];
  char SymbolicLink[ROOT_TEXT_MAX];  // the disk's link, or "NULL"
};

struct ROOT_Device {
  std::uint8_t Reserved0[2];
  std::uint8_t LogEnable;  // set by the caller; nonzero asks for trace and logs; 0 after the call
  std::uint8_t Reserved3;
  std::uint32_t TotalPort;     // Port entries filled
  std::int32_t TotalMapping;   // Mapping entries filled
  std::int32_t TotalLinked;    // Mapping entries that hold a disk link
  ROOT_Port Port[ROOT_PORT_MAX];
  ROOT_Mapping Mapping[ROOT_MAPPING_MAX];
};

#pragma pack(pop)

static_assert(sizeof(ROOT_Port) == 522);
static_assert(offsetof(ROOT_Port, IsMassStorage) == 0);
static_assert(offsetof(ROOT_Port, IsHub) == 1);
static_assert(offsetof(ROOT_Port, NodeName) == 2);
static_assert(offsetof(ROOT_Port, SymbolicLink) == 262);

static_assert(sizeof(ROOT_Mapping) == 520);
static_assert(offsetof(ROOT_Mapping, NodeName) == 0);
static_assert(offsetof(ROOT_Mapping, SymbolicLink) == 260);

static_assert(sizeof(ROOT_Device) == 133392);
static_assert(offsetof(ROOT_Device, LogEnable) == 2);
static_assert(offsetof(ROOT_Device, TotalPort) == 4);
static_assert(offsetof(ROOT_Device, TotalMapping) == 8);
static_assert(offsetof(ROOT_Device, TotalLinked) == 12);
static_assert(offsetof(ROOT_Device, Port) == 16);
static_assert(offsetof(ROOT_Device, Mapping) == 66832);

// The signature of the export, for loaders that resolve it with dlsym.
using ListMvDeviceFn = void (*)(ROOT_Device*);
