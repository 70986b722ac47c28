#include "card/fragment_search.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "card/source_runs_reader.h"
#include "jpeg/jpeg_coded_data_likeness.h"
#include "jpeg/jpeg_coding_likeness.h"
#include "jpeg/jpeg_embedded_thumbnail.h"
#include "jpeg/jpeg_image_end.h"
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

}  // namespace

std::uint32_t JoinedClusterSize(std::span<const SourceRun> runs, const ClusterGeometry& geometry) {
  if (std::string_view(geometry.fileSystem) != "none" || runs.size() < 2) return geometry.size;
  // Every fragment but the last ends on a boundary, and every one but the
  // first begins on one.
  std::uint64_t joints = 0;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    if (at > 0) joints |= runs[at].start - geometry.origin % geometry.size;
    if (at + 1 < runs.size()) joints |= runs[at].end - geometry.origin % geometry.size;
  }
  std::uint64_t size = geometry.size;
  while (size < kLargestTriedClusterSize && (joints & (2 * size - 1)) == 0) size *= 2;
  return static_cast<std::uint32_t>(size);
}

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

std::optional<JpegCodedLayout> FragmentSearch::JoinSplitHeader(
    Image& image, std::span<const std::uint8_t> header) {
  JpegImageEnd walk;
  walk.FeedHeader(header);
  if (!walk.SplitSegmentRanPast(kSmallestTriedClusterSize)) return std::nullopt;
  // The first fragment ends on a boundary past the segment's identifier,
  // at or before the break. Its rest is looked for as the one that goes on
  // from the last such boundary; which boundary it is the thumbnail tells
  // (ThumbnailJoint).
  const std::uint64_t identified = image.start + walk.LastSegmentBodyAt() + 6;
  const std::uint64_t breakAt = image.start + walk.BrokeAt();
  const std::uint64_t earliest = geometry_.BoundaryAtOrAfter(identified);
  if (earliest > breakAt) return std::nullopt;
  const std::uint64_t last = geometry_.BoundaryAtOrAfter(breakAt + 1) - geometry_.size;
  // Until its joint is known, the image claims its first fragment only up
  // to the first boundary it may end on.
  image.headerEnd = earliest;
  // The search's buffer, which `header` lies in, is read into from here on.
  const std::vector<std::uint8_t> head(
      header.begin(), header.begin() + static_cast<std::ptrdiff_t>(breakAt - image.start));
  const std::optional<std::uint64_t> found =
      SplitHeaderRest(image, std::span(head).first(last - image.start), last, breakAt);
  if (!found) return std::nullopt;
  // Every boundary in the segment lines up with the same shift: the one at
  // which the segment's thumbnail decodes whole is the joint.
  const std::uint64_t segmentEnd = breakAt;
  const std::optional<std::uint64_t> thumbnailJoint =
      ThumbnailJoint(image, std::span(head).first(segmentEnd - image.start), earliest, last,
                     *found - last, identified);
  if (!thumbnailJoint) return std::nullopt;
  const std::uint64_t joint = *thumbnailJoint;
  const std::uint64_t rest = joint + (*found - last);
  image.headerEnd = joint;
  image.headerRest = rest;
  const std::span<const std::uint8_t> kept = std::span(head).first(joint - image.start);
  const std::uint64_t size = source_.Size();
  const std::size_t restLength = static_cast<std::size_t>(
      std::min<std::uint64_t>(kHeaderBytes - std::min(kHeaderBytes, kept.size()), size - rest));
  std::vector<std::uint8_t> joined(kHeaderBytes);
  std::copy(kept.begin(), kept.end(), joined.begin());
  joined.resize(kept.size() + restLength);
  if (!source_.ReadAt(rest, std::span(joined).subspan(kept.size()))) return std::nullopt;
  std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(joined);
  if (!layout || layout->codedDataOffset < kept.size()) return std::nullopt;
  image.codedStart = rest + (layout->codedDataOffset - kept.size());
  image.fragments.push_back({image.start, joint});
  return layout;
}

std::optional<std::uint64_t> FragmentSearch::ThumbnailJoint(
    const Image& image, std::span<const std::uint8_t> segmentHead, std::uint64_t earliest,
    std::uint64_t last, std::uint64_t shift, std::uint64_t identified) {
  const std::uint64_t segmentEnd = image.start + segmentHead.size();
  std::vector<std::uint8_t> joined(segmentHead.size());
  bool thumbnailSeen = false;
  for (std::uint64_t joint = last; joint >= earliest; joint -= geometry_.size) {
    const std::size_t kept = static_cast<std::size_t>(joint - image.start);
    std::copy(segmentHead.begin(), segmentHead.begin() + static_cast<std::ptrdiff_t>(kept),
              joined.begin());
    if (!source_.ReadAt(joint + shift, std::span(joined).subspan(kept, segmentEnd - joint))) break;
    const JpegEmbeddedThumbnail thumbnail =
        ReadEmbeddedThumbnail(std::span(joined).subspan(identified - image.start));
    if (thumbnail == JpegEmbeddedThumbnail::kWhole) return joint;
    thumbnailSeen = thumbnailSeen || thumbnail == JpegEmbeddedThumbnail::kBroken;
    if (joint < earliest + geometry_.size) break;
  }
  // A thumbnail broken at every boundary: the first fragment ends on none
  // of this size's, or the rest is none.
  if (thumbnailSeen) return std::nullopt;
  return last;
}

std::optional<std::uint64_t> FragmentSearch::SplitHeaderRest(Image& image,
                                                             std::span<const std::uint8_t> first,
                                                             std::uint64_t joint,
                                                             std::uint64_t breakAt) {
  const std::uint64_t cluster = geometry_.size;
  const std::uint64_t dataStart = geometry_.origin % cluster;
  std::vector<std::uint64_t> lined;
  // After the joint first, then before it (allocation may put a file's
  // later blocks before its first ones).
  const std::uint64_t after = std::min(DataEnd(), joint + kHeaderRestBytes);
  FindRests(first, joint + cluster, after, breakAt - joint, &lined);
  const std::uint64_t before =
      joint > kHeaderRestBytes ? geometry_.BoundaryAtOrAfter(joint - kHeaderRestBytes) : dataStart;
  if (joint >= cluster) FindRests(first, before, joint - cluster + 1, breakAt - joint, &lined);
  if (lined.size() == 1) return lined.front();
  if (lined.size() > 1) {
    image.outcome.kind = FragmentSearchOutcome::Kind::kAmbiguous;
    for (const std::uint64_t rest : lined) {
      image.outcome.candidates.push_back({joint, {rest, rest + cluster}, false});
    }
  }
  return std::nullopt;
}

void FragmentSearch::FindRests(std::span<const std::uint8_t> first, std::uint64_t from,
                               std::uint64_t until, std::uint64_t breakInRest,
                               std::vector<std::uint64_t>* lined) {
  // The rest that begins at cluster `rest` puts the byte the walk broke at
  // at rest + breakInRest: where that byte is no FF, the rest is none. One
  // linear read, a block at a time, finds those whose byte is.
  const std::uint64_t cluster = geometry_.size;
  const std::uint64_t size = source_.Size();
  std::vector<std::uint64_t> marked;
  for (std::uint64_t rest = from; rest < until && rest + breakInRest < size && lined->size() < 2;) {
    const std::uint64_t at = rest + breakInRest;
    const std::uint64_t length = std::min<std::uint64_t>(buffer_.size(), size - at);
    const std::span<std::uint8_t> block = std::span(buffer_).first(length);
    if (!source_.ReadAt(at, block)) return;
    marked.clear();
    std::uint64_t in = 0;
    for (; in < length && rest + in < until; in += cluster) {
      if (block[in] == 0xFF && !InTaken(rest + in)) marked.push_back(rest + in);
    }
    for (const std::uint64_t candidate : marked) {
      if (lined->size() < 2 && HeaderLinesUp(first, candidate)) lined->push_back(candidate);
    }
    rest += in;
  }
}

bool FragmentSearch::HeaderLinesUp(std::span<const std::uint8_t> first, std::uint64_t rest) {
  JpegImageEnd walk;
  walk.FeedHeader(first);
  std::array<std::uint8_t, 4096> chunk{};
  const std::uint64_t size = source_.Size();
  for (std::uint64_t at = rest; at < size && first.size() + (at - rest) < kHeaderBytes;) {
    if (walk.Failed() || walk.ReachedCodedData()) break;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    if (!source_.ReadAt(at, std::span(chunk).first(length))) return false;
    walk.FeedHeader(std::span(chunk).first(length));
    at += length;
  }
  return !walk.Failed() && walk.ReachedCodedData();
}

void FragmentSearch::ProveSplitHeaderWhole(Image& image, std::uint64_t end) {
  const std::vector<SourceRun> runs = {{image.start, image.headerEnd}, {image.headerRest, end}};
  SourceRunsReader bytes(source_, runs, std::span(buffer_).first(64 * 1024));
  KeepDecodeTables(*image.layout);
  const JpegJoinProof proof = ProveJpegJoin(bytes, *image.layout, 0);
  image.outcome.candidates.push_back({image.headerEnd, runs.back(), proof.decodedClean});
  if (!proof.available) {
    image.outcome.kind = FragmentSearchOutcome::Kind::kNoProof;
  } else if (proof.decodedClean) {
    image.outcome.kind = FragmentSearchOutcome::Kind::kJoined;
    image.outcome.runs = runs;
    for (const SourceRun& run : runs) Claim(run);
  } else {
    image.outcome.kind = FragmentSearchOutcome::Kind::kNoneProven;
  }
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

std::shared_ptr<const JpegCodedLayout> FragmentSearch::SharedLayout(const JpegCodedLayout& layout) {
  for (const std::shared_ptr<const JpegCodedLayout>& earlier : layouts_) {
    if (SameJpegLayout(*earlier, layout)) return earlier;
  }
  return layouts_.emplace_back(std::make_shared<const JpegCodedLayout>(layout));
}

void FragmentSearch::DecodeFirstFragment(Image& image) {
  const std::uint64_t size = source_.Size();
  if (image.start >= size) return;
  const std::size_t headerLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBytes, size - image.start));
  const std::span<std::uint8_t> header = std::span(buffer_).first(headerLength);
  if (!source_.ReadAt(image.start, header)) return;
  std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(header);
  if (layout) {
    image.codedStart = image.start + layout->codedDataOffset;
  } else {
    layout = JoinSplitHeader(image, header);
  }
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return;
  image.layout = SharedLayout(*layout);
  // One shared with an image before may have let go of its tables.
  KeepDecodeTables(*image.layout);
  JpegScanDecoder decoder(*image.layout, image.codedStart);
  std::uint64_t at = image.codedStart;
  const std::uint64_t dataEnd = DataEnd();
  // Fed a cluster at a time, so that the state at each boundary is kept.
  while (at < dataEnd && decoder.status() == JpegScanDecoder::Status::kDecoding) {
    const std::uint64_t boundary = geometry_.BoundaryAtOrAfter(at + 1);
    std::uint64_t blockEnd = std::min<std::uint64_t>(boundary, dataEnd);
    if (blockEnd - at > buffer_.size()) blockEnd = at + buffer_.size();
    const std::span<std::uint8_t> block = std::span(buffer_).first(blockEnd - at);
    if (!source_.ReadAt(at, block)) break;
    decoder.Feed(block);
    at = blockEnd;
    if (decoder.status() == JpegScanDecoder::Status::kDecoding && geometry_.IsBoundary(at)) {
      if (image.kept.size() == kMostKeptStates) image.kept.erase(image.kept.begin());
      image.kept.push_back(KeptState{at, decoder, CouldBeCodedData(block)});
    }
  }
  // An image whose coded data ends is whole. One still sound at the data
  // area's end goes on where allocation wraps round to: the data area's
  // start.
  const bool cut = decoder.status() == JpegScanDecoder::Status::kDecoding && at >= dataEnd &&
                   image.start >= geometry_.origin;
  if (decoder.status() != JpegScanDecoder::Status::kBroken && !cut) {
    if (image.headerRest != 0 && decoder.status() == JpegScanDecoder::Status::kEnded) {
      ProveSplitHeaderWhole(image, decoder.endOffset());
    }
    Release(image);
    return;
  }
  image.wraps = cut;
  image.breakOffset = cut ? dataEnd : decoder.breakOffset();
  DecodeInline(image);
  // A code that spans the joint begins at most 4 bytes before it.
  std::erase_if(image.kept,
                [&](const KeptState& kept) { return kept.boundary > image.breakOffset + 4; });
  KeepLateBreakStates(image);
  image.followed = !image.kept.empty();
  image.coding = static_cast<std::uint32_t>(images_.size() - 1);
  for (const Image& earlier : images_) {
    if (&earlier == &image) break;
    if (earlier.followed && SameJpegCoding(*earlier.layout, *image.layout)) {
      image.coding = earlier.coding;
      break;
    }
  }
  image.outcome.kind = image.followed ? FragmentSearchOutcome::Kind::kNoneFound
                                      : FragmentSearchOutcome::Kind::kNotFollowed;
  if (!image.followed) Release(image);
  // It waits for its window: its decoding tables are made again then.
  ++decodeTablesKept_;
  if (decodeTablesKept_ > kDecodeTablesKept) LetGoOfIdleDecodeTables();
}

void FragmentSearch::KeepLateBreakStates(Image& image) {
  // The last kKeptStates stay however far before the break they lie (a
  // cluster larger than kLateBreakBytes); the others only within it.
  const std::size_t count = image.kept.size();
  std::size_t firstKept = 0;
  while (firstKept + kKeptStates < count &&
         image.kept[firstKept].boundary + kLateBreakBytes < image.breakOffset) {
    ++firstKept;
  }
  // Of those further back, one after a cluster that no photo's coded data
  // fills (one value throughout, as the zeros read for an unreadable unit)
  // is let go of: the decode only ran on through that cluster.
  const auto last = image.kept.end() - static_cast<std::ptrdiff_t>(std::min(kKeptStates, count));
  const auto late = image.kept.begin() + static_cast<std::ptrdiff_t>(firstKept);
  image.kept.erase(
      std::remove_if(late, last, [](const KeptState& kept) { return !kept.afterCodedData; }), last);
  image.kept.erase(image.kept.begin(), late);
  for (std::size_t at = 0; at + kKeptStates < image.kept.size(); ++at) {
    image.kept[at].beforeTheLast = true;
  }
}

std::uint64_t FragmentSearch::DataEnd() const {
  const std::uint64_t size = source_.Size();
  return geometry_.dataEnd != 0 ? std::min(geometry_.dataEnd, size) : size;
}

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

void FragmentSearch::KeepDecodeTables(const JpegCodedLayout& layout) {
  if (layout.decode) return;
  layout.decode = JpegDecodeTablesOf(layout);
  ++decodeTablesKept_;
}

// The layouts whose decoders run (the live courses', the active images')
// keep their tables; the others let go of them.
void FragmentSearch::LetGoOfIdleDecodeTables() {
  std::vector<const JpegCodedLayout*> running;
  for (const std::uint32_t i : active_) {
    if (images_[i].layout) running.push_back(images_[i].layout.get());
  }
  for (const Live& live : live_) {
    running.push_back(&live.decoder.layout());
    running.push_back(&live.atCluster.layout());
  }
  std::sort(running.begin(), running.end());
  decodeTablesKept_ = 0;
  for (const std::shared_ptr<const JpegCodedLayout>& layout : layouts_) {
    if (!layout->decode) continue;
    if (std::binary_search(running.begin(), running.end(), layout.get())) {
      ++decodeTablesKept_;
    } else {
      layout->decode.reset();
    }
  }
}

bool FragmentSearch::InTaken(std::uint64_t offset) const {
  const std::uint64_t end = offset + geometry_.size;
  const auto run =
      std::upper_bound(claimed_.begin(), claimed_.end(), offset,
                       [](std::uint64_t at, const SourceRun& r) { return at < r.end; });
  return run != claimed_.end() && run->start < end;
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
    const auto farthest =
        std::max_element(kept.begin(), kept.end(), [&](const Middle& a, const Middle& b) {
          return distance(a) < distance(b);
        });
    if (distance(middle) < distance(*farthest)) *farthest = middle;
  };
  keep(image.middles, forward);
  if (middle.run.end <= end) keep(image.middlesBefore, backward);
}

std::vector<SourceRun> FragmentSearch::RunsTo(const Image& image, std::uint64_t firstEnd) const {
  std::vector<SourceRun> runs = image.fragments;
  runs.push_back({image.lastStart, firstEnd});
  return runs;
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

void FragmentSearch::Prove(Image& image) {
  FragmentSearchOutcome& outcome = image.outcome;
  if (outcome.candidates.empty()) return;
  std::size_t proven = 0;
  for (FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    if (StopAsked()) return;
    std::vector<SourceRun> runs = RunsTo(image, candidate.firstEnd);
    runs.push_back(candidate.rest);
    SourceRunsReader joined(source_, runs, std::span(buffer_).first(64 * 1024));
    const auto kept = std::find_if(image.kept.begin(), image.kept.end(), [&](const KeptState& k) {
      return k.boundary == candidate.firstEnd;
    });
    KeepDecodeTables(*image.layout);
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

bool FragmentSearch::Pass(bool first, Progress progress, void* context) {
  return RunSweep(first ? Sweep::kAfterNoting : Sweep::kAfter, progress, context) &&
         RunSweep(Sweep::kBefore, progress, context);
}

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

// A pass for every fragment after the first: each pass reads the whole
// source, for the images whose last joint proved in the one before.
// A proof may take a while (a large photo decoded whole): the stop is
// looked at before each.
bool FragmentSearch::StopAsked() {
  if (!stopAsked_ && progress_ != nullptr) stopAsked_ = !progress_(source_.Size(), context_);
  return stopAsked_;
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
