#include <algorithm>

#include "card/fragment_search.h"

// The live courses: the ends they reach, and the merging of courses of
// one coding into one.

namespace {

// Continuations kept per image beyond the first: more than one proven is
// enough to refuse them all.
constexpr std::size_t kCandidatesKept = 16;
// A course that starts a few clusters before the true rest, at a cluster
// that decodes as data (a block map, a folder's cluster: runs of zero
// bytes decode as codes of zeros), meets the true rest's course: the
// continuations that begin up to this many clusters after the earliest
// are kept beside it, so that the true rest is not refused for the one
// that took in the other cluster. Those further on begin inside a run
// already followed, and are refused.
constexpr std::uint64_t kLateStartClusters = 4;

}  // namespace

std::int64_t FragmentSearch::ToGo(const Live& live) const {
  return std::int64_t{images_[live.image].layout->totalMcus} - live.decoder.mcus();
}

void FragmentSearch::TakeEnd(const Live& live) {
  const JpegScanDecoder& decoder = live.decoder;
  std::uint32_t counted = 0;
  if (decoder.status() == JpegScanDecoder::Status::kEnded) {
    counted = decoder.mcus();
  } else if (decoder.mcusAtShortEnd() != 0) {
    counted = decoder.mcusAtShortEnd();
  } else {
    return;
  }
  // The MCUs the decoder still had to go at the end of image; a follower
  // ends its image when it had none.
  const std::int64_t left = std::int64_t{images_[live.image].layout->totalMcus} - counted;
  for (std::uint32_t f = 0; f < live.followerCount; ++f) {
    const Follower& follower = live.followers[f];
    if (left + follower.moreToGo != 0) continue;
    Image& image = images_[follower.image];
    const FragmentSearchOutcome::Candidate candidate{
        image.kept[follower.kept].boundary, SourceRun{follower.restStart, decoder.endOffset()},
        false};
    // One rest is proven once against one head, however many courses met it.
    std::vector<FragmentSearchOutcome::Candidate>& candidates = image.outcome.candidates;
    if (std::any_of(candidates.begin(), candidates.end(), [&](const auto& earlier) {
          return earlier.firstEnd == candidate.firstEnd &&
                 earlier.rest.start == candidate.rest.start &&
                 earlier.rest.end == candidate.rest.end;
        })) {
      continue;
    }
    if (candidates.size() == kCandidatesKept) {
      ++image.outcome.dropped;
      continue;
    }
    candidates.push_back(candidate);
  }
}

void FragmentSearch::MergeCourses() {
  order_.clear();
  for (std::uint32_t i = 0; i < live_.size(); ++i) order_.push_back(i);
  const auto coding = [&](std::uint32_t i) { return images_[live_[i].image].coding; };
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (coding(a) != coding(b)) return coding(a) < coding(b);
    return live_[a].decoder.CourseBefore(live_[b].decoder);
  });
  for (std::size_t at = 1; at < order_.size(); ++at) {
    Live& kept = live_[order_[at - 1]];
    Live& next = live_[order_[at]];
    // Restart intervals tie a course to the count: those are never joined.
    if (coding(order_[at - 1]) != coding(order_[at]) ||
        images_[kept.image].layout->restartInterval != 0 ||
        !kept.decoder.SameCourse(next.decoder)) {
      continue;
    }
    // The one with the most MCUs to go leads: the others can only break
    // sooner, where data goes on past their frame's count.
    Live* lead = &kept;
    Live* other = &next;
    if (ToGo(*other) > ToGo(*lead)) std::swap(lead, other);
    const std::int64_t lift = ToGo(*other) - ToGo(*lead);
    std::array<Follower, 2 * kFollowers> both;
    std::size_t count = 0;
    for (std::uint32_t f = 0; f < lead->followerCount; ++f) both[count++] = lead->followers[f];
    // The other's followers that were on their course since before this
    // cluster keep its state where the cluster began: should the course
    // break within the cluster, a middle fragment of theirs ends there.
    const auto base = static_cast<std::int32_t>(lead->saved.size());
    lead->saved.insert(lead->saved.end(), other->saved.begin(), other->saved.end());
    std::int32_t otherAtCluster = -1;
    for (std::uint32_t f = 0; f < other->followerCount; ++f) {
      Follower moved = other->followers[f];
      if (moved.saved >= 0) {
        moved.saved += base;
      } else if (moved.joinedAt < currentCluster_) {
        if (otherAtCluster < 0) {
          otherAtCluster = static_cast<std::int32_t>(lead->saved.size());
          lead->saved.push_back(SavedState{other->image, other->atCluster});
        }
        moved.saved = otherAtCluster;
        moved.savedMoreToGo = moved.moreToGo;
      }
      moved.moreToGo += lift;
      moved.joinedAt = currentCluster_;
      both[count++] = moved;
    }
    // The true rest begins where the course first became valid: of each
    // image, the followers of its earliest start are kept, and those that
    // joined the course later, from inside a run already followed, are
    // refused; so are any past the bound.
    std::sort(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Follower& a, const Follower& b) {
                return a.image != b.image ? a.image < b.image : a.restStart < b.restStart;
              });
    std::size_t taken = 0;
    std::size_t firstOfImage = 0;
    for (std::size_t f = 0; f < count; ++f) {
      if (taken == 0 || both[taken - 1].image != both[f].image) firstOfImage = taken;
      const std::uint64_t after =
          firstOfImage == taken ? 0 : both[f].restStart - both[firstOfImage].restStart;
      if (after > kLateStartClusters * geometry_.size) {
        ++images_[both[f].image].outcome.refused;
      } else if (taken == kFollowers) {
        ++images_[both[f].image].outcome.dropped;
      } else {
        both[taken] = both[f];
        both[taken++].late = after != 0;
      }
    }
    count = taken;
    std::copy(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(count),
              lead->followers.begin());
    lead->followerCount = static_cast<std::uint32_t>(count);
    other->followerCount = 0;
    // The merged entry stands where the next comparison looks.
    if (lead != &next) std::swap(kept, next);
  }
  std::erase_if(live_, [](const Live& live) { return live.followerCount == 0; });
}
