#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media_source.h"
#include "host/raw_media_source.h"

// A raw image split into parts (NAME.001, NAME.002, ...), read as the one
// image they make in order.
class SplitMediaSource : public MediaSource {
 public:
  // Finds the parts that follow `name`, which is open as `first` with
  // `firstSize`. Null without *failure when no second part exists: the
  // file is an image of its own. Null with *failure when a part cannot be
  // opened, or one is missing before a later one.
  static std::unique_ptr<SplitMediaSource> Open(HostFiles& host, const std::string& name,
                                                FileHandle first, FileSize firstSize,
                                                std::optional<MediaOpenFailure>* failure);
  ~SplitMediaSource() override;

  FileSize Size() const override { return FileSize{true, starts_.back()}; }
  const MediaDescription& Description() const override { return description_; }
  IoCode Seek(std::uint64_t offset) override;
  IoCode Read(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t* delivered) override;

 private:
  explicit SplitMediaSource(HostFiles& host) : host_(host) {}
  void AddPart(const std::string& name, FileHandle file, std::uint64_t bytes);
  std::size_t PartAt(std::uint64_t offset) const;

  HostFiles& host_;
  MediaDescription description_;
  std::vector<RawMediaSource> parts_;
  // The handles this source opened itself: every part's but the first.
  std::vector<FileHandle> opened_;
  // Where each part begins in the image, and the image's size last.
  std::vector<std::uint64_t> starts_{0};
};
