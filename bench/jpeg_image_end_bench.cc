// The image end walk alone, over 64 MiB of JPEG images laid back to back in
// memory, fed in the chunk sizes a carver reads in; beside it a plain copy of
// the same bytes in the same chunks, the work the walk rides on in markcard.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg/jpeg_image_end.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

void AppendSegment(Bytes& out, std::uint8_t code, std::size_t bodySize, std::mt19937& random) {
  const std::size_t length = bodySize + 2;
  out.insert(out.end(), {0xFF, code, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xFF)});
  for (std::size_t n = 0; n < bodySize; ++n)
    out.push_back(static_cast<std::uint8_t>(random() % 255));
}

// Coded data as a Huffman coder leaves it: bytes that look random, each FF
// stuffed, a restart marker every `restartEvery` bytes when that is not 0.
void AppendEntropyData(Bytes& out, std::size_t size, std::size_t restartEvery,
                       std::mt19937& random) {
  std::uint8_t restart = 0;
  for (std::size_t n = 1; n <= size; ++n) {
    const auto byte = static_cast<std::uint8_t>(random());
    out.push_back(byte);
    if (byte == 0xFF) out.push_back(0x00);
    if (restartEvery != 0 && n % restartEvery == 0) {
      out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + restart)});
      restart = (restart + 1) % 8;
    }
  }
}

// A camera's image: an Exif segment with a thumbnail in it, tables, a frame,
// then `scans` scans of coded data shared out evenly, and the end.
void AppendImage(Bytes& out, std::size_t codedSize, int scans, std::size_t restartEvery,
                 std::mt19937& random) {
  out.insert(out.end(), {0xFF, 0xD8});
  AppendSegment(out, 0xE1, 12000, random);
  AppendSegment(out, 0xDB, 130, random);
  AppendSegment(out, 0xC0, 15, random);
  if (restartEvery != 0) AppendSegment(out, 0xDD, 2, random);
  for (int scan = 0; scan < scans; ++scan) {
    AppendSegment(out, 0xC4, 400, random);
    AppendSegment(out, 0xDA, 10, random);
    AppendEntropyData(out, codedSize / static_cast<std::size_t>(scans), restartEvery, random);
  }
  out.insert(out.end(), {0xFF, 0xD9});
}

Bytes Images(std::size_t bufferSize, std::size_t codedSize, int scans, std::size_t restartEvery) {
  std::mt19937 random(1);
  Bytes out;
  out.reserve(bufferSize + codedSize * 2 + 65536);
  while (out.size() < bufferSize) AppendImage(out, codedSize, scans, restartEvery, random);
  return out;
}

// Walks every image of the buffer in turn, each fed from its first byte in
// chunks of `chunkSize`, as markcard feeds each piece.
std::size_t WalkAll(const Bytes& bytes, std::size_t chunkSize) {
  std::size_t images = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    JpegImageEnd walk;
    std::size_t fed = at;
    while (!walk.Settled() && fed < bytes.size()) {
      const std::size_t size = std::min(chunkSize, bytes.size() - fed);
      walk.Feed(std::span(bytes).subspan(fed, size));
      fed += size;
    }
    if (!walk.Length()) break;
    at += *walk.Length();
    ++images;
  }
  return images;
}

void Walk(benchmark::State& state, std::size_t bufferSize, std::size_t codedSize, int scans,
          std::size_t restartEvery) {
  const Bytes bytes = Images(bufferSize, codedSize, scans, restartEvery);
  const auto chunkSize = static_cast<std::size_t>(state.range(0));
  std::size_t images = 0;
  for (auto _ : state) {
    images = WalkAll(bytes, chunkSize);
    benchmark::DoNotOptimize(images);
  }
  if (images == 0) state.SkipWithError("the walk found no image");
  state.counters["images"] = static_cast<double>(images);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void CopyInChunks(benchmark::State& state) {
  const Bytes bytes = Images(static_cast<std::size_t>(state.range(1)) * kMiB, 3 * kMiB, 1, 0);
  const auto chunkSize = static_cast<std::size_t>(state.range(0));
  Bytes chunk(chunkSize);
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
      std::memcpy(chunk.data(), bytes.data() + at, std::min(chunkSize, bytes.size() - at));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// 64 MiB of images, which the walk reads from memory; 3 MiB of coded data as
// a camera writes, small images as in a web cache, a progressive image of ten
// scans, restart markers every 200 bytes. The in_cache case walks 4 MiB that
// stay in the cache, as markcard's walk meets the chunk it has just read.
BENCHMARK_CAPTURE(Walk, camera_baseline, 64 * kMiB, 3 * kMiB, 1, 0)->Arg(4096)->Arg(256 << 10);
BENCHMARK_CAPTURE(Walk, small_images, 64 * kMiB, 20000, 1, 0)->Arg(4096)->Arg(256 << 10);
BENCHMARK_CAPTURE(Walk, camera_progressive, 64 * kMiB, 3 * kMiB, 10, 0)->Arg(256 << 10);
BENCHMARK_CAPTURE(Walk, camera_restarts, 64 * kMiB, 3 * kMiB, 1, 200)->Arg(256 << 10);
BENCHMARK_CAPTURE(Walk, camera_baseline_in_cache, 4 * kMiB, 3 * kMiB, 1, 0)->Arg(256 << 10);
BENCHMARK(CopyInChunks)->Args({4096, 64})->Args({256 << 10, 64})->Args({256 << 10, 4});

}  // namespace

BENCHMARK_MAIN();
