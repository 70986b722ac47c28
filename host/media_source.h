#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/media_description.h"
#include "host/source_files.h"

// The bytes of the media behind SOURCE, whatever holds them: a device, a
// raw image, a raw image split into parts, or an EWF image. Offsets are
// offsets of the media. The kind is decided once, by OpenMediaSource; the
// reader of the source sees only this interface.
class MediaSource {
 public:
  virtual ~MediaSource() = default;

  virtual FileSize Size() const = 0;
  virtual const MediaDescription& Description() const = 0;
  // Reading goes on at `offset`; a source that cannot be positioned (a
  // pipe) fails.
  virtual IoCode Seek(std::uint64_t offset) = 0;
  // Reads up to into.size() bytes at `offset`, as FileReading::Read does: none
  // at the end. Bytes that the media cannot give (a sector that fails, an
  // EWF chunk whose checksum fails) end a read short after some bytes have
  // come, and fail a read that starts on them, so that the caller can
  // narrow the failure down; *delivered is 0 on failure.
  virtual IoCode Read(std::uint64_t offset, std::span<std::uint8_t> into,
                      std::size_t* delivered) = 0;
};

// Why a source cannot be read, in the words of markcard's messages.
struct MediaOpenFailure {
  std::string action;  // "'card.E02', a segment of 'card.E01', is missing"
  IoCode code = io_code::kOk;
  std::string hint;
};

// Decides what SOURCE holds, once: an EWF image by its first bytes,
// whatever its name; a raw image split into parts by its name, NAME.001,
// NAME.000 or NAME.aa, when the next part exists; else the device or file
// itself. `opened` is SOURCE, open for reading, and stays the caller's.
// Gives null and sets *failure when the image cannot be read.
std::unique_ptr<MediaSource> OpenMediaSource(SourceFiles& host, const std::string& name,
                                             FileHandle opened, FileSize size, bool blockDevice,
                                             std::optional<MediaOpenFailure>* failure);

// Whether this build reads EWF images (libewf was found when it was built).
bool MediaSourceReadsEwf();
