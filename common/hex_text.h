#pragma once

#include <cstdint>
#include <span>
#include <string>

// Bytes as lower-case hexadecimal, two digits a byte, as the report writes
// digests and exact names.
inline void AppendLowerHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    out += kLowerHex[byte >> 4];
    out += kLowerHex[byte & 0x0F];
  }
}
