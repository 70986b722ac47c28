// Whether an image decodes to its end, against the fixtures and images
// built from them: each row a layout and the verdict it must give, fed
// whole, a byte at a time and in chunks of 7.
#include "jpeg/jpeg_coded_data_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where a fixture's coded data begins: just past its first scan's header.
std::size_t CodedDataStart(const Bytes& image) {
  std::size_t at = 0;
  while (!(image[at] == 0xFF && image[at + 1] == 0xDA)) ++at;
  return at + 2 + (std::size_t{image[at + 2]} << 8 | image[at + 3]);
}

Bytes WithZerosInCodedData(const Bytes& image, std::size_t count) {
  Bytes bytes = image;
  const std::size_t at = CodedDataStart(image) + 40;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + count), 0x00);
  return bytes;
}

// An APP1 segment of the longest body, `count` times after the start: a
// header longer than the check keeps.
Bytes WithLongHeader(const Bytes& image, std::size_t count) {
  Bytes bytes(image.begin(), image.begin() + 2);
  for (std::size_t n = 0; n < count; ++n) {
    bytes.insert(bytes.end(), {0xFF, 0xE1, 0xFF, 0xFF});
    bytes.insert(bytes.end(), 0xFFFD, 0x00);
  }
  bytes.insert(bytes.end(), image.begin() + 2, image.end());
  return bytes;
}

struct Case {
  const char* what;
  Bytes bytes;
  bool decoded;
  bool ended;
  // Where the verdict places the break: none (0), exactly, or at least.
  std::uint64_t breakAtLeast = 0;
  std::uint64_t breakAtMost = 0;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class CodedDataCheck : public testing::TestWithParam<Case> {};

TEST_P(CodedDataCheck, GivesTheVerdictInEveryChunking) {
  const Case& c = GetParam();
  JpegCodedDataCheck check;
  for (const std::size_t chunk : {c.bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
    for (std::size_t at = 0; at < c.bytes.size(); at += chunk) {
      check.Feed(std::span(c.bytes).subspan(at, std::min(chunk, c.bytes.size() - at)));
    }
    const JpegCodedDataCheck::Verdict verdict = check.Tell();
    EXPECT_EQ(verdict.decoded, c.decoded) << chunk;
    EXPECT_EQ(verdict.ended, c.ended) << chunk;
    if (c.decoded && !c.ended) {
      EXPECT_GE(verdict.breakOffset, c.breakAtLeast) << chunk;
      EXPECT_LE(verdict.breakOffset, c.breakAtMost) << chunk;
    }
    // The same check serves the next image.
    check.Reset();
  }
}

std::vector<Case> Cases() {
  const Bytes baseline = Fixture("baseline");
  const std::size_t coded = CodedDataStart(baseline);
  const Bytes cut(baseline.begin(), baseline.begin() + 1000);
  Bytes cutThenEnd = cut;
  cutThenEnd.insert(cutThenEnd.end(), {0xFF, 0xD9});
  return {
      {"baseline", baseline, true, true},
      {"restart_rows", Fixture("restart_rows"), true, true},
      {"restart_blocks", Fixture("restart_blocks"), true, true},
      {"optimized_444", Fixture("optimized_444"), true, true},
      {"progressive", Fixture("progressive"), false, false},
      {"arithmetic", Fixture("arithmetic"), false, false},
      // Cut short: the bytes run out while it decodes.
      {"cut", cut, true, false, cut.size(), cut.size()},
      // An end of image long before the frame's blocks are all there.
      {"cut_then_end", cutThenEnd, true, false, coded, cutThenEnd.size()},
      {"zeros_in_coded_data", WithZerosInCodedData(baseline, 600), true, false, coded + 40,
       baseline.size()},
      {"header_too_long_to_keep", WithLongHeader(baseline, 5), false, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Images, CodedDataCheck, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
