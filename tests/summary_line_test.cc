/*
 * Checks the closing line of a run, word for word, against the counts in a RunSummary. Each case
 * changes a few fields of one shared base run, and the whole line is compared, so a field the case
 * leaves alone must still show its base value wherever that form of the line uses it.
 */
#include "card/summary_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Ten pieces with one reassembled read as 9 photos, since a joined piece is not counted again.
// 165,000,000 bytes in 0.4 s make 412.5 MB/s, in units of 1000.
RunSummary Photos() {
  RunSummary run;
  run.pieces = 10;
  run.reassembled = 1;
  run.falseStarts = 120;
  run.pieceBytes = 20'200'000;
  run.bytesRead = 165'000'000;
  run.seconds = 0.4;
  run.reportPath = "card/report.xml";
  return run;
}

TEST(SummaryLine, SaysWhatTheRunDid) {
  const struct {
    const char* what;
    std::function<void(RunSummary&)> change;
    const char* line;
  } cases[] = {
      {"photos, one reassembled", [](RunSummary&) {},
       "markcard: 9 photos (1 reassembled), 120 false starts passed over, 20.2 MB written; "
       "165.0 MB read in 0.4 s (412.5 MB/s); report in 'card/report.xml'\n"},
      {"incomplete and not fully searched",
       [](RunSummary& r) {
         r.incomplete = 3;
         r.notFullySearched = 2;
       },
       "markcard: 9 photos (1 reassembled, 3 incomplete, 2 of them not fully searched), 120 false "
       "starts passed over, 20.2 MB written; 165.0 MB read in 0.4 s (412.5 MB/s); report in "
       "'card/report.xml'\n"},
      {"one photo and one false start, nothing joined",
       [](RunSummary& r) {
         // Counts of one take the singular, and with nothing reassembled or incomplete the
         // brackets go too.
         r.pieces = 1;
         r.reassembled = 0;
         r.falseStarts = 1;
       },
       "markcard: 1 photo, 1 false start passed over, 20.2 MB written; 165.0 MB read in 0.4 s "
       "(412.5 MB/s); report in 'card/report.xml'\n"},
      {"pieces and images",
       [](RunSummary& r) {
         // Without photos the pieces are counted as they are: 9 stays 9 although reassembled is
         // still 1, and the 120 false starts are not told.
         r.photos = false;
         r.pieces = 9;
         r.imageBytes = 375'000;
         r.pieceBytes = 50'300'000;
         r.piecesWithoutEnd = 5;
       },
       "markcard: 9 pieces, 375.0 kB of images in 50.3 MB of pieces (5 with no image end); "
       "165.0 MB read in 0.4 s (412.5 MB/s); report in 'card/report.xml'\n"},
      {"trimmed pieces",
       [](RunSummary& r) {
         r.photos = false;
         r.trim = true;
         r.pieces = 1;
         r.imageBytes = 24'000;
         r.pieceBytes = 30'100;
         r.piecesWithoutEnd = 1;
       },
       "markcard: 1 piece, 30.1 kB written, 24.0 kB of it images (1 with no image end, copied "
       "whole); 165.0 MB read in 0.4 s (412.5 MB/s); report in 'card/report.xml'\n"},
      {"resumed, with unreadable bytes, at once",
       [](RunSummary& r) {
         // Zero seconds give no rate to divide out, so the MB/s is left off.
         r.seconds = 0;
         r.resumed = true;
         r.resumedFrom = 2'100'000'000;
         r.unreadableBytes = 4096;
       },
       "markcard: 9 photos (1 reassembled), 120 false starts passed over, 20.2 MB written; "
       "165.0 MB read in 0.0 s, going on after the 2.1 GB that earlier runs read; 4.1 kB could "
       "not be read and count as zeros; report in 'card/report.xml'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so no change carries over into the next.
    RunSummary run = Photos();
    c.change(run);
    EXPECT_EQ(SummaryLine(run), c.line);
  }
}

}  // namespace
