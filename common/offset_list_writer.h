#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/in_out_res.h"
#include "common/offset_list_format.h"
#include "host/named_files.h"

// Writes "out.txt" through a 128-byte buffer: lines reach the file when the
// buffer fills and at Close, never one line at a time. While a failure is
// pending, WriteValue adds nothing; Create and Close go ahead regardless.
class OffsetListWriter {
 public:
  OffsetListWriter(NamedFiles& host, InOutRes& io) : host_(host), io_(io) {}

  // `source` is the open file the list is made from: a name that leads to
  // it is refused, so that the list never replaces its own source.
  void Create(const char* name, FileHandle source = kNoFile);
  void WriteValue(std::int32_t value);
  void Close();

 private:
  void Append(std::string_view bytes);
  void WriteOut();

  NamedFiles& host_;
  InOutRes& io_;
  FileHandle file_ = kNoFile;
  bool open_ = false;
  std::array<std::uint8_t, kListBufferSize> buffer_{};
  std::size_t held_ = 0;
};
