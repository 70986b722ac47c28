#include "common/piece_folders.h"

namespace {

// A decimal number as the naming writes it: no leading zero but in "0"
// itself, and below 150.
bool IsNameNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
  unsigned value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  return value < 150;
}

}  // namespace

bool IsDrawablePieceName(std::string_view name) {
  constexpr std::string_view kSuffix = ".jpg";
  if (!name.ends_with(kSuffix)) return false;
  const std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  for (std::size_t split = 1; split < digits.size(); ++split) {
    if (IsNameNumber(digits.substr(0, split)) && IsNameNumber(digits.substr(split))) return true;
  }
  return false;
}
