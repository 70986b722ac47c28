#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/host_process.h"

// The name of a piece file: two numbers below 150 in decimal, one directly
// after the other, and ".jpg"; 6 to 10 characters.
class PieceName {
 public:
  void Append(std::string_view text);
  const char* CStr() const { return text_.data(); }
  std::string_view View() const { return {text_.data(), length_}; }

 private:
  std::array<char, 11> text_{};
  std::size_t length_ = 0;
};

// Draws piece file names from a linear congruential generator seeded from
// the time of day: the names of a run depend only on the clock reading, to
// the hundredth of a second, at which it started.
class PieceNamer {
 public:
  static constexpr std::uint16_t kNameNumberBound = 150;

  // second << 24 | hundredths << 16 | hour << 8 | minute.
  void SeedFromClock(const TimeOfDay& now);
  // Advances the state one step and gives bits 32 to 47 of state * bound:
  // the high bits of the state decide, not the state modulo the bound.
  std::uint16_t RandomBelow(std::uint16_t bound);
  // Two draws below 150, in this order, joined as "<first><second>.jpg".
  PieceName PieceFileName();

  std::uint32_t RandSeed = 0;
};
