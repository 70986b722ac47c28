#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/signature_search.h"

// Random filler that never holds the start signature by chance.
inline std::vector<std::uint8_t> Filler(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
    if (byte == 0xFF) byte = 0xFE;
  }
  return bytes;
}

inline void Plant(std::vector<std::uint8_t>& bytes, std::size_t at) {
  for (std::size_t n = 0; n < kStartSignature.size(); ++n) bytes[at + n] = kStartSignature[n];
}

// Every window start of the bytes that holds the signature, one at a time.
inline std::vector<std::uint64_t> ReferenceOffsets(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint64_t> offsets;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xD8 && bytes[at + 2] == 0xFF &&
        bytes[at + 3] == 0xE0) {
      offsets.push_back(at);
    }
  }
  return offsets;
}

// The list markscan should write for the bytes: every offset, then the size.
inline std::string ExpectedList(const std::vector<std::uint8_t>& bytes) {
  std::string list;
  for (std::uint64_t offset : ReferenceOffsets(bytes)) list += std::to_string(offset) + "\r\n";
  return list + std::to_string(bytes.size()) + "\r\n";
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}
