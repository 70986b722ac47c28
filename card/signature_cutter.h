#pragma once

#include <cstdint>

#include "card/piece_cutter.h"
#include "card/piece_rule.h"

// --type=jfif: markcut's pieces, from each start signature the window
// search finds to the next one that the piece rule lets end it.
class SignatureCutter final : public PieceCutter {
 public:
  CardResult CutWindow(PiecePass& pass, std::uint64_t settled) override;
  CardResult CutToEnd(PiecePass& pass, std::uint64_t end) override;
  std::uint64_t GoesOnFrom(const ResumePoint& point) const override;

 private:
  PieceRule rule_;
  // The window starts below this offset were searched already.
  std::uint64_t searchedTo_ = 0;
};
