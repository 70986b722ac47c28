#pragma once

#include <cstdint>

// Result codes of file operations, in DOS numbering: what a program leaves
// pending, reports in its fatal I/O error report and hands back as its exit
// status. 0 means success. Every code is below 256.
using IoCode = std::uint16_t;

namespace io_code {
inline constexpr IoCode kOk = 0;
inline constexpr IoCode kFileNotFound = 2;
inline constexpr IoCode kPathNotFound = 3;
inline constexpr IoCode kTooManyOpenFiles = 4;
inline constexpr IoCode kAccessDenied = 5;
inline constexpr IoCode kInvalidHandle = 6;
inline constexpr IoCode kFileExists = 80;
// A file at the largest size that its file system, or the process's limit,
// allows (Windows' number for it). No call gives it: markcard tells a short
// write by it.
inline constexpr IoCode kFileTooLarge = 223;
// Codes of the offset list.
inline constexpr IoCode kShortWrite = 101;
inline constexpr IoCode kFileNotOpen = 103;
inline constexpr IoCode kNotOpenForInput = 104;
inline constexpr IoCode kNotOpenForOutput = 105;
inline constexpr IoCode kInvalidNumber = 106;
// Critical errors: 150 plus the DOS device error number.
inline constexpr IoCode kWriteProtected = 150;
inline constexpr IoCode kDriveNotReady = 152;
inline constexpr IoCode kSeekError = 156;
inline constexpr IoCode kGeneralFailure = 162;
}  // namespace io_code
