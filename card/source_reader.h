#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/piece_record.h"
#include "host/host_files.h"
#include "jpeg/image_start.h"

// Reads the source once, front to back, in blocks, keeping the last bytes
// of each block in front of the next, so that a signature across two blocks
// is seen whole. Blocks go into two buffers in turn: the window of one
// block stays as it is while the next is read, for the digest worker. A read that fails is narrowed
// down to 4 KiB units aligned to the source's offsets, each tried once; a unit that fails again
// counts as zeros and is listed. Reading never retries without end.
class SourceReader {
 public:
  static constexpr std::size_t kBlockSize = 512 * 1024;
  static constexpr std::size_t kUnitSize = 4096;
  // The bytes of a start that can stand before a block's first byte: all
  // but one of those that tell a JPEG start.
  static constexpr std::size_t kCarried = kImageStartBytes - 1;

  SourceReader(HostFiles& host, FileHandle source, std::uint64_t size, bool sizeKnown);

  // Reading goes on at `offset`, for a resumed run.
  IoCode StartAt(std::uint64_t offset);

  // Reads the next block. False at the end of the source, and on a failure
  // that narrowing cannot get past (a source that cannot be positioned):
  // Failure() then holds the code.
  bool Next();
  IoCode Failure() const { return failure_; }

  // The carried bytes, then the block just read.
  std::span<const std::uint8_t> Window() const { return {Buffer(), carried_ + block_}; }
  // The source offset of Window()'s first byte, and of the byte after it.
  std::uint64_t WindowOffset() const { return blockOffset_ - carried_; }
  std::uint64_t BlockEnd() const { return blockOffset_ + block_; }
  // The unreadable ranges of the block just read, in order.
  std::span<const UnreadableRange> UnreadableInBlock() const { return blockUnreadable_; }
  // Every unreadable range so far, adjacent ones joined.
  const std::vector<UnreadableRange>& Unreadable() const { return unreadable_; }
  std::uint64_t UnreadableBytes() const { return unreadableBytes_; }

 private:
  using BlockBuffer = std::array<std::uint8_t, kCarried + kBlockSize>;

  std::uint8_t* Buffer() const { return buffers_[current_].data(); }
  void CarryTail();
  bool NarrowFailedRead();
  void MarkUnreadable(std::uint64_t offset, std::uint64_t length);

  HostFiles& host_;
  FileHandle source_;
  std::uint64_t size_;
  bool sizeKnown_;
  IoCode failure_ = io_code::kOk;
  // Where the next block starts in the source.
  std::uint64_t position_ = 0;
  std::uint64_t blockOffset_ = 0;
  std::size_t carried_ = 0;
  std::size_t block_ = 0;
  std::vector<UnreadableRange> blockUnreadable_;
  std::vector<UnreadableRange> unreadable_;
  std::uint64_t unreadableBytes_ = 0;
  std::unique_ptr<BlockBuffer[]> buffers_ = std::make_unique<BlockBuffer[]>(2);
  std::size_t current_ = 0;
};
