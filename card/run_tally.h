#pragma once

#include <cstdint>

#include "common/piece_record.h"

// What the reported pieces of a run add up to, for its summary: counted as
// each record goes into the report, and again, the same way, by a resumed
// run as it reads the records back.
struct RunTally {
  std::uint64_t records = 0;  // every record, the reassembled photos' included
  std::uint64_t pieceBytes = 0;
  std::uint64_t imageBytes = 0;
  std::uint64_t piecesWithoutEnd = 0;
  std::uint64_t incomplete = 0;
  // Photos put back together after the pass: each replaced an incomplete
  // piece, which then counts no more as incomplete.
  std::uint64_t reassembled = 0;
  // The false starts that the records account for.
  std::uint64_t falseStarts = 0;

  void Take(const PieceRecord& record);
};
