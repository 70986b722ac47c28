#pragma once

#include <cstdint>
#include <string>

// Pieces go into numbered folders of at most this many each: a folder that
// size still opens in a file manager, and the numbers never run out.
inline constexpr std::uint32_t kPiecesPerFolder = 500;

// The name of piece folder `number` (from 1): four digits, wider past 9999.
inline std::string PieceFolderName(std::uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}
