// Every search path this processor runs, against the byte loop and against
// known answers, with the same table of cases.
#include "scan/signature_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/test_bytes.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// Names the path in the report of a failed case.
void PrintTo(const SignatureSearchPath& path, std::ostream* out) { *out << path.name; }

namespace {

class EverySearchPath : public testing::TestWithParam<SignatureSearchPath> {
 protected:
  std::vector<std::uint64_t> AllFound(std::span<const std::uint8_t> bytes) const {
    std::vector<std::uint64_t> found;
    for (std::size_t at = GetParam().Find(bytes, 0); at != kNoSignature;
         at = GetParam().Find(bytes, at + 1)) {
      found.push_back(at);
    }
    return found;
  }
};

// Every place of a signature in buffers of every length up to 160 bytes, so
// that each vector width and each tail of the search is crossed.
TEST_P(EverySearchPath, FindsASignatureAtEveryPlace) {
  for (std::size_t size = 0; size <= 160; ++size) {
    for (std::size_t at = 0; at + 4 <= size; ++at) {
      std::vector<std::uint8_t> bytes = Filler(size, static_cast<std::uint32_t>(size));
      Plant(bytes, at);
      EXPECT_EQ(AllFound(bytes), ReferenceOffsets(bytes)) << size << " " << at;
      // Cut one byte short, the window runs past the end of what is searched.
      EXPECT_EQ(AllFound(std::span(bytes).first(at + 3)), std::vector<std::uint64_t>{})
          << size << " " << at;
    }
    EXPECT_EQ(AllFound(Filler(size, 1)), std::vector<std::uint64_t>{}) << size;
  }
}

TEST_P(EverySearchPath, OnlyTheExactFourBytesMatch) {
  for (auto nearMiss : {std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE1},
                        std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xDB},
                        std::vector<std::uint8_t>{0xFF, 0xD8, 0xFE, 0xE0},
                        std::vector<std::uint8_t>{0xFE, 0xD8, 0xFF, 0xE0},
                        std::vector<std::uint8_t>{0xFF, 0xFF, 0xD8, 0xE0}}) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 40; ++n) bytes.insert(bytes.end(), nearMiss.begin(), nearMiss.end());
    EXPECT_EQ(AllFound(bytes), std::vector<std::uint64_t>{});
  }
}

// Inputs that defeat a first-byte filter: every byte FF, and FF D8 FF
// repeated, with and without signatures among them.
TEST_P(EverySearchPath, AdversarialFillers) {
  std::vector<std::uint8_t> allFf(1000, 0xFF);
  EXPECT_EQ(AllFound(allFf), std::vector<std::uint64_t>{});
  Plant(allFf, 1);
  Plant(allFf, 500);
  Plant(allFf, 996);
  EXPECT_EQ(AllFound(allFf), (std::vector<std::uint64_t>{1, 500, 996}));

  std::vector<std::uint8_t> almost;
  for (int n = 0; n < 333; ++n) almost.insert(almost.end(), {0xFF, 0xD8, 0xFF});
  EXPECT_EQ(AllFound(almost), std::vector<std::uint64_t>{});
  almost[600 + 3] = 0xE0;
  EXPECT_EQ(AllFound(almost), ReferenceOffsets(almost));

  // Every window start a candidate of the quick test on D8 and E0.
  std::vector<std::uint8_t> candidates;
  for (int n = 0; n < 250; ++n) candidates.insert(candidates.end(), {0x00, 0xD8, 0x00, 0xE0});
  EXPECT_EQ(AllFound(candidates), std::vector<std::uint64_t>{});
  Plant(candidates, 400);
  Plant(candidates, 401);
  EXPECT_EQ(AllFound(candidates), ReferenceOffsets(candidates));
}

TEST_P(EverySearchPath, BackToBackSignatures) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 100; ++n)
    bytes.insert(bytes.end(), kStartSignature.begin(), kStartSignature.end());
  EXPECT_EQ(AllFound(bytes), ReferenceOffsets(bytes));
  EXPECT_EQ(AllFound(bytes).size(), 100u);
}

TEST_P(EverySearchPath, StartsAtTheGivenPlace) {
  std::vector<std::uint8_t> bytes = Filler(300, 9);
  Plant(bytes, 10);
  Plant(bytes, 200);
  EXPECT_EQ(GetParam().Find(bytes, 10), 10u);
  EXPECT_EQ(GetParam().Find(bytes, 11), 200u);
  EXPECT_EQ(GetParam().Find(bytes, 201), kNoSignature);
  EXPECT_EQ(GetParam().Find(bytes, 300), kNoSignature);
}

// markscan searches its 1 MiB blocks behind the 3 bytes carried over from
// the block before: a window that runs from the carried bytes into the
// block, and the last windows of a full block, are found like any other.
TEST_P(EverySearchPath, SignaturesAtTheEdgesOfAScanBlock) {
  constexpr std::size_t kCarried = 3;
  constexpr std::size_t kBlock = 1 << 20;
  const std::vector<std::uint8_t> filler = Filler(kCarried + kBlock, 5);
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at <= kCarried + 1; ++at) places.push_back(at);
  for (std::size_t at = filler.size() - 8; at + 4 <= filler.size(); ++at) places.push_back(at);
  for (std::size_t at : places) {
    std::vector<std::uint8_t> bytes = filler;
    Plant(bytes, at);
    EXPECT_EQ(AllFound(bytes), std::vector<std::uint64_t>{at}) << at;
    // The same block, cut short where a read delivered less: the window
    // found when it ends the bytes searched, and not when it runs past them.
    EXPECT_EQ(AllFound(std::span(bytes).first(at + 4)), std::vector<std::uint64_t>{at}) << at;
    EXPECT_EQ(AllFound(std::span(bytes).first(at + 3)), std::vector<std::uint64_t>{}) << at;
  }
  EXPECT_EQ(AllFound(filler), std::vector<std::uint64_t>{});
}

// Names joined by commas, the form CARVE_EXPECTED_SEARCH_PATHS takes.
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ",") + name;
  return listed;
}

std::string PathName(const testing::TestParamInfo<SignatureSearchPath>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runnable, EverySearchPath, testing::ValuesIn(RunnableSearchPaths()),
                         PathName);

// The paths this processor must be given, widest first, from what the
// processor itself reports rather than from what the build chose to include.
std::string PathsTheProcessorReports() {
  std::vector<std::string> names;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) names.push_back("avx2");
#endif
  if (__builtin_cpu_supports("sse2")) names.push_back("sse2");
#elif defined(__aarch64__)
  // Advanced SIMD is part of every AArch64 processor.
  names.push_back("neon");
#elif defined(__arm__) && !defined(__SOFTFP__)
  // The soft-float ABI leaves out the registers NEON works in, whatever the
  // core has.
  if ((getauxval(AT_HWCAP) & HWCAP_NEON) != 0) names.push_back("neon");
#endif
  names.push_back("byte loop");
  return Listed(names);
}

// A vector path left out of the build by mistake would leave the byte loop
// or a narrower path, and every case above would still pass. An emulated
// processor reports through the emulator, which may be wrong about the unit
// it leaves out: CARVE_EXPECTED_SEARCH_PATHS, when set, names the paths such
// a processor must be given, in order, as well.
TEST(RunnableSearchPaths, HoldEveryVectorPathTheProcessorReports) {
  std::vector<std::string> names;
  for (const SignatureSearchPath& path : RunnableSearchPaths()) names.push_back(path.name);
  EXPECT_EQ(Listed(names), PathsTheProcessorReports());
  if (const char* expected = std::getenv("CARVE_EXPECTED_SEARCH_PATHS")) {
    EXPECT_EQ(Listed(names), expected);
  }
}

}  // namespace
