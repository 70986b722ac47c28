#include "jpeg/exif_orientation.h"

#include <algorithm>
#include <array>
#include <cstddef>

std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> image,
                                          std::uint16_t orientation) {
  if (orientation < 2 || orientation > 8 || image.size() < 2 || image[0] != 0xFF ||
      image[1] != 0xD8) {
    return image;
  }
  // APP1, its length, "Exif\0\0", a big-endian TIFF header whose first IFD
  // starts at 8, and that IFD: one entry, Orientation (0x0112) as one
  // SHORT, and no next IFD.
  const std::array<std::uint8_t, 36> segment = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00,
      'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01,
      0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(orientation),
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // After a JFIF APP0 segment, which must follow the start of image.
  std::size_t at = 2;
  if (image.size() >= 6 && image[2] == 0xFF && image[3] == 0xE0) {
    at = std::min(image.size(), 4 + (std::size_t{image[4]} << 8 | image[5]));
  }
  image.insert(image.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return image;
}
