#include "card/run_tally.h"

void RunTally::Take(const PieceRecord& record) {
  ++records;
  // What the piece file holds: trimmed, less than its span.
  pieceBytes += record.size;
  if (record.imageLength) {
    imageBytes += *record.imageLength;
  } else {
    ++piecesWithoutEnd;
  }
  if (record.incomplete) ++incomplete;
  falseStarts += record.falseStartsBefore;
  if (record.replaces) {
    ++reassembled;
    if (incomplete > 0) --incomplete;
  }
}
