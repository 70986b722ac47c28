#include "card/reassembly_input.h"

#include <algorithm>

void ReassemblyInput::Take(const PieceRecord& record) {
  if (record.replaces) {
    std::erase_if(incomplete_,
                  [&](const Incomplete& piece) { return piece.filename == *record.replaces; });
    for (const ByteRun& run : record.runs) {
      taken_.push_back({run.imgOffset, run.imgOffset + run.length});
    }
    return;
  }
  if (record.incomplete) {
    // An image whose coded data broke, that ran into the next start, or
    // that the source's end cut off (allocation that wraps round puts its
    // rest near the data area's start) may have a rest to find. Its piece
    // holds its first fragment, which no other photo's rest may take.
    incomplete_.push_back({record.filename, record.imgOffset, record.incomplete->offset});
    return;
  }
  taken_.push_back({record.imgOffset, record.imgOffset + record.imageLength.value_or(record.size)});
}

std::vector<SourceRun> ReassemblyInput::SortedTaken() const {
  std::vector<SourceRun> sorted = taken_;
  std::sort(sorted.begin(), sorted.end(),
            [](const SourceRun& a, const SourceRun& b) { return a.start < b.start; });
  return sorted;
}
