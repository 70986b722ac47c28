/*
 * Checks the rules that decide whether the records of a run could really come from the run's own
 * writer. WrittenRecords supplies a small valid run, and the tests break one thing in it at a time
 * and compare the exact fault text. FirstFault passes the records in order to a single
 * RecordPlacement, because a record is judged partly by the ones before it: a piece of the pass
 * may not start before the end of the previous one. TailFault is tested apart from that, as it
 * takes only the run's tail and the source's size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/piece_folders.h"
#include "common/piece_record.h"
#include "report/report_journal.h"
#include "tests/piece_records.h"

namespace {

// As an offset or a length this makes a plain sum wrap: a start here plus 1536 bytes comes to
// 1535, which would look well inside the source.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSourceSize = 1000000;

// What a run of a source of kSourceSize bytes writes: two pieces of the
// pass, the second with an unreadable run and broken off, then the photo
// put back together from the second and a fragment before the first.
std::vector<PieceRecord> WrittenRecords() {
  // Covers 5000 to 8000, so the next piece, at 8000, starts exactly where this one ends. The image
  // is shorter than the piece, which is allowed.
  PieceRecord first = OneRunPiece("0001/1.jpg", 5000, 3000);
  first.imageLength = 2500;
  PieceRecord second = OneRunPiece("0001/2.jpg", 8000, 1536);
  // Each run starts in the file where the one before it ends (0, 512, 1024), and in the source too
  // (8000, 8512, 9024). The last one ends at 9536, which is also where the image breaks off.
  second.runs = {{0, 8000, 512, false}, {512, 8512, 512, true}, {1024, 9024, 512, false}};
  second.incomplete = IncompleteImage{"broken", 9536, std::nullopt};
  second.falseStartsBefore = 2;
  PieceRecord joined = OneRunPiece("0001/3.jpg", 8000, 2048);
  // The file offsets still run on without a gap, 1024 + 1024 = 2048, but the second fragment comes
  // from source offset 1024, before the first piece. A piece of the pass could not be split like
  // this.
  joined.runs = {{0, 8000, 1024, false}, {1024, 1024, 1024, false}};
  joined.replaces = "0001/2.jpg";
  joined.clusterSize = 1024;
  joined.clusterSizeFrom = "FAT";
  return {first, second, joined};
}

// The first fault RecordPlacement finds, and in which record (from 0).
struct Found {
  // Equals the number of records when none was at fault.
  std::size_t record = 0;
  std::string fault;
};

Found FirstFault(const std::vector<PieceRecord>& records) {
  // One placement serves the whole list. A new one for each record would forget where the previous
  // piece ended, and faults of order would go unnoticed.
  RecordPlacement placement(kSourceSize);
  for (std::size_t at = 0; at < records.size(); ++at) {
    const std::string_view fault = placement.Fault(records[at]);
    if (!fault.empty()) return Found{at, std::string(fault)};
  }
  return Found{records.size(), ""};
}

TEST(RecordPlacement, TakesWhatTheWriterWrites) {
  EXPECT_EQ(FirstFault(WrittenRecords()).fault, "");
  // A folder of pieces full, and the next piece in the next folder; a
  // piece that ends at the source's end.
  std::vector<PieceRecord> many;
  // The bound is inclusive, so there is one piece more than a folder takes: n / kPiecesPerFolder +
  // 1 gives 1 for the whole first folder and 2 for the last piece alone. The pieces are 1024 bytes
  // each and touch without overlapping.
  for (std::uint64_t n = 0; n <= kPiecesPerFolder; ++n) {
    many.push_back(OneRunPiece(PieceFolderName(static_cast<std::uint32_t>(n / kPiecesPerFolder + 1)) +
                                 "/" + std::to_string(n) + ".jpg",
                             n * 1024, 1024));
  }
  // Stretches the last piece to end exactly at kSourceSize, and its run with it, since the runs
  // must fill the piece. The last offset is kPiecesPerFolder * 1024, so with more than 976 pieces
  // to a folder this subtraction would wrap.
  many.back().size = kSourceSize - many.back().imgOffset;
  many.back().runs = {{0, many.back().imgOffset, many.back().size, false}};
  EXPECT_EQ(FirstFault(many).fault, "");
  // A broken piece whose pass looked for starts again inside it: the next
  // piece of the pass may start there.
  std::vector<PieceRecord> inside = WrittenRecords();
  // The first piece covers 5000 to 8000 and starts are looked for again from 6000, so the next
  // piece at 6000 is accepted although it lies inside the first. The joined photo is dropped below
  // because it was built from the piece replaced here.
  inside[0].incomplete = IncompleteImage{"broken", 8000, 6000};
  inside[1] = OneRunPiece("0001/2.jpg", 6000, 1000);
  inside.pop_back();
  EXPECT_EQ(FirstFault(inside).fault, "");
}

TEST(RecordPlacement, APhotoInItsOriginalFolderOnlyWhereTheRunPutsThemThere) {
  std::vector<PieceRecord> records = WrittenRecords();
  records[0].filename = "DCIM/100CANON/IMG_1234.JPG";
  RecordPlacement folders(kSourceSize, PieceLayout::kFolders);
  for (const PieceRecord& record : records) EXPECT_EQ(folders.Fault(record), "") << record.filename;
  // FirstFault uses the default layout, where the same name is refused: the layout alone makes the
  // difference.
  EXPECT_EQ(FirstFault(records).fault, "names a folder that its place in the run does not give");
  // Never a way out of DIR, in either layout.
  records[0].filename = "DCIM/../../IMG_1234.JPG";
  // A fresh placement, because the one above has already taken these records and would judge the
  // first one as coming after them.
  RecordPlacement outside(kSourceSize, PieceLayout::kFolders);
  EXPECT_EQ(outside.Fault(records[0]), "names a folder that its place in the run does not give");
}

TEST(RecordPlacement, RefusesEveryNumberTheWriterCannotHaveWritten) {
  using Records = std::vector<PieceRecord>;
  // Each change is made to a fresh valid run, and the fault must appear at the given record,
  // counted from 0. Where a change breaks several rules, the text also fixes which one is
  // reported: a size of 2^64-1 no longer matches its runs either, but the source's end is what
  // must be named.
  const struct {
    const char* what;
    std::function<void(Records&)> change;
    std::size_t record;
    const char* fault;
  } cases[] = {
      {"a start at 2^64-1, which would wrap",
       [](Records& r) { r[1] = OneRunPiece("0001/2.jpg", kMax64, 1536); }, 1,
       "lies past the source's end"},
      {"a piece past the source's end",
       [](Records& r) { r[1] = OneRunPiece("0001/2.jpg", kSourceSize - 100, 101); }, 1,
       "lies past the source's end"},
      {"a size of 2^64-1", [](Records& r) { r[0].size = kMax64; }, 0, "lies past the source's end"},
      {"an image past the source's end",
       [](Records& r) { r[0].imageLength = kSourceSize - 5000 + 1; }, 0,
       "gives an image that runs past the source's end"},
      {"a break past the source's end",
       [](Records& r) { r[1].incomplete->offset = kSourceSize + 1; }, 1,
       "breaks off outside the source"},
      {"a break before the piece", [](Records& r) { r[1].incomplete->offset = 7999; }, 1,
       "breaks off outside the source"},
      {"false starts beyond count", [](Records& r) { r[1].falseStartsBefore = kMax64; }, 1,
       "gives a count larger than the source"},
      {"a cluster larger than the source",
       [](Records& r) { r[2].clusterSize = std::numeric_limits<std::uint32_t>::max(); }, 2,
       "gives a count larger than the source"},
      {"images listed beyond count",
       [](Records& r) {
         r[0].multiPicture = MultiPictureNote{true, kMax64};
       },
       0, "gives a count larger than the source"},
      {"a run that leaves a gap in the file", [](Records& r) { r[1].runs[1].fileOffset = 513; }, 1,
       "has byte runs that do not fill the piece in order"},
      {"runs shorter than the piece", [](Records& r) { r[1].runs.pop_back(); }, 1,
       "has byte runs that do not fill the piece in order"},
      {"runs longer than the piece", [](Records& r) { r[1].size = 1024; }, 1,
       "has byte runs that do not fill the piece in order"},
      {"a run of no bytes",
       [](Records& r) {
         // The empty run sits at the offsets where the next run starts, so the offsets and the
         // total length still add up. Only its length of zero can give it away.
         r[1].runs.insert(r[1].runs.begin() + 1, ByteRun{512, 8512, 0, false});
       },
       1, "has byte runs that do not fill the piece in order"},
      {"a run of 2^64-1 bytes, which would wrap the sum",
       [](Records& r) { r[1].runs[1].length = kMax64; }, 1,
       "has byte runs that do not fill the piece in order"},
      {"a run past the source's end",
       [](Records& r) {
         // Starts 1000 bytes before the source's end and is 1024 long, so it runs 24 bytes past.
         // Its file offset is still right, which leaves the source's end as the only rule broken.
         r[2].runs[1] = ByteRun{1024, kSourceSize - 1000, 1024, false};
       },
       2, "has a byte run past the source's end"},
      {"a start other than its first run's", [](Records& r) { r[0].runs[0].imgOffset = 5001; }, 0,
       "starts elsewhere than its first byte run"},
      {"a piece of the pass in two places", [](Records& r) { r[1].runs[2].imgOffset = 20000; }, 1,
       "has byte runs that are not one span of the source"},
      {"a piece over the one before it",
       [](Records& r) { r[1] = OneRunPiece("0001/2.jpg", 7999, 100); }, 1,
       "starts before the end of the piece before it"},
      {"a piece before the one before it",
       [](Records& r) { r[1] = OneRunPiece("0001/2.jpg", 100, 100); }, 1,
       "starts before the end of the piece before it"},
      {"the same piece twice", [](Records& r) { r[1] = r[0]; }, 1,
       "starts before the end of the piece before it"},
      {"starts looked for again at the piece's start",
       [](Records& r) { r[1].incomplete->startsLookedForFrom = 8000; }, 1,
       "looks for starts again outside its piece"},
      {"starts looked for again from its end on",
       [](Records& r) { r[1].incomplete->startsLookedForFrom = 9536; }, 1,
       "looks for starts again outside its piece"},
      {"a piece before where starts were looked for again",
       [](Records& r) {
         // Starts are looked for again from 6000, so a piece at 5999 is one byte too early, while
         // one at 6000 is accepted in the test above.
         r[0].incomplete = IncompleteImage{"broken", 8000, 6000};
         r[1] = OneRunPiece("0001/2.jpg", 5999, 100);
       },
       1, "starts before the end of the piece before it"},
      {"a piece in a later folder", [](Records& r) { r[1].filename = "0002/2.jpg"; }, 1,
       "names a folder that its place in the run does not give"},
      {"a name in no folder", [](Records& r) { r[0].filename = "1.jpg"; }, 0,
       "names a folder that its place in the run does not give"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Records records = WrittenRecords();
    test.change(records);
    const Found found = FirstFault(records);
    EXPECT_EQ(found.fault, test.fault);
    // Also proves that the records before the changed one were still accepted.
    EXPECT_EQ(found.record, test.record);
  }
}

// A joined photo's fragments lie anywhere, before the pieces of the pass
// too; only the pass keeps its order.
TEST(RecordPlacement, AJoinedPhotoNeedNotFollowThePass) {
  std::vector<PieceRecord> records = WrittenRecords();
  // Starts at 9536, the end of the last piece of the pass. The joined photo listed between them
  // does not move that limit.
  PieceRecord later = OneRunPiece("0001/4.jpg", 9536, 1000);
  records.push_back(later);
  EXPECT_EQ(FirstFault(records).fault, "");
  // Both offsets move together, otherwise the piece would be refused for starting elsewhere than
  // its first run. 9535 is one byte inside the previous piece.
  records.back().imgOffset = records.back().runs[0].imgOffset = 9535;
  EXPECT_EQ(FirstFault(records).fault, "starts before the end of the piece before it");
}

// The limits are inclusive: a range of 512 bytes from kSourceSize - 512 ends at the source's end
// and passes, while 513 bytes do not. Going on from kSourceSize itself is accepted, and one byte
// more is refused. The ranges with 2^64-1 would wrap to a small end if start and length were
// simply added, 512 + (2^64-1) giving 511.
TEST(TailFault, HoldsTheTailOfAFinishedRunAgainstTheSource) {
  const struct {
    const char* what;
    std::vector<UnreadableRange> unreadable;
    std::uint64_t resumedFrom;
    const char* fault;
  } cases[] = {
      {"none unreadable", {}, 0, ""},
      {"ranges in order, the last at the end",
       {{0, 512}, {4096, 512}, {kSourceSize - 512, 512}},
       kSourceSize,
       ""},
      {"a range past the end",
       {{kSourceSize - 512, 513}},
       0,
       "gives unreadable bytes past the source's end"},
      {"a range at 2^64-1", {{kMax64, 1}}, 0, "gives unreadable bytes past the source's end"},
      {"a length of 2^64-1", {{512, kMax64}}, 0, "gives unreadable bytes past the source's end"},
      {"ranges out of order", {{4096, 512}, {0, 512}}, 0, "gives unreadable ranges out of order"},
      {"ranges one over the other",
       {{0, 1024}, {512, 1024}},
       0,
       "gives unreadable ranges out of order"},
      {"a range of no bytes", {{512, 0}}, 0, "gives unreadable ranges out of order"},
      {"resumed from past the end", {}, kSourceSize + 1, "goes on from past the source's end"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    RunTail tail;
    tail.unreadable = test.unreadable;
    tail.resumedFrom = test.resumedFrom;
    EXPECT_EQ(TailFault(tail, kSourceSize), test.fault);
  }
}

}  // namespace
