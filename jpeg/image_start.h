#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Where a JPEG image may start: the start-of-image marker FF D8, then FF and
// a marker that may follow it (a table, an application segment, a comment
// or a frame), then that segment's length, which counts its own two bytes.
inline constexpr std::size_t kImageStartBytes = 6;
inline constexpr std::size_t kNoImageStart = static_cast<std::size_t>(-1);

// Whether the marker `code` (the byte after FF) may stand right after the
// start of image.
bool MayFollowStartOfImage(std::uint8_t code);

// Whether the first kImageStartBytes of `bytes` are a start; false when
// there are fewer.
bool IsImageStart(std::span<const std::uint8_t> bytes);

// The first offset at or after `from` where a start lies whole inside
// `bytes`, or kNoImageStart.
std::size_t FindImageStart(std::span<const std::uint8_t> bytes, std::size_t from);
