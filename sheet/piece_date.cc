#include "sheet/piece_date.h"

#include <cstdio>

namespace {

// The civil date of a count of days since 1970-01-01, in the proleptic
// Gregorian calendar (Howard Hinnant's days-to-civil algorithm).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

}  // namespace

std::string UtcDateText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t inDay = seconds % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(year),
                month, day, static_cast<unsigned>(inDay / 3600),
                static_cast<unsigned>(inDay / 60 % 60), static_cast<unsigned>(inDay % 60));
  return text;
}

PieceDate DateOf(const PieceRecord& piece, const PieceLook& look) {
  if (!look.dateTaken.empty()) return PieceDate{"taken", look.dateTaken};
  // A file system that keeps no modification time gives 0.
  if (piece.original && piece.original->mtime != 0) {
    return PieceDate{"modified", UtcDateText(piece.original->mtime)};
  }
  return PieceDate{};
}
