#pragma once

#include <string>
#include <string_view>

#include "common/card_failure.h"
#include "host/host_files.h"

// A text file that markcard writes front to back: the report, the contact
// sheets. Every Append reaches the host at once, so that a run stopped at
// any moment leaves what was appended before it; a disk that takes less
// than all of it is a failure, named with the file.
class TextFile {
 public:
  TextFile(HostFiles& host, std::string path) : host_(host), path_(std::move(path)) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Makes the file, which must not exist yet.
  CardResult Create();
  // Makes the file, or cuts an existing one to length 0.
  CardResult Replace();
  // Opens the existing file to append after its first `length` bytes, and
  // cuts off what follows them.
  CardResult OpenCutTo(std::uint64_t length);
  CardResult Append(std::string_view text);
  CardResult Close();
  const std::string& Path() const { return path_; }

 private:
  HostFiles& host_;
  std::string path_;
  FileHandle file_ = kNoFile;
};

// Writes a whole file, in place of one an earlier run may have left.
CardResult ReplaceTextFile(HostFiles& host, const std::string& path, std::string_view text);
