// A build without libexif reads no Exif data: a photo that no file system
// record names keeps its number.
#include "jpeg/exif_photo_name.h"

std::optional<std::string> ExifPhotoName(std::span<const std::uint8_t>) { return std::nullopt; }

bool ExifPhotoNameAvailable() { return false; }
