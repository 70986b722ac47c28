#include "card/fragment_search.h"

#include <algorithm>

#include "jpeg/jpeg_join_proof.h"

namespace {

// The header of an image, its APPn segments (Exif, with a thumbnail; a
// FlashPix preview) and tables included, is read whole up to this many bytes.
constexpr std::size_t kHeaderBytes = 256 * 1024;
// The source is read in blocks of about this size, whole clusters each.
constexpr std::size_t kReadBytes = 1024 * 1024;
// Continuations kept per image beyond the first: more than one proven is
// enough to refuse them all.
constexpr std::size_t kCandidatesKept = 16;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// The joined image's bytes: the first fragment, then the rest, read in
// blocks through a buffer of the search's.
class JoinedRuns final : public JpegJoinedBytes {
 public:
  JoinedRuns(SourceBytes& source, std::span<const SourceRun> runs, std::span<std::uint8_t> buffer)
      : source_(source), runs_(runs), buffer_(buffer) {}

  std::span<const std::uint8_t> NextChunk() override {
    while (run_ < runs_.size() && at_ >= runs_[run_].end) {
      if (++run_ < runs_.size()) at_ = runs_[run_].start;
    }
    if (run_ >= runs_.size()) return {};
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), runs_[run_].end - at_));
    if (!source_.ReadAt(at_, buffer_.first(length))) return {};
    at_ += length;
    return buffer_.first(length);
  }

  void Restart() {
    run_ = 0;
    at_ = runs_.empty() ? 0 : runs_[0].start;
  }

 private:
  SourceBytes& source_;
  std::span<const SourceRun> runs_;
  std::span<std::uint8_t> buffer_;
  std::size_t run_ = 0;
  std::uint64_t at_ = 0;
};

}  // namespace

bool CouldBeCodedData(std::span<const std::uint8_t> cluster) {
  if (cluster.empty()) return false;
  if (std::all_of(cluster.begin(), cluster.end(),
                  [&](std::uint8_t byte) { return byte == cluster[0]; })) {
    return false;
  }
  for (std::size_t at = 0; at + 1 < cluster.size(); ++at) {
    if (cluster[at] != 0xFF) continue;
    const std::uint8_t next = cluster[at + 1];
    if (next == 0xD9) return true;
    if (next != 0x00 && next != 0xFF && !IsRestart(next)) return false;
  }
  return true;
}

FragmentSearch::FragmentSearch(SourceBytes& source, const ClusterGeometry& geometry,
                               std::span<const SourceRun> taken)
    : source_(source),
      geometry_(geometry),
      taken_(taken.begin(), taken.end()),
      buffer_(std::max<std::size_t>(
          kHeaderBytes, std::max<std::size_t>(kReadBytes / geometry.size, 1) * geometry.size)) {
  live_.reserve(kLiveBound);
  order_.reserve(kLiveBound);
}

FragmentSearch::~FragmentSearch() = default;

void FragmentSearch::AddIncomplete(std::uint64_t start) {
  Image& image = images_.emplace_back();
  image.start = start;
  image.outcome.imageStart = start;
  image.outcome.kind = FragmentSearchOutcome::Kind::kNotFollowed;
  DecodeFirstFragment(image);
  image.outcome.breakOffset = image.breakOffset;
}

void FragmentSearch::DecodeFirstFragment(Image& image) {
  const std::uint64_t size = source_.Size();
  if (image.start >= size) return;
  const std::size_t headerLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBytes, size - image.start));
  const std::span<std::uint8_t> header = std::span(buffer_).first(headerLength);
  if (!source_.ReadAt(image.start, header)) return;
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(header);
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return;
  image.layout = std::make_unique<JpegCodedLayout>(*layout);
  JpegScanDecoder decoder(*image.layout, image.start + layout->codedDataOffset);
  std::uint64_t at = image.start + layout->codedDataOffset;
  // Fed a cluster at a time, so that the state at each boundary is kept.
  while (at < size && decoder.status() == JpegScanDecoder::Status::kDecoding) {
    const std::uint64_t boundary = geometry_.BoundaryAtOrAfter(at + 1);
    std::uint64_t blockEnd = std::min<std::uint64_t>(boundary, size);
    if (blockEnd - at > buffer_.size()) blockEnd = at + buffer_.size();
    const std::span<std::uint8_t> block = std::span(buffer_).first(blockEnd - at);
    if (!source_.ReadAt(at, block)) break;
    decoder.Feed(block);
    at = blockEnd;
    if (decoder.status() == JpegScanDecoder::Status::kDecoding && geometry_.IsBoundary(at)) {
      if (image.kept.size() == kKeptStates) image.kept.erase(image.kept.begin());
      image.kept.push_back(KeptState{at, decoder});
    }
  }
  // An image whose coded data ends is whole, and one that runs to the
  // source's end has nothing after it to find.
  if (decoder.status() != JpegScanDecoder::Status::kBroken) return;
  image.breakOffset = decoder.breakOffset();
  // A code that spans the joint begins at most 4 bytes before it.
  std::erase_if(image.kept,
                [&](const KeptState& kept) { return kept.boundary > image.breakOffset + 4; });
  image.followed = !image.kept.empty();
  image.outcome.kind = image.followed ? FragmentSearchOutcome::Kind::kNoneFound
                                      : FragmentSearchOutcome::Kind::kNotFollowed;
}

bool FragmentSearch::InTaken(std::uint64_t offset) const {
  const std::uint64_t end = offset + geometry_.size;
  const auto run =
      std::upper_bound(taken_.begin(), taken_.end(), offset,
                       [](std::uint64_t at, const SourceRun& r) { return at < r.end; });
  if (run != taken_.end() && run->start < end) return true;
  // Nor may it lie in another incomplete image's first fragment.
  return std::any_of(images_.begin(), images_.end(), [&](const Image& image) {
    return image.followed && offset < image.breakOffset + 4 && end > image.start;
  });
}

void FragmentSearch::TakeEnd(const Live& live) {
  Image& image = images_[live.image];
  const std::uint32_t total = image.layout->totalMcus;
  const JpegScanDecoder& decoder = live.decoder;
  std::uint32_t counted = 0;
  if (decoder.status() == JpegScanDecoder::Status::kEnded) {
    counted = decoder.mcus();
  } else if (decoder.mcusAtShortEnd() != 0) {
    counted = decoder.mcusAtShortEnd();
  } else {
    return;
  }
  for (std::uint32_t f = 0; f < live.followerCount; ++f) {
    const Follower& follower = live.followers[f];
    if (counted + follower.extraMcus != total) continue;
    if (image.outcome.candidates.size() == kCandidatesKept) return;
    image.outcome.candidates.push_back({image.kept[follower.kept].boundary,
                                        SourceRun{follower.restStart, decoder.endOffset()}, false});
  }
}

void FragmentSearch::MergeCourses() {
  order_.clear();
  for (std::uint32_t i = 0; i < live_.size(); ++i) order_.push_back(i);
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (live_[a].image != live_[b].image) return live_[a].image < live_[b].image;
    return live_[a].decoder.CourseBefore(live_[b].decoder);
  });
  for (std::size_t at = 1; at < order_.size(); ++at) {
    Live& kept = live_[order_[at - 1]];
    Live& next = live_[order_[at]];
    // Restart intervals tie a course to the count: those are never joined.
    if (kept.image != next.image || images_[kept.image].layout->restartInterval != 0 ||
        !kept.decoder.SameCourse(next.decoder)) {
      continue;
    }
    // The one with fewer MCUs leads: the others can only break sooner.
    Live* lead = &kept;
    Live* other = &next;
    if (other->decoder.mcus() < lead->decoder.mcus()) std::swap(lead, other);
    const std::uint32_t lift = other->decoder.mcus() - lead->decoder.mcus();
    std::array<Follower, 2 * kFollowers> both;
    std::size_t count = 0;
    for (std::uint32_t f = 0; f < lead->followerCount; ++f) both[count++] = lead->followers[f];
    for (std::uint32_t f = 0; f < other->followerCount; ++f) {
      both[count] = other->followers[f];
      both[count++].extraMcus += lift;
    }
    // The true rest begins where the course first became valid: the
    // earliest starts are kept, and those that joined it later, from inside
    // a run already followed, are refused first.
    std::sort(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Follower& a, const Follower& b) { return a.restStart < b.restStart; });
    if (count > kFollowers) {
      images_[lead->image].outcome.refused += count - kFollowers;
      count = kFollowers;
    }
    std::copy(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(count),
              lead->followers.begin());
    lead->followerCount = static_cast<std::uint32_t>(count);
    other->followerCount = 0;
    // The merged entry stands where the next comparison looks.
    if (lead != &next) std::swap(kept, next);
  }
  std::erase_if(live_, [](const Live& live) { return live.followerCount == 0; });
}

void FragmentSearch::TakeCluster(std::uint64_t offset, std::span<const std::uint8_t> cluster) {
  const bool free = !InTaken(offset);
  // The live continuations go on into this cluster, where it is free.
  std::erase_if(live_, [&](Live& live) {
    if (!free) return true;
    live.decoder.Feed(cluster);
    TakeEnd(live);
    return live.decoder.status() != JpegScanDecoder::Status::kDecoding;
  });
  if (!free || !CouldBeCodedData(cluster)) return;
  for (std::uint32_t i = 0; i < images_.size(); ++i) {
    const Image& image = images_[i];
    if (!image.followed) continue;
    for (std::uint32_t k = 0; k < image.kept.size(); ++k) {
      Live live{i, 1, image.kept[k].decoder, {}};
      live.followers[0] = Follower{k, 0, offset};
      live.decoder.MoveTo(offset);
      live.decoder.Feed(cluster);
      TakeEnd(live);
      if (live.decoder.status() != JpegScanDecoder::Status::kDecoding) continue;
      if (live_.size() == kLiveBound) {
        ++images_[i].outcome.dropped;
        continue;
      }
      live_.push_back(live);
    }
  }
  MergeCourses();
}

void FragmentSearch::Prove(Image& image) {
  FragmentSearchOutcome& outcome = image.outcome;
  if (outcome.candidates.empty()) return;
  std::size_t proven = 0;
  for (FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    const std::array<SourceRun, 2> runs = {SourceRun{image.start, candidate.firstEnd},
                                           candidate.rest};
    JoinedRuns joined(source_, runs, std::span(buffer_).first(64 * 1024));
    joined.Restart();
    const auto kept = std::find_if(image.kept.begin(), image.kept.end(), [&](const KeptState& k) {
      return k.boundary == candidate.firstEnd;
    });
    const JpegJoinProof proof = ProveJpegJoin(joined, *image.layout, kept->decoder.mcus());
    if (!proof.available) {
      outcome.kind = FragmentSearchOutcome::Kind::kNoProof;
      return;
    }
    candidate.proven = proof.decodedClean && proof.continuous;
    if (candidate.proven) {
      ++proven;
      outcome.runs.assign(runs.begin(), runs.end());
    }
  }
  if (proven == 1) {
    outcome.kind = FragmentSearchOutcome::Kind::kJoined;
  } else {
    outcome.runs.clear();
    outcome.kind = proven == 0 ? FragmentSearchOutcome::Kind::kNoneProven
                               : FragmentSearchOutcome::Kind::kAmbiguous;
  }
}

std::vector<FragmentSearchOutcome> FragmentSearch::Run(void (*progress)(std::uint64_t done,
                                                                        void* context),
                                                       void* context) {
  const bool any = std::any_of(images_.begin(), images_.end(),
                               [](const Image& image) { return image.followed; });
  const std::uint64_t size = source_.Size();
  const std::size_t clustersPerBlock = buffer_.size() / geometry_.size;
  for (std::uint64_t at = geometry_.origin % geometry_.size; any && at < size;) {
    const std::uint64_t length =
        std::min<std::uint64_t>(clustersPerBlock * std::uint64_t{geometry_.size}, size - at);
    const std::span<std::uint8_t> block = std::span(buffer_).first(length);
    if (!source_.ReadAt(at, block)) break;
    for (std::uint64_t in = 0; in < length; in += geometry_.size) {
      TakeCluster(at + in, block.subspan(in, std::min<std::uint64_t>(geometry_.size, length - in)));
    }
    at += length;
    if (progress != nullptr) progress(at, context);
  }
  live_.clear();
  std::vector<FragmentSearchOutcome> outcomes;
  for (Image& image : images_) {
    if (image.followed) Prove(image);
    outcomes.push_back(image.outcome);
  }
  return outcomes;
}
