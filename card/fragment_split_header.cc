#include <algorithm>
#include <array>

#include "card/fragment_search.h"
#include "card/source_runs_reader.h"
#include "jpeg/jpeg_embedded_thumbnail.h"
#include "jpeg/jpeg_image_end.h"
#include "jpeg/jpeg_join_proof.h"

// The rest of a header split at a cluster's end inside its Exif or JFIF
// segment (HeaderSplitAtCluster), found before the image's coded data is
// decoded: each cluster up to kHeaderRestBytes after or before the last
// boundary before the walk's break is tried, by walking the header over
// the first fragment's bytes and the cluster's on. The segment's length is
// exact, so only the true rest (or a copy of it) puts the next marker, and
// every one after, where the walk looks; a cluster whose byte there is no
// FF is passed over in one linear read. Every boundary inside the segment
// lines up alike, at one shift: the joint is the last one at which the
// segment's thumbnail decodes whole (the last before the break where the
// segment holds no baseline thumbnail; none, and no join, where its
// thumbnail breaks at every one: the joint lies on no boundary of this
// cluster size). Where exactly one rest lines up, the image's coded data
// is decoded from there as any other image's, its header's joint its
// first: a rest that holds the rest of the image proves where libjpeg
// decodes the join with no warning (no pixels lie before that joint, so
// the seam has nothing to measure); two that line up join none.
//
// A split header costs, per image, one read of up to kHeaderRestBytes each
// way (a byte looked at per cluster), a header's walk for each cluster
// whose byte is FF (its length at most, a few KiB), and a read and a decode
// of the segment's thumbnail per boundary inside the segment (at most 128
// segments of 64 KiB at 512-byte clusters): linear in the window and the
// segment, once per such image.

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

// Where in [earliest, last] the first fragment of a split header ends,
// for a rest `shift` bytes on: every boundary in the segment lines the
// header up alike, and the one at which the segment's thumbnail (from
// `identified` on) decodes whole is taken, the last such; `last` where
// the segment holds no thumbnail the decoder follows; none where one
// breaks at every boundary (a joint on no boundary of this size's).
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

// Where the header cut at `joint` goes on: each cluster in the window
// after the joint is tried as the first of the rest, by walking the
// header's structure over the first fragment's bytes and the cluster's
// on. The split segment's length is exact, so only the true rest puts
// the next marker, and each one after it, where the walk looks for it.
// Where more than one lines up, none is taken (the outcome names them).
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

// Adds to `lined` (up to two) the clusters in [from, until) whose bytes
// on line up as the header's rest, where the walk broke `breakInRest`
// bytes past the joint.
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

// Whether the header's walk over `first` and the bytes from `rest` on
// reaches the first scan's coded data.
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

// An image whose split header's rest holds its coded data to its end: its
// join of two fragments proves where libjpeg decodes it with no warning
// (no pixels lie before the joint: the seam has nothing to measure).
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
