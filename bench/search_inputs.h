#pragma once

// The inputs both window-search benchmarks run on: 1 MiB of each kind.

#include <cstdint>
#include <random>
#include <vector>

inline constexpr std::size_t kBufferSize = 1 << 20;

inline std::vector<std::uint8_t> RandomBytes() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

inline std::vector<std::uint8_t> AllFf() { return std::vector<std::uint8_t>(kBufferSize, 0xFF); }

inline std::vector<std::uint8_t> FfD8FfRepeated() {
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = (n % 3 == 1) ? 0xD8 : 0xFF;
  return bytes;
}

// Every window start passes the quick test on the second and fourth bytes.
inline std::vector<std::uint8_t> D8E0Candidates() {
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    bytes[n] = (n % 2 == 0) ? 0x00 : (n % 4 == 1 ? 0xD8 : 0xE0);
  return bytes;
}
