#include "common/byte_count.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // A value that one decimal place rounds up to 1000 is shown in the next
  // unit: 999999 bytes are "1.0 MB", not "1000.0 kB".
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}
