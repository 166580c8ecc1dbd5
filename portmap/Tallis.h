// The exports of the port-mapping libraries libtallis.so (USB ports) and
// libtallissata.so (SATA ports). Both export the same functions, all with C
// linkage, so their symbol names are the plain names below:
//
//   ListMvDevice        void ListMvDevice(ROOT_Device*)
//   ComPort_Connect     unsigned char ComPort_Connect(const char*, const char*, void**, signed char, signed char)
//   ComPort_Disconnect  unsigned char ComPort_Disconnect(void**)
//   ComPort_Tx          unsigned char ComPort_Tx(void**, char*)
//   ComPort_Rx          unsigned char ComPort_Rx(void**, char*)
//
// Nothing else is exported. The libraries link only the C++ standard library
// and the C library, and keep no state between calls except the serial
// ports' time-outs.
//
// ListMvDevice reads the port topology from a sysfs tree below the folder in
// QUILLON_SYSFS_ROOT (default "/"; see portmap/CtrlDevice.h for every path it
// reads), and writes dout.log (only when it already exists) and, when the
// record's LogEnable is set, Configuration/System/pSlRootDevInfo.log and
// Configuration/System/pSlMapping.log below the process's working folder.
#pragma once

#include "portmap/RootDevice.h"

#define TALLIS_EXPORT __attribute__((visibility("default")))

extern "C" {

// Fills the record in place (cleared first). Null does nothing.
TALLIS_EXPORT void ListMvDevice(ROOT_Device* record);

// Serial ports; the results are nonzero for success. `handle` points to the
// caller's handle variable: null when closed. Port names are device paths
// ("/dev/ttyUSB0"); mode null means "9600,N,8,1". Time-outs in ms, -1 for
// the largest value.
TALLIS_EXPORT unsigned char ComPort_Connect(const char* portName, const char* mode, void** handle,
                                            signed char readTimeout, signed char writeTimeout);
TALLIS_EXPORT unsigned char ComPort_Disconnect(void** handle);
TALLIS_EXPORT unsigned char ComPort_Tx(void** handle, char* text);
// buffer: at least 1025 bytes; up to 1024 bytes are read and a zero follows them.
TALLIS_EXPORT unsigned char ComPort_Rx(void** handle, char* buffer);

}  // extern "C"

using ComPortConnectFn = unsigned char (*)(const char*, const char*, void**, signed char, signed char);
using ComPortDisconnectFn = unsigned char (*)(void**);
using ComPortTxFn = unsigned char (*)(void**, char*);
using ComPortRxFn = unsigned char (*)(void**, char*);
