#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "card/source_reader.h"
#include "tests/test_bytes.h"

// A source for the piece tests: random filler with the start signature
// planted at the listed offsets, and every `every` bytes besides.
struct SourceCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> signatures;
  std::size_t every = 0;
};

inline std::vector<std::uint8_t> MakeSource(const SourceCase& source, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes = Filler(source.size, seed);
  for (std::size_t at : source.signatures) Plant(bytes, at);
  if (source.every != 0) {
    for (std::size_t at = 0; at + 4 <= source.size; at += source.every) Plant(bytes, at);
  }
  return bytes;
}

// Starts at uneven distances, some closer than 1024 and some further.
inline std::vector<std::size_t> UnevenStarts(std::size_t size) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 7; at + 4 < size; at += 700 + at % 900) starts.push_back(at);
  return starts;
}

// The one table of sources that markcard's pieces are checked on, in the
// double and as a process: where the piece rule and the reader's blocks
// meet the edge cases.
inline const std::vector<SourceCase>& SourceCases() {
  constexpr std::size_t block = SourceReader::kBlockSize;
  static const std::vector<SourceCase> cases = {
      {"none", 5000, {}},
      {"one at offset 0", 5000, {0}},
      {"one within 1024 of the end", 5000, {4000}},
      {"at offset 0 and within 1024 of the end", 5000, {0, 4000}},
      {"last piece exactly 1024", 5000, {100, 5000 - 1024}},
      {"closer than 1024", 9000, {10, 500, 1033, 2057, 2058 + 1023, 4000}},
      {"exactly 1024 apart", 9000, {0, 1024, 2048, 3072}},
      {"back to back", 9000, {1000, 1004, 1008, 3000, 3004}},
      {"across the block edges",
       3 * block + 777,
       {block - 3, block - 2000, block - 1, block + 5, 2 * block - 2, 2 * block + 1,
        3 * block - 1}},
      {"each edge offset",
       3 * block,
       {block - 4, block + 2000, 2 * block - 3, 2 * block + 3000, 3 * block - 4}},
      {"at block edges and the last offset", 2 * block, {10, block - 4, block, 2 * block - 4}},
      {"many small", 200 * 1024, UnevenStarts(200 * 1024)},
      {"more than one folder of pieces", 600 * 1100 + 50, {}, 1100},
  };
  return cases;
}

inline const SourceCase& SourceCaseNamed(std::string_view name) {
  for (const SourceCase& source : SourceCases()) {
    if (name == source.name) return source;
  }
  return SourceCases().front();
}
