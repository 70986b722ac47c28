// Every coded-data search path this processor runs, against the portable
// loop and against known answers, with the same table of cases.
#include "jpeg/coded_data_scan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "jpeg/coded_data_scan_paths.h"

// googletest finds this by argument-dependent lookup, so it stands outside the unnamed namespace;
// a failed case then names its path instead of dumping the bytes of the parameter.
void PrintTo(const CodedDataScanPath& path, std::ostream* out) { *out << path.name; }

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
  const char* what;
  Bytes bytes;
  std::size_t from;
  // Index of the FF that ends the coded data, counted from the start of `bytes` and not from
  // `from`; the length of `bytes` when none is found.
  std::size_t expected;
};

Bytes Repeated(const Bytes& unit, std::size_t times) {
  Bytes bytes;
  for (std::size_t n = 0; n < times; ++n) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// Overwrites and never inserts, so the length stays and `at + put.size()` must not pass it: one
// byte at 99 of 100 just fits. `bytes` is a copy, which leaves the caller's `plain` unchanged for
// the next case.
Bytes With(Bytes bytes, std::size_t at, const Bytes& put) {
  std::copy(put.begin(), put.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The restart case repeats 5 bytes 20 times; 90 is a multiple of 5, so FF DA replaces an FF D0 and
// no half marker is left. "From inside" starts at 6, on the D9 whose FF lies before the start, so
// only the marker at 60 counts.
std::vector<Case> Cases() {
  const Bytes plain(100, 0x12);
  return {
      {"nothing to find", plain, 0, 100},
      {"empty", {}, 0, 0},
      {"a marker", With(plain, 40, {0xFF, 0xD9}), 0, 40},
      {"stuffing passed", With(With(plain, 10, {0xFF, 0x00}), 40, {0xFF, 0xC4}), 0, 40},
      {"every restart passed", With(Repeated({0xFF, 0xD0, 0xFF, 0xD7, 0x01}, 20), 90, {0xFF, 0xDA}),
       0, 90},
      {"D8 is a marker, not a restart", With(plain, 33, {0xFF, 0xD8}), 0, 33},
      {"fill bytes: the first FF", With(plain, 50, {0xFF, 0xFF, 0xFF, 0xD9}), 0, 50},
      {"FF in the last byte waits", With(plain, 99, {0xFF}), 0, 99},
      {"FF 00 across a lane end", With(With(plain, 15, {0xFF, 0x00}), 31, {0xFF, 0xDD}), 0, 31},
      {"from inside", With(With(plain, 5, {0xFF, 0xD9}), 60, {0xFF, 0xD9}), 6, 60},
      {"from the end", plain, 100, 100},
      {"stuffing everywhere", Repeated({0xFF, 0x00}, 64), 0, 128},
      {"stuffing then a marker in the last pair",
       With(Repeated({0xFF, 0x00}, 64), 126, {0xFF, 0xE1}), 0, 126},
  };
}

class EveryCodedDataScanPath : public testing::TestWithParam<CodedDataScanPath> {};

// The portable loop is held to the table as well, because the next test takes its answers as the
// truth.
TEST_P(EveryCodedDataScanPath, KnownAnswers) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(GetParam().Find(c.bytes, c.from), c.expected) << c.what;
    EXPECT_EQ(FindCodedDataEndPortable(c.bytes.data(), c.from, c.bytes.size()), c.expected)
        << c.what;
  }
}

// Every length and start up to 130 bytes of coded-data-like bytes (FF one
// byte in eight, followed by anything), against the portable loop.
TEST_P(EveryCodedDataScanPath, AgreesWithThePortableLoop) {
  // The fixed seed gives the same bytes on each run, so a reported size and start can be
  // reproduced.
  std::mt19937 random(23);
  for (std::size_t size = 0; size <= 130; ++size) {
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
      const unsigned draw = random();
      // The low three bits choose the kind of byte and bits 8 to 15 its value: a draw of 0x1234
      // leaves 4, so the byte is 0x12.
      byte = draw % 8 == 0 ? 0xFF : static_cast<std::uint8_t>(draw >> 8);
      // One more byte in eight becomes 00, which makes the stuffing pair FF 00 common enough for
      // searches to run past an FF.
      if (draw % 8 == 1) byte = 0x00;
    }
    // `from == size` is included: an empty range, which is also the one case of size 0.
    for (std::size_t from = 0; from <= size; ++from) {
      EXPECT_EQ(GetParam().Find(bytes, from), FindCodedDataEndPortable(bytes.data(), from, size))
          << size << " " << from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runnable, EveryCodedDataScanPath,
                         testing::ValuesIn(RunnableCodedDataScanPaths().begin(),
                                           RunnableCodedDataScanPaths().end()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "portable loop" becomes "portable_loop".
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

TEST(RunnableCodedDataScanPaths, EndWithThePortableLoop) {
  const auto paths = RunnableCodedDataScanPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_STREQ(paths.back().name, "portable loop");
#if defined(__x86_64__)
  EXPECT_GE(paths.size(), 2u);  // SSE2 is part of every x86-64 processor
#endif
}

}  // namespace
