// A build without libjpeg makes no thumbnail: the sheet shows such a piece
// by its own file.
#include "jpeg/scaled_thumbnail.h"

std::vector<std::uint8_t> ScaledThumbnail(std::span<const std::uint8_t>) { return {}; }

std::vector<std::uint8_t> ScaledThumbnailFrom(const ImageReader&) { return {}; }

bool ScaledThumbnailAvailable() { return false; }
