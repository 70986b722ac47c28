#pragma once

#include <tsk/libtsk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "card/cluster_geometry.h"

// Where a file's data begins in the source: the first block's number in
// its file system; none where its data lies in the record itself, or it
// starts with a hole, or libtsk cannot walk it.
std::optional<TSK_DADDR_T> FirstDataBlock(TSK_FS_FILE* file);

// The runs of the file's data in the source, as its record maps them (the
// run list libtsk read from the FAT chain, the extents or block pointers,
// the MFT record's data runs), cut to the file's size and with runs that
// follow on one another made one. Empty where the record does not tell
// them soundly: data in the record itself, compressed, encrypted or with
// holes, a run libtsk could not place, runs not in the file's order, one
// that points past the source, two that overlap, runs that cover less than
// the size or hold a run wholly past it (holes past it are no run).
std::vector<SourceRun> DataRuns(TSK_FS_FILE* file, std::uint64_t size);
