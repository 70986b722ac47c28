#pragma once

#include <string>
#include <string_view>

#include "common/card_failure.h"
#include "common/run_folder.h"
#include "host/held_folders.h"

// A text file in DIR that markcard writes front to back: the report, the
// contact sheets. Every Append reaches the host at once, so that a run
// stopped at any moment leaves what was appended before it; a disk that
// takes less than all of it is a failure, named with the file.
class TextFile {
 public:
  // `name` is relative to the folder, which is held by the time the file is
  // made or opened.
  TextFile(HeldFolders& host, const RunFolder& folder, std::string name)
      : host_(host), folder_(folder), name_(std::move(name)) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Makes the file, which must not exist yet.
  CardResult Create();
  // Opens the existing file, which must be a file of the caller's own and
  // no link, to read it and then go on writing it, through this one handle.
  CardResult OpenExisting();
  // Cuts the open file to its first `length` bytes, and appends after them.
  CardResult CutTo(std::uint64_t length);
  CardResult Append(std::string_view text);
  CardResult Close();
  FileHandle Handle() const { return file_; }
  std::string Path() const { return folder_.Shown(name_); }

 private:
  HeldFolders& host_;
  const RunFolder& folder_;
  std::string name_;
  FileHandle file_ = kNoFile;
};

// Writes a whole file in place of one an earlier run may have left: as a
// new file under a name of its own, renamed over the old one once
// complete, so that nothing already under the name (a link placed there
// included) is ever opened or cut.
CardResult ReplaceTextFile(HeldFolders& host, const RunFolder& folder, const std::string& name,
                           std::string_view text);

// The name a page is written under before it replaces `name`.
std::string PendingName(const std::string& name);
