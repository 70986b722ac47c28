/*
 * Builds two report texts side by side, one with the records of broken pieces and one without
 * them, then has LeaveOutReplacedRecords rewrite the first on an in-memory host and compares the
 * result byte for byte with the second. The success cases also feed the rewritten text to the
 * journal reader, so it must parse as well as match. The last test cuts the report short and
 * expects a failure that leaves the file's bytes alone.
 */
#include "report/report_without_replaced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "report/dfxml_report.h"
#include "tests/piece_records.h"
#include "report/report_journal.h"
#include "tests/fake_host_files.h"

namespace {

RunDescription Run() {
  RunDescription run;
  run.program = "markcard";
  run.version = "1.0.0";
  run.commandLine = "markcard card.img out";
  run.startTime = "2027-01-01T03:00:00Z";
  run.sourcePath = "card.img";
  run.sourceSize = std::uint64_t{1} << 30;
  return run;
}

// A finished report of `pieces` plain whole pieces, of which those at
// `brokenAt` broke off and were replaced, each by a joined photo recorded
// after all of them; the expected report keeps the rest byte for byte.
struct Reports {
  std::string written;
  std::string expected;
  std::vector<std::string> replaced;
};

Reports Made(std::size_t pieces, const std::vector<std::size_t>& brokenAt) {
  Reports made;
  made.written = ReportHead(Run());
  made.expected = made.written;
  std::vector<PieceRecord> joins;
  for (std::size_t n = 0; n < pieces; ++n) {
    // Piece n = 2 becomes 0001/1002.jpg at offset 12288; the 4000 bytes fit in the 4096-byte
    // spacing, so pieces do not overlap.
    PieceRecord piece = OneRunPiece("0001/" + std::to_string(1000 + n) + ".jpg", 4096 * (n + 1), 4000);
    const bool broken = std::find(brokenAt.begin(), brokenAt.end(), n) != brokenAt.end();
    if (broken) {
      piece.incomplete = IncompleteImage{"broken", piece.imgOffset + 1000, std::nullopt};
      made.replaced.push_back(piece.filename);
      // The join starts at the broken piece's offset but sits under 0002, so the two names cannot
      // collide.
      PieceRecord joined = OneRunPiece("0002/" + std::to_string(n) + ".jpg", piece.imgOffset, 6000);
      joined.replaces = piece.filename;
      joined.imageLength = 6000;
      joined.clusterSize = 4096;
      joined.clusterSizeFrom = "none";
      joins.push_back(joined);
    } else {
      piece.imageLength = 4000;
    }
    const std::string record = FileObjectRecord(piece);
    made.written += record;
    // Both texts take the same record string, so they differ only by the broken pieces' records.
    if (!broken) made.expected += record;
  }
  for (const PieceRecord& joined : joins) {
    made.written += FileObjectRecord(joined);
    made.expected += FileObjectRecord(joined);
  }
  RunTail tail;
  tail.bytesRead = 1u << 30;
  tail.falseStarts = 0;
  made.written += ReportTail(tail);
  made.expected += ReportTail(tail);
  // The names are handed over in ascending order, whatever the order of brokenAt.
  std::sort(made.replaced.begin(), made.replaced.end());
  return made;
}

class ReportWithoutReplaced : public testing::Test {
 protected:
  void SetUp() override {
    host_.directories.push_back("out");
    // A fatal failure here keeps the test body from running without an open folder.
    ASSERT_EQ(host_.OpenFolderIn(kNoFile, "out", &folder_.handle), io_code::kOk);
    folder_.dir = "out";
  }

  CardResult LeaveOut(const Reports& made) {
    // Replaces the whole file, so the cases of one test can share the host.
    host_.files["out/report.xml"].bytes.assign(made.written.begin(), made.written.end());
    return LeaveOutReplacedRecords(host_, folder_, "report.xml", made.replaced);
  }

  FakeHostFiles host_;
  RunFolder folder_;
};

TEST_F(ReportWithoutReplaced, LeavesOutExactlyTheReplacedRecords) {
  struct Case {
    const char* what;
    std::size_t pieces;
    std::vector<std::size_t> brokenAt;
  };
  // A record of ~400 bytes: 600 of them cross the 64 KiB chunks the copy
  // reads, so that some record left out straddles a chunk's end.
  const std::vector<Case> cases{
      {"the first record", 3, {0}},
      {"the last piece of the pass", 3, {2}},
      {"two in a row", 5, {1, 2}},
      {"across the copy's chunks", 600, {100, 163, 164, 165, 327, 490, 599}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reports made = Made(c.pieces, c.brokenAt);
    // An empty result means success; a failure fills it.
    ASSERT_FALSE(LeaveOut(made));
    EXPECT_EQ(host_.Text("out/report.xml"), made.expected);
    EXPECT_FALSE(host_.files.contains("out/report.xml.new"));
    // What is left reads back as a whole report.
    std::uint64_t records = 0;
    ReportJournalReader reader([&](const PieceRecord&) { ++records; });
    reader.Feed(host_.Text("out/report.xml"));
    const ReportJournal& journal = reader.Finish();
    EXPECT_EQ(journal.error, ReportJournalError::kNone);
    EXPECT_TRUE(journal.tailComplete);
    // Each join makes up for the piece it replaces: the first case writes 3 pieces and 1 join, and
    // 3 records remain.
    EXPECT_EQ(records, c.pieces);
  }
}

TEST_F(ReportWithoutReplaced, AReportWithoutItsEndStaysAsItIs) {
  Reports made = Made(3, {1});
  // Cuts at the last occurrence, so the records before it stay whole; without a match, resize
  // would throw.
  made.written.resize(made.written.rfind(report_layout::kUsageStart));
  const CardResult failed = LeaveOut(made);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->action.find("without the replaced pieces"), std::string::npos);
  EXPECT_EQ(host_.Text("out/report.xml"), made.written);
}

}  // namespace
