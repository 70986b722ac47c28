/*
 * Turns the body of an APP2 segment marked MPF into the list of images that follow the first one.
 * ReadMultiPictureIndex checks the identifier and gives the rest to TiffBytes, whose byte order
 * must be settled before a number is read. FindEntryTable then locates the entry table through the
 * TIFF directory, and the 16-byte entries are walked in order. A read past the end gives an empty
 * optional, which makes the whole index unsound.
 */
#include "jpeg/multi_picture_index.h"

#include <optional>

namespace {

constexpr std::uint16_t kNumberOfImagesTag = 0xB001;
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::uint16_t kLongType = 4;
constexpr std::uint16_t kUndefinedType = 7;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kDirectoryEntryBytes = 12;
// "MPF\0" before the TIFF header.
constexpr std::size_t kIdentifierBytes = 4;

// The TIFF structure after the identifier, in the byte order its header
// names; every read is checked against its end.
class TiffBytes {
 public:
  explicit TiffBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ReadByteOrder() {
    if (bytes_.size() < 8) return false;
    if (bytes_[0] == 'I' && bytes_[1] == 'I') {
      littleEndian_ = true;
    } else if (bytes_[0] != 'M' || bytes_[1] != 'M') {
      return false;
    }
    // With the byte order set, 2A 00 after "II" and 00 2A after "MM" both read as 42, so a mark
    // that contradicts the bytes after it fails here.
    return Uint16(2) == std::optional<std::uint32_t>{42};
  }

  std::optional<std::uint32_t> Uint16(std::size_t at) const { return Number(at, 2); }
  std::optional<std::uint32_t> Uint32(std::size_t at) const { return Number(at, 4); }

 private:
  std::optional<std::uint32_t> Number(std::size_t at, std::size_t width) const {
    // Testing `at` first keeps the subtraction from wrapping. With 20 bytes, a 4-byte read at 18
    // finds 2 left and fails.
    if (at > bytes_.size() || bytes_.size() - at < width) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t n = 0; n < width; ++n) {
      // Picks the most significant byte first: little-endian with width 4 visits at + 3, at + 2,
      // at + 1, at.
      const std::uint8_t byte = bytes_[at + (littleEndian_ ? width - 1 - n : n)];
      value = value << 8 | byte;
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  bool littleEndian_ = false;
};

struct EntryTable {
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};

// The MP Entry table's place and the number of images, from the directory.
std::optional<EntryTable> FindEntryTable(const TiffBytes& tiff) {
  const std::optional<std::uint32_t> directory = tiff.Uint32(4);
  if (!directory) return std::nullopt;
  const std::optional<std::uint32_t> tags = tiff.Uint16(*directory);
  if (!tags) return std::nullopt;
  std::optional<std::uint32_t> images;
  std::optional<EntryTable> table;
  for (std::uint32_t n = 0; n < *tags; ++n) {
    // The entries follow a 2-byte count: with the directory at 8, entry 1 starts at 8 + 2 + 12 =
    // 22.
    const std::size_t at = std::size_t{*directory} + 2 + n * kDirectoryEntryBytes;
    const std::optional<std::uint32_t> tag = tiff.Uint16(at);
    const std::optional<std::uint32_t> type = tiff.Uint16(at + 2);
    const std::optional<std::uint32_t> count = tiff.Uint32(at + 4);
    const std::optional<std::uint32_t> value = tiff.Uint32(at + 8);
    // A tag count larger than the body can hold ends here, at the first entry that crosses the
    // end.
    if (!tag || !type || !count || !value) return std::nullopt;
    if (*tag == kNumberOfImagesTag && *type == kLongType && *count == 1) images = *value;
    if (*tag == kMpEntryTag && *type == kUndefinedType) table = EntryTable{*value, *count};
  }
  if (!images || !table || table->count != *images * kEntryBytes) return std::nullopt;
  // The directory gives the table's length in bytes (3 images make 48); from here on `count` is a
  // number of images.
  table->count = *images;
  return table;
}

}  // namespace

bool IsMultiPictureSegment(std::span<const std::uint8_t> body) {
  return body.size() >= kIdentifierBytes && body[0] == 'M' && body[1] == 'P' && body[2] == 'F' &&
         body[3] == 0;
}

IndexReading ReadMultiPictureIndex(std::span<const std::uint8_t> body, std::uint64_t bodyOffset,
                                   MultiPictureIndex* index) {
  *index = MultiPictureIndex{};
  if (!IsMultiPictureSegment(body)) return IndexReading::kUnsound;
  TiffBytes tiff(body.subspan(kIdentifierBytes));
  if (!tiff.ReadByteOrder()) return IndexReading::kUnsound;
  const std::optional<EntryTable> table = FindEntryTable(tiff);
  // The first image is not stored, so 33 entries still fit 32 places. Zero is tested first because
  // 0 - 1 would wrap.
  if (!table || table->count == 0 || table->count - 1 > MultiPictureIndex::kMaxImages) {
    return IndexReading::kUnsound;
  }
  const std::uint64_t tiffOffset = bodyOffset + kIdentifierBytes;
  for (std::uint32_t n = 0; n < table->count; ++n) {
    const std::size_t at = std::size_t{table->offset} + n * kEntryBytes;
    const std::optional<std::uint32_t> size = tiff.Uint32(at + 4);
    const std::optional<std::uint32_t> offset = tiff.Uint32(at + 8);
    if (!size || !offset) return IndexReading::kUnsound;
    // The first entry is the image that holds the index, at offset 0; any
    // other image at 0 would be that one again.
    if (n == 0) {
      if (*offset != 0) return IndexReading::kUnsound;
      continue;
    }
    if (*offset == 0 || *size == 0) return IndexReading::kUnsound;
    // An unsound entry further on leaves the images stored so far in `index`, so the return value
    // decides whether the list counts.
    index->images[index->count++] = ListedImage{tiffOffset + *offset, *size};
  }
  return IndexReading::kSound;
}
