#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_image_end.h"
#include "jpeg/jpeg_scan_decoder.h"

// Whether the image at the head of the bytes fed decodes: its header is
// walked and kept (up to kHeaderBytes) to read the tables from, and where
// its first scan is its only one and of a baseline coding, that scan's
// coded data is decoded (JpegScanDecoder), code by code, up to its end of
// image. The first fragment of a fragmented photo may run on into bytes
// whose markers the structure walk accepts (another photo's coded data,
// zeros) up to an end-of-image marker that is not its own: only the decoder
// tells that the image broke, and where.
//
// Fed the image's bytes in order, in any chunking; bytes past where the
// decoder settled change nothing. Memory: the header kept, and the layout
// (its Huffman tables, some 7 KiB), both reused from one image to the next
// by Reset.
class JpegCodedDataCheck {
 public:
  // The longest header whose tables are read: an Exif segment with its
  // thumbnail, ICC and FlashPix segments and the tables. A longer one
  // leaves the image undecoded.
  static constexpr std::size_t kHeaderBytes = 256 * 1024;

  struct Verdict {
    // The image's coded data was decoded; else its coding is one the
    // decoder does not follow, or its header was no sound one.
    bool decoded = false;
    // It decoded to its end of image with exactly the frame's blocks.
    bool ended = false;
    // From the first byte fed, where the coded data stopped being valid,
    // or where the bytes ran out before it ended; when decoded and not
    // ended.
    std::uint64_t breakOffset = 0;
  };

  JpegCodedDataCheck();
  ~JpegCodedDataCheck();

  void Feed(std::span<const std::uint8_t> bytes);
  // What the bytes fed so far tell.
  Verdict Tell() const;
  // Ready for the next image, keeping the room of this one.
  void Reset();

 private:
  void FeedHeader(std::span<const std::uint8_t> bytes, std::size_t* taken);
  void StartDecoder();

  JpegImageEnd walk_;
  std::vector<std::uint8_t> header_;
  bool headerTooLong_ = false;
  std::unique_ptr<JpegCodedLayout> layout_;
  std::optional<JpegScanDecoder> decoder_;
  std::uint64_t fed_ = 0;
};
