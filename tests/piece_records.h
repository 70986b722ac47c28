#pragma once

// A piece record as the tests of the report and its reader make them.

#include <cstdint>
#include <string>
#include <utility>

#include "common/piece_record.h"

// A piece of the pass: `size` bytes of the source from `imgOffset`, in one
// byte run.
inline PieceRecord OneRunPiece(std::string filename, std::uint64_t imgOffset, std::uint64_t size) {
  PieceRecord piece;
  piece.filename = std::move(filename);
  piece.imgOffset = imgOffset;
  piece.size = size;
  piece.runs = {{0, imgOffset, size, false}};
  return piece;
}
