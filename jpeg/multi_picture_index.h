#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The index of a multi-picture file (CIPA DC-007): an APP2 segment "MPF\0"
// in the first image, holding a TIFF-structured directory whose MP Entry
// tag lists every image of the file with its size and its offset. Offsets
// count from the TIFF header inside that segment; the first image, which
// holds the index, is listed at offset 0. Phones store a depth map or a
// gain map this way, after the first image's end.
struct ListedImage {
  // From the first image's FF D8, where the listed image's FF D8 must stand.
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct MultiPictureIndex {
  static constexpr std::size_t kMaxImages = 32;

  // The images after the first one, in the order the index lists them.
  std::array<ListedImage, kMaxImages> images{};
  std::size_t count = 0;
};

// The "MPF\0" that opens the APP2 segment of an index.
bool IsMultiPictureSegment(std::span<const std::uint8_t> body);

enum class IndexReading { kSound, kUnsound };

// Reads the index from the APP2 segment's body (after its length), which
// starts `bodyOffset` bytes after the first image's FF D8. Unsound when the
// directory or the entries do not lie inside `body`, when the byte order,
// the entry size or the count is wrong, when an image other than the first
// one lies at offset 0 or before the segment, or when there are more than
// kMaxImages.
IndexReading ReadMultiPictureIndex(std::span<const std::uint8_t> body, std::uint64_t bodyOffset,
                                   MultiPictureIndex* index);
