#include <windows.h>

#include "host/host_error_codes.h"

// The whole table. Windows error numbers below 100 are the DOS extended
// error numbers themselves, so most of them pass straight through:
//   1 to 18, 32 to 99 (2 file not found, 3 path not found,
//   4 too many open files, 5 access denied, 6 invalid handle,
//   32 sharing violation, 80 file exists, ...)  -> the same number
//   19 to 31 (ERROR_WRITE_PROTECT, ERROR_BAD_UNIT, ERROR_NOT_READY, ...,
//   ERROR_GEN_FAILURE), the device errors       -> 150 to 162
//   ERROR_HANDLE_DISK_FULL (39), ERROR_DISK_FULL -> 101 disk write error
//   ERROR_ALREADY_EXISTS                         ->  80 file exists
//   ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//   ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY,
//   ERROR_CANT_RESOLVE_FILENAME                  ->   3 path not found
//   ERROR_NEGATIVE_SEEK, ERROR_SEEK_ON_DEVICE    -> 156 seek error
//   ERROR_IO_DEVICE                              -> 162 general failure
//   anything else                                ->   5 access denied
// A write that the disk cannot hold is not met through this table: the
// layer turns it into a short write, as the DOS write service does. The
// numbers from 100 up pass through nowhere, so that none can be read as
// one of the offset list's codes or as a device error.
IoCode CodeForHostError(std::uint32_t hostError) {
  constexpr std::uint32_t kFirstDeviceError = ERROR_WRITE_PROTECT;  // 19
  constexpr std::uint32_t kLastDeviceError = ERROR_GEN_FAILURE;     // 31
  constexpr IoCode kFirstCriticalCode = io_code::kWriteProtected;   // 150
  if (hostError >= kFirstDeviceError && hostError <= kLastDeviceError) {
    return static_cast<IoCode>(kFirstCriticalCode + (hostError - kFirstDeviceError));
  }
  switch (hostError) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return io_code::kShortWrite;
    case ERROR_ALREADY_EXISTS:
      return io_code::kFileExists;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return io_code::kPathNotFound;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return io_code::kSeekError;
    case ERROR_IO_DEVICE:
      return io_code::kGeneralFailure;
    default:
      break;
  }
  if (hostError != ERROR_SUCCESS && hostError < 100) return static_cast<IoCode>(hostError);
  return io_code::kAccessDenied;
}
