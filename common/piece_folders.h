#pragma once

#include <algorithm>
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

// Where a run puts the photos that file system records name: in the
// numbered folders like every other piece (the default), or in the folders
// their records give, under DIR ("DIR/DCIM/100CANON/IMG_1234.JPG").
enum class PieceLayout { kNumbered, kFolders };

// The folder inside each piece folder that holds the contact sheet's
// thumbnails of its pieces, each under its piece's own name.
inline constexpr std::string_view kThumbnailFolderName = "thumbs";

// The name relative to DIR of the thumbnail of the piece `pieceName`, in
// a thumbs folder beside it: "0001/thumbs/742.jpg" for "0001/742.jpg",
// "DCIM/100CANON/thumbs/IMG_1234.JPG" for "DCIM/100CANON/IMG_1234.JPG";
// empty for a name in no folder.
inline std::string PieceThumbnailName(std::string_view pieceName) {
  const std::size_t slash = pieceName.rfind('/');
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

// True for a name relative to DIR that --layout=folders gives a photo of a
// file system record, "DCIM/100CANON/IMG_1234.JPG": a folder and a name in
// it, each part neither empty, nor "." or "..", nor holding a NUL, a
// backslash or a colon; never a way out of DIR, on any host.
inline bool IsOriginalFolderPieceName(std::string_view name) {
  if (name.find('/') == std::string_view::npos) return false;
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, slash - at);
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view("\0:\\", 3)) != std::string_view::npos) {
      return false;
    }
    at = slash + 1;
  }
  return true;
}

// True for a name relative to DIR where a run of `layout` may put a piece.
inline bool IsPieceNameInDir(std::string_view name, PieceLayout layout) {
  return IsPieceNameInDir(name) ||
         (layout == PieceLayout::kFolders && IsOriginalFolderPieceName(name));
}
