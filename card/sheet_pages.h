#pragma once

#include <cstdint>

#include "card/card_failure.h"
#include "card/output_folder.h"
#include "host/host_files.h"

// Writes the contact sheet of the run in `output` from its report, the
// one record of what the run made: DIR/index.html and one page in each
// piece folder. It reads the report once and holds the records of one
// folder at a time, and those of folder 0001 for the first page. Pages
// that an earlier, interrupted end of the run left are replaced.
CardResult WriteSheetPages(HostFiles& host, const OutputFolder& output, std::uint64_t pieceCount);
