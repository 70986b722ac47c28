#pragma once

#include "host/file_writing.h"

// Files made and removed by the names the user gave, as markscan and
// markcut write theirs.
class NamedFiles : public virtual FileWriting {
 public:
  // Creates a file for writing, or cuts an existing one to length 0. An
  // existing file that has no write permission for anyone is refused (5),
  // for every user, and so is a name that leads to the open file `keep`
  // (through a symbolic or a hard link): neither loses a byte. A file that
  // the call itself creates is never refused.
  virtual IoCode CreateTruncated(const char* name, FileHandle keep, FileHandle* file) = 0;
  // Creates a file that must not exist yet; a name in use gives 80.
  virtual IoCode CreateNew(const char* name, FileHandle* file) = 0;
  virtual IoCode Remove(const char* name) = 0;
};
