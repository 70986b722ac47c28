// Exif data read by libexif, which checks every offset and length of the
// IFDs against the bytes it is given before it takes the picture.
#include <libexif/exif-data.h>

#include "jpeg/exif_orientation.h"
#include "jpeg/exif_thumbnail.h"

std::vector<std::uint8_t> ExifThumbnail(std::span<const std::uint8_t> head) {
  // libexif counts in unsigned int; the head is far below its range.
  const auto size =
      static_cast<unsigned int>(head.size() < kExifHeadBytes ? head.size() : kExifHeadBytes);
  ExifData* data = exif_data_new_from_data(head.data(), size);
  if (data == nullptr) return {};
  std::vector<std::uint8_t> picture;
  // A JPEG image starts FF D8 FF; anything else a camera stored (an
  // uncompressed strip) or a stray pair of numbers is no picture to show.
  if (data->data != nullptr && data->size >= 4 && data->data[0] == 0xFF && data->data[1] == 0xD8 &&
      data->data[2] == 0xFF) {
    picture.assign(data->data, data->data + data->size);
  }
  exif_data_unref(data);
  return picture;
}

bool ExifThumbnailAvailable() { return true; }

std::uint16_t ExifOrientation(std::span<const std::uint8_t> head) {
  const auto size =
      static_cast<unsigned int>(head.size() < kExifHeadBytes ? head.size() : kExifHeadBytes);
  ExifData* data = exif_data_new_from_data(head.data(), size);
  if (data == nullptr) return 1;
  std::uint16_t orientation = 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components == 1 &&
      entry->size >= 2) {
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
  }
  exif_data_unref(data);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
