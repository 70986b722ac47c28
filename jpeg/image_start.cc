/*
 * Recognizes the first six bytes of a JPEG image and searches a buffer for them. The search lets
 * memchr jump from one FF to the next and runs the full test only there, with a table built at
 * compile time judging the fourth byte.
 */
#include "jpeg/image_start.h"

#include <array>
#include <cstring>

#include "jpeg/jpeg_markers.h"

namespace {

// The search for starts asks for every FF D8 FF it meets: a look-up, made
// once from the markers' own groups.
constexpr std::array<bool, 256> MakeOpenerTable() {
  std::array<bool, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = jpeg_marker::MayOpenAnImage(static_cast<std::uint8_t>(code));
  }
  return table;
}

constexpr std::array<bool, 256> kMayOpenAnImage = MakeOpenerTable();

}  // namespace

bool MayFollowStartOfImage(std::uint8_t code) { return kMayOpenAnImage[code]; }

bool IsImageStart(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kImageStartBytes) return false;
  const unsigned length = unsigned{bytes[4]} << 8 | bytes[5];
  return bytes[0] == 0xFF && bytes[1] == jpeg_marker::kStartOfImage && bytes[2] == 0xFF &&
         MayFollowStartOfImage(bytes[3]) && length >= 2;
}

std::size_t FindImageStart(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (bytes.size() < kImageStartBytes) return kNoImageStart;
  // The last offset with six bytes left; the size check above keeps this subtraction from
  // wrapping.
  const std::size_t last = bytes.size() - kImageStartBytes;
  for (std::size_t at = from; at <= last;) {
    const void* found = std::memchr(bytes.data() + at, 0xFF, last + 1 - at);
    if (found == nullptr) return kNoImageStart;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
    if (IsImageStart(bytes.subspan(at))) return at;
    // Moves on one byte only: in FF FF D8 FF the start is at the second FF.
    ++at;
  }
  return kNoImageStart;
}
