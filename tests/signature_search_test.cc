#include "scan/signature_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/test_bytes.h"

namespace {

std::vector<std::uint64_t> AllFound(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint64_t> found;
  for (std::size_t at = FindSignature(bytes, 0); at != kNoSignature;
       at = FindSignature(bytes, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// Every place of a signature in buffers of every length up to 160 bytes, so
// that each vector width and each tail of the search is crossed.
TEST(FindSignature, FindsASignatureAtEveryPlace) {
  for (std::size_t size = 0; size <= 160; ++size) {
    for (std::size_t at = 0; at + 4 <= size; ++at) {
      std::vector<std::uint8_t> bytes = Filler(size, static_cast<std::uint32_t>(size));
      Plant(bytes, at);
      EXPECT_EQ(AllFound(bytes), ReferenceOffsets(bytes)) << size << " " << at;
    }
    EXPECT_EQ(AllFound(Filler(size, 1)), std::vector<std::uint64_t>{}) << size;
  }
}

TEST(FindSignature, OnlyTheExactFourBytesMatch) {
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
TEST(FindSignature, AdversarialFillers) {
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

TEST(FindSignature, BackToBackSignatures) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 100; ++n)
    bytes.insert(bytes.end(), kStartSignature.begin(), kStartSignature.end());
  EXPECT_EQ(AllFound(bytes), ReferenceOffsets(bytes));
  EXPECT_EQ(AllFound(bytes).size(), 100u);
}

TEST(FindSignature, StartsAtTheGivenPlace) {
  std::vector<std::uint8_t> bytes = Filler(300, 9);
  Plant(bytes, 10);
  Plant(bytes, 200);
  EXPECT_EQ(FindSignature(bytes, 10), 10u);
  EXPECT_EQ(FindSignature(bytes, 11), 200u);
  EXPECT_EQ(FindSignature(bytes, 201), kNoSignature);
  EXPECT_EQ(FindSignature(bytes, 300), kNoSignature);
  EXPECT_EQ(FindSignatureByteByByte(bytes, 11), 200u);
}

}  // namespace
