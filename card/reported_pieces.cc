/*
 * Passes one record to three independent tallies; call in report order.
 */
#include "card/reported_pieces.h"

void ReportedPieces::Take(const PieceRecord& record) {
  reassembly.Take(record);
  tally.Take(record);
  photoDigests.Take(record);
}
