// A build without libexif reads no Exif data: every photo's thumbnail is
// made by decoding it, where the build can.
#include "jpeg/exif_orientation.h"
#include "jpeg/exif_thumbnail.h"

std::vector<std::uint8_t> ExifThumbnail(std::span<const std::uint8_t>) { return {}; }

bool ExifThumbnailAvailable() { return false; }

std::uint16_t ExifOrientation(std::span<const std::uint8_t>) { return 1; }
