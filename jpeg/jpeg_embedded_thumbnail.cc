/*
 * Searches a segment body for a start of image with another marker's FF behind it, reads a layout
 * from there and runs the scan decoder over the coded data, whose final status gives the verdict.
 */
#include "jpeg/jpeg_embedded_thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_markers.h"
#include "jpeg/jpeg_scan_decoder.h"

JpegEmbeddedThumbnail ReadEmbeddedThumbnail(std::span<const std::uint8_t> segmentBody) {
  static constexpr std::uint8_t kStart[] = {0xFF, jpeg_marker::kStartOfImage, 0xFF};
  const auto found =
      std::search(segmentBody.begin(), segmentBody.end(), std::begin(kStart), std::end(kStart));
  // Only the first match is tried: if its layout cannot be used, no later one is looked for.
  if (found == segmentBody.end()) return JpegEmbeddedThumbnail::kNone;
  const std::span<const std::uint8_t> thumbnail =
      segmentBody.subspan(static_cast<std::size_t>(found - segmentBody.begin()));
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(thumbnail);
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) {
    return JpegEmbeddedThumbnail::kNone;
  }
  layout->decode = JpegDecodeTablesOf(*layout);
  JpegScanDecoder decoder(*layout, 0);
  // The layout was read from the thumbnail's own span, so its offset counts from there and not
  // from the segment body.
  decoder.Feed(thumbnail.subspan(layout->codedDataOffset));
  return decoder.status() == JpegScanDecoder::Status::kEnded ? JpegEmbeddedThumbnail::kWhole
                                                             : JpegEmbeddedThumbnail::kBroken;
}
