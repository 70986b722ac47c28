#include "jpeg/image_start.h"

#include <array>
#include <cstring>

namespace {

// The markers that may follow FF D8, by their code: APP0-APP15, DQT, DHT,
// DAC, DRI and COM, which may stand among the tables, and the frames
// (C0-C3, C5-C7, C9-CB, CD-CF; C4, C8 and CC are DHT, JPG and DAC). What a
// writer puts first varies: JFIF and Exif an APPn, a bare encoder DQT,
// some cameras a COM.
constexpr std::array<bool, 256> MakeFollowTable() {
  std::array<bool, 256> table{};
  for (int code = 0xE0; code <= 0xEF; ++code) table[code] = true;
  for (int code : {0xDB, 0xC4, 0xCC, 0xDD, 0xFE}) table[code] = true;
  for (int code : {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    table[code] = true;
  }
  return table;
}

constexpr std::array<bool, 256> kMayFollowStartOfImage = MakeFollowTable();

}  // namespace

bool MayFollowStartOfImage(std::uint8_t code) { return kMayFollowStartOfImage[code]; }

bool IsImageStart(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kImageStartBytes) return false;
  const unsigned length = unsigned{bytes[4]} << 8 | bytes[5];
  return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
         MayFollowStartOfImage(bytes[3]) && length >= 2;
}

std::size_t FindImageStart(std::span<const std::uint8_t> bytes, std::size_t from) {
  if (bytes.size() < kImageStartBytes) return kNoImageStart;
  const std::size_t last = bytes.size() - kImageStartBytes;
  for (std::size_t at = from; at <= last;) {
    const void* found = std::memchr(bytes.data() + at, 0xFF, last + 1 - at);
    if (found == nullptr) return kNoImageStart;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
    if (IsImageStart(bytes.subspan(at))) return at;
    ++at;
  }
  return kNoImageStart;
}
