// A build without libexif reads no Exif data: the sheet dates a photo by
// its file system record alone.
#include "jpeg/exif_date_taken.h"

std::string ExifDateTaken(std::span<const std::uint8_t>) { return {}; }

bool ExifDateTakenAvailable() { return false; }
