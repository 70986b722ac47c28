/*
 * Serves reads at given offsets by tracking where the host file stands between calls.
 */
#include "host/raw_media_source.h"

RawMediaSource::RawMediaSource(FileReading& host, FileHandle file, FileSize size)
    : host_(host), file_(file), size_(size) {}

IoCode RawMediaSource::Seek(std::uint64_t offset) {
  // Cleared first, so that after a failed seek the next read seeks again.
  positionKnown_ = false;
  if (IoCode code = host_.Seek(file_, offset)) return code;
  position_ = offset;
  positionKnown_ = true;
  return io_code::kOk;
}

IoCode RawMediaSource::Read(std::uint64_t offset, std::span<std::uint8_t> into,
                            std::size_t* delivered) {
  *delivered = 0;
  if (!positionKnown_ || position_ != offset) {
    if (IoCode code = Seek(offset)) return code;
  }
  const IoCode code = host_.Read(file_, into, delivered);
  if (code != io_code::kOk) {
    positionKnown_ = false;
    return code;
  }
  // Only delivered bytes count: if 100 of 512 come from offset 0, a read at 100 needs no seek.
  position_ += *delivered;
  return io_code::kOk;
}
