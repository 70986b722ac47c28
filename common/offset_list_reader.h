#pragma once

#include <array>
#include <cstdint>

#include "common/in_out_res.h"
#include "common/offset_list_format.h"
#include "host/file_reading.h"

// Reads the values of "out.txt" through a 128-byte buffer. A value is the
// first token of a line; the rest of its line is skipped. CR, CR LF and LF
// end a line. An end-of-file mark (1A hex) ends the list where it stands and
// is never passed. While a failure is pending, ReadValue gives 0 and AtEnd
// gives true without touching the file.
class OffsetListReader {
 public:
  OffsetListReader(FileReading& host, InOutRes& io) : host_(host), io_(io) {}

  void Open(const char* name);
  std::int32_t ReadValue();
  bool AtEnd();
  void Close();

 private:
  static constexpr std::size_t kTokenCapacity = 32;

  // True when a byte is there to look at, refilling the buffer if needed.
  bool HaveByte();
  std::uint8_t PeekByte() const { return buffer_[position_]; }
  std::uint8_t TakeByte() { return buffer_[position_++]; }
  void Refill();
  void SkipBlanks();
  void SkipRestOfLine();

  FileReading& host_;
  InOutRes& io_;
  FileHandle file_ = kNoFile;
  bool open_ = false;
  std::array<std::uint8_t, kListBufferSize> buffer_{};
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};
