#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/piece_record.h"
#include "host/media_source.h"
#include "jpeg/image_start.h"

// Reads the source once, front to back, in blocks, keeping the last bytes
// of each block in front of the next, so that a signature across two blocks
// is seen whole. A read that fails is narrowed down to 4 KiB units aligned
// to the source's offsets, each tried once; a unit that fails again counts
// as zeros and is listed. Reading never retries without end.
//
// Blocks go into a ring of kBuffers buffers. Read ahead, a thread of the
// reader's own fills them while the run carves, so that a source that
// gives its bytes at its own pace (a card behind a reader, an EWF image
// inflated chunk by chunk) never waits for the carving, nor the carving
// for it. The run holds the block it carves, and those before it whose
// bytes the workers may still be taking, and hands each back when they
// are done with it. Without read
// ahead (a pipe, which a stop must not leave blocked in a read; a host
// that serves one thread) each block is read when the run asks for it.
class SourceReader {
 public:
  static constexpr std::size_t kBlockSize = 512 * 1024;
  // The blocks the run holds, and two filled ahead: a source slower than
  // the carving is read without a pause, and the workers may lag behind
  // the carving by up to kMostHeld blocks (32 MiB), so that several
  // decoders have a photo of their own while the copy goes on, also where
  // each photo is a camera's 10 MB: on a card of such photos, with 8 MiB
  // the copy waited for the oldest of two or three decoders, and the run
  // took some 40 % longer; 36 MiB in all.
  static constexpr std::size_t kBuffers = 66;
  static constexpr std::size_t kMostHeld = kBuffers - 2;
  static constexpr std::size_t kUnitSize = 4096;
  // The bytes of a start that can stand before a block's first byte: all
  // but one of those that tell a JPEG start.
  static constexpr std::size_t kCarried = kImageStartBytes - 1;
  // How far the window reaches back before its block: the bytes of the
  // block before, so that the search for starts can go back over bytes a
  // walk stepped over on the word of one segment's length (at most 64 KiB)
  // before it broke off, where the bytes may hold another photo's start.
  static constexpr std::size_t kKeptBehind = 64 * 1024;

  SourceReader(MediaSource& media, bool readAhead);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Reading goes on at `offset`, for a resumed run; before the first Next.
  IoCode StartAt(std::uint64_t offset);
  // Ends the reading ahead, for a run that ends early; the last block
  // taken stays as it is.
  void StopReading();

  // The blocks taken and not yet handed back, the one carved last
  // included; and the handing back of the oldest, whose bytes nothing
  // takes any more. The run holds at most kMostHeld, the one it takes
  // next included.
  std::size_t Held() const { return static_cast<std::size_t>(taken_ - released_); }
  void ReleaseOldest();

  // Takes the next block. False at the end of the source, and on a failure
  // that narrowing cannot get past (a pipe that fails): Failure() then
  // holds the code.
  bool Next();
  IoCode Failure() const { return failure_; }

  // The bytes kept from the block before (up to kKeptBehind), then the
  // block just read.
  std::span<const std::uint8_t> Window() const {
    return {Current().bytes.data(), Current().carried + Current().length};
  }
  // The source offset of Window()'s first byte, and of the byte after it.
  std::uint64_t WindowOffset() const { return Current().offset - Current().carried; }
  std::uint64_t BlockEnd() const { return Current().offset + Current().length; }
  // The unreadable ranges of the block just read, in order.
  std::span<const UnreadableRange> UnreadableInBlock() const { return Current().unreadable; }
  // Every unreadable range so far, adjacent ones joined.
  const std::vector<UnreadableRange>& Unreadable() const { return unreadable_; }
  std::uint64_t UnreadableBytes() const { return unreadableBytes_; }

 private:
  struct Block {
    std::array<std::uint8_t, kKeptBehind + kBlockSize> bytes;
    std::uint64_t offset = 0;
    std::size_t carried = 0;
    std::size_t length = 0;
    std::vector<UnreadableRange> unreadable;
    // The end of the source, or a failure that reading cannot get past.
    bool last = false;
    IoCode failure = io_code::kOk;
  };

  const Block& Current() const { return blocks_[(taken_ + kBuffers - 1) % kBuffers]; }
  Block& Slot(std::uint64_t index) { return blocks_[index % kBuffers]; }
  // Reads block `index` into its slot, after the carried tail of the one
  // before it.
  void Fill(std::uint64_t index);
  void NarrowFailedRead(Block& block);
  void ReadAhead();

  MediaSource& media_;
  std::uint64_t size_;
  bool sizeKnown_;
  bool readAhead_;
  IoCode failure_ = io_code::kOk;
  // Where the next block starts in the source: the filling side's alone.
  std::uint64_t position_ = 0;
  std::vector<UnreadableRange> unreadable_;
  std::uint64_t unreadableBytes_ = 0;
  std::unique_ptr<Block[]> blocks_ = std::make_unique<Block[]>(kBuffers);

  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable freed_;
  // Blocks filled and blocks the run has taken, counted from the start.
  std::uint64_t filledCount_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t released_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  // The last block is taken: the run's own.
  bool ended_ = false;
  std::thread thread_;
};
