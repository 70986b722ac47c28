#pragma once

#include <string>
#include <vector>

#include "common/card_failure.h"
#include "common/run_folder.h"
#include "host/held_folders.h"

// A finished report names exactly the pieces in DIR. Until the run ends,
// the record of a piece that a photo put back together replaced stays in
// the report ahead of the record that replaces it, as the journal a resumed
// run reads back; once the run has ended, the report `name` in `folder` is
// written anew without those records, byte for byte as it was otherwise,
// and renamed over the old one. `replaced` holds the replaced pieces'
// names, sorted. The report is read and written in chunks: a report of any
// length takes bounded memory.
CardResult LeaveOutReplacedRecords(HeldFolders& host, const RunFolder& folder,
                                   const std::string& name,
                                   const std::vector<std::string>& replaced);
