#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The Exif data of a JPEG image lies in an APP1 segment near its start, at
// most 64 KiB long, after at most an APP0 segment of the same bound: the
// image's first bytes up to this many hold it.
inline constexpr std::size_t kExifHeadBytes = 2 * 65536 + 2;

// The small picture that a camera stores in an image's Exif data (APP1
// "Exif\0\0", the second IFD's JPEGInterchangeFormat and
// JPEGInterchangeFormatLength), as its own bytes; empty where the image
// carries none, where what it carries is no JPEG image, and in a build
// without an Exif reader. `head` is the image's start (kExifHeadBytes or
// fewer); only a picture wholly inside it is taken.
std::vector<std::uint8_t> ExifThumbnail(std::span<const std::uint8_t> head);

// Whether this build reads Exif data at all.
bool ExifThumbnailAvailable();
