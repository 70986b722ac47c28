#include <algorithm>

#include "card/fragment_search.h"
#include "card/source_runs_reader.h"
#include "jpeg/jpeg_join_proof.h"

// The middle fragments: runs that continue a decode and break at a
// cluster's end, those nearest kept, the one proven chained.

void FragmentSearch::TakeMiddles(const Live& live, std::uint64_t clusterStart) {
  const std::int64_t leadToGo =
      std::int64_t{images_[live.image].layout->totalMcus} - live.atCluster.mcus();
  for (std::uint32_t f = 0; f < live.followerCount; ++f) {
    const Follower& follower = live.followers[f];
    if (follower.late || images_[follower.image].kept[follower.kept].beforeTheLast) continue;
    // The decoder's state where the cluster began, and how many more MCUs
    // the follower had to go than it.
    const JpegScanDecoder* atStart = &live.atCluster;
    std::int64_t moreToGo = follower.moreToGo;
    std::int64_t toGo = leadToGo + moreToGo;
    if (follower.joinedAt >= clusterStart) {
      // Joined this course within the cluster: its own state is the one
      // its earlier course kept, if it was on one since before.
      if (follower.saved < 0) continue;
      const SavedState& saved = live.saved[static_cast<std::size_t>(follower.saved)];
      atStart = &saved.state;
      moreToGo = follower.savedMoreToGo;
      toGo = std::int64_t{images_[saved.image].layout->totalMcus} - saved.state.mcus() + moreToGo;
    }
    Image& image = images_[follower.image];
    const std::int64_t mcus = std::int64_t{image.layout->totalMcus} - toGo;
    if (toGo <= 0 || mcus <= image.kept[follower.kept].decoder.mcus() ||
        (image.layout->restartInterval != 0 && moreToGo != 0)) {
      continue;
    }
    Middle middle{follower.kept, SourceRun{follower.restStart, clusterStart}, *atStart};
    middle.decoder.SetMcus(static_cast<std::uint32_t>(mcus));
    KeepNearMiddle(image, middle);
  }
}

void FragmentSearch::KeepNearMiddle(Image& image, const Middle& middle) {
  // A file system that allocates forward (FAT, exFAT) puts the next
  // fragment in the next free run after the last, wrapping round at the
  // source's end: the middles nearest forward are kept. One that fills
  // holes first (ext4, NTFS) may put it in a hole before the last
  // fragment, or before the first: the middles nearest before are kept too.
  const std::uint64_t size = source_.Size();
  const std::uint64_t end = image.kept[middle.kept].boundary;
  const auto forward = [&](const Middle& m) {
    return (m.run.start + size - image.kept[m.kept].boundary % size) % size;
  };
  const auto backward = [&](const Middle& m) { return image.kept[m.kept].boundary - m.run.end; };
  const auto keep = [&](std::vector<Middle>& kept, const auto& distance) {
    if (kept.size() < kMiddlesKept) {
      kept.push_back(middle);
      return;
    }
    const auto farthest = std::max_element(
        kept.begin(), kept.end(),
        [&](const Middle& a, const Middle& b) { return distance(a) < distance(b); });
    if (distance(middle) < distance(*farthest)) *farthest = middle;
  };
  keep(image.middles, forward);
  if (middle.run.end <= end) keep(image.middlesBefore, backward);
}

const FragmentSearch::Middle* FragmentSearch::ProvenMiddle(Image& image) {
  const Middle* proven = nullptr;
  std::size_t passed = 0;
  // The middles nearest forward, then those nearest before not among them.
  std::vector<const Middle*> tried;
  for (const Middle& middle : image.middles) tried.push_back(&middle);
  for (const Middle& middle : image.middlesBefore) {
    if (std::none_of(image.middles.begin(), image.middles.end(), [&](const Middle& m) {
          return m.kept == middle.kept && m.run.start == middle.run.start &&
                 m.run.end == middle.run.end;
        })) {
      tried.push_back(&middle);
    }
  }
  for (const Middle* each : tried) {
    const Middle& middle = *each;
    if (StopAsked()) return nullptr;
    std::vector<SourceRun> runs = RunsTo(image, image.kept[middle.kept].boundary);
    runs.push_back(middle.run);
    SourceRunsReader joined(source_, runs, std::span(buffer_).first(64 * 1024));
    KeepDecodeTables(*image.layout);
    const JpegJoinProof proof = ProveJpegJoin(
        joined, *image.layout, image.kept[middle.kept].decoder.mcus(), middle.decoder.mcus());
    if (proof.decodedClean && proof.continuous) {
      ++passed;
      proven = &middle;
      // A second proven one is enough to take none: the others need no proof.
      if (passed == 2) break;
    }
  }
  // One proven middle fragment, or none is taken.
  return passed == 1 ? proven : nullptr;
}

void FragmentSearch::ChainMiddle(Image& image, const Middle& middle) {
  image.fragments.push_back({image.lastStart, image.kept[middle.kept].boundary});
  image.lastStart = middle.run.start;
  const JpegScanDecoder state = middle.decoder;
  const std::uint64_t end = middle.run.end;
  image.kept.clear();
  image.kept.push_back(KeptState{end, state, true});
  image.outcome.candidates.clear();
  image.outcome.kind = FragmentSearchOutcome::Kind::kNoneFound;
}
