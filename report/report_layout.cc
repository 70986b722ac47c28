/*
 * Turns text, seconds and times into the forms the report uses, and checks that a form reads back
 * as what was written. NeedsExactBytes and UtcTimeFromText both decide by a round trip: they
 * convert, convert back and compare with the text they were given.
 */
#include "report/report_layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/civil_time.h"
#include "common/markup_text.h"

namespace report_layout {

bool NeedsExactBytes(std::string_view text) {
  // Tested apart from the round trip below, since it is an XML reader that would change the CR.
  if (text.find('\r') != std::string_view::npos) return true;
  std::string readBack;
  return !TextFromMarkup(MarkupText(text), readBack) || readBack != text;
}

std::string SecondsText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Room for the largest double: 309 digits, the point and six decimals make 316.
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
  return std::string(digits, result.ptr);
}

std::string UtcTimeText(std::int64_t seconds) { return CivilTimeText(seconds, 'T') + "Z"; }

std::optional<std::int64_t> UtcTimeFromText(std::string_view text) {
  // Four-digit years only: the years of every file system's records.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  // The end pointer is compared too, because from_chars stops without an error at the first
  // character that is no digit, as in "1x".
  const auto field = [&](std::size_t at, std::size_t digits, unsigned* value) {
    const auto result = std::from_chars(text.data() + at, text.data() + at + digits, *value);
    return result.ec == std::errc() && result.ptr == text.data() + at + digits;
  };
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!field(0, 4, &year) || !field(5, 2, &month) || !field(8, 2, &day) || !field(11, 2, &hour) ||
      !field(14, 2, &minute) || !field(17, 2, &second) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds = SecondsOf(CivilTime{year, month, day, hour, minute, second});
  // The 31st of a shorter month, and the like, would not write back the same.
  if (UtcTimeText(seconds) != text) return std::nullopt;
  return seconds;
}

// Stops inside the creator tag, so that ParseHead can go on with the optional attributes or the
// closing bracket.
std::string HeadOpening() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dfxml version=\"";
  out += kDfxmlVersion;
  out += "\" xmlns=\"";
  out += kDfxmlNamespace;
  out += "\" xmlns:dc=\"";
  out += kDublinCoreNamespace;
  out += "\" xmlns:markcard=\"";
  out += kReportNamespace;
  out +=
      "\">\n"
      "  <metadata>\n"
      "    <dc:type>Carve Report</dc:type>\n"
      "  </metadata>\n"
      "  <creator";
  return out;
}

}  // namespace report_layout
