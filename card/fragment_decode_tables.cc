#include <algorithm>

#include "card/fragment_search.h"

// The decoding tables of the search's layouts: kept while their decoders
// run, let go of while their images wait.

void FragmentSearch::KeepDecodeTables(const JpegCodedLayout& layout) {
  if (layout.decode) return;
  layout.decode = JpegDecodeTablesOf(layout);
  ++decodeTablesKept_;
}

// The layouts whose decoders run (the live courses', the active images')
// keep their tables; the others let go of them.
void FragmentSearch::LetGoOfIdleDecodeTables() {
  std::vector<const JpegCodedLayout*> running;
  for (const std::uint32_t i : active_) {
    if (images_[i].layout) running.push_back(images_[i].layout.get());
  }
  for (const Live& live : live_) {
    running.push_back(&live.decoder.layout());
    running.push_back(&live.atCluster.layout());
  }
  std::sort(running.begin(), running.end());
  decodeTablesKept_ = 0;
  for (const std::shared_ptr<const JpegCodedLayout>& layout : layouts_) {
    if (!layout->decode) continue;
    if (std::binary_search(running.begin(), running.end(), layout.get())) {
      ++decodeTablesKept_;
    } else {
      layout->decode.reset();
    }
  }
}
