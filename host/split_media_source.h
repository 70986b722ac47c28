#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media_source.h"
#include "host/raw_media_source.h"

// A raw image split into parts (NAME.001, NAME.002, ...), read as the one
// image they make in order. An image may have tens of thousands of parts,
// more than a process may hold open, so only the first part (the caller's)
// and the few last read stay open; a part is opened again when a read
// comes back to it, and must have kept its size.
class SplitMediaSource : public MediaSource {
 public:
  // Finds the parts that follow `name`, which is open as `first` with
  // `firstSize`. Null without *failure when no second part exists: the
  // file is an image of its own. Null with *failure when a part cannot be
  // opened, or one is missing before a later one.
  static std::unique_ptr<SplitMediaSource> Open(SourceFiles& host, const std::string& name,
                                                FileHandle first, FileSize firstSize,
                                                std::optional<MediaOpenFailure>* failure);
  ~SplitMediaSource() override;

  // The parts held open besides the first: the one being read and those
  // beside it, which a read across a part's edge or a narrowed read goes to.
  static constexpr std::size_t kOpenParts = 3;

  FileSize Size() const override { return FileSize{true, starts_.back()}; }
  const MediaDescription& Description() const override { return description_; }
  IoCode Seek(std::uint64_t offset) override;
  IoCode Read(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t* delivered) override;

 private:
  // A part this source holds open.
  struct OpenPart {
    std::size_t part;
    FileHandle file;
    std::unique_ptr<RawMediaSource> reader;
    std::uint64_t lastRead;  // when it was last read, by the count of reads
  };

  explicit SplitMediaSource(SourceFiles& host) : host_(host) {}
  void AddPart(const std::string& name, std::uint64_t bytes);
  std::size_t PartAt(std::uint64_t offset) const;
  std::uint64_t PartSize(std::size_t part) const { return starts_[part + 1] - starts_[part]; }
  // The reader of `part`, opened if it is not; null with *code when it
  // cannot be opened again as it was.
  RawMediaSource* Reader(std::size_t part, IoCode* code);
  void CloseLeastRecentlyRead();

  SourceFiles& host_;
  MediaDescription description_;
  std::unique_ptr<RawMediaSource> first_;
  std::vector<OpenPart> open_;
  std::uint64_t reads_ = 0;
  // Where each part begins in the image, and the image's size last.
  std::vector<std::uint64_t> starts_{0};
};
