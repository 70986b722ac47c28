#include "card/file_system_records.h"

// The build without libtsk reads no file system: every photo keeps its
// number, and the carve is as it would be with one that names nothing.
FileSystemRecords ReadFileSystemRecords(SourceBytes&) { return {}; }

bool FileSystemRecordsAvailable() { return false; }
