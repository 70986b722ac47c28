#include "card/fragment_search.h"

#include <algorithm>

#include "jpeg/jpeg_coding_likeness.h"

// The fragment search's run: its images, the runs they claim, and the
// passes that follow each image fragment by fragment.

namespace {

// The source is read in blocks of about this size, whole clusters each.
constexpr std::size_t kReadBytes = 1024 * 1024;

}  // namespace

FragmentSearch::FragmentSearch(SourceBytes& source, const ClusterGeometry& geometry,
                               std::span<const SourceRun> taken)
    : source_(source),
      geometry_(geometry),
      buffer_(std::max<std::size_t>(
          kHeaderBytes, std::max<std::size_t>(kReadBytes / geometry.size, 1) * geometry.size)) {
  live_.reserve(kLiveBound);
  order_.reserve(kLiveBound);
  for (const SourceRun& run : taken) Claim(run);
}

FragmentSearch::~FragmentSearch() = default;

void FragmentSearch::AddIncomplete(std::uint64_t start, std::uint64_t pieceEnd) {
  Image& image = images_.emplace_back();
  image.start = start;
  image.outcome.imageStart = start;
  image.outcome.kind = FragmentSearchOutcome::Kind::kNotFollowed;
  DecodeFirstFragment(image);
  image.outcome.breakOffset = image.breakOffset;
  // A split header's coded data begins in the fragment after its joint.
  image.lastStart = image.headerRest != 0 ? image.headerRest : start;
  // Its first fragment is its own, followed or not: up to where its decode
  // broke (a code that spans the break begins at most 4 bytes before it),
  // or, where it was not decoded, up to where the pass ended its piece.
  // Past the break, the pass's piece may run on through other files' bytes
  // (another photo's rest among them) until a marker ends it.
  // A split header's first fragment ends at its joint; the bytes after it
  // (up to the break the pass saw) are another file's, and may hold
  // another photo's rest. Its second fragment is claimed from its coded
  // data on: the header's rest before holds the rest of its thumbnail,
  // which the pass carved as an image of its own and which may be joined
  // so, as the part of this photo it is.
  if (image.headerEnd != 0) {
    Claim({start, image.headerEnd});
    // (The cluster where the coded data begins may hold the thumbnail's
    // end: it is left to the thumbnail.)
    if (image.codedStart != 0 && image.breakOffset != 0) {
      Claim({geometry_.BoundaryAtOrAfter(image.codedStart), image.breakOffset + 4});
    }
    return;
  }
  const std::uint64_t firstEnd = image.breakOffset != 0 ? image.breakOffset + 4 : pieceEnd;
  Claim({start, std::max(firstEnd, start + 1)});
}

void FragmentSearch::Release(Image& image) {
  // Its outcome is all that is left to tell.
  std::vector<KeptState>().swap(image.kept);
  std::vector<Middle>().swap(image.middles);
  std::vector<Middle>().swap(image.middlesBefore);
  std::vector<SourceRun>().swap(image.fragments);
  image.layout.reset();
}

void FragmentSearch::Claim(SourceRun run) {
  if (run.end <= run.start) return;
  // The first claimed run that ends at or after this one's start, and the
  // first past those that start at or before its end: all merge into one.
  auto first = std::lower_bound(claimed_.begin(), claimed_.end(), run.start,
                                [](const SourceRun& r, std::uint64_t at) { return r.end < at; });
  auto last = first;
  while (last != claimed_.end() && last->start <= run.end) {
    run.start = std::min(run.start, last->start);
    run.end = std::max(run.end, last->end);
    ++last;
  }
  first = claimed_.erase(first, last);
  claimed_.insert(first, run);
}

bool FragmentSearch::InTaken(std::uint64_t offset) const {
  const std::uint64_t end = offset + geometry_.size;
  const auto run =
      std::upper_bound(claimed_.begin(), claimed_.end(), offset,
                       [](std::uint64_t at, const SourceRun& r) { return at < r.end; });
  return run != claimed_.end() && run->start < end;
}

std::shared_ptr<const JpegCodedLayout> FragmentSearch::SharedLayout(const JpegCodedLayout& layout) {
  for (const std::shared_ptr<const JpegCodedLayout>& earlier : layouts_) {
    if (SameJpegLayout(*earlier, layout)) return earlier;
  }
  return layouts_.emplace_back(std::make_shared<const JpegCodedLayout>(layout));
}

std::uint64_t FragmentSearch::DataEnd() const {
  const std::uint64_t size = source_.Size();
  return geometry_.dataEnd != 0 ? std::min(geometry_.dataEnd, size) : size;
}

std::vector<SourceRun> FragmentSearch::RunsTo(const Image& image, std::uint64_t firstEnd) const {
  std::vector<SourceRun> runs = image.fragments;
  runs.push_back({image.lastStart, firstEnd});
  return runs;
}

void FragmentSearch::SettleTakes(std::vector<Take>& takes) {
  std::sort(takes.begin(), takes.end(),
            [](const Take& a, const Take& b) { return a.run.start < b.run.start; });
  std::vector<bool> shared(takes.size(), false);
  // Sorted by start, a run overlaps a later one only if that one starts
  // before the farthest end so far.
  std::uint64_t farthestEnd = 0;
  std::size_t farthest = 0;
  for (std::size_t at = 0; at < takes.size(); ++at) {
    if (at > 0 && takes[at].run.start < farthestEnd) {
      shared[at] = true;
      shared[farthest] = true;
    }
    if (at == 0 || takes[at].run.end > farthestEnd) {
      farthestEnd = takes[at].run.end;
      farthest = at;
    }
  }
  for (std::size_t at = 0; at < takes.size(); ++at) {
    Image& image = images_[takes[at].image];
    if (shared[at]) {
      if (takes[at].middle != nullptr) {
        image.outcome.candidates.push_back(
            {image.kept[takes[at].middle->kept].boundary, takes[at].run, true});
      }
      image.outcome.kind = FragmentSearchOutcome::Kind::kShared;
      image.outcome.runs.clear();
      image.followed = false;
      continue;
    }
    Claim(takes[at].run);
    if (takes[at].middle != nullptr) {
      ChainMiddle(image, *takes[at].middle);
    } else {
      image.followed = false;
    }
  }
}

// A pass for every fragment after the first: each pass reads the whole
// source, for the images whose last joint proved in the one before.
// A proof may take a while (a large photo decoded whole): the stop is
// looked at before each.
bool FragmentSearch::StopAsked() {
  if (!stopAsked_ && progress_ != nullptr) stopAsked_ = !progress_(source_.Size(), context_);
  return stopAsked_;
}

bool FragmentSearch::Pass(bool first, Progress progress, void* context) {
  return RunSweep(first ? Sweep::kAfterNoting : Sweep::kAfter, progress, context) &&
         RunSweep(Sweep::kBefore, progress, context);
}

std::vector<FragmentSearchOutcome> FragmentSearch::Run(Progress progress, void* context) {
  progress_ = progress;
  context_ = context;
  ProveInline();
  SizeWindows();
  for (std::size_t pass = 1; pass < kMostFragments; ++pass) {
    if (std::none_of(images_.begin(), images_.end(),
                     [](const Image& image) { return image.followed; })) {
      break;
    }
    if (!Pass(pass == 1, progress, context)) {
      // What earlier passes joined stands: each of its runs was claimed
      // before this pass began.
      for (Image& image : images_) {
        if (image.followed) image.outcome.kind = FragmentSearchOutcome::Kind::kNotSearched;
      }
      break;
    }
    std::vector<Take> takes;
    for (std::uint32_t i = 0; i < images_.size() && !stopAsked_; ++i) {
      Image& image = images_[i];
      if (!image.followed) continue;
      Prove(image);
      if (stopAsked_) break;
      const FragmentSearchOutcome::Kind kind = image.outcome.kind;
      if (kind == FragmentSearchOutcome::Kind::kJoined) {
        takes.push_back({i, image.outcome.runs.back(), nullptr});
        if (decodeTablesKept_ > kDecodeTablesKept) LetGoOfIdleDecodeTables();
        continue;
      }
      const bool noRest = kind == FragmentSearchOutcome::Kind::kNoneFound ||
                          kind == FragmentSearchOutcome::Kind::kNoneProven;
      const Middle* middle = noRest ? ProvenMiddle(image) : nullptr;
      if (decodeTablesKept_ > kDecodeTablesKept) LetGoOfIdleDecodeTables();
      if (stopAsked_) break;
      if (middle != nullptr && pass + 1 < kMostFragments) {
        takes.push_back({i, middle->run, middle});
        continue;
      }
      // A proven middle fragment past the bound: the photo has more
      // fragments than are joined, its coded data still to go.
      if (middle != nullptr) {
        image.outcome.kind = FragmentSearchOutcome::Kind::kTooManyFragments;
        image.outcome.candidates.clear();
      }
      image.followed = false;
    }
    if (stopAsked_) {
      // This pass's takes are not settled against each other: none stands.
      for (Image& image : images_) {
        if (!image.followed) continue;
        image.outcome.kind = FragmentSearchOutcome::Kind::kNotSearched;
        image.outcome.runs.clear();
      }
      break;
    }
    SettleTakes(takes);
    for (Image& image : images_) {
      image.middles.clear();
      image.middlesBefore.clear();
      if (!image.followed) Release(image);
    }
  }
  std::vector<FragmentSearchOutcome> outcomes;
  for (Image& image : images_) {
    image.outcome.windowSpent = image.windowSpent;
    outcomes.push_back(image.outcome);
  }
  return outcomes;
}
