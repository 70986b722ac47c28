#include <algorithm>

#include "card/fragment_search.h"
#include "jpeg/jpeg_coded_data_likeness.h"

// A sweep of the source: each cluster read once, taken by every course
// under way, and starting new ones where images' windows lie.

namespace {

// The bytes each continuation takes between two joinings of their courses.
constexpr std::size_t kStepBytes = 64;
// The stop is looked at after this many clusters at most.
constexpr std::size_t kClustersPerLook = 16;

}  // namespace

bool FragmentSearch::RunSweep(Sweep sweep, Progress progress, void* context) {
  OpenWindows(sweep);
  const std::uint64_t size = source_.Size();
  const std::size_t clustersPerBlock = buffer_.size() / geometry_.size;
  const std::uint64_t phase = geometry_.origin % geometry_.size;
  for (std::uint64_t at = phase; at < size;) {
    // Where no image's window lies and no course goes on, nothing is read
    // (but in the sweep that notes the runs of candidates).
    if (live_.empty() && sweep != Sweep::kAfterNoting) {
      const std::optional<std::uint64_t> next = NextWindow(at);
      if (!next) break;
      at = phase + (*next - phase) / geometry_.size * geometry_.size;
      if (at >= size) break;
    }
    const std::uint64_t length =
        std::min<std::uint64_t>(clustersPerBlock * std::uint64_t{geometry_.size}, size - at);
    const std::span<std::uint8_t> block = std::span(buffer_).first(length);
    if (!source_.ReadAt(at, block)) break;
    for (std::uint64_t in = 0; in < length; in += geometry_.size) {
      TakeCluster(at + in, block.subspan(in, std::min<std::uint64_t>(geometry_.size, length - in)));
      // A cluster may cost many courses' decoding: the stop is looked at
      // every few of them, not only once a block.
      const std::uint64_t next = in + geometry_.size;
      const bool look = next >= length || (next / geometry_.size) % kClustersPerLook == 0;
      if (look && progress != nullptr && !progress(at + std::min(next, length), context)) {
        live_.clear();
        return false;
      }
      // Past every window, with no course left: the rest of the block is
      // not looked at.
      if (live_.empty() && sweep != Sweep::kAfterNoting && !NextWindow(at + next)) break;
    }
    at += length;
  }
  live_.clear();
  return true;
}

void FragmentSearch::TakeCluster(std::uint64_t offset, std::span<const std::uint8_t> cluster) {
  currentCluster_ = offset;
  for (Live& live : live_) {
    live.atCluster = live.decoder;
    live.saved.clear();
    for (std::uint32_t f = 0; f < live.followerCount; ++f) live.followers[f].saved = -1;
  }
  // A continuation cannot run through a cluster of a complete image: a
  // fragment may end before it.
  if (InTaken(offset)) {
    for (const Live& live : live_) TakeMiddles(live, offset);
    live_.clear();
    return;
  }
  AdmitWaiting(offset);
  // The first sweep notes where every run of candidates begins, for the
  // windows before each image's last fragment.
  const bool noting = sweep_ == Sweep::kAfterNoting;
  if ((noting || !active_.empty()) && CouldBeCodedData(cluster)) {
    if (noting) NoteCandidate(offset);
    for (const std::uint32_t i : active_) {
      Image& image = images_[i];
      if (!TakeIntoWindow(image, offset)) continue;
      for (std::uint32_t k = 0; k < image.kept.size(); ++k) {
        if (live_.size() == kLiveBound) {
          ++images_[i].outcome.dropped;
          continue;
        }
        KeepDecodeTables(image.kept[k].decoder.layout());
        Live& live =
            live_.emplace_back(Live{i, 1, image.kept[k].decoder, image.kept[k].decoder, {}, {}});
        live.followers[0] = Follower{i, k, 0, offset, offset, -1, 0};
        live.decoder.MoveTo(offset);
      }
    }
    std::erase_if(active_, [&](std::uint32_t i) { return images_[i].window == Window::kDone; });
  }
  if (decodeTablesKept_ > kDecodeTablesKept) LetGoOfIdleDecodeTables();
  // Every continuation takes the cluster a step at a time, and those that
  // have come onto one course are joined after each step: a continuation
  // that starts inside a run already followed joins it within a few codes,
  // and costs no more than those.
  for (std::size_t at = 0; at < cluster.size() && !live_.empty(); at += kStepBytes) {
    const std::span<const std::uint8_t> step =
        cluster.subspan(at, std::min(kStepBytes, cluster.size() - at));
    std::erase_if(live_, [&](Live& live) {
      live.decoder.Feed(step);
      TakeEnd(live);
      if (live.decoder.status() == JpegScanDecoder::Status::kBroken) TakeMiddles(live, offset);
      return live.decoder.status() != JpegScanDecoder::Status::kDecoding;
    });
    MergeCourses();
  }
}
