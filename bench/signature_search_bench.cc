// The window search alone, over buffers already in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/search_inputs.h"
#include "scan/signature_search.h"

namespace {

using Finder = std::size_t (*)(std::span<const std::uint8_t>, std::size_t);

// The buffer is made once, before the timed loop, so its cost stays out of the result. Each
// iteration then searches all of it.
void Search(benchmark::State& state, Finder Find, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> bytes = make();
  for (auto _ : state) {
    std::size_t found = 0;
    // Resuming one byte past a match, not after its end, lets overlapping matches count too.
    for (std::size_t at = Find(bytes, 0); at != kNoSignature; at = Find(bytes, at + 1)) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(Search, random, FindSignature, RandomBytes);
BENCHMARK_CAPTURE(Search, all_ff, FindSignature, AllFf);
BENCHMARK_CAPTURE(Search, ffd8ff_repeated, FindSignature, FfD8FfRepeated);
BENCHMARK_CAPTURE(Search, d8e0_candidates, FindSignature, D8E0Candidates);
// The byte-by-byte search runs on two of the same inputs, as a yardstick for the cases above.
BENCHMARK_CAPTURE(Search, random_byte_by_byte, FindSignatureByteByByte, RandomBytes);
BENCHMARK_CAPTURE(Search, all_ff_byte_by_byte, FindSignatureByteByByte, AllFf);

}  // namespace

BENCHMARK_MAIN();
