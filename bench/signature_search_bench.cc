// The window search alone, over buffers already in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scan/signature_search.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

std::vector<std::uint8_t> RandomBytes() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

std::vector<std::uint8_t> AllFf() { return std::vector<std::uint8_t>(kBufferSize, 0xFF); }

std::vector<std::uint8_t> FfD8FfRepeated() {
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = (n % 3 == 1) ? 0xD8 : 0xFF;
  return bytes;
}

// Every window start passes the quick test on the second and fourth bytes.
std::vector<std::uint8_t> D8E0Candidates() {
  std::vector<std::uint8_t> bytes(kBufferSize);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    bytes[n] = (n % 2 == 0) ? 0x00 : (n % 4 == 1 ? 0xD8 : 0xE0);
  return bytes;
}

using Finder = std::size_t (*)(std::span<const std::uint8_t>, std::size_t);

void Search(benchmark::State& state, Finder Find, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> bytes = make();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t at = Find(bytes, 0); at != kNoSignature; at = Find(bytes, at + 1)) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(Search, random, FindSignature, RandomBytes);
BENCHMARK_CAPTURE(Search, all_ff, FindSignature, AllFf);
BENCHMARK_CAPTURE(Search, ffd8ff_repeated, FindSignature, FfD8FfRepeated);
BENCHMARK_CAPTURE(Search, d8e0_candidates, FindSignature, D8E0Candidates);
BENCHMARK_CAPTURE(Search, random_byte_by_byte, FindSignatureByteByByte, RandomBytes);
BENCHMARK_CAPTURE(Search, all_ff_byte_by_byte, FindSignatureByteByByte, AllFf);

}  // namespace

BENCHMARK_MAIN();
