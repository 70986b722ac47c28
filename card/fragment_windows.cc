#include <algorithm>
#include <limits>

#include "card/fragment_search.h"

// The windows of candidate clusters each image's courses may start in,
// and their share of the budgets.

void FragmentSearch::OpenWindows(Sweep sweep) {
  sweep_ = sweep;
  active_.clear();
  waiting_.clear();
  nextWaiting_ = 0;
  lastCandidateEnd_ = 0;
  for (std::uint32_t i = 0; i < images_.size(); ++i) {
    Image& image = images_[i];
    image.window = Window::kDone;
    if (!image.followed) continue;
    // The after-window begins where the last fragment ends; the one before
    // it at the start of the last runs of candidates the first sweep met.
    const std::uint64_t lastEnd = image.kept.front().boundary;
    image.windowFrom = lastEnd;
    image.windowUntil = std::numeric_limits<std::uint64_t>::max();
    // Cut by the data area's end, its rest lies after the data area's start.
    if (image.wraps && image.fragments.empty() && sweep != Sweep::kBefore) {
      image.windowFrom = geometry_.BoundaryAtOrAfter(geometry_.origin);
    }
    if (sweep == Sweep::kBefore) {
      const auto runsBefore = static_cast<std::size_t>(
          std::lower_bound(runStarts_.begin(), runStarts_.end(), lastEnd) - runStarts_.begin());
      if (runsBefore == 0) continue;
      if (runsBefore > windowRuns_ || runStartsLost_) image.windowSpent = true;
      image.windowFrom = runStarts_[runsBefore - std::min<std::size_t>(runsBefore, windowRuns_)];
      image.windowUntil = lastEnd;
    }
    image.window = Window::kWaiting;
    image.runsLeft = windowRuns_;
    image.clustersLeft = windowClusters_;
    image.lastCandidateEnd = 0;
    waiting_.push_back(i);
  }
  std::sort(waiting_.begin(), waiting_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return images_[a].windowFrom < images_[b].windowFrom;
  });
}

void FragmentSearch::AdmitWaiting(std::uint64_t offset) {
  for (; nextWaiting_ < waiting_.size() && images_[waiting_[nextWaiting_]].windowFrom <= offset;
       ++nextWaiting_) {
    images_[waiting_[nextWaiting_]].window = Window::kActive;
    active_.push_back(waiting_[nextWaiting_]);
  }
}

std::optional<std::uint64_t> FragmentSearch::NextWindow(std::uint64_t offset) const {
  if (!active_.empty()) return offset;
  if (nextWaiting_ == waiting_.size()) return std::nullopt;
  return std::max(offset, images_[waiting_[nextWaiting_]].windowFrom);
}

bool FragmentSearch::TakeIntoWindow(Image& image, std::uint64_t offset) {
  if (offset >= image.windowUntil) {
    image.window = Window::kDone;
    return false;
  }
  const bool newRun = image.lastCandidateEnd != offset;
  image.lastCandidateEnd = offset + geometry_.size;
  if ((newRun && image.runsLeft == 0) || image.clustersLeft == 0) {
    // Candidates past the window were not looked at: a search with a wider
    // one may find the rest there.
    image.windowSpent = true;
    image.window = Window::kDone;
    return false;
  }
  if (newRun) --image.runsLeft;
  --image.clustersLeft;
  return true;
}

void FragmentSearch::SizeWindows() {
  if (wideWindows_) {
    windowRuns_ = std::numeric_limits<std::uint32_t>::max();
    windowClusters_ = std::numeric_limits<std::uint32_t>::max();
    return;
  }
  // The courses started in all grow with the source and with the images,
  // not with their product: a few images share a budget of twice the
  // source's clusters (each searches nearly all of it), many get the
  // windows' least.
  const auto followed = static_cast<std::uint64_t>(std::count_if(
      images_.begin(), images_.end(), [](const Image& image) { return image.followed; }));
  if (followed == 0) return;
  const std::uint64_t clusters = source_.Size() / geometry_.size + 1;
  windowRuns_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      kWindowRuns, std::min<std::uint64_t>(kRunsBudget / followed, 1u << 30)));
  windowClusters_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      kWindowClusters, std::min<std::uint64_t>(2 * clusters / followed, 1u << 30)));
}

void FragmentSearch::NoteCandidate(std::uint64_t offset) {
  if (lastCandidateEnd_ != offset || runStarts_.empty()) {
    if (runStarts_.size() == kMostRunStarts) {
      runStartsLost_ = true;
    } else {
      runStarts_.push_back(offset);
    }
  }
  lastCandidateEnd_ = offset + geometry_.size;
}
