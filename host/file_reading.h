#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/io_codes.h"

// An open file of the host: a POSIX file descriptor or a Win32 HANDLE, both
// of which fit a pointer-sized integer. Only the host file layer looks
// inside.
using FileHandle = std::intptr_t;
// A handle that names no file.
inline constexpr FileHandle kNoFile = -1;

// What an open file is, as far as reading it to its end goes. A character
// device other than a tape (/dev/zero, /dev/urandom, a terminal) may have
// no end at all.
enum class FileKind { File, BlockDevice, Pipe, Tape, CharacterDevice, Folder };

struct FileSize {
  // False where the host cannot tell a size up front, as for a pipe.
  bool known = false;
  std::uint64_t bytes = 0;
};

// Opening files to read them, and the calls on any open file. Every
// operation of the host file layer returns its outcome as a code (0 on
// success); no caller ever sees the host's own error numbers.
class FileReading {
 public:
  virtual ~FileReading() = default;

  // Opens an existing file for reading only. A directory is refused (5).
  virtual IoCode OpenForReading(const char* name, FileHandle* file) = 0;
  // Reads up to into.size() bytes at the current position. Fewer bytes, or
  // none, at the end of the file is no error. *delivered is 0 on failure.
  virtual IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) = 0;
  // Sets the position to a byte offset from the start; at or past the end is
  // no error.
  virtual IoCode Seek(FileHandle file, std::uint64_t position) = 0;
  virtual IoCode QuerySize(FileHandle file, FileSize* size) = 0;
  virtual IoCode QueryKind(FileHandle file, FileKind* kind) = 0;
  virtual IoCode Close(FileHandle file) = 0;
};
