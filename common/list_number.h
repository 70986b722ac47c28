#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The decimal text of a value as the list writer puts it on a line: a minus
// sign for a negative value, then the digits without leading zeros.
class ListNumberText {
 public:
  explicit ListNumberText(std::int32_t value);
  std::string_view Text() const { return {digits_.data() + start_, digits_.size() - start_}; }

 private:
  std::array<char, 11> digits_{};
  std::size_t start_ = 0;
};

// Converts one token of the list (1 to 32 bytes): an optional sign, then
// decimal digits, or "$" and hexadecimal digits. Nothing else may stand in
// it. Gives no value when the token is not a number in range.
std::optional<std::int32_t> ConvertListToken(std::span<const std::uint8_t> token);
