#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// Where a check of a program sits, shown in the fatal I/O error report as
// two groups of four hexadecimal digits, XXXX:XXXX. Each check has a pair of
// its own, so that the report tells which check failed.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  friend constexpr bool operator==(ErrorLocation, ErrorLocation) = default;
};

// True when no two locations of the list are the same; used in static_asserts
// next to each program's list of checks.
constexpr bool AllDistinct(std::span<const ErrorLocation> locations) {
  for (std::size_t i = 0; i < locations.size(); ++i) {
    for (std::size_t j = i + 1; j < locations.size(); ++j) {
      if (locations[i] == locations[j]) return false;
    }
  }
  return true;
}
