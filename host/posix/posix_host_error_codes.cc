#include <cerrno>

#include "host/host_error_codes.h"

// The whole table:
//   ENOENT                                  ->   2 file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP            ->   3 path not found
//   EMFILE, ENFILE                          ->   4 too many open files
//   EACCES, EPERM, EISDIR, ETXTBSY, EPIPE   ->   5 access denied
//   EBADF                                   ->   6 invalid handle
//   EEXIST                                  ->  80 file exists
//   EROFS                                   -> 150 write-protected disk
//   ENXIO, ENODEV, ENOMEDIUM                -> 152 drive not ready
//   ESPIPE                                  -> 156 seek error
//   EIO                                     -> 162 general (device) failure
//   anything else                           ->   5 access denied
// A write that the disk cannot hold (ENOSPC, EDQUOT, EFBIG) is not in this
// table: the layer turns it into a short write, as the DOS write service does.
IoCode CodeForHostError(std::uint32_t hostError) {
  switch (hostError) {
    case ENOENT:
      return io_code::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io_code::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    case EBADF:
      return io_code::kInvalidHandle;
    case EEXIST:
      return io_code::kFileExists;
    case EROFS:
      return io_code::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return io_code::kDriveNotReady;
    case ESPIPE:
      return io_code::kSeekError;
    case EIO:
      return io_code::kGeneralFailure;
    default:
      return io_code::kAccessDenied;
  }
}
