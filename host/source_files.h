#pragma once

#include <string>
#include <vector>

#include "host/file_reading.h"

// What a name leads to, as markcard asks before it makes its output.
enum class PathKind { Missing, File, EmptyFolder, FolderWithEntries };

// Reading a source by the name the user gave, and finding the files beside
// it by name, as the later parts of a split image.
class SourceFiles : public virtual FileReading {
 public:
  // Tells what `name` leads to; a missing name is no error.
  virtual IoCode QueryPath(const char* name, PathKind* kind) = 0;
  // The names of the entries of a folder, without "." and "..", in no
  // particular order.
  virtual IoCode ListFolder(const char* name, std::vector<std::string>* entries) = 0;
};
