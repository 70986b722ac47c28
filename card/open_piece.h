#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/held_folders.h"

// A piece file in DIR open for reading its bytes, closed when it goes.
class OpenPiece {
 public:
  explicit OpenPiece(HeldFolders& host) : host_(host) {}
  ~OpenPiece() {
    if (file_ != kNoFile) host_.Close(file_);
  }
  OpenPiece(const OpenPiece&) = delete;
  OpenPiece& operator=(const OpenPiece&) = delete;

  IoCode Open(FileHandle folder, const std::string& name) {
    return host_.OpenOwnFileIn(folder, name.c_str(), &file_);
  }
  // Fills `into` as far as the file goes; the first failure stays.
  std::size_t Read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size() && failure_ == io_code::kOk) {
      std::size_t delivered = 0;
      failure_ = host_.Read(file_, into.subspan(filled), &delivered);
      if (delivered == 0) break;
      filled += delivered;
    }
    return filled;
  }
  IoCode Failure() const { return failure_; }

 private:
  HeldFolders& host_;
  FileHandle file_ = kNoFile;
  IoCode failure_ = io_code::kOk;
};
