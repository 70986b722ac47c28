// A broken photo's rest from its file system record's runs: the runs of the
// one record that starts at the photo, and the proof that the bytes they
// hold, in their order, are one whole image to its last byte. cjpeg's
// images laid in fragments on a source in memory, the rest in front of
// the start, as an allocator that wrapped round leaves them.
#include "card/record_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_join_proof.h"
#include "tests/memory_source_bytes.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;


constexpr std::uint64_t kCluster = 512;
constexpr std::uint64_t kPhotoAt = 8 * kCluster;
constexpr std::uint64_t kRestAt = 2 * kCluster;

// The photo's first two clusters at kPhotoAt, its rest at kRestAt, the
// other bytes another picture's; the runs in the file's order.
struct LaidPhoto {
  Bytes source;
  std::vector<SourceRun> runs;
};

LaidPhoto Lay(const Bytes& photo) {
  const Bytes other = Fixture("baseline_other");
  LaidPhoto laid;
  laid.source.resize(16 * kCluster);
  for (std::size_t at = 0; at < laid.source.size(); ++at) {
    laid.source[at] = other[at % other.size()];
  }
  const std::uint64_t first = 2 * kCluster;
  std::copy_n(photo.begin(), first, laid.source.begin() + kPhotoAt);
  std::copy(photo.begin() + first, photo.end(), laid.source.begin() + kRestAt);
  laid.runs = {{kPhotoAt, kPhotoAt + first}, {kRestAt, kRestAt + photo.size() - first}};
  return laid;
}

struct ProofCase {
  std::string name;
  std::string fixture;
  // What is done to the runs before the proof.
  void (*change)(std::vector<SourceRun>& runs);
  bool proven;
};

std::string CaseName(const testing::TestParamInfo<ProofCase>& info) { return info.param.name; }

class RecordRunsProof : public testing::TestWithParam<ProofCase> {};

TEST_P(RecordRunsProof, HoldsTheWholeImageOnlyInItsOwnOrderAndLength) {
  if (!JpegJoinProofAvailable()) GTEST_SKIP() << "no libjpeg in this build";
  const ProofCase& tested = GetParam();
  LaidPhoto laid = Lay(Fixture(tested.fixture));
  tested.change(laid.runs);
  MemorySourceBytes source(laid.source);
  EXPECT_EQ(RunsHoldWholeImage(source, laid.runs), tested.proven);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordRunsProof,
    testing::Values(
        ProofCase{"BaselineInOrder", "baseline", [](std::vector<SourceRun>&) {}, true},
        ProofCase{"ProgressiveInOrder", "progressive", [](std::vector<SourceRun>&) {}, true},
        ProofCase{"RestartsInOrder", "restart_rows", [](std::vector<SourceRun>&) {}, true},
        // Only the walk and the decode together tell these: the image's
        // last bytes missing, or a byte of another file past its end.
        ProofCase{"ProgressiveOneByteShort", "progressive",
                  [](std::vector<SourceRun>& runs) { --runs.back().end; }, false},
        ProofCase{"ProgressiveOneByteLong", "progressive",
                  [](std::vector<SourceRun>& runs) { ++runs.back().end; }, false},
        ProofCase{"ProgressiveRunsSwapped", "progressive",
                  [](std::vector<SourceRun>& runs) { std::swap(runs.front(), runs.back()); },
                  false},
        // The rest a cluster off: another picture's bytes in its place.
        ProofCase{"BaselineRestElsewhere", "baseline",
                  [](std::vector<SourceRun>& runs) {
                    runs.back().start += kCluster;
                    runs.back().end += kCluster;
                  },
                  false},
        ProofCase{"ProgressiveRestElsewhere", "progressive",
                  [](std::vector<SourceRun>& runs) {
                    runs.back().start -= kCluster;
                    runs.back().end -= kCluster;
                  },
                  false},
        ProofCase{"RunPastTheSource", "baseline",
                  [](std::vector<SourceRun>& runs) { runs.back().end += 64 * kCluster; }, false}),
    CaseName);

// A file's blocks reach past the image's end into its last one: the runs
// are cut where the walk ends, and only there.
TEST(RunsCutToWholeImage, CutsTheRunsWhereTheImageEndsInTheLastBlock) {
  if (!JpegJoinProofAvailable()) GTEST_SKIP() << "no libjpeg in this build";
  for (const char* fixture : {"baseline", "progressive"}) {
    LaidPhoto laid = Lay(Fixture(fixture));
    MemorySourceBytes source(laid.source);
    const std::vector<SourceRun> exact = laid.runs;
    std::vector<SourceRun> blocks = laid.runs;
    blocks.back().end += 100;
    const std::vector<SourceRun> cut = RunsCutToWholeImage(source, blocks, kCluster);
    ASSERT_EQ(cut.size(), exact.size()) << fixture;
    EXPECT_EQ(cut.back().end, exact.back().end) << fixture;
    EXPECT_TRUE(RunsCutToWholeImage(source, blocks, 100).empty())
        << fixture << ": the end lies before the last block";
    std::swap(blocks.front(), blocks.back());
    EXPECT_TRUE(RunsCutToWholeImage(source, blocks, kCluster).empty())
        << fixture << ": the runs out of order";
    std::vector<SourceRun> short_ = exact;
    short_.back().end -= 1;
    EXPECT_TRUE(RunsCutToWholeImage(source, short_, kCluster).empty())
        << fixture << ": the image's last byte missing";
  }
}

FileSystemRecords RecordsOf(std::vector<std::uint64_t> starts, std::size_t withRuns) {
  FileSystemRecords records;
  records.fileSystems.push_back({"fat32", 0, 0});
  std::sort(starts.begin(), starts.end());
  for (std::size_t at = 0; at < starts.size(); ++at) {
    FileSystemRecord record;
    record.firstByte = starts[at];
    record.size = 3 * kCluster;
    EXPECT_TRUE(records.Add(record, "DCIM/", "IMG_" + std::to_string(at) + ".JPG"));
    if (at == withRuns) {
      const SourceRun runs[] = {{starts[at], starts[at] + kCluster},
                                {kRestAt, kRestAt + 2 * kCluster}};
      EXPECT_TRUE(records.AddRunsOfLast(runs));
    }
  }
  return records;
}

TEST(RecordRunsAt, GivesTheRunsOfTheOneRecordAtTheStart) {
  const FileSystemRecords records = RecordsOf({kCluster, kPhotoAt, 12 * kCluster}, 1);
  const std::vector<SourceRun> runs = RecordRunsAt(records, kPhotoAt);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, kPhotoAt);
  EXPECT_EQ(runs[1].start, kRestAt);
  EXPECT_EQ(runs[1].end, kRestAt + 2 * kCluster);
  EXPECT_TRUE(RecordRunsAt(records, kCluster).empty()) << "a record that tells no runs";
  EXPECT_TRUE(RecordRunsAt(records, kPhotoAt + kCluster).empty()) << "no record starts there";
}

// On a card of two file systems, a record's runs come with its own file
// system's clusters, and where that one tells none the geometry stays.
TEST(RecordRunsAt, TellsTheClustersOfTheRecordsOwnFileSystem) {
  FileSystemRecords records = RecordsOf({kPhotoAt}, 0);
  records.fileSystems.front().geometry = {512, 4096, "FAT"};
  records.fileSystems.push_back({"fat16", 1 << 20, 2, {8192, (1 << 20) + 8192, "FAT"}});
  records.records.front().fileSystem = 1;
  ClusterGeometry told{512, 4096, "FAT"};
  ASSERT_EQ(RecordRunsAt(records, kPhotoAt, &told).size(), 2u);
  EXPECT_EQ(told.size, 8192u);
  EXPECT_EQ(told.origin, (1u << 20) + 8192);
  records.fileSystems.back().geometry = {0, 0, "none"};
  ClusterGeometry kept{512, 4096, "FAT"};
  ASSERT_EQ(RecordRunsAt(records, kPhotoAt, &kept).size(), 2u);
  EXPECT_EQ(kept.size, 512u);
}

TEST(RecordRunsAt, GivesNoneWhereTwoRecordsStartAtThePhoto) {
  for (const std::size_t withRuns : {0u, 1u}) {
    const FileSystemRecords records = RecordsOf({kPhotoAt, kPhotoAt}, withRuns);
    EXPECT_TRUE(RecordRunsAt(records, kPhotoAt).empty()) << "runs on record " << withRuns;
  }
}

// A file written where a deleted one was, or moved: the deleted entry
// starts where the live one does, and the live one tells of the bytes.
TEST(RecordRunsAt, TakesTheLiveRecordBesideDeletedOnes) {
  for (const bool liveHasRuns : {true, false}) {
    FileSystemRecords records = RecordsOf({kPhotoAt, kPhotoAt}, liveHasRuns ? 1 : 0);
    records.records[0].deleted = true;
    EXPECT_EQ(RecordRunsAt(records, kPhotoAt).size(), liveHasRuns ? 2u : 0u)
        << (liveHasRuns ? "the live record's runs" : "the deleted record's runs");
  }
}

TEST(FileSystemRecords, KeepsNoRunsForAFileInOneRun) {
  FileSystemRecords records = RecordsOf({kPhotoAt}, 1);
  const SourceRun one[] = {{kPhotoAt, kPhotoAt + 3 * kCluster}};
  EXPECT_FALSE(records.AddRunsOfLast(one));
  EXPECT_TRUE(records.RunsOf(records.records.front()).empty());
  EXPECT_TRUE(records.runs.empty());
}

}  // namespace
