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
// The bytes each continuation takes between two joinings of their courses.
constexpr std::size_t kStepBytes = 64;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

bool SameTable(const JpegHuffmanTable& a, const JpegHuffmanTable& b) {
  return a.codeCount == b.codeCount && a.symbols == b.symbols;
}

// Whether two images' coded data decodes alike, byte for byte: the same
// blocks in the MCU with the same tables, the same sample precision, and no
// restart intervals (which tie the decoding to the MCU count).
bool SameCoding(const JpegCodedLayout& a, const JpegCodedLayout& b) {
  if (a.restartInterval != 0 || b.restartInterval != 0 || a.precision != b.precision ||
      a.blocksPerMcu != b.blocksPerMcu || a.blockComponent != b.blockComponent) {
    return false;
  }
  for (std::uint8_t block = 0; block < a.blocksPerMcu; ++block) {
    const std::uint8_t component = a.blockComponent[block];
    if (!SameTable(a.dcTables[a.dcTableOfComponent[component]],
                   b.dcTables[b.dcTableOfComponent[component]]) ||
        !SameTable(a.acTables[a.acTableOfComponent[component]],
                   b.acTables[b.acTableOfComponent[component]])) {
      return false;
    }
  }
  return true;
}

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
  image.lastStart = start;
  if (image.followed) image.owned.push_back({start, image.breakOffset + 4});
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
  image.coding = static_cast<std::uint32_t>(images_.size() - 1);
  for (const Image& earlier : images_) {
    if (&earlier == &image) break;
    if (earlier.followed && SameCoding(*earlier.layout, *image.layout)) {
      image.coding = earlier.coding;
      break;
    }
  }
  image.outcome.kind = image.followed ? FragmentSearchOutcome::Kind::kNoneFound
                                      : FragmentSearchOutcome::Kind::kNotFollowed;
}

bool FragmentSearch::InTaken(std::uint64_t offset) const {
  const std::uint64_t end = offset + geometry_.size;
  const auto run =
      std::upper_bound(taken_.begin(), taken_.end(), offset,
                       [](std::uint64_t at, const SourceRun& r) { return at < r.end; });
  if (run != taken_.end() && run->start < end) return true;
  // Nor may it lie in an incomplete image's fragments.
  return std::any_of(images_.begin(), images_.end(), [&](const Image& image) {
    return std::any_of(image.owned.begin(), image.owned.end(),
                       [&](const SourceRun& r) { return offset < r.end && end > r.start; });
  });
}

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
    if (image.outcome.candidates.size() == kCandidatesKept) continue;
    image.outcome.candidates.push_back({image.kept[follower.kept].boundary,
                                        SourceRun{follower.restStart, decoder.endOffset()}, false});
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
    for (std::uint32_t f = 0; f < other->followerCount; ++f) {
      both[count] = other->followers[f];
      both[count].moreToGo += lift;
      both[count++].joinedAt = currentCluster_;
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
    for (std::size_t f = 0; f < count; ++f) {
      const bool earliest = taken == 0 || both[taken - 1].image != both[f].image ||
                            both[taken - 1].restStart == both[f].restStart;
      if (earliest && taken < kFollowers) {
        both[taken++] = both[f];
      } else {
        ++images_[both[f].image].outcome.refused;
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

void FragmentSearch::TakeCluster(std::uint64_t offset, std::span<const std::uint8_t> cluster) {
  currentCluster_ = offset;
  for (Live& live : live_) live.atCluster = live.decoder;
  // A continuation cannot run through a cluster of a complete image: a
  // fragment may end before it.
  if (InTaken(offset)) {
    for (const Live& live : live_) TakeMiddles(live, offset);
    live_.clear();
    return;
  }
  if (CouldBeCodedData(cluster)) {
    for (std::uint32_t i = 0; i < images_.size(); ++i) {
      const Image& image = images_[i];
      if (!image.followed) continue;
      for (std::uint32_t k = 0; k < image.kept.size(); ++k) {
        if (live_.size() == kLiveBound) {
          ++images_[i].outcome.dropped;
          continue;
        }
        Live& live =
            live_.emplace_back(Live{i, 1, image.kept[k].decoder, image.kept[k].decoder, {}});
        live.followers[0] = Follower{i, k, 0, offset, offset};
        live.decoder.MoveTo(offset);
      }
    }
  }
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

void FragmentSearch::TakeMiddles(const Live& live, std::uint64_t clusterStart) {
  const std::int64_t leadToGo =
      std::int64_t{images_[live.image].layout->totalMcus} - live.atCluster.mcus();
  for (std::uint32_t f = 0; f < live.followerCount; ++f) {
    const Follower& follower = live.followers[f];
    if (follower.joinedAt >= clusterStart) continue;
    Image& image = images_[follower.image];
    const std::int64_t toGo = leadToGo + follower.moreToGo;
    const std::int64_t mcus = std::int64_t{image.layout->totalMcus} - toGo;
    if (toGo <= 0 || mcus <= image.kept[follower.kept].decoder.mcus() ||
        (image.layout->restartInterval != 0 && follower.moreToGo != 0)) {
      continue;
    }
    Middle middle{follower.kept, SourceRun{follower.restStart, clusterStart}, live.atCluster};
    middle.decoder.SetMcus(static_cast<std::uint32_t>(mcus));
    // A file system that allocates forward (FAT, exFAT) puts the next
    // fragment in the next free run after the last, wrapping round at the
    // source's end: the middles nearest forward are kept.
    const std::uint64_t size = source_.Size();
    const auto distance = [&](const Middle& m) {
      const std::uint64_t end = image.kept[m.kept].boundary;
      return (m.run.start + size - end % size) % size;
    };
    if (image.middles.size() < kMiddlesKept) {
      image.middles.push_back(middle);
      continue;
    }
    const auto farthest = std::max_element(
        image.middles.begin(), image.middles.end(),
        [&](const Middle& a, const Middle& b) { return distance(a) < distance(b); });
    if (distance(middle) < distance(*farthest)) *farthest = middle;
  }
}

std::vector<SourceRun> FragmentSearch::RunsTo(const Image& image, std::uint64_t firstEnd) const {
  std::vector<SourceRun> runs = image.fragments;
  runs.push_back({image.lastStart, firstEnd});
  return runs;
}

bool FragmentSearch::ChainMiddle(Image& image) {
  std::vector<Middle> middles;
  middles.swap(image.middles);
  const Middle* proven = nullptr;
  std::size_t passed = 0;
  for (const Middle& middle : middles) {
    std::vector<SourceRun> runs = RunsTo(image, image.kept[middle.kept].boundary);
    runs.push_back(middle.run);
    JoinedRuns joined(source_, runs, std::span(buffer_).first(64 * 1024));
    joined.Restart();
    const JpegJoinProof proof = ProveJpegJoin(
        joined, *image.layout, image.kept[middle.kept].decoder.mcus(), middle.decoder.mcus());
    if (proof.decodedClean && proof.continuous) {
      ++passed;
      proven = &middle;
    }
  }
  // One proven middle fragment, or none is taken.
  if (passed != 1) return false;
  image.fragments.push_back({image.lastStart, image.kept[proven->kept].boundary});
  image.lastStart = proven->run.start;
  image.owned.push_back(proven->run);
  const JpegScanDecoder state = proven->decoder;
  image.kept.clear();
  image.kept.push_back(KeptState{proven->run.end, state});
  image.outcome.candidates.clear();
  image.outcome.kind = FragmentSearchOutcome::Kind::kNoneFound;
  return true;
}

void FragmentSearch::Prove(Image& image) {
  FragmentSearchOutcome& outcome = image.outcome;
  if (outcome.candidates.empty()) return;
  std::size_t proven = 0;
  for (FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    std::vector<SourceRun> runs = RunsTo(image, candidate.firstEnd);
    runs.push_back(candidate.rest);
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

bool FragmentSearch::Pass(Progress progress, void* context) {
  const std::uint64_t size = source_.Size();
  const std::size_t clustersPerBlock = buffer_.size() / geometry_.size;
  for (std::uint64_t at = geometry_.origin % geometry_.size; at < size;) {
    const std::uint64_t length =
        std::min<std::uint64_t>(clustersPerBlock * std::uint64_t{geometry_.size}, size - at);
    const std::span<std::uint8_t> block = std::span(buffer_).first(length);
    if (!source_.ReadAt(at, block)) break;
    for (std::uint64_t in = 0; in < length; in += geometry_.size) {
      TakeCluster(at + in, block.subspan(in, std::min<std::uint64_t>(geometry_.size, length - in)));
    }
    at += length;
    if (progress != nullptr && !progress(at, context)) {
      live_.clear();
      return false;
    }
  }
  live_.clear();
  return true;
}

// A pass for every fragment after the first: each pass reads the whole
// source, for the images whose last joint proved in the one before.
std::vector<FragmentSearchOutcome> FragmentSearch::Run(Progress progress, void* context) {
  for (std::size_t pass = 1; pass < kMostFragments; ++pass) {
    if (std::none_of(images_.begin(), images_.end(),
                     [](const Image& image) { return image.followed; })) {
      break;
    }
    if (!Pass(progress, context)) return {};
    for (Image& image : images_) {
      if (!image.followed) continue;
      Prove(image);
      const FragmentSearchOutcome::Kind kind = image.outcome.kind;
      const bool noRest = kind == FragmentSearchOutcome::Kind::kNoneFound ||
                          kind == FragmentSearchOutcome::Kind::kNoneProven;
      image.followed = noRest && pass + 1 < kMostFragments && ChainMiddle(image);
      image.middles.clear();
    }
  }
  std::vector<FragmentSearchOutcome> outcomes;
  for (Image& image : images_) outcomes.push_back(image.outcome);
  return outcomes;
}
