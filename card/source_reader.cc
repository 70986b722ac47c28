#include "card/source_reader.h"

#include <algorithm>
#include <cstring>

SourceReader::SourceReader(HostFiles& host, FileHandle source, std::uint64_t size, bool sizeKnown)
    : host_(host), source_(source), size_(size), sizeKnown_(sizeKnown) {}

IoCode SourceReader::StartAt(std::uint64_t offset) {
  if (IoCode code = host_.Seek(source_, offset)) return code;
  position_ = offset;
  blockOffset_ = offset;
  return io_code::kOk;
}

bool SourceReader::Next() {
  CarryTail();
  blockOffset_ = position_;
  blockUnreadable_.clear();
  if (sizeKnown_ && position_ >= size_) return false;

  const std::span<std::uint8_t> into(Buffer() + carried_, kBlockSize);
  std::size_t delivered = 0;
  const IoCode code = host_.Read(source_, into, &delivered);
  if (code == io_code::kOk) {
    block_ = delivered;
    position_ += delivered;
    return delivered > 0;
  }
  if (!sizeKnown_) {
    failure_ = code;
    return false;
  }
  return NarrowFailedRead();
}

// The last bytes of the window go to the front of the other buffer, ahead
// of the next block.
void SourceReader::CarryTail() {
  const std::size_t held = carried_ + block_;
  const std::size_t keep = std::min(held, kCarried);
  const std::uint8_t* tail = Buffer() + held - keep;
  current_ = 1 - current_;
  std::memcpy(Buffer(), tail, keep);
  carried_ = keep;
  block_ = 0;
}

// Reads the block that failed unit by unit, from the failed position on,
// each unit once. Narrowing ends at the block's end, or at the first unit
// that reads well after one that did not: from there whole blocks are read
// again, so that a good area costs no more reads than before.
bool SourceReader::NarrowFailedRead() {
  const std::uint64_t blockEnd = std::min<std::uint64_t>(position_ + kBlockSize, size_);
  std::uint64_t at = position_;
  bool metUnreadable = false;
  while (at < blockEnd) {
    const std::uint64_t unitEnd =
        std::min<std::uint64_t>((at / kUnitSize + 1) * kUnitSize, blockEnd);
    const std::size_t wanted = static_cast<std::size_t>(unitEnd - at);
    std::uint8_t* into = Buffer() + carried_ + (at - position_);
    std::size_t delivered = 0;
    IoCode code = host_.Seek(source_, at);
    if (code == io_code::kOk) code = host_.Read(source_, std::span(into, wanted), &delivered);
    if (code == io_code::kOk && delivered == wanted) {
      at = unitEnd;
      if (metUnreadable) break;
      continue;
    }
    std::memset(into + delivered, 0, wanted - delivered);
    MarkUnreadable(at + delivered, wanted - delivered);
    metUnreadable = true;
    at = unitEnd;
  }
  block_ = static_cast<std::size_t>(at - position_);
  position_ = at;
  if (IoCode code = host_.Seek(source_, position_); code != io_code::kOk) {
    failure_ = code;
    return false;
  }
  return block_ > 0;
}

void SourceReader::MarkUnreadable(std::uint64_t offset, std::uint64_t length) {
  unreadableBytes_ += length;
  AddUnreadable(blockUnreadable_, UnreadableRange{offset, length});
  AddUnreadable(unreadable_, UnreadableRange{offset, length});
}
