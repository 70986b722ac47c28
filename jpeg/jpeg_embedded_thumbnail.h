#pragma once

#include <cstdint>
#include <span>

// What the first JPEG image inside a segment's body (an Exif thumbnail) is,
// by decoding its coded data: a header split inside its Exif segment is
// joined where the thumbnail there decodes whole.
enum class JpegEmbeddedThumbnail : std::uint8_t {
  kNone,    // none there, or none whose coded data the decoder follows
  kWhole,   // its baseline coded data decodes to its end there
  kBroken,  // its coded data breaks, or the bytes end before its end
};

JpegEmbeddedThumbnail ReadEmbeddedThumbnail(std::span<const std::uint8_t> segmentBody);
