/*
 * Turns starts into pieces while remembering just the open one: after a start at 0, one at 700 is
 * absorbed, and one at 1500 ends the piece and opens the next.
 */
#include "card/piece_rule.h"

std::optional<PieceSpan> PieceRule::Start(std::uint64_t offset) {
  if (!openStart_) {
    openStart_ = offset;
    return std::nullopt;
  }
  if (offset - *openStart_ < kMinimumPieceLength) return std::nullopt;
  const PieceSpan ended{*openStart_, offset};
  openStart_ = offset;
  return ended;
}

std::optional<PieceSpan> PieceRule::End(std::uint64_t size) const {
  if (!openStart_ || size - *openStart_ < kMinimumPieceLength) return std::nullopt;
  return PieceSpan{*openStart_, size};
}
