/*
 * Converts between 32-bit values and their text in the list. ConvertListToken strips one sign and
 * picks hexadecimal or decimal by a leading "$"; ListNumberText goes the other way, into a buffer
 * of its own. Both work on unsigned magnitudes, so that -2^31 needs no special case.
 */
#include "common/list_number.h"

namespace {

std::optional<std::uint32_t> HexDigit(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return std::nullopt;
}

// Hexadecimal: up to 8 significant digits; the 32-bit pattern is the value,
// so that FFFFFFFF is -1. A minus sign negates it modulo 2^32.
std::optional<std::int32_t> ConvertHex(std::span<const std::uint8_t> digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t pattern = 0;
  for (std::uint8_t byte : digits) {
    std::optional<std::uint32_t> digit = HexDigit(byte);
    // A set top digit would be shifted out, so a ninth significant digit is refused, while leading
    // zeros pass at any length.
    if (!digit || (pattern >> 28) != 0) return std::nullopt;
    pattern = (pattern << 4) | *digit;
  }
  if (negative) pattern = 0u - pattern;
  return static_cast<std::int32_t>(pattern);
}

// Decimal: the value must lie between -2^31 and 2^31 - 1.
std::optional<std::int32_t> ConvertDecimal(std::span<const std::uint8_t> digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? 0x8000'0000u : 0x7FFF'FFFFu;
  std::uint64_t magnitude = 0;
  for (std::uint8_t byte : digits) {
    if (byte < '0' || byte > '9') return std::nullopt;
    magnitude = magnitude * 10 + (byte - '0');
    // Checked after each digit, so the 64-bit magnitude cannot overflow however long the token is.
    if (magnitude > limit) return std::nullopt;
  }
  std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
  if (negative) pattern = 0u - pattern;
  return static_cast<std::int32_t>(pattern);
}

}  // namespace

ListNumberText::ListNumberText(std::int32_t value) {
  const bool negative = value < 0;
  // The magnitude as unsigned, so that -2^31 gives 2^31.
  std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  start_ = digits_.size();
  // Digits are written from the back of the 11 bytes, room for a sign and ten digits: -305 ends
  // with start_ at 7. The body runs once even for 0, which gives "0".
  do {
    digits_[--start_] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits_[--start_] = '-';
}

std::optional<std::int32_t> ConvertListToken(std::span<const std::uint8_t> token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token = token.subspan(1);
  }
  // "-$10" gives -16. An empty token or a lone sign reaches ConvertDecimal with no digits and
  // yields no value.
  if (!token.empty() && token.front() == '$') return ConvertHex(token.subspan(1), negative);
  return ConvertDecimal(token, negative);
}
