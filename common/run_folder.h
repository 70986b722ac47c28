#pragma once

#include <string>
#include <string_view>

#include "host/file_reading.h"

// DIR as a run holds it: opened once, with every name in it taken relative
// to that handle, so that no link planted on the way redirects a write; the
// name the user gave stays for the messages.
struct RunFolder {
  FileHandle handle = kNoFile;
  std::string dir;

  // "DIR/relative", as the messages show it.
  std::string Shown(std::string_view relative) const { return dir + "/" + std::string(relative); }
};
