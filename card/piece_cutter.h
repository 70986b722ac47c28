#pragma once

#include <cstdint>
#include <memory>

#include "common/card_failure.h"
#include "common/piece_type.h"

class PiecePass;
struct ResumePoint;

// The rule of one way of cutting pieces: given the bytes of the window,
// where pieces start and end. It moves the pass over the window and tells
// the pass's sink where each piece begins and where it is done.
class PieceCutter {
 public:
  virtual ~PieceCutter() = default;

  // Cuts the window's bytes from where the pass stands up to `settled`:
  // a start in the bytes after it cannot be told before the next block.
  virtual CardResult CutWindow(PiecePass& pass, std::uint64_t settled) = 0;
  // The source ends at `end`, the end of the window: the bytes left are
  // cut, and the piece still under way ends there or goes.
  virtual CardResult CutToEnd(PiecePass& pass, std::uint64_t end) = 0;
  // Where a resumed run goes on reading: the first start from there on
  // begins the piece after the last one its report names.
  virtual std::uint64_t GoesOnFrom(const ResumePoint& point) const = 0;
};

// The cutter of each way of cutting.
std::unique_ptr<PieceCutter> MakePieceCutter(PieceCut cut);
