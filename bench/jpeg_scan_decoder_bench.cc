// The entropy decoder over the coded data of real photos (Debian's
// forensics-samples: four baseline phone photos of 3000 x 4000), fed whole
// and in 64 KiB chunks, as markcard's pass and the search for a broken
// photo's rest feed it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

namespace {

constexpr const char* kPhotos[] = {
    "/usr/share/forensics-samples/original-files/pic1/IMG_20200827_231612.jpg",
    "/usr/share/forensics-samples/original-files/pic2/IMG_20191224_234846.jpg",
    "/usr/share/forensics-samples/original-files/pic2/IMG_20200124_231153.jpg",
    "/usr/share/forensics-samples/original-files/pic2/IMG_20200608_111614.jpg",
};

// The layout is read from these same bytes, and its codedDataOffset is used as an index into them,
// so the two must stay paired.
struct Photo {
  std::vector<std::uint8_t> bytes;
  JpegCodedLayout layout;
};

// Gives nothing for a file that cannot be opened, has no readable layout or is not baseline;
// Photos() then leaves that one out and keeps the rest.
std::optional<Photo> ReadPhoto(const char* name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) return std::nullopt;
  Photo photo;
  photo.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(photo.bytes);
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return std::nullopt;
  photo.layout = *layout;
  return photo;
}

// Each photo read once for every benchmark.
const std::vector<Photo>& Photos() {
  // Filled on the first call, which Decode makes ahead of its timed loop, so disk reads and layout
  // parsing stay out of the figures.
  static const std::vector<Photo> photos = [] {
    std::vector<Photo> read;
    for (const char* name : kPhotos) {
      if (std::optional<Photo> photo = ReadPhoto(name)) read.push_back(std::move(*photo));
    }
    return read;
  }();
  return photos;
}

void Decode(benchmark::State& state) {
  const std::vector<Photo>& photos = Photos();
  if (photos.empty()) {
    state.SkipWithError("no photos (Debian package forensics-samples-all)");
    return;
  }
  // 0: each photo's coded data in one Feed.
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const Photo& photo : photos) {
      // Runs to the end of the file, so whatever follows the scan is offered to the decoder and
      // counted in the throughput too.
      const std::span<const std::uint8_t> coded =
          std::span(photo.bytes).subspan(photo.layout.codedDataOffset);
      // The decoder carries its state from one Feed to the next, so each photo starts a new one;
      // making it is part of the timed work.
      JpegScanDecoder decoder(photo.layout, photo.layout.codedDataOffset);
      // With 150000 coded bytes and 65536-byte chunks, the feeds start at 0, 65536 and 131072, the
      // last holding 18928 bytes. Empty data never enters the loop, so a step of 0 cannot spin.
      const std::size_t step = chunk == 0 ? coded.size() : chunk;
      for (std::size_t at = 0; at < coded.size(); at += step) {
        decoder.Feed(coded.subspan(at, std::min(step, coded.size() - at)));
      }
      if (decoder.status() != JpegScanDecoder::Status::kEnded) {
        // SkipWithError does not leave the loop by itself, hence the return.
        state.SkipWithError("a photo did not decode to its end");
        return;
      }
      benchmark::DoNotOptimize(decoder.mcus());
      bytes += static_cast<std::int64_t>(coded.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(Decode)->Name("photos/64KiB_chunks")->Arg(64 << 10);
BENCHMARK(Decode)->Name("photos/whole")->Arg(0);

}  // namespace

BENCHMARK_MAIN();
