#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Builds a multi-picture file: the first image with an APP2 "MPF\0" index
// put in after its start of image, listing itself and the others, which
// follow it in order. `gap` bytes of zeros stand before each of the others
// (the index counts them); `bigEndian` picks the TIFF byte order. The index
// lists an offset `shift` bytes off the true one for every other image, so
// that an unsound index can be made too.
inline std::vector<std::uint8_t> MultiPictureFile(
    const std::vector<std::uint8_t>& first, const std::vector<std::vector<std::uint8_t>>& others,
    bool bigEndian = true, std::size_t gap = 0, std::int64_t shift = 0) {
  using Bytes = std::vector<std::uint8_t>;
  const std::size_t count = others.size() + 1;
  const auto append = [](Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) out.push_back(byte);
  };
  const auto put = [&](Bytes& out, std::uint32_t value, int width) {
    for (int n = 0; n < width; ++n) {
      const int byte = bigEndian ? width - 1 - n : n;
      out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
    }
  };
  // The TIFF structure: header, a directory of three tags, the entries.
  const std::uint32_t directoryEnd = 8 + 2 + 3 * 12 + 4;
  Bytes tiff;
  if (bigEndian) {
    append(tiff, {'M', 'M', 0, 42});
  } else {
    append(tiff, {'I', 'I', 42, 0});
  }
  put(tiff, 8, 4);
  put(tiff, 3, 2);
  put(tiff, 0xB000, 2), put(tiff, 7, 2), put(tiff, 4, 4);
  append(tiff, {'0', '1', '0', '0'});
  put(tiff, 0xB001, 2), put(tiff, 4, 2), put(tiff, 1, 4),
      put(tiff, static_cast<std::uint32_t>(count), 4);
  put(tiff, 0xB002, 2), put(tiff, 7, 2), put(tiff, static_cast<std::uint32_t>(16 * count), 4);
  put(tiff, directoryEnd, 4);
  put(tiff, 0, 4);
  const std::size_t segmentLength = 2 + 4 + tiff.size() + 16 * count;
  const std::size_t firstSize = first.size() + 2 + segmentLength;
  // Offsets count from the TIFF header: after FF D8, FF E2, the length and
  // "MPF\0".
  const std::size_t tiffStart = 2 + 4 + 4;
  std::size_t next = firstSize;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t size = n == 0 ? firstSize : others[n - 1].size();
    put(tiff, n == 0 ? 0x20030000u : 0x00000000u, 4);
    put(tiff, static_cast<std::uint32_t>(size), 4);
    if (n == 0) {
      put(tiff, 0, 4);
    } else {
      next += gap;
      put(tiff, static_cast<std::uint32_t>(static_cast<std::int64_t>(next - tiffStart) + shift), 4);
      next += size;
    }
    put(tiff, 0, 2), put(tiff, 0, 2);
  }
  Bytes file(first.begin(), first.begin() + 2);
  append(file, {0xFF, 0xE2, static_cast<std::uint8_t>(segmentLength >> 8),
                static_cast<std::uint8_t>(segmentLength & 0xFF), 'M', 'P', 'F', 0});
  file.insert(file.end(), tiff.begin(), tiff.end());
  file.insert(file.end(), first.begin() + 2, first.end());
  for (const Bytes& other : others) {
    file.insert(file.end(), gap, 0);
    file.insert(file.end(), other.begin(), other.end());
  }
  return file;
}
