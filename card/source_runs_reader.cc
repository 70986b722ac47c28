/*
 * Turns a list of source runs into consecutive chunks in the lent buffer, so each chunk overwrites
 * the one before.
 */
#include "card/source_runs_reader.h"

#include <algorithm>

SourceRunsReader::SourceRunsReader(SourceBytes& source, std::span<const SourceRun> runs,
                                   std::span<std::uint8_t> buffer)
    : source_(source), runs_(runs), buffer_(buffer), at_(runs.empty() ? 0 : runs.front().start) {}

std::span<const std::uint8_t> SourceRunsReader::NextChunk() {
  // A loop rather than a single step, so that empty runs are passed over too, wherever they stand.
  while (run_ < runs_.size() && at_ >= runs_[run_].end) {
    if (++run_ < runs_.size()) at_ = runs_[run_].start;
  }
  if (failed_ || run_ >= runs_.size()) return {};
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), runs_[run_].end - at_));
  const std::span<std::uint8_t> chunk = buffer_.first(length);
  if (!source_.ReadAt(at_, chunk)) {
    failed_ = true;
    return {};
  }
  at_ += length;
  return chunk;
}
