/*
 * Finds the other pieces that share a piece's photo. The constructor keeps the groups as given and
 * builds a name-sorted index of group and member numbers, which OthersOf searches by halving.
 */
#include "sheet/same_photo_marks.h"

#include <algorithm>

SamePhotoMarks::SamePhotoMarks(std::vector<std::vector<std::string>> groups)
    : groups_(std::move(groups)) {
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    for (std::size_t member = 0; member < groups_[group].size(); ++member) {
      byName_.emplace_back(static_cast<std::uint32_t>(group), static_cast<std::uint32_t>(member));
    }
  }
  std::sort(byName_.begin(), byName_.end(),
            [this](const auto& a, const auto& b) { return NameAt(a) < NameAt(b); });
}

SamePhotoMarks::Others SamePhotoMarks::OthersOf(std::string_view piece, std::size_t most) const {
  const auto found =
      std::lower_bound(byName_.begin(), byName_.end(), piece,
                       [this](const auto& at, std::string_view name) { return NameAt(at) < name; });
  Others others;
  if (found == byName_.end() || NameAt(*found) != piece) return others;
  const std::vector<std::string>& group = groups_[found->first];
  for (std::size_t member = 0; member < group.size() && others.named.size() < most; ++member) {
    if (member != found->second) others.named.push_back(group[member]);
  }
  // A group of 5 with `most` 2 names 2 and leaves 5 - 1 - 2 = 2 more; the piece found is itself a
  // member, so the size is at least 1.
  others.more = group.size() - 1 - others.named.size();
  return others;
}
