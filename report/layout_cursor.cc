#include "report/layout_cursor.h"

#include <algorithm>
#include <charconv>

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the writer writes lower case only
}

}  // namespace

bool DecodeLowerHex(std::string_view hex, std::uint8_t* out) {
  for (std::size_t n = 0; n < hex.size() / 2; ++n) {
    const int high = HexDigitValue(hex[2 * n]);
    const int low = HexDigitValue(hex[2 * n + 1]);
    if (high < 0 || low < 0) return false;
    out[n] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return hex.size() % 2 == 0;
}

bool IsWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool LayoutCursor::ElementAhead(std::string_view indent, std::string_view name) const {
  const std::size_t length = indent.size() + 1 + name.size();
  if (!ok_ || rest_.size() <= length) return false;
  const char after = rest_[length];
  return rest_.starts_with(indent) && rest_[indent.size()] == '<' &&
         rest_.substr(indent.size() + 1, name.size()) == name &&
         (after == ' ' || after == '>' || after == '/');
}

bool LayoutCursor::TakeAttributeIf(std::string_view name) {
  const std::size_t length = 1 + name.size() + 2;
  if (!ok_ || rest_.size() < length || rest_[0] != ' ' || rest_.substr(1, name.size()) != name ||
      rest_.substr(1 + name.size(), 2) != "=\"") {
    return false;
  }
  rest_.remove_prefix(length);
  return true;
}

std::uint64_t LayoutCursor::Number() {
  std::size_t digits = 0;
  while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') ++digits;
  std::uint64_t value = 0;
  const bool canonical = digits == 1 || (digits > 1 && rest_[0] != '0');
  const auto result = std::from_chars(rest_.data(), rest_.data() + digits, value);
  if (!ok_ || !canonical || result.ec != std::errc()) {
    ok_ = false;
    return 0;
  }
  rest_.remove_prefix(digits);
  return value;
}

std::string_view LayoutCursor::Until(char stop) {
  const std::size_t end = ok_ ? rest_.find(stop) : std::string_view::npos;
  if (end == std::string_view::npos) {
    ok_ = false;
    return {};
  }
  const std::string_view taken = rest_.substr(0, end);
  rest_.remove_prefix(end);
  return taken;
}

void LayoutCursor::Hex(std::span<std::uint8_t> bytes) {
  const std::string_view hex = Until('<');
  if (!ok_ || hex.size() != 2 * bytes.size() || !DecodeLowerHex(hex, bytes.data())) ok_ = false;
}
