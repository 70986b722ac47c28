#pragma once

#include <cstdint>

#include "card/image_piece_rule.h"
#include "card/piece_cutter.h"

// --type=jpeg: each start outside an image begins one, unless its header
// already shows that it is none, and the image rule ends it.
class ImageCutter final : public PieceCutter {
 public:
  CardResult CutWindow(PiecePass& pass, std::uint64_t settled) override;
  CardResult CutToEnd(PiecePass& pass, std::uint64_t end) override;
  std::uint64_t GoesOnFrom(const ResumePoint& point) const override;

 private:
  // Ends the piece where the rule ended its image, and says what the
  // record tells of it.
  CardResult EndImage(PiecePass& pass);

  // Where the image under way ends.
  ImagePieceRule rule_;
};
