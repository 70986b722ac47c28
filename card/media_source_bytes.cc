/*
 * Fills a span from the media read by read, with zeros where the media gives nothing.
 */
#include "card/media_source_bytes.h"

#include <algorithm>

bool MediaSourceBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  // Subtracting from size_ cannot wrap, as offset + into.size() could.
  if (offset > size_ || size_ - offset < into.size()) return false;
  read_ += into.size();
  while (!into.empty()) {
    std::size_t delivered = 0;
    const IoCode code = media_.Read(offset, into, &delivered);
    // Nothing, and no failure: the source ends before the size it had.
    if (code == io_code::kOk && delivered == 0) ended_ = true;
    if (code != io_code::kOk || delivered == 0) {
      // A read that fails at 1000 zeroes 1000 to 1511 and goes on at 1512.
      const std::size_t zeroed = std::min(into.size(), kSkipped);
      std::fill_n(into.begin(), zeroed, std::uint8_t{0});
      unreadable_ += zeroed;
      delivered = zeroed;
    }
    offset += delivered;
    into = into.subspan(delivered);
  }
  return true;
}
