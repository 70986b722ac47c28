#pragma once

#include <array>

#include "common/error_location.h"

// The checks of markscan, each with its own location in the fatal I/O error
// report.
namespace scan_check {
inline constexpr ErrorLocation kOpenSource{0x0001, 0x0012};
inline constexpr ErrorLocation kSourceTooLarge{0x0001, 0x0027};
inline constexpr ErrorLocation kCreateList{0x0001, 0x0039};
// A failure left pending by the scan, the size line or a close.
inline constexpr ErrorLocation kEndOfRun{0x0001, 0x00C4};

inline constexpr std::array kAll{kOpenSource, kSourceTooLarge, kCreateList, kEndOfRun};
static_assert(AllDistinct(kAll), "every check of markscan needs a location of its own");
}  // namespace scan_check
