#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card/fragment_search.h"
#include "common/piece_record.h"

// What the search for the rest of fragmented photos starts from, gathered
// from the records as they go into the report (or, resumed, as they read
// back from it): the runs of the source that whole photos take, where no
// continuation may lie, and the photos whose walk broke off or that the
// source's end cut. 16 bytes per whole photo, a name and two offsets per
// broken one.
class ReassemblyInput {
 public:
  struct Incomplete {
    std::string filename;
    std::uint64_t start = 0;
    // Where the pass ended its piece: its first fragment lies before.
    std::uint64_t end = 0;
  };

  void Take(const PieceRecord& record);
  bool Empty() const { return incomplete_.empty(); }
  const std::vector<Incomplete>& IncompletePieces() const { return incomplete_; }
  // The runs taken, sorted by start (the search needs them so).
  std::vector<SourceRun> SortedTaken() const;

 private:
  std::vector<SourceRun> taken_;
  std::vector<Incomplete> incomplete_;
};
