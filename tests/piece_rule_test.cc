/*
 * Checks how ascending start offsets are cut into spans: a start at least 1024 bytes past the open
 * one ends that piece and opens the next, while a nearer one is absorbed. The source's size, given
 * after the last start, closes the final piece if at least 1024 bytes are left for it.
 */
#include "card/piece_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pieces the rule forms from the starts and the source's size.
std::vector<PieceSpan> Pieces(const std::vector<std::uint64_t>& starts, std::uint64_t size) {
  PieceRule rule;
  std::vector<PieceSpan> pieces;
  for (std::uint64_t start : starts) {
    // Start gives back the piece it has just ended, and nothing for a first or an absorbed start.
    if (const std::optional<PieceSpan> ended = rule.Start(start)) pieces.push_back(*ended);
  }
  if (const std::optional<PieceSpan> last = rule.End(size)) pieces.push_back(*last);
  return pieces;
}

// Distance counts from the open start, not from an absorbed one: in {0, 1023, 1024} the 1024 is
// measured from 0 and ends the piece. In {10, 500, 900, 2000} with size 2500, the piece opened at
// 2000 has only 500 bytes and is dropped.
TEST(PieceRule, FormsThePiecesOfTheStarts) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> starts;
    std::uint64_t size;
    std::vector<PieceSpan> pieces;
  };
  const std::uint64_t big = std::uint64_t{1} << 40;
  const std::vector<Case> cases = {
      {"no start", {}, 5000, {}},
      {"one start", {100}, 5000, {{100, 5000}}},
      {"last piece of exactly 1024", {0, 3976}, 5000, {{0, 3976}, {3976, 5000}}},
      {"last piece of 1023 is dropped", {0, 3977}, 5000, {{0, 3977}}},
      {"starts 1024 apart", {0, 1024, 2048}, 4000, {{0, 1024}, {1024, 2048}, {2048, 4000}}},
      {"a start 1023 on belongs to the piece", {0, 1023, 1024}, 3000, {{0, 1024}, {1024, 3000}}},
      {"starts within 1024 are absorbed", {10, 500, 900, 2000}, 2500, {{10, 2000}}},
      {"the next piece begins at the first start far enough",
       {0, 100, 1500, 1600, 2600},
       4000,
       {{0, 1500}, {1500, 2600}, {2600, 4000}}},
      {"offsets past 2^40",
       {big, big + 10, big + 4096},
       big + 9000,
       {{big, big + 4096}, {big + 4096, big + 9000}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pieces(c.starts, c.size), c.pieces) << c.name;
  }
}

// 700 is 693 past the open start 7 and leaves it alone; 2000 is 1993 past it and takes its place.
TEST(PieceRule, KnowsThePieceUnderWay) {
  PieceRule rule;
  EXPECT_FALSE(rule.OpenStart());
  rule.Start(7);
  EXPECT_EQ(rule.OpenStart(), 7u);
  rule.Start(700);
  EXPECT_EQ(rule.OpenStart(), 7u);
  rule.Start(2000);
  EXPECT_EQ(rule.OpenStart(), 2000u);
}

}  // namespace
