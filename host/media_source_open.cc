#include <array>

#include "host/ewf_media_source.h"
#include "host/media_source.h"
#include "host/raw_media_source.h"
#include "host/split_media_source.h"

namespace {

// Whether the file starts as an EWF segment does. Only a file of a known
// size is looked at: the first bytes of a pipe would be gone, and a device
// is read as the card it is. A file whose first bytes cannot be read is
// read raw, where narrowing tells that failure.
bool StartsAsEwf(SourceFiles& host, FileHandle file, FileSize size) {
  if (!size.known || size.bytes < kEwfSignature.size()) return false;
  std::array<std::uint8_t, kEwfSignature.size()> head{};
  std::size_t delivered = 0;
  const bool read = host.Read(file, head, &delivered) == io_code::kOk;
  host.Seek(file, 0);
  return read && HasEwfSignature(std::span(head.data(), delivered));
}

}  // namespace

std::unique_ptr<MediaSource> OpenMediaSource(SourceFiles& host, const std::string& name,
                                             FileHandle opened, FileSize size, bool blockDevice,
                                             std::optional<MediaOpenFailure>* failure) {
  *failure = std::nullopt;
  if (!blockDevice) {
    if (StartsAsEwf(host, opened, size)) return OpenEwfMediaSource(host, name, failure);
    std::unique_ptr<SplitMediaSource> split =
        SplitMediaSource::Open(host, name, opened, size, failure);
    if (split || *failure) return split;
  }
  return std::make_unique<RawMediaSource>(host, opened, size);
}

bool MediaSourceReadsEwf() { return EwfMediaReadable(); }
