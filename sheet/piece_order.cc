/*
 * Works out where each piece stands when a page is ordered by offset, date or original name.
 * OffsetOrder gives the piece index at each place; the date and name orders stably sort that list
 * with their own comparison, then PlacesOf turns it round into the place of each piece. Ties
 * therefore keep their offset order.
 */
#include "sheet/piece_order.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "sheet/original_path.h"

namespace {

// Inverts a permutation: order {2, 0, 1} gives places {1, 2, 0}, since piece 2 stands first.
std::vector<std::size_t> PlacesOf(const std::vector<std::size_t>& order) {
  std::vector<std::size_t> places(order.size());
  for (std::size_t place = 0; place < order.size(); ++place) places[order[place]] = place;
  return places;
}

// The order by `before`, a strict weak order; pieces it does not tell apart
// stand as in the offset order.
template <typename Before>
std::vector<std::size_t> PlacesBy(std::span<const PieceRecord> pieces, Before before) {
  std::vector<std::size_t> order = OffsetOrder(pieces);
  std::stable_sort(order.begin(), order.end(), before);
  return PlacesOf(order);
}

std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// What the name order compares of a piece's original.
struct NameKey {
  bool known = false;
  std::string folded;
  // A view into the record's path, so the records must outlive the keys.
  std::string_view name;
  std::string folder;
};

NameKey NameKeyOf(const PieceRecord& piece) {
  if (!piece.original) return NameKey{};
  OriginalPath path = SplitOriginalPath(piece.original->path);
  return NameKey{true, FoldedAscii(path.name), path.name, std::move(path.folder)};
}

}  // namespace

std::vector<std::size_t> OffsetOrder(std::span<const PieceRecord> pieces) {
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pieces[a].imgOffset < pieces[b].imgOffset;
  });
  return order;
}

std::vector<std::size_t> DatePlaces(std::span<const PieceRecord> pieces,
                                    std::span<const PieceDate> dates) {
  return PlacesBy(pieces, [&](std::size_t a, std::size_t b) {
    // A piece past the end of `dates` counts as undated.
    const bool aKnown = a < dates.size() && dates[a].Known();
    const bool bKnown = b < dates.size() && dates[b].Known();
    if (aKnown != bKnown) return aKnown;
    // Two undated pieces compare as equal, so the stable sort leaves them in offset order.
    return aKnown && dates[a].text < dates[b].text;
  });
}

std::vector<std::size_t> NamePlaces(std::span<const PieceRecord> pieces) {
  std::vector<NameKey> keys;
  keys.reserve(pieces.size());
  for (const PieceRecord& piece : pieces) keys.push_back(NameKeyOf(piece));
  return PlacesBy(pieces, [&](std::size_t a, std::size_t b) {
    const NameKey& x = keys[a];
    const NameKey& y = keys[b];
    if (x.known != y.known) return x.known;
    if (!x.known) return false;
    if (x.folded != y.folded) return x.folded < y.folded;
    // Names that differ only in ASCII case are told apart here: "A.JPG" goes before "a.jpg".
    if (x.name != y.name) return x.name < y.name;
    return x.folder < y.folder;
  });
}
