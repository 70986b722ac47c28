#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/card_failure.h"
#include "common/piece_record.h"

// Where the pass puts the bytes of the piece under way, and each piece a
// cutter ends: the piece's file, the workers beside its copy and the
// records that wait for them.
class PieceSink {
 public:
  virtual ~PieceSink() = default;

  virtual bool PieceOpen() const = 0;
  // Where the piece under way starts in the source, and the bytes of the
  // source it spans so far.
  virtual std::uint64_t PieceStart() const = 0;
  virtual std::uint64_t PieceSpanLength() const = 0;
  virtual CardResult BeginPiece(std::uint64_t start) = 0;
  virtual CardResult AppendToPiece(std::span<const std::uint8_t> bytes, bool zeroFill) = 0;
  // The piece under way is done: it keeps its first `keepLength` bytes
  // where given, else those of the image `shape` gives it, where it has
  // one, and its record takes what `shape` says of its image.
  virtual CardResult EndPiece(const PieceRecord* shape, std::optional<std::uint64_t> keepLength) = 0;
  // The piece under way runs to the source's end too short to be one.
  virtual void DropPiece() = 0;
  // A start whose header already shows that it begins no image.
  virtual void CountFalseStart() = 0;
  // The piece under way proved no image: it goes, and counts as a false
  // start.
  virtual void DropFalseStart() = 0;
};
