#pragma once
// Error numbers of the original platform. The device steps test them, and the
// reports print them ("OS LastError : [ %d ]"), so every layer below maps its
// native errors onto this small set.
#include <cstdint>

namespace qp {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,      // a request the handle does not take
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotReady = 21,
    kErrorCrc = 23,
    kErrorGenFailure = 31,          // the pass-through senders retry this one
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,       // another program kept its lock on the disk past the wait
    kErrorNotSupported = 50,
    kErrorDevNotExist = 55,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorSemTimeout = 121,         // a command that timed out
    kErrorNotLocked = 158,          // an unlock of a volume this handle did not lock
    kErrorAlreadyExists = 183,
    kErrorDeviceChanged = 1110,     // the node is no longer the disk the slot was bound to
    kErrorBusReset = 1111,          // a reset happened: the command may have run, an unlock may be gone
    kErrorIoDevice = 1117,          // an I/O fault on the device
    kErrorRegistersUnavailable = 1168,  // the reply should carry ATA registers and carries none
    kErrorNoMediaInDrive = 1112,
};

// Maps a Linux errno value onto the numbers above (ENOENT -> kErrorFileNotFound,
// ENOTDIR -> kErrorPathNotFound, EEXIST -> kErrorAlreadyExists, ...); anything
// without a closer match becomes kErrorGenFailure.
uint32_t WinErrorFromErrno(int error);

}  // namespace qp
