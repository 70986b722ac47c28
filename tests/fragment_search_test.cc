// The search for the rest of a fragmented photo on small cards in memory:
// cjpeg's images (the fixtures) laid in 512-byte clusters, their rest
// before or after the first fragment, among noise and other images' data.
// Where this build has no libjpeg, nothing may be joined.
#include "card/fragment_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "card/cluster_geometry.h"
#include "jpeg/jpeg_coded_data_likeness.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_scan_decoder.h"
#include "jpeg_fixtures.h"
#include "tests/memory_source_bytes.h"
#include "tests/jpeg_fixture.h"



namespace {

using Bytes = std::vector<std::uint8_t>;


constexpr std::uint32_t kCluster = 512;

// A card of `clusters` clusters of noise, with FF never followed by a byte
// that coded data may hold after it, as in compressed files other than JPEG.
Bytes Card(std::size_t clusters, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes card(clusters * kCluster);
  for (std::uint8_t& byte : card) byte = static_cast<std::uint8_t>(random());
  for (std::size_t at = 0; at + 1 < card.size(); ++at) {
    if (card[at] == 0xFF) card[at + 1] = 0xC8;
  }
  return card;
}

void Place(Bytes& card, std::size_t cluster, std::span<const std::uint8_t> bytes) {
  std::memcpy(card.data() + cluster * kCluster, bytes.data(), bytes.size());
}

struct Layout {
  // Where the first fragment and the rest go, in clusters, and how many
  // clusters the first fragment holds.
  std::size_t firstCluster;
  std::size_t restCluster;
  std::size_t firstClusters;
};

std::vector<FragmentSearchOutcome> Search(MemorySourceBytes& source, std::uint64_t start,
                                          std::span<const SourceRun> taken) {
  FragmentSearch search(source, ClusterGeometry{kCluster, 0, "none"}, taken);
  search.AddIncomplete(start);
  return search.Run(nullptr, nullptr);
}

bool Proving() {
  // A build without libjpeg proves nothing: ask the proof with no bytes.
  struct NoBytes final : JpegJoinedBytes {
    std::span<const std::uint8_t> NextChunk() override { return {}; }
  } none;
  return ProveJpegJoin(none, JpegCodedLayout{}, 0).available;
}

TEST(FragmentSearch, JoinsTheRestBeforeOrAfterTheFirstFragment) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 3 * kCluster;
  for (const Layout& layout : {Layout{40, 10, 3}, Layout{10, 40, 3}, Layout{20, 21 + 5, 3}}) {
    SCOPED_TRACE(layout.restCluster);
    MemorySourceBytes source(Card(64, 7));
    Place(source.bytes(), layout.firstCluster, std::span(photo).first(first));
    Place(source.bytes(), layout.restCluster, std::span(photo).subspan(first));
    const std::vector<FragmentSearchOutcome> outcomes =
        Search(source, layout.firstCluster * kCluster, {});
    ASSERT_EQ(outcomes.size(), 1u);
    const FragmentSearchOutcome& outcome = outcomes[0];
    ASSERT_EQ(outcome.candidates.size(), 1u);
    EXPECT_EQ(outcome.candidates[0].firstEnd, layout.firstCluster * kCluster + first);
    EXPECT_EQ(outcome.candidates[0].rest.start, layout.restCluster * kCluster);
    EXPECT_EQ(outcome.candidates[0].rest.end, layout.restCluster * kCluster + photo.size() - first);
    if (!Proving()) {
      EXPECT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kNoProof);
      continue;
    }
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), 2u);
    EXPECT_EQ(outcome.runs[0].start, layout.firstCluster * kCluster);
    EXPECT_EQ(outcome.runs[1].start, layout.restCluster * kCluster);
  }
}

// A picture of flat 8-pixel squares on the block grid, each of its own
// colour (the density bench's cards hold such photos): its true rest
// proves wherever a cluster boundary cuts it, past its first two MCU rows
// and before its last sixteen MCUs, and is joined.
TEST(FragmentSearch, JoinsAPictureOfFlatSquaresAtEveryCluster) {
  const Bytes photo = Fixture("seam_blocks8");
  const JpegCodedLayout layout = ReadJpegCodedLayout(photo).value();
  std::size_t tried = 0;
  for (std::size_t clusters = 1; (clusters + 1) * kCluster < photo.size(); ++clusters) {
    const std::size_t first = clusters * kCluster;
    // A first fragment that ends in the header holds no coded data to cut.
    if (first <= layout.codedDataOffset) continue;
    JpegScanDecoder decoder(layout, 0);
    decoder.Feed(std::span(photo).first(first).subspan(layout.codedDataOffset));
    if (decoder.mcus() < 2 * layout.mcusPerRow || decoder.mcus() + 16 > layout.totalMcus) continue;
    SCOPED_TRACE(clusters);
    ++tried;
    MemorySourceBytes source(Card(64, 11));
    Place(source.bytes(), 4, std::span(photo).first(first));
    Place(source.bytes(), 4 + clusters + 3, std::span(photo).subspan(first));
    const std::vector<FragmentSearchOutcome> outcomes = Search(source, 4 * kCluster, {});
    ASSERT_EQ(outcomes.size(), 1u);
    if (!Proving()) continue;
    EXPECT_EQ(outcomes[0].kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcomes[0].runs.size(), 2u);
    EXPECT_EQ(outcomes[0].runs[0].end, 4 * kCluster + first);
    EXPECT_EQ(outcomes[0].runs[1].start, (4 + clusters + 3) * kCluster);
  }
  EXPECT_GT(tried, 2u);
}

// Three fragments, laid as FAT lays them when it wraps round: the middle one
// first on the card, the first one after it, the rest last. The middle
// joint is proven on the picture decoded up to the middle fragment's end,
// and the search goes on from there in a second pass.
TEST(FragmentSearch, JoinsThreeFragmentsFromEachProvenJoint) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 2 * kCluster;
  const std::size_t middle = 2 * kCluster;
  MemorySourceBytes source(Card(64, 12));
  Place(source.bytes(), 30, std::span(photo).first(first));
  Place(source.bytes(), 8, std::span(photo).subspan(first, middle));
  Place(source.bytes(), 45, std::span(photo).subspan(first + middle));
  const FragmentSearchOutcome outcome = Search(source, 30 * kCluster, {})[0];
  if (!Proving()) {
    EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    return;
  }
  ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
  ASSERT_EQ(outcome.runs.size(), 3u);
  EXPECT_EQ(outcome.runs[0].start, 30 * kCluster);
  EXPECT_EQ(outcome.runs[0].end, 30 * kCluster + first);
  EXPECT_EQ(outcome.runs[1].start, 8 * kCluster);
  EXPECT_EQ(outcome.runs[1].end, 8 * kCluster + middle);
  EXPECT_EQ(outcome.runs[2].start, 45 * kCluster);
  EXPECT_EQ(outcome.runs[2].end, 45 * kCluster + photo.size() - first - middle);
}

TEST(FragmentSearch, TakesNoneWhereTwoRunsPassOrTheRestLiesInACompleteImage) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 3 * kCluster;
  MemorySourceBytes source(Card(64, 8));
  Place(source.bytes(), 30, std::span(photo).first(first));
  Place(source.bytes(), 5, std::span(photo).subspan(first));
  Place(source.bytes(), 50, std::span(photo).subspan(first));
  const FragmentSearchOutcome twice = Search(source, 30 * kCluster, {})[0];
  EXPECT_EQ(twice.candidates.size(), 2u);
  EXPECT_TRUE(twice.runs.empty());
  EXPECT_EQ(twice.kind, Proving() ? FragmentSearchOutcome::Kind::kAmbiguous
                                  : FragmentSearchOutcome::Kind::kNoProof);
  // One copy inside a complete image's run: the other is the only one.
  const SourceRun taken[] = {{50 * kCluster, 56 * kCluster}};
  const FragmentSearchOutcome once = Search(source, 30 * kCluster, taken)[0];
  ASSERT_EQ(once.candidates.size(), 1u);
  EXPECT_EQ(once.candidates[0].rest.start, 5 * kCluster);
}

// The continuation that is another photo's coded data under the same
// tables, from the same offset: the decoder may end on it, the proof must
// refuse it. Nothing is ever joined wrongly.
TEST(FragmentSearch, NeverJoinsAnotherPhotosDataUnderTheSameTables) {
  const Bytes photo = Fixture("baseline");
  const Bytes other = Fixture("baseline_other");
  int endedTheDecode = 0;
  for (std::size_t clusters = 1; clusters * kCluster < other.size(); ++clusters) {
    const std::size_t first = clusters * kCluster;
    MemorySourceBytes source(Card(64, 9));
    Place(source.bytes(), 30, std::span(photo).first(first));
    Place(source.bytes(), 10, std::span(other).subspan(first));
    const FragmentSearchOutcome outcome = Search(source, 30 * kCluster, {})[0];
    endedTheDecode += static_cast<int>(outcome.candidates.size());
    EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined) << clusters;
  }
  RecordProperty("ended the decode", endedTheDecode);
}

// Four photos of one camera whose first fragments are one photo's, each
// copied to its own place, and one rest: every head proves against it, so
// it belongs to none, and each head names it once.
TEST(FragmentSearch, ARestThatSeveralHeadsProveJoinsNone) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 3 * kCluster;
  MemorySourceBytes source(Card(64, 13));
  const std::size_t heads[] = {20, 30, 40, 50};
  for (const std::size_t head : heads) Place(source.bytes(), head, std::span(photo).first(first));
  Place(source.bytes(), 10, std::span(photo).subspan(first));
  FragmentSearch search(source, ClusterGeometry{kCluster, 0, "none"}, {});
  for (const std::size_t head : heads) search.AddIncomplete(head * kCluster);
  const std::vector<FragmentSearchOutcome> outcomes = search.Run(nullptr, nullptr);
  ASSERT_EQ(outcomes.size(), 4u);
  for (const FragmentSearchOutcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.imageStart);
    EXPECT_TRUE(outcome.runs.empty());
    ASSERT_EQ(outcome.candidates.size(), 1u);
    EXPECT_EQ(outcome.candidates[0].rest.start, 10 * kCluster);
    EXPECT_EQ(outcome.kind, Proving() ? FragmentSearchOutcome::Kind::kShared
                                      : FragmentSearchOutcome::Kind::kNoProof);
  }
}

// A rest whose first cluster the pass gave to another incomplete piece
// (one it cannot follow, a progressive photo's, whose piece ends inside the
// rest; or one whose own decode breaks inside it): those bytes are that
// photo's, and nothing joins onto them.
TEST(FragmentSearch, NeverJoinsOntoAnotherIncompletePiecesFirstFragment) {
  const Bytes photo = Fixture("baseline");
  const Bytes progressive = Fixture("progressive");
  const std::size_t first = 3 * kCluster;
  MemorySourceBytes source(Card(64, 14));
  Place(source.bytes(), 40, std::span(photo).first(first));
  Place(source.bytes(), 10, std::span(photo).subspan(first));
  Place(source.bytes(), 9, std::span(progressive).first(kCluster));
  for (const std::uint64_t pieceEnd : {10 * kCluster + 1, 10 * kCluster}) {
    SCOPED_TRACE(pieceEnd);
    FragmentSearch search(source, ClusterGeometry{kCluster, 0, "none"}, {});
    search.AddIncomplete(40 * kCluster);
    search.AddIncomplete(9 * kCluster, pieceEnd);
    const std::vector<FragmentSearchOutcome> outcomes = search.Run(nullptr, nullptr);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].kind, FragmentSearchOutcome::Kind::kNotFollowed);
    // Up to the rest's first byte, the piece leaves the rest alone.
    const bool overlaps = pieceEnd > 10 * kCluster;
    EXPECT_EQ(outcomes[0].candidates.empty(), overlaps);
    if (Proving()) {
      EXPECT_EQ(outcomes[0].kind == FragmentSearchOutcome::Kind::kJoined, !overlaps);
    }
  }
  // A piece the pass left without an end, whose own decode runs into the
  // rest before it breaks: a copy of the photo's first two clusters.
  Place(source.bytes(), 8, std::span(photo).first(2 * kCluster));
  FragmentSearch search(source, ClusterGeometry{kCluster, 0, "none"}, {});
  search.AddIncomplete(40 * kCluster);
  search.AddIncomplete(8 * kCluster);
  const std::vector<FragmentSearchOutcome> outcomes = search.Run(nullptr, nullptr);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_GE(outcomes[1].breakOffset, 10 * kCluster);
  EXPECT_TRUE(outcomes[0].candidates.empty());
  EXPECT_NE(outcomes[0].kind, FragmentSearchOutcome::Kind::kJoined);
}

// A rest whose last cluster ends right where a complete image begins: the
// image's run touches the rest, but takes none of its clusters.
TEST(FragmentSearch, JoinsARestThatEndsRightBeforeAnotherFile) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 3 * kCluster;
  MemorySourceBytes source(Card(64, 15));
  Place(source.bytes(), 40, std::span(photo).first(first));
  Place(source.bytes(), 10, std::span(photo).subspan(first));
  const std::size_t restClusters = (photo.size() - first + kCluster - 1) / kCluster;
  const SourceRun taken[] = {{(10 + restClusters) * kCluster, 20 * kCluster}};
  const FragmentSearchOutcome outcome = Search(source, 40 * kCluster, taken)[0];
  ASSERT_EQ(outcome.candidates.size(), 1u);
  EXPECT_EQ(outcome.candidates[0].rest.start, 10 * kCluster);
  if (Proving()) {
    EXPECT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
  }
}

// Two copies of a photo's middle fragment both prove: neither is taken,
// and the photo is not joined through one of them.
TEST(FragmentSearch, TakesNoMiddleFragmentWhereTwoProve) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 2 * kCluster;
  const std::size_t middle = 2 * kCluster;
  MemorySourceBytes source(Card(64, 12));
  Place(source.bytes(), 30, std::span(photo).first(first));
  Place(source.bytes(), 8, std::span(photo).subspan(first, middle));
  Place(source.bytes(), 14, std::span(photo).subspan(first, middle));
  Place(source.bytes(), 45, std::span(photo).subspan(first + middle));
  const FragmentSearchOutcome outcome = Search(source, 30 * kCluster, {})[0];
  EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
  EXPECT_TRUE(outcome.runs.empty());
}

// A fragment's end through which a code runs: where the bytes after the
// end hold only one bits (stuffed FF bytes), no code can be completed, and
// the decode of this photo breaks a byte before the boundary at two of its
// cuts; the state kept at the boundary is still the fragment's.
TEST(FragmentSearch, JoinsAFragmentWhoseDecodeBreaksJustBeforeItsEnd) {
  const Bytes photo = Fixture("adobe_app14");
  const Bytes ones = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  int breaksBefore = 0;
  // The header takes the first cluster whole.
  for (std::size_t clusters = 2; clusters <= 4; ++clusters) {
    SCOPED_TRACE(clusters);
    const std::size_t first = clusters * kCluster;
    MemorySourceBytes source(Card(64, 16));
    Place(source.bytes(), 40, std::span(photo).first(first));
    std::memcpy(source.bytes().data() + 40 * kCluster + first, ones.data(), ones.size());
    Place(source.bytes(), 10, std::span(photo).subspan(first));
    const FragmentSearchOutcome outcome = Search(source, 40 * kCluster, {})[0];
    const std::uint64_t end = 40 * kCluster + first;
    if (outcome.breakOffset < end) ++breaksBefore;
    ASSERT_EQ(outcome.candidates.size(), 1u);
    EXPECT_EQ(outcome.candidates[0].firstEnd, end);
    if (Proving()) {
      EXPECT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    }
  }
  EXPECT_GT(breaksBefore, 0);
}

// Another photo's coded data under the same tables, after a first
// fragment's true end, decodes on until it ends (at that photo's end of
// image, short of the frame's MCUs): the break is seen more than two
// clusters past the fragment's end, and every boundary between is tried as
// its end. Laid out byte for byte, as mcopy cannot choose the filler: its
// start is chosen by decoding it under the photo's state at the fragment's
// end, so that it breaks where meant.
TEST(FragmentSearch, JoinsAFragmentWhoseBreakIsSeenClustersPastItsEnd) {
  const Bytes photo = Fixture("baseline_long");
  const Bytes other = Fixture("baseline_other");
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(photo);
  const std::optional<JpegCodedLayout> otherLayout = ReadJpegCodedLayout(other);
  ASSERT_TRUE(layout && otherLayout);
  layout->decode = JpegDecodeTablesOf(*layout);
  const std::size_t first = 6 * kCluster;
  ASSERT_LT(layout->codedDataOffset, first);
  JpegScanDecoder atEnd(*layout, layout->codedDataOffset);
  atEnd.Feed(std::span(photo).subspan(layout->codedDataOffset, first - layout->codedDataOffset));
  ASSERT_EQ(atEnd.status(), JpegScanDecoder::Status::kDecoding);
  // The filler's start in the other photo's coded data: the first whose
  // bytes under that state break past two boundaries after the end.
  std::size_t fillerFrom = 0;
  std::uint64_t brokeAfter = 0;
  for (std::size_t from = otherLayout->codedDataOffset; from < other.size(); ++from) {
    JpegScanDecoder filler = atEnd;
    filler.MoveTo(first);
    filler.Feed(std::span(other).subspan(from));
    if (filler.status() != JpegScanDecoder::Status::kBroken) continue;
    brokeAfter = filler.breakOffset() - first;
    if (brokeAfter > 2 * kCluster + 4 && brokeAfter < 4 * kCluster) {
      fillerFrom = from;
      break;
    }
  }
  ASSERT_NE(fillerFrom, 0u) << "no filler breaks past two boundaries";
  MemorySourceBytes source(Card(64, 17));
  Place(source.bytes(), 20, std::span(photo).first(first));
  Place(source.bytes(), 26, std::span(other).subspan(fillerFrom));
  // The rest some clusters past the filler, which ends before the sixth
  // cluster after the fragment's (the noise after it breaks at once).
  ASSERT_LT(other.size() - fillerFrom, 6 * kCluster);
  Place(source.bytes(), 36, std::span(photo).subspan(first));
  const FragmentSearchOutcome outcome = Search(source, 20 * kCluster, {})[0];
  EXPECT_EQ(outcome.breakOffset, 26 * kCluster + brokeAfter);
  // A boundary inside the filler may end the decode of a later run, as
  // well as the true end: only the true end's proves.
  const auto isTrue = [&](const FragmentSearchOutcome::Candidate& candidate) {
    return candidate.firstEnd == 26 * kCluster && candidate.rest.start == 36 * kCluster &&
           candidate.rest.end == 36 * kCluster + photo.size() - first;
  };
  ASSERT_EQ(std::count_if(outcome.candidates.begin(), outcome.candidates.end(), isTrue), 1);
  for (const FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    if (!isTrue(candidate)) {
      EXPECT_FALSE(candidate.proven) << candidate.firstEnd;
    }
  }
  if (!Proving()) {
    EXPECT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kNoProof);
    return;
  }
  ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
  ASSERT_EQ(outcome.runs.size(), 2u);
  EXPECT_EQ(outcome.runs[0].start, 20 * kCluster);
  EXPECT_EQ(outcome.runs[0].end, 26 * kCluster);
  EXPECT_EQ(outcome.runs[1].start, 36 * kCluster);
}

// A stop at any look of the search: every image is either joined as the
// whole search joins it, or not searched; and a stop in the pass that
// follows a middle fragment keeps the joins of the pass before.
TEST(FragmentSearch, AStopKeepsTheJoinsOfThePassesBefore) {
  const Bytes photo = Fixture("baseline_other");
  const Bytes other = Fixture("baseline");
  MemorySourceBytes source(Card(64, 12));
  Place(source.bytes(), 56, std::span(photo).first(3 * kCluster));
  Place(source.bytes(), 20, std::span(photo).subspan(3 * kCluster));
  Place(source.bytes(), 30, std::span(other).first(2 * kCluster));
  Place(source.bytes(), 8, std::span(other).subspan(2 * kCluster, 2 * kCluster));
  Place(source.bytes(), 45, std::span(other).subspan(4 * kCluster));
  struct Stop {
    int looks = 0;
    int stopAt = 0;
  };
  const auto search = [&](Stop& stop) {
    FragmentSearch fragments(source, ClusterGeometry{kCluster, 0, "none"}, {});
    fragments.AddIncomplete(56 * kCluster);
    fragments.AddIncomplete(30 * kCluster);
    return fragments.Run(
        [](std::uint64_t, void* context) {
          Stop& stop = *static_cast<Stop*>(context);
          return ++stop.looks != stop.stopAt;
        },
        &stop);
  };
  Stop whole;
  const std::vector<FragmentSearchOutcome> all = search(whole);
  ASSERT_EQ(all.size(), 2u);
  if (!Proving()) return;
  ASSERT_EQ(all[0].kind, FragmentSearchOutcome::Kind::kJoined);
  ASSERT_EQ(all[1].kind, FragmentSearchOutcome::Kind::kJoined);
  ASSERT_EQ(all[1].runs.size(), 3u);
  int keptFromBefore = 0;
  for (int stopAt = 1; stopAt <= whole.looks; ++stopAt) {
    SCOPED_TRACE(stopAt);
    Stop stop{0, stopAt};
    const std::vector<FragmentSearchOutcome> stopped = search(stop);
    ASSERT_EQ(stopped.size(), 2u);
    for (std::size_t at = 0; at < 2; ++at) {
      if (stopped[at].kind == FragmentSearchOutcome::Kind::kNotSearched) continue;
      ASSERT_EQ(stopped[at].kind, FragmentSearchOutcome::Kind::kJoined);
      ASSERT_EQ(stopped[at].runs.size(), all[at].runs.size());
      for (std::size_t run = 0; run < all[at].runs.size(); ++run) {
        EXPECT_EQ(stopped[at].runs[run].start, all[at].runs[run].start);
        EXPECT_EQ(stopped[at].runs[run].end, all[at].runs[run].end);
      }
    }
    if (stopped[0].kind == FragmentSearchOutcome::Kind::kJoined &&
        stopped[1].kind == FragmentSearchOutcome::Kind::kNotSearched) {
      ++keptFromBefore;
    }
  }
  EXPECT_GT(keptFromBefore, 0);
}

// Three fragments, in cards of noise where the cluster after the middle
// fragment could be coded data: a course starts there too, and meets the
// true one within that cluster, before the true one breaks; the true
// middle fragment still ends where the cluster began.
TEST(FragmentSearch, KeepsAMiddleFragmentWhoseCourseMetAnotherJustBeforeItBroke) {
  const Bytes photo = Fixture("baseline");
  for (const std::uint32_t seed : {32u, 38u, 68u, 73u, 93u}) {
    SCOPED_TRACE(seed);
    MemorySourceBytes source(Card(64, seed));
    Place(source.bytes(), 30, std::span(photo).first(2 * kCluster));
    Place(source.bytes(), 8, std::span(photo).subspan(2 * kCluster, 2 * kCluster));
    Place(source.bytes(), 45, std::span(photo).subspan(4 * kCluster));
    const FragmentSearchOutcome outcome = Search(source, 30 * kCluster, {})[0];
    if (!Proving()) continue;
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), 3u);
    EXPECT_EQ(outcome.runs[1].start, 8 * kCluster);
    EXPECT_EQ(outcome.runs[1].end, 10 * kCluster);
  }
}

// A photo in four fragments where ext4 or NTFS put a later fragment before
// an earlier one (a hole on the disk filled later): before the first
// fragment, or between the first and the middle before it. Nearer forward
// lie ten copies of two clusters of another photo's coded data under the
// same tables, each followed by noise: from the first fragment's end each
// decodes through whole clusters and breaks, a middle fragment that the
// proof refuses, more of them than the search keeps forward. The true
// middle fragment is still found behind them, and proven.
TEST(FragmentSearch, JoinsAMiddleFragmentThatLiesBeforeTheFragmentBefore) {
  const Bytes photo = Fixture("baseline");
  const Bytes other = Fixture("baseline_other");
  struct Order {
    // Where the four fragments go, in clusters, and where the copies of
    // the other photo's data begin (every third cluster from there).
    std::array<std::size_t, 4> at;
    std::size_t decoysFrom;
  };
  // Fragments of 2, 1 and 1 clusters, then the rest.
  ASSERT_GT(photo.size(), 5 * kCluster);
  const std::array<std::size_t, 4> lengths = {2 * kCluster, kCluster, kCluster,
                                              photo.size() - 4 * kCluster};
  for (const Order& order : {Order{{60, 12, 24, 100}, 63}, Order{{40, 70, 50, 110}, 73},
                             Order{{40, 80, 30, 120}, 83}}) {
    SCOPED_TRACE(order.at[2]);
    MemorySourceBytes source(Card(128, 21));
    for (std::size_t f = 0, from = 0; f < 4; from += lengths[f++]) {
      Place(source.bytes(), order.at[f], std::span(photo).subspan(from, lengths[f]));
    }
    for (std::size_t decoy = 0; decoy < 10; ++decoy) {
      Place(source.bytes(), order.decoysFrom + 3 * decoy, std::span(other).subspan(1024, 1024));
    }
    const FragmentSearchOutcome outcome = Search(source, order.at[0] * kCluster, {})[0];
    if (!Proving()) {
      EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
      continue;
    }
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), 4u);
    for (std::size_t f = 0; f < 4; ++f) {
      EXPECT_EQ(outcome.runs[f].start, order.at[f] * kCluster) << f;
      EXPECT_EQ(outcome.runs[f].end, order.at[f] * kCluster + lengths[f]) << f;
    }
  }
}

// A photo in as many fragments as the search joins, and in one more, laid
// forward with a cluster of noise between each two: the first six clusters
// (past its first row of MCUs, so that each joint has pixels above it for
// the seam), then three each, then the rest. The first is joined whole; the
// second's chain reaches the bound with coded data still to go, and says so.
TEST(FragmentSearch, JoinsUpToTheMostFragmentsAndTellsAPhotoWithMore) {
  const Bytes photo = Fixture("baseline_photo");
  constexpr std::size_t kMost = FragmentSearch::kMostFragments;
  constexpr std::size_t kFragment = 3 * kCluster;
  ASSERT_GT(photo.size(), (kMost + 2) * kFragment);
  struct Case {
    std::size_t fragments;
    FragmentSearchOutcome::Kind kind;
  };
  for (const Case& each : {Case{kMost, FragmentSearchOutcome::Kind::kJoined},
                           Case{kMost + 1, FragmentSearchOutcome::Kind::kTooManyFragments}}) {
    SCOPED_TRACE(each.fragments);
    MemorySourceBytes source(Card(128, 5));
    std::vector<SourceRun> laid;
    std::size_t cluster = 10;
    for (std::size_t f = 0, from = 0; f < each.fragments; ++f) {
      const std::size_t length = f == 0                    ? 6 * kCluster
                                 : f + 1 < each.fragments ? kFragment
                                                          : photo.size() - from;
      Place(source.bytes(), cluster, std::span(photo).subspan(from, length));
      laid.push_back({cluster * kCluster, cluster * kCluster + length});
      from += length;
      cluster += (length + kCluster - 1) / kCluster + 1;
    }
    const FragmentSearchOutcome outcome = Search(source, 10 * kCluster, {})[0];
    if (!Proving()) {
      EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
      continue;
    }
    EXPECT_EQ(outcome.kind, each.kind);
    if (each.kind != FragmentSearchOutcome::Kind::kJoined) {
      EXPECT_TRUE(outcome.runs.empty());
      continue;
    }
    ASSERT_EQ(outcome.runs.size(), laid.size());
    for (std::size_t f = 0; f < laid.size(); ++f) {
      EXPECT_EQ(outcome.runs[f].start, laid[f].start) << f;
      EXPECT_EQ(outcome.runs[f].end, laid[f].end) << f;
    }
  }
}

// The pass may run a broken photo's piece on past its break, through other
// files' bytes, until a marker ends it: what lies past the break is not
// that photo's, and another's rest there still joins.
TEST(FragmentSearch, JoinsARestThatAnotherPiecesPassRanOnThrough) {
  const Bytes photo = Fixture("baseline");
  const Bytes other = Fixture("baseline_other");
  MemorySourceBytes source(Card(64, 18));
  Place(source.bytes(), 40, std::span(photo).first(3 * kCluster));
  Place(source.bytes(), 23, std::span(photo).subspan(3 * kCluster));
  Place(source.bytes(), 20, std::span(other).first(2 * kCluster));
  FragmentSearch search(source, ClusterGeometry{kCluster, 0, "none"}, {});
  search.AddIncomplete(40 * kCluster);
  search.AddIncomplete(20 * kCluster, 28 * kCluster);
  const std::vector<FragmentSearchOutcome> outcomes = search.Run(nullptr, nullptr);
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_LT(outcomes[1].breakOffset, 23 * kCluster - 4);
  ASSERT_EQ(outcomes[0].candidates.size(), 1u);
  EXPECT_EQ(outcomes[0].candidates[0].rest.start, 23 * kCluster);
  if (Proving()) {
    EXPECT_EQ(outcomes[0].kind, FragmentSearchOutcome::Kind::kJoined);
  }
}

TEST(FragmentSearch, NoRestAnywhereIsNoneFound) {
  const Bytes photo = Fixture("restart_rows");
  MemorySourceBytes source(Card(32, 10));
  Place(source.bytes(), 4, std::span(photo).first(2 * kCluster));
  const FragmentSearchOutcome outcome = Search(source, 4 * kCluster, {})[0];
  EXPECT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kNoneFound);
  EXPECT_GE(outcome.breakOffset, 6 * kCluster - 4);
  // A progressive image's coded data is not followed.
  const Bytes progressive = Fixture("progressive");
  Place(source.bytes(), 20, std::span(progressive).first(2 * kCluster));
  EXPECT_EQ(Search(source, 20 * kCluster, {})[0].kind, FragmentSearchOutcome::Kind::kNotFollowed);
}

TEST(FragmentSearch, CodedDataHoldsNoMarkerThatCannotStandThere) {
  struct Row {
    Bytes bytes;
    bool could;
  };
  const Row rows[] = {
      {{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56}, true},
      {{0x12, 0xFF, 0xFF, 0xD0, 0x34}, true},
      {{0x12, 0xFF, 0xD9, 0xFF, 0xE1, 0x00}, true},  // past the end, anything
      {{0x12, 0xFF, 0xC4, 0x34}, false},
      {{0x12, 0xFF, 0xD8, 0xFF, 0xE0}, false},
      {{0x00, 0x00, 0x00, 0x00}, false},  // one value throughout
      {{}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(CouldBeCodedData(row.bytes), row.could);
}

// Without a file system, a join records the largest size that all its
// joints lie on, from the size it was found with up; a file system's size
// stands as it is.
TEST(FragmentSearch, AJoinRecordsTheLargestClusterSizeItsJointsLieOn) {
  struct Row {
    std::vector<SourceRun> runs;
    ClusterGeometry geometry;
    std::uint32_t size;
  };
  const Row rows[] = {
      {{{0, 8192}, {65536, 70001}}, {4096, 0, "none"}, 8192},
      {{{32768, 98304}, {196608, 200000}}, {4096, 0, "none"}, 32768},
      {{{0, 4608}, {8192, 9000}}, {512, 0, "none"}, 512},
      {{{0, 1 << 20}, {2 << 20, 3 << 20}}, {512, 0, "none"}, 65536},
      {{{0, 8192}, {16384, 24576}, {40960, 41000}}, {4096, 0, "none"}, 8192},
      {{{0, 8192}, {65536, 70001}}, {4096, 0, "FAT"}, 4096},
  };
  for (const Row& row : rows) EXPECT_EQ(JoinedClusterSize(row.runs, row.geometry), row.size);
}

// Boot sectors and superblocks as mkfs.vfat, mkfs.exfat, mkfs.ntfs and
// mkfs.ext4 lay them, reduced to the fields read.
// ext2/3 puts a file's first indirect block after its 12 direct blocks,
// right before the blocks it maps: a block of small numbers, which the
// decoder may read through as codes of zeros. Blocks of 128 bytes here (a
// map of 32 numbers), so that a fixture of 2.5 KiB reaches past the map:
// the photo in line is joined across the map, the map's block left out,
// whatever the map holds; one whose rest lies elsewhere is found by the
// sweeps as ever.
TEST(FragmentSearch, JoinsAFileWhoseBlockMapLiesAmongItsData) {
  constexpr std::uint32_t kBlock = 128;
  constexpr std::size_t kStartBlock = 40;
  constexpr std::size_t kFirst = kDirectBlocks * kBlock;
  const Bytes photo = Fixture("baseline");
  ClusterGeometry geometry{kBlock, 0, "ext"};
  geometry.inlineBlockMaps = true;
  enum class Map { kNumbers, kNoise, kRestElsewhere };
  for (const Map map : {Map::kNumbers, Map::kNoise, Map::kRestElsewhere}) {
    SCOPED_TRACE(static_cast<int>(map));
    MemorySourceBytes source(Card(64, 21));
    Bytes& card = source.bytes();
    const std::size_t mapAt = (kStartBlock + kDirectBlocks) * kBlock;
    std::memcpy(card.data() + kStartBlock * kBlock, photo.data(), kFirst);
    if (map == Map::kNumbers) {
      for (std::uint32_t entry = 0; entry < kBlock / 4; ++entry) {
        const std::uint32_t block = kStartBlock + kDirectBlocks + 1 + entry;
        for (int byte = 0; byte < 4; ++byte) {
          card[mapAt + 4 * entry + byte] = static_cast<std::uint8_t>(block >> (8 * byte));
        }
      }
    }
    const std::size_t restAt = map == Map::kRestElsewhere ? 10 * kBlock : mapAt + kBlock;
    std::memcpy(card.data() + restAt, photo.data() + kFirst, photo.size() - kFirst);
    FragmentSearch search(source, geometry, {});
    search.AddIncomplete(kStartBlock * kBlock);
    const FragmentSearchOutcome outcome = search.Run(nullptr, nullptr)[0];
    if (!Proving()) {
      EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
      continue;
    }
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), 2u);
    EXPECT_EQ(outcome.runs[0].start, kStartBlock * kBlock);
    EXPECT_EQ(outcome.runs[0].end, mapAt);
    EXPECT_EQ(outcome.runs[1].start, restAt);
    EXPECT_EQ(outcome.runs[1].end, restAt + photo.size() - kFirst);
  }
}

// FAT allocates on from the last cluster it gave and wraps round at the
// data area's end: a photo cut there goes on near the data area's start,
// here behind a cluster that decodes as data from the photo's state (a
// folder's: one entry, then zeros; or another photo's coded data). The data
// area ends at the source's end, or two clusters of zeros before it. On a
// card of 20000 clusters, more runs of candidates lie before the first
// fragment than the window before it holds: only the window from the data
// area's start finds the rest.
TEST(FragmentSearch, APhotoCutByTheDataAreasEndGoesOnFromItsStart) {
  const Bytes photo = Fixture("baseline");
  const Bytes other = Fixture("baseline_other");
  const std::size_t first = 3 * kCluster;
  constexpr std::size_t kOrigin = 4 * kCluster;
  const struct {
    std::size_t clusters;
    std::size_t slack;
    bool folder;
  } cases[] = {{64, 0, true}, {64, 2, true}, {64, 0, false}, {64, 2, false}, {20000, 0, true}};
  for (const auto& layout : cases) {
    SCOPED_TRACE(testing::Message() << layout.clusters << " clusters, " << layout.slack
                                    << " past the data area, folder " << layout.folder);
    MemorySourceBytes source(Card(layout.clusters, 23));
    Bytes& card = source.bytes();
    // Many short runs of candidates: every other cluster's FF made FE.
    for (std::size_t cluster = 8; layout.clusters > 64 && cluster + 8 < layout.clusters;
         cluster += 2) {
      std::replace(card.begin() + static_cast<std::ptrdiff_t>(cluster * kCluster),
                   card.begin() + static_cast<std::ptrdiff_t>((cluster + 1) * kCluster),
                   std::uint8_t{0xFF}, std::uint8_t{0xFE});
    }
    const std::size_t dataEnd = card.size() - layout.slack * kCluster;
    std::fill(card.begin() + static_cast<std::ptrdiff_t>(dataEnd), card.end(), 0);
    if (layout.folder) {
      std::fill_n(card.begin() + kOrigin, kCluster, 0);
      std::memcpy(card.data() + kOrigin, "PHOTO   JPG \x20\x00", 14);
    } else {
      std::memcpy(card.data() + kOrigin, other.data() + 1024, kCluster);
    }
    std::memcpy(card.data() + dataEnd - first, photo.data(), first);
    std::memcpy(card.data() + kOrigin + kCluster, photo.data() + first, photo.size() - first);
    ClusterGeometry geometry{kCluster, kOrigin, "FAT"};
    geometry.dataEnd = dataEnd;
    FragmentSearch search(source, geometry, {});
    search.AddIncomplete(dataEnd - first);
    const FragmentSearchOutcome outcome = search.Run(nullptr, nullptr)[0];
    ASSERT_EQ(outcome.candidates.size(), 1u);
    EXPECT_EQ(outcome.candidates[0].firstEnd, dataEnd);
    EXPECT_EQ(outcome.candidates[0].rest.start, kOrigin + kCluster);
    if (!Proving()) continue;
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), 2u);
    EXPECT_EQ(outcome.runs[0].end, dataEnd);
    EXPECT_EQ(outcome.runs[1].end, kOrigin + kCluster + photo.size() - first);
  }
}

// An Exif photo whose first fragment ends inside its Exif segment (2.7 KB:
// the thumbnail's), on a card of 512-byte clusters: the rest of the header
// is found where the segment's length puts the next marker, before or after
// the first fragment, and the coded data is followed from there as any
// other's: held whole by that rest, or split once more. Each row: where the
// fragments lie, in clusters, and how many the first and middle ones hold.
struct SplitHeaderLayout {
  std::size_t firstCluster;
  std::size_t firstClusters;
  std::size_t restCluster;
  // 0: the rest holds all the photo's other bytes; else the rest holds
  // this many clusters, and the last fragment lies at `lastCluster`.
  std::size_t restClusters;
  std::size_t lastCluster;
};

TEST(FragmentSearch, JoinsAPhotoWhoseHeaderIsSplitInsideItsExifSegment) {
  const Bytes photo = Fixture("exif_thumbnail");
  const std::size_t expectedRuns[] = {2, 2, 2, 3, 3};
  const SplitHeaderLayout layouts[] = {
      {20, 2, 40, 0, 0}, {40, 3, 10, 0, 0}, {30, 5, 35 + 3, 0, 0}, {20, 4, 40, 3, 50},
      {40, 2, 10, 5, 55}};
  for (std::size_t row = 0; row < std::size(layouts); ++row) {
    const SplitHeaderLayout& layout = layouts[row];
    SCOPED_TRACE(row);
    const std::size_t first = layout.firstClusters * kCluster;
    MemorySourceBytes source(Card(64, 21 + static_cast<std::uint32_t>(row)));
    Place(source.bytes(), layout.firstCluster, std::span(photo).first(first));
    const std::size_t rest =
        layout.restClusters == 0 ? photo.size() - first : layout.restClusters * kCluster;
    const Bytes restBytes(photo.begin() + static_cast<std::ptrdiff_t>(first),
                          photo.begin() + static_cast<std::ptrdiff_t>(first + rest));
    Place(source.bytes(), layout.restCluster, restBytes);
    if (layout.restClusters != 0) {
      const Bytes last(photo.begin() + static_cast<std::ptrdiff_t>(first + rest), photo.end());
      Place(source.bytes(), layout.lastCluster, last);
    }
    const FragmentSearchOutcome outcome = Search(source, layout.firstCluster * kCluster, {})[0];
    if (!Proving()) {
      EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
      continue;
    }
    ASSERT_EQ(outcome.kind, FragmentSearchOutcome::Kind::kJoined);
    ASSERT_EQ(outcome.runs.size(), expectedRuns[row]);
    // The joint is the true one: where the thumbnail decodes whole.
    EXPECT_EQ(outcome.runs[0].start, layout.firstCluster * kCluster);
    EXPECT_EQ(outcome.runs[0].end, layout.firstCluster * kCluster + first);
    EXPECT_EQ(outcome.runs[1].start, layout.restCluster * kCluster);
    EXPECT_EQ(outcome.runs[1].end, layout.restCluster * kCluster + rest);
    if (layout.restClusters != 0) {
      EXPECT_EQ(outcome.runs[2].start, layout.lastCluster * kCluster);
      EXPECT_EQ(outcome.runs[2].end, layout.lastCluster * kCluster + photo.size() - first - rest);
    }
  }
}

// Two clusters put the split header's next markers where its segment's
// length says: neither is taken. And a first fragment whose segment runs on
// into bytes where no cluster continues it is none found.
TEST(FragmentSearch, TakesNoSplitHeaderRestWhereTwoLineUpOrNone) {
  const Bytes photo = Fixture("exif_thumbnail");
  const std::size_t first = 3 * kCluster;
  MemorySourceBytes twice(Card(64, 31));
  Place(twice.bytes(), 30, std::span(photo).first(first));
  Place(twice.bytes(), 5, std::span(photo).subspan(first));
  Place(twice.bytes(), 50, std::span(photo).subspan(first));
  const FragmentSearchOutcome two = Search(twice, 30 * kCluster, {})[0];
  EXPECT_EQ(two.kind, FragmentSearchOutcome::Kind::kAmbiguous);
  EXPECT_EQ(two.candidates.size(), 2u);
  EXPECT_TRUE(two.runs.empty());
  MemorySourceBytes alone(Card(64, 32));
  Place(alone.bytes(), 30, std::span(photo).first(first));
  const FragmentSearchOutcome none = Search(alone, 30 * kCluster, {})[0];
  EXPECT_NE(none.kind, FragmentSearchOutcome::Kind::kJoined);
  EXPECT_TRUE(none.runs.empty());
}

TEST(ClusterGeometry, ReadsEachFileSystemsClusterSizeAndDataStart) {
  struct Row {
    std::string_view name;
    Bytes head;
    std::uint32_t size;
    std::uint64_t origin;
  };
  const auto sector = [](std::size_t bytes) { return Bytes(bytes, 0); };
  const auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  // FAT32: 512-byte sectors, 8 per cluster, 32 reserved, 2 FATs of 1000.
  Bytes fat32 = sector(4096);
  fat32[0] = 0xEB;
  put16(fat32, 11, 512);
  fat32[13] = 8;
  put16(fat32, 14, 32);
  fat32[16] = 2;
  put32(fat32, 36, 1000);
  fat32[510] = 0x55;
  fat32[511] = 0xAA;
  // The same volume behind an MBR whose first partition starts at sector 2048.
  Bytes mbr = sector(2048 * 512 + 4096);
  std::memcpy(mbr.data() + 2048 * 512, fat32.data(), 512);
  mbr[446 + 4] = 0x0C;
  put32(mbr, 446 + 8, 2048);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  // exFAT: 512-byte sectors, 2^6 per cluster, the heap at sector 2048.
  Bytes exfat = sector(4096);
  std::memcpy(exfat.data() + 3, "EXFAT   ", 8);
  put32(exfat, 88, 2048);
  exfat[108] = 9;
  exfat[109] = 6;
  // NTFS: 512-byte sectors, 8 per cluster; and 0xF4, 2^12 sectors (2 MiB).
  Bytes ntfs = sector(4096);
  std::memcpy(ntfs.data() + 3, "NTFS    ", 8);
  put16(ntfs, 11, 512);
  ntfs[13] = 8;
  Bytes ntfsLarge = ntfs;
  ntfsLarge[13] = 0xF4;
  // ext4: the superblock at 1024, blocks of 1024 << 2.
  Bytes ext = sector(4096);
  put32(ext, 1024 + 24, 2);
  put16(ext, 1024 + 56, 0xEF53);
  const Row rows[] = {
      {"FAT32", fat32, 4096, (32 + 2000) * 512}, {"MBR", mbr, 4096, 2048 * 512 + (32 + 2000) * 512},
      {"exFAT", exfat, 32768, 2048 * 512},       {"NTFS", ntfs, 4096, 0},
      {"NTFS 2 MiB", ntfsLarge, 2 << 20, 0},     {"ext", ext, 4096, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemorySourceBytes source(row.head);
    const std::optional<ClusterGeometry> geometry = ReadClusterGeometry(source);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->size, row.size);
    EXPECT_EQ(geometry->origin, row.origin);
    EXPECT_TRUE(geometry->IsBoundary(row.origin + 3 * std::uint64_t{row.size}));
    EXPECT_FALSE(geometry->IsBoundary(row.origin + 512 + 3 * std::uint64_t{row.size}) &&
                 row.size > 512);
  }
  MemorySourceBytes noise(Card(8, 11));
  EXPECT_FALSE(ReadClusterGeometry(noise).has_value());
}

}  // namespace
