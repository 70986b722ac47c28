#pragma once

#include <cstdint>
#include <span>
#include <vector>

// How a photo is to be turned to be seen upright, as its Exif data's
// Orientation tag gives it: 1 upright, 3 upside down, 6 and 8 turned a
// quarter, and the mirrored 2, 4, 5 and 7. A thumbnail, whether the camera
// stored it or it is decoded anew, holds the pixels as the sensor read
// them, so it carries the photo's orientation to be shown as the photo is.

// The orientation of an image from its first bytes (kExifHeadBytes or
// fewer); 1 where it gives none, and in a build without an Exif reader.
std::uint16_t ExifOrientation(std::span<const std::uint8_t> head);

// `image` with an APP1 segment after its start of image that holds only
// the Orientation tag: what a browser turns a picture by. An orientation
// of 1, or one no camera writes, leaves it as it is.
std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> image,
                                          std::uint16_t orientation);
