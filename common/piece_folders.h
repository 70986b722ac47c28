#pragma once

#include <cstdint>
#include <string>

// Pieces go into numbered folders of at most this many each: a folder that
// size still opens in a file manager, and the numbers never run out.
inline constexpr std::uint32_t kPiecesPerFolder = 500;

// The number of the folder that a piece's name relative to DIR lies in:
// 12 for "0012/742.jpg".
inline std::uint32_t FolderNumberOf(const std::string& pieceName) {
  return static_cast<std::uint32_t>(std::stoul(pieceName.substr(0, pieceName.find('/'))));
}

// The name of piece folder `number` (from 1): four digits, wider past 9999.
inline std::string PieceFolderName(std::uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}
