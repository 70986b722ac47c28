// The start test row by row: every byte after FF D8 FF, every length, and
// the search for starts in bytes that hold them.
#include "jpeg/image_start.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes StartWith(std::uint8_t code, std::uint8_t lengthHigh = 0, std::uint8_t lengthLow = 16) {
  return {0xFF, 0xD8, 0xFF, code, lengthHigh, lengthLow};
}

// The markers that may follow the start of image, written out by name.
const std::set<int> kAllowed = {
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,  // APP0-APP15
    0xDB, 0xC4, 0xCC, 0xDD, 0xFE,                    // DQT DHT DAC DRI COM
    0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7,        // frames
    0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF,              //
};

TEST(ImageStart, EveryByteAfterTheStartOfImage) {
  for (int code = 0; code < 256; ++code) {
    const bool allowed = kAllowed.count(code) == 1;
    EXPECT_EQ(MayFollowStartOfImage(static_cast<std::uint8_t>(code)), allowed) << std::hex << code;
    EXPECT_EQ(IsImageStart(StartWith(static_cast<std::uint8_t>(code))), allowed)
        << std::hex << code;
  }
}

TEST(ImageStart, TheLengthCountsItsOwnTwoBytes) {
  struct Case {
    std::uint8_t high, low;
    bool start;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, 1, false}, Case{0, 2, true},
                        Case{0x01, 0x00, true}, Case{0xFF, 0xFF, true}}) {
    EXPECT_EQ(IsImageStart(StartWith(0xE1, c.high, c.low)), c.start)
        << int(c.high) << " " << int(c.low);
  }
}

TEST(ImageStart, NeedsEveryByte) {
  const Bytes start = StartWith(0xE0);
  for (std::size_t size = 0; size < kImageStartBytes; ++size) {
    EXPECT_FALSE(IsImageStart(std::span(start).first(size))) << size;
  }
  for (std::size_t at : {0u, 1u, 2u}) {
    Bytes broken = start;
    broken[at] ^= 0x01;
    EXPECT_FALSE(IsImageStart(broken)) << at;
  }
}

TEST(ImageStart, FindsEachStartWholeInTheBytes) {
  Bytes bytes(40, 0xFF);  // FF runs defeat a quick first-byte test
  const Bytes exif = StartWith(0xE1);
  const Bytes bare = StartWith(0xDB, 0, 67);
  std::copy(exif.begin(), exif.end(), bytes.begin() + 3);
  std::copy(bare.begin(), bare.end(), bytes.begin() + 20);
  std::copy(bare.begin(), bare.end(), bytes.end() - 6);
  std::vector<std::size_t> found;
  for (std::size_t at = FindImageStart(bytes, 0); at != kNoImageStart;
       at = FindImageStart(bytes, at + 1)) {
    found.push_back(at);
  }
  EXPECT_EQ(found, (std::vector<std::size_t>{3, 20, 34}));
  // Cut one byte short, the last start is not whole.
  EXPECT_EQ(FindImageStart(std::span(bytes).first(39), 21), kNoImageStart);
  EXPECT_EQ(FindImageStart(Bytes{}, 0), kNoImageStart);
}

}  // namespace
