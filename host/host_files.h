#pragma once

#include "host/held_folders.h"
#include "host/named_files.h"
#include "host/source_files.h"

// Every file service the programs use, and nothing more. A caller takes the
// narrowest of the interfaces it is made of that serves it: FileReading to
// read open files, SourceFiles to open a source and the parts beside it,
// NamedFiles for markscan's and markcut's outputs, HeldFolders for
// markcard's. The real implementations are PosixHostFiles and
// Win32HostFiles, one per platform; tests use an in-memory double that can
// fail any call on purpose.
class HostFiles : public SourceFiles, public NamedFiles, public HeldFolders {
 public:
  // Whether calls may come from two threads at once, as when the source is
  // read ahead on a thread of its own while the pieces are written.
  virtual bool ServesThreads() const = 0;
};
