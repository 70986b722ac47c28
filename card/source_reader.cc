#include "card/source_reader.h"

#include <algorithm>
#include <cstring>

SourceReader::SourceReader(MediaSource& media, bool readAhead)
    : media_(media),
      size_(media.Size().bytes),
      sizeKnown_(media.Size().known),
      readAhead_(readAhead && media.Size().known) {}

SourceReader::~SourceReader() { StopReading(); }

IoCode SourceReader::StartAt(std::uint64_t offset) {
  if (IoCode code = media_.Seek(offset)) return code;
  position_ = offset;
  blocks_[kBuffers - 1].offset = offset;
  return io_code::kOk;
}

void SourceReader::StopReading() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SourceReader::ReleaseOldest() {
  {
    std::lock_guard lock(mutex_);
    ++released_;
  }
  freed_.notify_one();
}

bool SourceReader::Next() {
  if (ended_) return false;
  if (!readAhead_) {
    Fill(taken_);
    ++taken_;
  } else {
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] { ReadAhead(); });
    }
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] { return stopping_ || filledCount_ > taken_; });
    if (stopping_) return false;
    ++taken_;
  }
  const Block& block = Current();
  for (const UnreadableRange& range : block.unreadable) {
    unreadableBytes_ += range.length;
    AddUnreadable(unreadable_, range);
  }
  failure_ = block.failure;
  ended_ = block.last;
  return !ended_;
}

// Fills the ring ahead of the run, as far as the blocks it holds allow.
void SourceReader::ReadAhead() {
  for (std::uint64_t index = 0;; ++index) {
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [&] { return stopping_ || index < released_ + kBuffers; });
      if (stopping_) return;
    }
    Fill(index);
    {
      std::lock_guard lock(mutex_);
      filledCount_ = index + 1;
    }
    filled_.notify_one();
    if (Slot(index).last) return;
  }
}

void SourceReader::Fill(std::uint64_t index) {
  const Block& previous = Slot(index + kBuffers - 1);
  Block& block = Slot(index);
  // The last bytes of the window before go to the front of this one.
  const std::size_t held = previous.carried + previous.length;
  block.carried = std::min(held, kKeptBehind);
  std::memcpy(block.bytes.data(), previous.bytes.data() + held - block.carried, block.carried);
  block.offset = position_;
  block.length = 0;
  block.unreadable.clear();
  block.failure = io_code::kOk;
  block.last = false;
  if (sizeKnown_ && position_ >= size_) {
    block.last = true;
    return;
  }
  const std::span<std::uint8_t> into(block.bytes.data() + block.carried, kBlockSize);
  std::size_t delivered = 0;
  const IoCode code = media_.Read(position_, into, &delivered);
  if (code == io_code::kOk) {
    block.length = delivered;
    position_ += delivered;
    block.last = delivered == 0;
    return;
  }
  if (!sizeKnown_) {
    block.failure = code;
    block.last = true;
    return;
  }
  NarrowFailedRead(block);
}

// Reads the block that failed unit by unit, from the failed position on,
// each unit once. Narrowing ends at the block's end, or at the first unit
// that reads well after one that did not: from there whole blocks are read
// again, so that a good area costs no more reads than before.
void SourceReader::NarrowFailedRead(Block& block) {
  const std::uint64_t blockEnd = std::min<std::uint64_t>(position_ + kBlockSize, size_);
  std::uint64_t at = position_;
  bool metUnreadable = false;
  while (at < blockEnd) {
    const std::uint64_t unitEnd =
        std::min<std::uint64_t>((at / kUnitSize + 1) * kUnitSize, blockEnd);
    const std::size_t wanted = static_cast<std::size_t>(unitEnd - at);
    std::uint8_t* into = block.bytes.data() + block.carried + (at - position_);
    std::size_t delivered = 0;
    const IoCode code = media_.Read(at, std::span(into, wanted), &delivered);
    if (code == io_code::kOk && delivered == wanted) {
      at = unitEnd;
      if (metUnreadable) break;
      continue;
    }
    std::memset(into + delivered, 0, wanted - delivered);
    AddUnreadable(block.unreadable, UnreadableRange{at + delivered, wanted - delivered});
    metUnreadable = true;
    at = unitEnd;
  }
  block.length = static_cast<std::size_t>(at - position_);
  position_ = at;
  block.last = block.length == 0;
}
