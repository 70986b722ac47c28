#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/host_files.h"
#include "common/in_out_res.h"
#include "common/offset_list_format.h"

// Writes "out.txt" through a 128-byte buffer: lines reach the file when the
// buffer fills and at Close, never one line at a time. While a failure is
// pending, WriteValue adds nothing; Create and Close go ahead regardless.
class OffsetListWriter {
 public:
  OffsetListWriter(HostFiles& host, InOutRes& io) : host_(host), io_(io) {}

  void Create(const char* name);
  void WriteValue(std::int32_t value);
  void Close();

 private:
  void Append(std::string_view bytes);
  void WriteOut();

  HostFiles& host_;
  InOutRes& io_;
  FileHandle file_ = -1;
  bool open_ = false;
  std::array<std::uint8_t, kListBufferSize> buffer_{};
  std::size_t held_ = 0;
};
