// Drives the search for the rest of fragmented photos over a disk image, for
// measurement, without markcard's run: finds every JPEG start (FF D8 FF),
// walks each to its end (a complete image) or takes it as incomplete where
// its header reads and its walk breaks, then searches, and writes each
// joined photo into OUT_DIR as <start>.jpg.
//   fragment_search_run IMAGE [OUT_DIR]
// Prints the cluster geometry used, each incomplete image's outcome, and
// the search's time and the peak of the live continuations' memory.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/fragment_search.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_image_end.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_scan_decoder.h"

namespace {

class InMemorySource final : public SourceBytes {
 public:
  InMemorySource(const std::uint8_t* bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset > size_ || size_ - offset < into.size()) return false;
    std::memcpy(into.data(), bytes_ + offset, into.size());
    return true;
  }

 private:
  const std::uint8_t* bytes_;
  std::uint64_t size_;
};

// A joined image's bytes from memory, one run after another.
class RunsInMemory final : public JpegJoinedBytes {
 public:
  RunsInMemory(const std::uint8_t* bytes, std::vector<SourceRun> runs)
      : bytes_(bytes), runs_(std::move(runs)) {}
  std::span<const std::uint8_t> NextChunk() override {
    if (next_ == runs_.size()) return {};
    const SourceRun& run = runs_[next_++];
    return {bytes_ + run.start, static_cast<std::size_t>(run.end - run.start)};
  }

 private:
  const std::uint8_t* bytes_;
  std::vector<SourceRun> runs_;
  std::size_t next_ = 0;
};

// The proof's figures for a continuation of a two-fragment join that did not
// prove: the MCUs at the joint from a decode of the first fragment up to it.
void TellProof(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t start,
               const FragmentSearchOutcome::Candidate& candidate) {
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(
      std::span(bytes + start, std::min<std::uint64_t>(size - start, 1 << 18)));
  if (!layout || candidate.firstEnd <= start + layout->codedDataOffset) return;
  JpegScanDecoder decoder(*layout, start + layout->codedDataOffset);
  decoder.Feed(std::span(bytes + start + layout->codedDataOffset,
                         candidate.firstEnd - start - layout->codedDataOffset));
  RunsInMemory joined(bytes, {{start, candidate.firstEnd}, candidate.rest});
  const JpegJoinProof proof = ProveJpegJoin(joined, *layout, decoder.mcus());
  std::printf("      joint MCU %" PRIu32 " of %" PRIu32 " (%" PRIu32
              " a row): clean %d continuous %d, component %u seam %.2f (error %.2f) reference "
              "%.2f near %.2f shift %.2f (error %.2f)\n",
              decoder.mcus(), layout->totalMcus, layout->mcusPerRow, proof.decodedClean,
              proof.continuous, proof.measuredComponent, proof.seamDifference, proof.seamError,
              proof.referenceDifference, proof.nearSeamDifference, proof.seamShift,
              proof.seamShiftError);
}

const char* KindName(FragmentSearchOutcome::Kind kind) {
  switch (kind) {
    case FragmentSearchOutcome::Kind::kJoined:
      return "joined";
    case FragmentSearchOutcome::Kind::kNotFollowed:
      return "not followed";
    case FragmentSearchOutcome::Kind::kNoneFound:
      return "no continuation";
    case FragmentSearchOutcome::Kind::kNoneProven:
      return "none proven";
    case FragmentSearchOutcome::Kind::kTooManyFragments:
      return "too many fragments";
    case FragmentSearchOutcome::Kind::kAmbiguous:
      return "ambiguous";
    case FragmentSearchOutcome::Kind::kShared:
      return "shared with another";
    case FragmentSearchOutcome::Kind::kNoProof:
      return "no libjpeg";
    case FragmentSearchOutcome::Kind::kNotSearched:
      return "not searched";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fragment_search_run IMAGE [OUT_DIR]\n");
    return 2;
  }
  // The whole image in memory, read with the C++ library alone, so that
  // the Windows build runs the same search.
  std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> image(file ? static_cast<std::size_t>(file.tellg()) : 0);
  file.seekg(0);
  if (!file || !file.read(reinterpret_cast<char*>(image.data()),
                          static_cast<std::streamsize>(image.size()))) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  const std::uint64_t size = image.size();
  const std::uint8_t* bytes = image.data();
  InMemorySource source(bytes, size);
  std::vector<SourceRun> taken;
  std::vector<std::uint64_t> incomplete;
  for (std::uint64_t at = 0; at + 4 <= size; ++at) {
    if (bytes[at] != 0xFF || bytes[at + 1] != 0xD8 || bytes[at + 2] != 0xFF) continue;
    JpegImageEnd walk;
    walk.Feed(std::span(bytes + at, size - at));
    if (const std::optional<std::uint64_t> length = walk.Length()) {
      taken.push_back({at, at + *length});
      at += *length - 1;
    } else if (ReadJpegCodedLayout(
                   std::span(bytes + at, std::min<std::uint64_t>(size - at, 1 << 18)))) {
      incomplete.push_back(at);
    }
  }
  std::printf("%zu complete images, %zu incomplete\n", taken.size(), incomplete.size());
  std::vector<ClusterGeometry> geometries;
  if (const std::optional<ClusterGeometry> found = ReadClusterGeometry(source)) {
    geometries.push_back(*found);
  } else {
    for (const std::uint32_t tried : kTriedClusterSizes) geometries.push_back({tried, 0, "none"});
  }
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> left = incomplete;
  int joined = 0;
  for (const ClusterGeometry& geometry : geometries) {
    if (left.empty()) break;
    std::printf("clusters of %" PRIu32 " bytes from %" PRIu64 " (%s)\n", geometry.size,
                geometry.origin, geometry.fileSystem);
    FragmentSearch search(source, geometry, taken);
    // Its own walk's end is where the decode breaks: the search finds that.
    for (const std::uint64_t start : left) search.AddIncomplete(start);
    std::vector<std::uint64_t> still;
    for (const FragmentSearchOutcome& outcome : search.Run(nullptr, nullptr)) {
      std::printf("  image at %" PRIu64 ": %s (break at %" PRIu64 ", %zu candidates, %" PRIu64
                  " dropped, %" PRIu64 " refused%s)",
                  outcome.imageStart, KindName(outcome.kind), outcome.breakOffset,
                  outcome.candidates.size(), outcome.dropped, outcome.refused,
                  outcome.windowSpent ? ", window spent" : "");
      for (const SourceRun& run : outcome.runs) {
        std::printf(" [%" PRIu64 ", %" PRIu64 ")", run.start, run.end);
      }
      std::printf("\n");
      for (const FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
        std::printf("    candidate: first fragment to %" PRIu64 ", rest [%" PRIu64 ", %" PRIu64
                    ")%s\n",
                    candidate.firstEnd, candidate.rest.start, candidate.rest.end,
                    candidate.proven ? ", proven" : "");
        if (!candidate.proven && outcome.kind != FragmentSearchOutcome::Kind::kJoined) {
          TellProof(bytes, size, outcome.imageStart, candidate);
        }
      }
      if (outcome.kind != FragmentSearchOutcome::Kind::kJoined) {
        still.push_back(outcome.imageStart);
        continue;
      }
      ++joined;
      if (argc > 2) {
        const std::string name =
            std::string(argv[2]) + "/" + std::to_string(outcome.imageStart) + ".jpg";
        std::FILE* out = std::fopen(name.c_str(), "wb");
        for (const SourceRun& run : outcome.runs) {
          std::fwrite(bytes + run.start, 1, run.end - run.start, out);
        }
        std::fclose(out);
      }
    }
    left = still;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%d joined of %zu incomplete in %.3f s\n", joined, incomplete.size(), seconds);
  return 0;
}
