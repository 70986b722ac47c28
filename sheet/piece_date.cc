#include "sheet/piece_date.h"

#include <cstdio>

#include "common/civil_time.h"

std::string UtcDateText(std::int64_t seconds) {
  const CivilTime time = CivilTimeOf(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u",
                static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute,
                time.second);
  return text;
}

PieceDate DateOf(const PieceRecord& piece, const PieceLook& look) {
  if (!look.dateTaken.empty()) return PieceDate{"taken", look.dateTaken};
  // A file system that keeps no modification time gives 0.
  if (piece.original && piece.original->mtime != 0) {
    return PieceDate{"modified", UtcDateText(piece.original->mtime)};
  }
  return PieceDate{};
}
