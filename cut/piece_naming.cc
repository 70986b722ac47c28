/*
 * Builds piece names from two draws of a 32-bit state that each draw advances, so a further call
 * goes on from there.
 */
#include "cut/piece_naming.h"

#include "common/list_number.h"

void PieceName::Append(std::string_view text) {
  for (char c : text) {
    // One place stays free for the closing zero: 10 characters fit, as in "149149.jpg", and
    // further ones are dropped.
    if (length_ + 1 < text_.size()) text_[length_++] = c;
  }
  text_[length_] = '\0';
}

void PieceNamer::SeedFromClock(const TimeOfDay& now) {
  RandSeed = static_cast<std::uint32_t>(now.second) << 24 |
             static_cast<std::uint32_t>(now.hundredths) << 16 |
             static_cast<std::uint32_t>(now.hour) << 8 | now.minute;
}

std::uint16_t PieceNamer::RandomBelow(std::uint16_t bound) {
  constexpr std::uint32_t kMultiplier = 0x08088405;
  RandSeed = RandSeed * kMultiplier + 1;
  // Scales the state into 0 to bound - 1: state 0x80000000 with bound 150 gives 75.
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandSeed) * bound) >> 32);
}

PieceName PieceNamer::PieceFileName() {
  const std::uint16_t first = RandomBelow(kNameNumberBound);
  const std::uint16_t second = RandomBelow(kNameNumberBound);
  PieceName s;
  s.Append(ListNumberText(first).Text());
  s.Append(ListNumberText(second).Text());
  s.Append(".jpg");
  return s;
}
