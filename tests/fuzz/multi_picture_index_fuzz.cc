// The multi-picture index on any bytes, as a segment body on its own and as
// the walk reads it from an image that holds the bytes in an APP2 segment:
// a sound index lists at most kMaxImages images, none at the first image's
// place, and the walk reads the same index the reader does.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "jpeg/jpeg_image_end.h"
#include "jpeg/multi_picture_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 60000) return 0;
  const std::span<const std::uint8_t> body(data, size);
  MultiPictureIndex index;
  const IndexReading reading = ReadMultiPictureIndex(body, 6, &index);
  if (reading == IndexReading::kSound) {
    if (index.count > MultiPictureIndex::kMaxImages) std::abort();
    for (std::size_t n = 0; n < index.count; ++n) {
      if (index.images[n].offset <= 10 || index.images[n].size == 0) std::abort();
    }
  } else if (index.count != 0 && reading == IndexReading::kUnsound &&
             !IsMultiPictureSegment(body)) {
    std::abort();
  }

  // FF D8, the bytes as an APP2 segment, then an image of one empty scan.
  std::vector<std::uint8_t> image = {0xFF,
                                     0xD8,
                                     0xFF,
                                     0xE2,
                                     static_cast<std::uint8_t>((size + 2) >> 8),
                                     static_cast<std::uint8_t>((size + 2) & 0xFF)};
  image.insert(image.end(), body.begin(), body.end());
  for (std::uint8_t byte :
       {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00,
        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xFF, 0xD9}) {
    image.push_back(byte);
  }
  JpegImageEnd walk;
  walk.Feed(image);
  if (!walk.Length() || *walk.Length() != image.size()) std::abort();
  const bool kept = size <= JpegImageEnd::kIndexBytes;
  if (kept && IsMultiPictureSegment(body)) {
    const JpegImageEnd::Index expected = reading == IndexReading::kSound
                                             ? JpegImageEnd::Index::kSound
                                             : JpegImageEnd::Index::kUnsound;
    if (walk.MultiPictureState() != expected) std::abort();
    if (reading == IndexReading::kSound && walk.MultiPicture().count != index.count) std::abort();
  }
  if (!IsMultiPictureSegment(body) && walk.MultiPictureState() != JpegImageEnd::Index::kNone) {
    std::abort();
  }
  return 0;
}
