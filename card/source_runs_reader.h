#pragma once

#include <cstdint>
#include <span>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"
#include "jpeg/jpeg_join_proof.h"

// The bytes of a list of runs of the source, in order, a chunk at a time
// through a buffer the caller lends: the fragments of a joined image as
// libjpeg reads them. A read that fails ends the bytes there, and is not
// tried again.
class SourceRunsReader final : public JpegJoinedBytes {
 public:
  SourceRunsReader(SourceBytes& source, std::span<const SourceRun> runs,
                   std::span<std::uint8_t> buffer);

  // The next chunk, at most the buffer's size and never past a run's end;
  // empty after the last run, or once a read failed.
  std::span<const std::uint8_t> NextChunk() override;
  bool Failed() const { return failed_; }

 private:
  SourceBytes& source_;
  std::span<const SourceRun> runs_;
  std::span<std::uint8_t> buffer_;
  std::size_t run_ = 0;
  std::uint64_t at_;
  bool failed_ = false;
};
