// The date read by libexif, which checks the IFDs' offsets and lengths
// against the bytes it is given; its text is checked by ExifDateText before
// any of it is taken.
#include <libexif/exif-data.h>

#include <string_view>

#include "jpeg/exif_date_taken.h"
#include "jpeg/exif_date_text.h"
#include "jpeg/exif_thumbnail.h"

std::string ExifDateTaken(std::span<const std::uint8_t> head) {
  // libexif counts in unsigned int; the head is far below its range.
  const auto size =
      static_cast<unsigned int>(head.size() < kExifHeadBytes ? head.size() : kExifHeadBytes);
  ExifData* data = exif_data_new_from_data(head.data(), size);
  if (data == nullptr) return {};
  std::string taken;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (entry != nullptr && entry->format == EXIF_FORMAT_ASCII && entry->data != nullptr) {
    taken = ExifDateText(std::string_view(reinterpret_cast<const char*>(entry->data), entry->size));
  }
  exif_data_unref(data);
  return taken;
}

bool ExifDateTakenAvailable() { return true; }
