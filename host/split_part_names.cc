/*
 * Derives the numbering of a split image from its first part's name, then converts between a
 * part's index and its name. Of settles the stem, width, alphabet and first number, on which Part
 * and IndexOf both rely.
 */
#include "host/split_part_names.h"

#include <algorithm>

namespace {

// Twelve letters give fewer than 26^12, about 9.5e16, values, so the sum in IndexOf cannot
// overflow 64 bits.
constexpr std::size_t kLongestSuffix = 12;

bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllLetters(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::optional<SplitPartNames> SplitPartNames::Of(const std::string& firstPart) {
  const std::size_t dot = firstPart.rfind('.');
  const std::size_t separator = firstPart.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
    return std::nullopt;
  }
  const std::string suffix = firstPart.substr(dot + 1);
  if (suffix.size() < 2 || suffix.size() > kLongestSuffix) return std::nullopt;
  const std::string stem = firstPart.substr(0, dot + 1);
  if (AllDigits(suffix)) {
    // Only 0 or 1 padded to the full width starts a set: "001" does, "002" does not.
    const std::string zeros(suffix.size() - 1, '0');
    if (suffix == zeros + "0") return SplitPartNames(stem, suffix.size(), false, 0);
    if (suffix == zeros + "1") return SplitPartNames(stem, suffix.size(), false, 1);
    return std::nullopt;
  }
  if (suffix == std::string(suffix.size(), 'a')) {
    return SplitPartNames(stem, suffix.size(), true, 0);
  }
  return std::nullopt;
}

std::optional<std::string> SplitPartNames::Part(std::uint64_t index) const {
  const std::uint64_t base = letters_ ? 26 : 10;
  std::uint64_t number = first_ + index;
  std::string suffix(width_, letters_ ? 'a' : '0');
  for (std::size_t at = width_; at-- > 0;) {
    const auto digit = static_cast<char>(number % base);
    suffix[at] = static_cast<char>((letters_ ? 'a' : '0') + digit);
    number /= base;
  }
  // What is left did not fit the width: counting from "001", index 999 is number 1000, which needs
  // a fourth digit.
  if (number != 0) return std::nullopt;
  return stem_ + suffix;
}

std::optional<std::uint64_t> SplitPartNames::IndexOf(const std::string& name) const {
  if (name.size() != stem_.size() + width_ || !name.starts_with(stem_)) return std::nullopt;
  const std::string suffix = name.substr(stem_.size());
  if (letters_ ? !AllLetters(suffix) : !AllDigits(suffix)) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : suffix) number = number * (letters_ ? 26 : 10) + (c - (letters_ ? 'a' : '0'));
  // In a set that starts at "001", the name "000" would otherwise wrap round to a huge index.
  if (number < first_) return std::nullopt;
  return number - first_;
}
