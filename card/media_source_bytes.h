#pragma once

#include <cstdint>
#include <span>

#include "card/source_bytes.h"
#include "host/media_source.h"

// The source's bytes for the search after the pass, read from the media at
// any offset. Bytes the media cannot give read as zeros, which can be no
// photo's coded data, and are counted, so that a join whose runs hold any
// is not written.
class MediaSourceBytes final : public SourceBytes {
 public:
  MediaSourceBytes(MediaSource& media, std::uint64_t size) : media_(media), size_(size) {}

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
  // The bytes read as zeros so far.
  std::uint64_t UnreadableBytes() const { return unreadable_; }
  // Every byte asked for so far, once per asking.
  std::uint64_t BytesRead() const { return read_; }
  // Whether a read found the source ended before its size.
  bool Ended() const { return ended_; }

 private:
  // A read that fails is retried past this many bytes.
  static constexpr std::size_t kSkipped = 512;

  MediaSource& media_;
  std::uint64_t size_;
  std::uint64_t unreadable_ = 0;
  std::uint64_t read_ = 0;
  bool ended_ = false;
};
