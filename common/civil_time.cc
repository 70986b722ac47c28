#include "common/civil_time.h"

#include <cstdio>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date, and back (Howard Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, CivilTime* time) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  time->day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  time->month = shifted < 10 ? shifted + 3 : shifted - 9;
  time->year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (time->month <= 2);
}

}  // namespace

CivilTime CivilTimeOf(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t inDay = seconds % kSecondsPerDay;
  if (inDay < 0) {
    inDay += kSecondsPerDay;
    --days;
  }
  CivilTime time;
  CivilFromDays(days, &time);
  time.hour = static_cast<unsigned>(inDay / 3600);
  time.minute = static_cast<unsigned>(inDay / 60 % 60);
  time.second = static_cast<unsigned>(inDay % 60);
  return time;
}

std::int64_t SecondsOf(const CivilTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600 +
         time.minute * 60 + time.second;
}

std::string CivilTimeText(std::int64_t seconds, char between) {
  const CivilTime time = CivilTimeOf(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u%c%02u:%02u:%02u",
                static_cast<long long>(time.year), time.month, time.day, between, time.hour,
                time.minute, time.second);
  return text;
}
