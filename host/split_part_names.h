#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The names of a raw image split into parts, as split(1) makes them:
// NAME.001, NAME.002, ... (or from NAME.000), and NAME.aa, NAME.ab, ...
// The suffix keeps its width; the first part's name tells the scheme.
class SplitPartNames {
 public:
  // The scheme whose first part `firstPart` is, if its suffix is one.
  static std::optional<SplitPartNames> Of(const std::string& firstPart);

  // The name of the part with the index (0 for the first), if the suffix's
  // width can hold it.
  std::optional<std::string> Part(std::uint64_t index) const;
  // The index of the part `name` names in this scheme, if it is one.
  std::optional<std::uint64_t> IndexOf(const std::string& name) const;

 private:
  SplitPartNames(std::string stem, std::size_t width, bool letters, std::uint64_t first)
      : stem_(std::move(stem)), width_(width), letters_(letters), first_(first) {}

  // The name up to and with the dot.
  std::string stem_;
  std::size_t width_;
  bool letters_;
  // The number of the first part: 0 or 1 for digits, 0 ("aa") for letters.
  std::uint64_t first_;
};
