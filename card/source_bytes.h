#pragma once

#include <cstdint>
#include <span>

// Random reads of the source, as the search for the rest of a fragmented
// image makes them: the run gives one over the host's file, the tests one
// over bytes in memory.
class SourceBytes {
 public:
  virtual ~SourceBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `into` from `offset`; false where the bytes cannot all be read
  // (past the end, or a failure).
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};
