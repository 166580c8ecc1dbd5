/*
 * Translates positive errno values through one stateless switch; several causes can share a
 * result, so the original errno cannot be recovered.
 */
#include "platform/WinError.h"

#include <cerrno>

namespace qp {

uint32_t WinErrorFromErrno(int error) {
    switch (error) {
        case 0: return kErrorSuccess;
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS: return kErrorAccessDenied;
        case EBADF: return kErrorInvalidHandle;
        case ENOMEM: return kErrorNotEnoughMemory;
        // sgio::ErrnoToError differs: it turns EBUSY into kErrorGenFailure, which senders retry.
        case EBUSY: return kErrorSharingViolation;
        case EEXIST: return kErrorAlreadyExists;
        case EINVAL: return kErrorInvalidParameter;
        case ENODEV:
        case ENXIO: return kErrorDevNotExist;
        case ENOMEDIUM: return kErrorNoMediaInDrive;
        case ETIMEDOUT: return kErrorSemTimeout;
        case ENOTSUP: return kErrorNotSupported;
        case EIO: return kErrorIoDevice;
        // A negated errno, such as -ENOENT, matches no case and also ends here.
        default: return kErrorGenFailure;
    }
}

}  // namespace qp
