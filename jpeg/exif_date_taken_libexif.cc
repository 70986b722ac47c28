// The date read by libexif, which checks the IFDs' offsets and lengths
// against the bytes it is given; its text is checked here, digit by digit,
// before any of it is taken.
#include <libexif/exif-data.h>

#include <string_view>

#include "jpeg/exif_date_taken.h"
#include "jpeg/exif_thumbnail.h"

namespace {

// The two digits at `at`, or -1 where either is no digit.
int TwoDigits(std::string_view text, std::size_t at) {
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

// "2020:01:24 23:11:53" as "2020-01-24 23:11:53"; empty for anything else,
// or for a date no clock shows (month 0, hour 24).
std::string DateText(std::string_view exif) {
  if (exif.size() < 19 || exif[4] != ':' || exif[7] != ':' || exif[10] != ' ' || exif[13] != ':' ||
      exif[16] != ':') {
    return {};
  }
  const int century = TwoDigits(exif, 0);
  const int yearInCentury = TwoDigits(exif, 2);
  const int month = TwoDigits(exif, 5);
  const int day = TwoDigits(exif, 8);
  const int hour = TwoDigits(exif, 11);
  const int minute = TwoDigits(exif, 14);
  const int second = TwoDigits(exif, 17);
  if (century < 0 || yearInCentury < 0 || century * 100 + yearInCentury == 0 || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return {};
  }
  std::string text(exif.substr(0, 19));
  text[4] = '-';
  text[7] = '-';
  return text;
}

}  // namespace

std::string ExifDateTaken(std::span<const std::uint8_t> head) {
  // libexif counts in unsigned int; the head is far below its range.
  const auto size =
      static_cast<unsigned int>(head.size() < kExifHeadBytes ? head.size() : kExifHeadBytes);
  ExifData* data = exif_data_new_from_data(head.data(), size);
  if (data == nullptr) return {};
  std::string taken;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (entry != nullptr && entry->format == EXIF_FORMAT_ASCII && entry->data != nullptr) {
    taken = DateText(std::string_view(reinterpret_cast<const char*>(entry->data), entry->size));
  }
  exif_data_unref(data);
  return taken;
}

bool ExifDateTakenAvailable() { return true; }
