#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pieces that hold the same photo as others (the same SHA-256 digest),
// by name, for each piece's caption: "the same photo as 0001/12.jpg".
class SamePhotoMarks {
 public:
  SamePhotoMarks() = default;
  // Groups of piece names, each of two or more, no name in two groups.
  explicit SamePhotoMarks(std::vector<std::vector<std::string>> groups);

  // The other pieces of the group `piece` is in: the first `most` of
  // them in the group's order, and how many more there are, so that a
  // photo found a thousand times costs each caption a few names, not a
  // thousand; none where it shares its photo with no other piece.
  struct Others {
    std::vector<std::string_view> named;
    std::size_t more = 0;
  };
  Others OthersOf(std::string_view piece, std::size_t most) const;

 private:
  std::string_view NameAt(std::pair<std::uint32_t, std::uint32_t> at) const {
    return groups_[at.first][at.second];
  }

  std::vector<std::vector<std::string>> groups_;
  // Every name's group and place in it, in the order of the names.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> byName_;
};
