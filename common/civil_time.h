#pragma once

#include <cstdint>
#include <string>

// A moment in UTC as the calendar gives it, in the proleptic Gregorian
// calendar, with no host's time zone in it: what the report and the
// contact sheet write times as.
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC, and back.
CivilTime CivilTimeOf(std::int64_t seconds);
std::int64_t SecondsOf(const CivilTime& time);

// The moment `seconds` since 1970 in UTC as "YYYY-MM-DD", `between`, and
// "hh:mm:ss": the report's "2020-01-24T23:11:53" before its "Z", the sheet's
// "2020-01-24 23:11:53".
std::string CivilTimeText(std::int64_t seconds, char between);
