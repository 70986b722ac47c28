/*
 * Chooses a piece's date and the word for its source, trying the photo's own data first and the
 * file system record second.
 */
#include "sheet/piece_date.h"

#include <cstdio>

#include "common/civil_time.h"

std::string UtcDateText(std::int64_t seconds) { return CivilTimeText(seconds, ' '); }

PieceDate DateOf(const PieceRecord& piece, const PieceLook& look) {
  if (!look.dateTaken.empty()) return PieceDate{"taken", look.dateTaken};
  // A file system that keeps no modification time gives 0.
  if (piece.original && piece.original->mtime != 0) {
    return PieceDate{"modified", UtcDateText(piece.original->mtime)};
  }
  // The empty kind makes Known() false.
  return PieceDate{};
}
