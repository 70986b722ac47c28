// Checked digit by digit before any of it is taken: the text comes from the
// photo's bytes.
#include "jpeg/exif_date_text.h"

namespace {

// The two digits at `at`, or -1 where either is no digit.
int TwoDigits(std::string_view text, std::size_t at) {
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

int DaysInMonth(int year, int month) {
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

}  // namespace

std::string ExifDateText(std::string_view exif) {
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
  if (century < 0 || yearInCentury < 0) return {};
  const int year = century * 100 + yearInCentury;
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return {};
  }
  std::string text(exif.substr(0, 19));
  text[4] = '-';
  text[7] = '-';
  return text;
}
