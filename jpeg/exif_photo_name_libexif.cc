// The tags read by libexif, which checks the IFDs' offsets and lengths
// against the bytes it is given. It is told not to mend the data to the
// Exif standard, as it would by default: that adds the tags a camera left
// out, with values of libexif's own, and a name must come from the photo's
// bytes alone.
#include <libexif/exif-data.h>

#include "jpeg/exif_date_text.h"
#include "jpeg/exif_photo_name.h"
#include "jpeg/exif_thumbnail.h"

namespace {

// The text of an ASCII tag, all its bytes; empty where there is none.
std::string_view AsciiTag(ExifData* data, ExifIfd ifd, ExifTag tag) {
  ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
  if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(entry->data), entry->size);
}

}  // namespace

std::optional<std::string> ExifPhotoName(std::span<const std::uint8_t> photoHead) {
  // libexif counts in unsigned int; the head is far below its range.
  const auto size = static_cast<unsigned int>(
      photoHead.size() < kExifHeadBytes ? photoHead.size() : kExifHeadBytes);
  ExifData* data = exif_data_new();
  if (data == nullptr) return std::nullopt;
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, photoHead.data(), size);
  std::string_view taken = AsciiTag(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
  if (ExifDateText(taken).empty()) {
    taken = AsciiTag(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED);
  }
  std::optional<std::string> name =
      PhotoNameFromExifText(taken, AsciiTag(data, EXIF_IFD_0, EXIF_TAG_MODEL));
  exif_data_unref(data);
  return name;
}

bool ExifPhotoNameAvailable() { return true; }
