// The coded-data search alone, each path this processor runs, over coded
// data as photos hold it (an FF, mostly stuffed, in some hundred bytes) and
// over the worst case, stuffed FF 00 pairs only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/coded_data_scan.h"

namespace {

constexpr std::size_t kSize = 8 << 20;

std::vector<std::uint8_t> PhotoLike(unsigned ffEvery) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> bytes(kSize);
  for (std::size_t at = 0; at < kSize; ++at) {
    bytes[at] = static_cast<std::uint8_t>(random() % 0xFF);
    if (random() % ffEvery == 0 && at + 1 < kSize) {
      bytes[at++] = 0xFF;
      bytes[at] = random() % 8 == 0 ? static_cast<std::uint8_t>(0xD0 + random() % 8) : 0x00;
    }
  }
  return bytes;
}

void Scan(benchmark::State& state, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> bytes = make();
  const CodedDataScanPath path = RunnableCodedDataScanPaths()[state.range(0)];
  state.SetLabel(path.name);
  for (auto _ : state) benchmark::DoNotOptimize(path.Find(bytes, 0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

std::vector<std::uint8_t> Photo() { return PhotoLike(200); }
std::vector<std::uint8_t> StuffingOnly() { return PhotoLike(1); }

void EveryPath(benchmark::internal::Benchmark* bench) {
  for (std::size_t n = 0; n < RunnableCodedDataScanPaths().size(); ++n) {
    bench->Arg(static_cast<std::int64_t>(n));
  }
}

BENCHMARK_CAPTURE(Scan, photo, Photo)->Apply(EveryPath);
BENCHMARK_CAPTURE(Scan, stuffing_only, StuffingOnly)->Apply(EveryPath);

}  // namespace

BENCHMARK_MAIN();
