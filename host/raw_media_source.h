#pragma once

#include "host/media_source.h"

// A device or a single raw image file, read through the host's files. A
// read seeks only where it does not follow the last one, so that reading
// front to back costs the same calls as reading the file itself, and a pipe
// is read without a seek.
class RawMediaSource : public MediaSource {
 public:
  RawMediaSource(FileReading& host, FileHandle file, FileSize size);

  FileSize Size() const override { return size_; }
  const MediaDescription& Description() const override { return description_; }
  IoCode Seek(std::uint64_t offset) override;
  IoCode Read(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t* delivered) override;

 private:
  FileReading& host_;
  FileHandle file_;
  FileSize size_;
  MediaDescription description_;
  // Where the file stands, while that is known: a failed read may have
  // moved it anywhere.
  std::uint64_t position_ = 0;
  bool positionKnown_ = true;
};
