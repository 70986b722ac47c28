#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// Pieces go into numbered folders of at most this many each: a folder that
// size still opens in a file manager, and the numbers never run out.
inline constexpr std::uint32_t kPiecesPerFolder = 500;

// The name of piece folder `number` (from 1): four digits, wider past 9999.
inline std::string PieceFolderName(std::uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

// The number of the folder that a piece's name relative to DIR lies in:
// 12 for "0012/742.jpg"; 0, which no folder has, for a name that no piece
// folder could hold.
inline std::uint32_t FolderNumberOf(std::string_view pieceName) {
  const std::string_view folder = pieceName.substr(0, pieceName.find('/'));
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(folder.data(), folder.data() + folder.size(), number);
  if (error != std::errc{} || end != folder.data() + folder.size()) return 0;
  return PieceFolderName(number) == folder ? number : 0;
}

// The folder inside each piece folder that holds the contact sheet's
// thumbnails of its pieces, each under its piece's own name.
inline constexpr std::string_view kThumbnailFolderName = "thumbs";

// The name relative to DIR of the thumbnail of the piece `pieceName`
// ("0001/742.jpg"): "0001/thumbs/742.jpg"; empty for a name in no folder.
inline std::string PieceThumbnailName(std::string_view pieceName) {
  const std::size_t slash = pieceName.find('/');
  if (slash == std::string_view::npos) return "";
  std::string name(pieceName.substr(0, slash + 1));
  name += kThumbnailFolderName;
  name += pieceName.substr(slash);
  return name;
}

// True for a name relative to DIR that a piece folder can hold: a folder
// number as markcard writes it, and one name inside that folder, as in
// "0012/742.jpg"; never a way out of the folder.
inline bool IsPieceNameInDir(std::string_view name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos || FolderNumberOf(name) == 0) return false;
  const std::string_view leaf = name.substr(slash + 1);
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string_view::npos &&
         leaf.find('\0') == std::string_view::npos;
}
