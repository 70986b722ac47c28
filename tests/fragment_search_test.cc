// The search for the rest of a fragmented photo on small cards in memory:
// cjpeg's images (the fixtures) laid in 512-byte clusters, their rest
// before or after the first fragment, among noise and other images' data.
// Where this build has no libjpeg, nothing may be joined.
#include "card/fragment_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "card/cluster_geometry.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class MemorySource final : public SourceBytes {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset > bytes_.size() || bytes_.size() - offset < into.size()) return false;
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
  }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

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

std::vector<FragmentSearchOutcome> Search(MemorySource& source, std::uint64_t start,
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
    MemorySource source(Card(64, 7));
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

// Three fragments, laid as FAT lays them when it wraps round: the middle one
// first on the card, the first one after it, the rest last. The middle
// joint is proven on the picture decoded up to the middle fragment's end,
// and the search goes on from there in a second pass.
TEST(FragmentSearch, JoinsThreeFragmentsFromEachProvenJoint) {
  const Bytes photo = Fixture("baseline");
  const std::size_t first = 2 * kCluster;
  const std::size_t middle = 2 * kCluster;
  MemorySource source(Card(64, 12));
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
  MemorySource source(Card(64, 8));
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
    MemorySource source(Card(64, 9));
    Place(source.bytes(), 30, std::span(photo).first(first));
    Place(source.bytes(), 10, std::span(other).subspan(first));
    const FragmentSearchOutcome outcome = Search(source, 30 * kCluster, {})[0];
    endedTheDecode += static_cast<int>(outcome.candidates.size());
    EXPECT_NE(outcome.kind, FragmentSearchOutcome::Kind::kJoined) << clusters;
  }
  RecordProperty("ended the decode", endedTheDecode);
}

TEST(FragmentSearch, NoRestAnywhereIsNoneFound) {
  const Bytes photo = Fixture("restart_rows");
  MemorySource source(Card(32, 10));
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

// Boot sectors and superblocks as mkfs.vfat, mkfs.exfat, mkfs.ntfs and
// mkfs.ext4 lay them, reduced to the fields read.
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
    MemorySource source(row.head);
    const std::optional<ClusterGeometry> geometry = ReadClusterGeometry(source);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->size, row.size);
    EXPECT_EQ(geometry->origin, row.origin);
    EXPECT_TRUE(geometry->IsBoundary(row.origin + 3 * std::uint64_t{row.size}));
    EXPECT_FALSE(geometry->IsBoundary(row.origin + 512 + 3 * std::uint64_t{row.size}) &&
                 row.size > 512);
  }
  MemorySource noise(Card(8, 11));
  EXPECT_FALSE(ReadClusterGeometry(noise).has_value());
}

}  // namespace
