#include <algorithm>

#include "card/fragment_search.h"
#include "card/source_runs_reader.h"
#include "jpeg/jpeg_join_proof.h"

// The decode along an ext2/3 file's blocks in line, past the block maps
// among them, and its proof joint by joint.

void FragmentSearch::DecodeInline(Image& image) {
  const std::uint64_t blockSize = geometry_.size;
  // Only a file's first block holds a photo's start so, and only a break
  // past the direct blocks can be a map's.
  if (!geometry_.inlineBlockMaps || !geometry_.IsBoundary(image.start) ||
      image.breakOffset < image.start + kDirectBlocks * blockSize) {
    return;
  }
  const std::vector<SourceRun> runs = InlineBlockMapRuns(image.start, geometry_.size, DataEnd());
  // A split header's joint must be its file's first: its coded data begins
  // in the run after, with no MCU before the joint.
  std::size_t firstCoded = 0;
  std::vector<std::uint32_t> jointMcus;
  if (image.headerRest != 0) {
    if (runs.size() < 2 || runs[0].end != image.headerEnd || runs[1].start != image.headerRest ||
        image.codedStart >= runs[1].end) {
      return;
    }
    firstCoded = 1;
    jointMcus.push_back(0);
  }
  JpegScanDecoder decoder(*image.layout, image.codedStart);
  std::uint64_t at = image.codedStart;
  std::size_t run = firstCoded;
  for (; run < runs.size(); ++run) {
    if (run > firstCoded) {
      jointMcus.push_back(decoder.mcus());
      at = runs[run].start;
      decoder.MoveTo(at);
    }
    while (at < runs[run].end && decoder.status() == JpegScanDecoder::Status::kDecoding) {
      const std::uint64_t blockEnd = std::min<std::uint64_t>(runs[run].end, at + buffer_.size());
      const std::span<std::uint8_t> block = std::span(buffer_).first(blockEnd - at);
      if (!source_.ReadAt(at, block)) return;
      decoder.Feed(block);
      at = blockEnd;
    }
    if (decoder.status() != JpegScanDecoder::Status::kDecoding) break;
  }
  // Joined only where it ends, and past a joint.
  if (decoder.status() != JpegScanDecoder::Status::kEnded || run == 0 || run == runs.size()) {
    return;
  }
  image.inlineRuns.assign(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(run) + 1);
  image.inlineRuns.back().end = decoder.endOffset();
  image.inlineJointMcus = std::move(jointMcus);
}

void FragmentSearch::ProveInline() {
  std::vector<std::uint32_t> joined;
  for (std::uint32_t i = 0; i < images_.size() && !StopAsked(); ++i) {
    Image& image = images_[i];
    if (!image.followed || image.inlineRuns.empty()) continue;
    bool proven = true;
    for (std::size_t joint = 0; joint < image.inlineJointMcus.size() && proven; ++joint) {
      if (StopAsked()) return;
      SourceRunsReader bytes(source_, image.inlineRuns, std::span(buffer_).first(64 * 1024));
      KeepDecodeTables(*image.layout);
      const JpegJoinProof proof = ProveJpegJoin(bytes, *image.layout, image.inlineJointMcus[joint]);
      // A split header's joint has no pixels before it to measure.
      const bool headerJoint = joint == 0 && image.headerRest != 0;
      proven = proof.available && proof.decodedClean && (proof.continuous || headerJoint);
    }
    // One that does not prove is searched for as any other is.
    if (!proven) continue;
    image.outcome.candidates.push_back(
        {image.inlineRuns[image.inlineRuns.size() - 2].end, image.inlineRuns.back(), true});
    joined.push_back(i);
  }
  // The whole span of one join may not touch another's.
  std::sort(joined.begin(), joined.end(), [&](std::uint32_t a, std::uint32_t b) {
    return images_[a].inlineRuns.front().start < images_[b].inlineRuns.front().start;
  });
  std::vector<bool> shared(joined.size(), false);
  for (std::size_t at = 1; at < joined.size(); ++at) {
    if (images_[joined[at]].inlineRuns.front().start <
        images_[joined[at - 1]].inlineRuns.back().end) {
      shared[at] = shared[at - 1] = true;
    }
  }
  for (std::size_t at = 0; at < joined.size(); ++at) {
    Image& image = images_[joined[at]];
    image.followed = false;
    if (shared[at]) {
      image.outcome.kind = FragmentSearchOutcome::Kind::kShared;
      continue;
    }
    image.outcome.kind = FragmentSearchOutcome::Kind::kJoined;
    image.outcome.runs = image.inlineRuns;
    for (const SourceRun& run : image.inlineRuns) Claim(run);
  }
  for (const std::uint32_t i : joined) Release(images_[i]);
}
