/*
 * Pins the path from a clock reading to piece names: the time fills a 32-bit state, each draw
 * steps that state and scales it to a number below a bound, and two draws written one after the
 * other form a name ending in .jpg. RandSeed carries all progress between calls, so seeding has to
 * come before the first name if the names are to follow from the clock.
 */
#include "cut/piece_naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The time {13, 45, 30, 25} is packed from the top byte down as 30, 25, 13, 45, which gives 1E 19
// 0D 2D.
TEST(PieceNamer, SeedLayoutOfTheTimeOfDay) {
  const struct {
    TimeOfDay now;
    std::uint32_t seed;
  } cases[] = {
      {{0, 0, 0, 0}, 0x00000000},
      {{13, 45, 30, 25}, 0x1E190D2D},
      {{23, 59, 59, 99}, 0x3B63173B},
  };
  for (const auto& c : cases) {
    PieceNamer namer;
    namer.SeedFromClock(c.now);
    EXPECT_EQ(namer.RandSeed, c.seed);
  }
}

// A step multiplies the state by 0x08088405 and adds 1, so 1 becomes 0x08088406. The draw is the
// upper half of the 64-bit product of the new state and the bound: 0x08088406 * 150 >> 32 is 4.
TEST(PieceNamer, GeneratorStepsAndTheirDraws) {
  const struct {
    std::uint32_t before;
    std::uint32_t after;
    std::uint16_t drawn;
  } cases[] = {
      {0x00000000, 0x00000001, 0},   {0x00000001, 0x08088406, 4},  {0x1E190D2D, 0x52B075E2, 48},
      {0x52B075E2, 0x594AD56B, 52},  {0x594AD56B, 0x57D95718, 51}, {0x57D95718, 0x40E71379, 38},
      {0xFFFFFFFF, 0xF7F77BFC, 145},  // the state wraps modulo 2^32
      {0x4D60AE66, 0xFFFFFFFF, 149},  // the largest draw
  };
  for (const auto& c : cases) {
    PieceNamer namer;
    namer.RandSeed = c.before;
    EXPECT_EQ(namer.RandomBelow(150), c.drawn) << std::hex << c.before;
    EXPECT_EQ(namer.RandSeed, c.after) << std::hex << c.before;
  }
}

TEST(PieceNamer, TheHighBitsOfTheStateDecide) {
  // Every state below 01B4E81C yields 0, every state from FE4B17E5 up 149.
  const struct {
    std::uint32_t state;
    std::uint16_t drawn;
  } cases[] = {{0x01B4E81B, 0}, {0x01B4E81C, 1}, {0xFE4B17E4, 148}, {0xFE4B17E5, 149}};
  for (const auto& c : cases) {
    // Find the state before, so that one step lands on the one wanted.
    PieceNamer namer;
    namer.RandSeed = (c.state - 1) * 0xD94FA8CDu;  // the inverse of the multiplier
    EXPECT_EQ(namer.RandomBelow(150), c.drawn) << std::hex << c.state;
    EXPECT_EQ(namer.RandSeed, c.state);
  }
}

std::vector<std::string> Names(TimeOfDay now, int count) {
  PieceNamer namer;
  namer.SeedFromClock(now);
  std::vector<std::string> names;
  // The name is a temporary, so its view has to be copied into the string before this statement
  // ends.
  for (int n = 0; n < count; ++n) names.emplace_back(namer.PieceFileName().View());
  return names;
}

// 04.jpg is the draws 0 and 4. The second name goes on from the state the first one left.
TEST(PieceNamer, NamesOfARunFollowFromTheClock) {
  EXPECT_EQ(Names({0, 0, 0, 0}, 2), (std::vector<std::string>{"04.jpg", "12930.jpg"}));
  EXPECT_EQ(Names({13, 45, 30, 25}, 2), (std::vector<std::string>{"4852.jpg", "5138.jpg"}));
}

// Draws of 0 to 149 give two to six digits before the four characters of .jpg. Two one-digit draws
// meet about once in 225 names, so the loop is long enough to see both ends.
TEST(PieceNamer, ShortestAndLongestNames) {
  std::set<std::size_t> lengths;
  PieceNamer namer;
  for (int n = 0; n < 200000; ++n) {
    PieceName name = namer.PieceFileName();
    lengths.insert(name.View().size());
    EXPECT_EQ(std::string(name.CStr()), std::string(name.View()));
  }
  EXPECT_EQ(*lengths.begin(), 6u);
  EXPECT_EQ(*lengths.rbegin(), 10u);
}

}  // namespace
