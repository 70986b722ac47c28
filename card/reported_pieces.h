#pragma once

#include "card/reassembly_input.h"
#include "card/run_tally.h"
#include "card/same_photos.h"
#include "common/piece_record.h"

// What the records in the report come to: counted as each goes into the
// report, and again, the same way, by a resumed run as it reads them back.
struct ReportedPieces {
  // What they add up to, for the summary and the report's tail.
  RunTally tally;
  // The complete photos' digests, which later pieces may hold again.
  PhotoDigests photoDigests;
  // What the search for the rest of the incomplete photos starts from.
  ReassemblyInput reassembly;

  void Take(const PieceRecord& record);
};
