#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/file_reading.h"

// Why the last write of this thread that came short did.
enum class ShortWriteCause {
  // The disk, or the user's quota on it, is full.
  DiskFull,
  // The file reached the largest size that its file system (4 GiB less a
  // byte on FAT32) or the process's limit on file sizes allows.
  FileTooLarge,
};

// The calls on a file open for writing, however it was opened.
class FileWriting : public virtual FileReading {
 public:
  // Writes the bytes at the current position. A disk that cannot hold them
  // takes what fits, possibly nothing: a short *stored count, not an error.
  virtual IoCode Write(FileHandle file, std::span<const std::uint8_t> from,
                       std::size_t* stored) = 0;
  virtual ShortWriteCause LastShortWriteCause() = 0;
  // Lets the host copy up to `count` bytes from the current position of one
  // file to that of another without passing them through the program.
  // Gives how many it copied: possibly fewer, or none where the host cannot
  // copy them or meets any failure. It never fails: the caller moves what is
  // left through its own reads and writes, which tell the failure.
  virtual std::size_t CopyBetween(FileHandle from, FileHandle to, std::size_t count) = 0;
  // Cuts an open file to `length` bytes and sets the position there.
  virtual IoCode CutTo(FileHandle file, std::uint64_t length) = 0;
};
