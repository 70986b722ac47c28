// The start test and the search for starts on any bytes: a start found must
// hold every rule of a start (FF D8 FF, a marker that may follow, a length of
// 2 or more), and the search must find exactly the offsets the test passes,
// in order, none left out.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "jpeg/image_start.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t expected = 0;
  const auto nextByTest = [&](std::size_t from) {
    for (std::size_t at = from; at + kImageStartBytes <= size; ++at) {
      if (IsImageStart(bytes.subspan(at))) return at;
    }
    return kNoImageStart;
  };
  for (std::size_t at = FindImageStart(bytes, 0);; at = FindImageStart(bytes, at + 1)) {
    expected = nextByTest(expected);
    if (at != expected) std::abort();
    if (at == kNoImageStart) break;
    const std::span<const std::uint8_t> start = bytes.subspan(at, kImageStartBytes);
    if (start[0] != 0xFF || start[1] != 0xD8 || start[2] != 0xFF ||
        !MayFollowStartOfImage(start[3]) || ((start[4] << 8) | start[5]) < 2) {
      std::abort();
    }
    ++expected;
  }
  return 0;
}
