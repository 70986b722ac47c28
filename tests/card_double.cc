/*
 * Runs markcard against files held in memory and gathers what it left, so that tests can compare
 * it with pieces worked out independently. CarveInDouble completes the options, calls RunCard,
 * then has PiecesInReport read report.xml back and pair each record with its file's bytes.
 * ModelPieces and TrimmedToImages build the expected list, and CarvedPiece equality looks at
 * offset and bytes alone, so model pieces need no name or record. The last two functions read
 * offsets back out of the contact sheet's HTML.
 */
#include "tests/card_double.h"

#include <gtest/gtest.h>

#include <string_view>

#include "card/piece_rule.h"
#include "common/piece_folders.h"
#include "report/report_journal.h"
#include "tests/test_bytes.h"

std::vector<CarvedPiece> PiecesInReport(const FakeHostFiles& host, const std::string& dir) {
  std::vector<CarvedPiece> pieces;
  ReportJournalReader reader([&](const PieceRecord& record) {
    CarvedPiece piece;
    piece.name = record.filename;
    piece.offset = record.imgOffset;
    piece.record = record;
    auto file = host.files.find(dir + "/" + record.filename);
    // A record whose file is absent still yields a piece, with empty bytes, so the mismatch shows
    // up in the comparison.
    if (file != host.files.end()) piece.bytes = file->second.bytes;
    pieces.push_back(piece);
  });
  reader.Feed(host.Text(dir + "/report.xml"));
  reader.Finish();
  return pieces;
}

CardOptions JfifOptions() {
  CardOptions options;
  options.type = PieceType::kJfif;
  return options;
}

CardOutcome CarveInDouble(FakeHostFiles& host, const std::string& source, const std::string& dir,
                          CardOptions options, FakeCardConsole* console) {
  FakeCardConsole ownConsole;
  FakeCardConsole& used = console != nullptr ? *console : ownConsole;
  options.source = source;
  options.dir = dir;
  if (options.commandLine.empty()) {
    // As the command line would read: a resumed run takes its shape from it.
    options.commandLine = "markcard ";
    if (options.type == PieceType::kJfif) options.commandLine += "--type=jfif ";
    if (options.trim) options.commandLine += "--trim ";
    if (!options.makeDigests) options.commandLine += "--no-hash ";
    options.commandLine += source + " " + dir;
  }
  CardOutcome outcome;
  outcome.status =
      RunCard(host, used, options, RunStart{TimeOfDay{0, 0, 0, 0}, "2026-12-24T00:00:00Z"});
  outcome.errors = used.errors;
  // Read whatever the status, so a test can also look at what a stopped or failed run reported.
  outcome.pieces = PiecesInReport(host, dir);
  return outcome;
}

// The pieces by their definition, worked out apart from markcard's own
// code: every signature start, then from each kept start the first start
// at least 1024 bytes further, or the end of the source.
std::vector<CarvedPiece> ModelPieces(const std::vector<std::uint8_t>& source, std::uint64_t base,
                                     std::uint64_t size) {
  if (size == 0) size = base + source.size();
  const std::vector<std::uint64_t> starts = ReferenceOffsets(source);
  std::vector<CarvedPiece> pieces;
  std::size_t next = 0;
  while (next < starts.size()) {
    const std::uint64_t start = starts[next];
    // Distance counts from the kept start, not from the one before: with starts 0, 600 and 1500,
    // 600 is passed over and 1500 ends the piece.
    std::size_t later = next + 1;
    while (later < starts.size() && starts[later] - start < PieceRule::kMinimumPieceLength) ++later;
    const std::uint64_t end = later < starts.size() ? starts[later] : size - base;
    // Only the tail can be this short, since a later start that ends a piece is already far enough
    // away.
    if (end - start < PieceRule::kMinimumPieceLength) break;
    CarvedPiece piece;
    piece.offset = base + start;
    const std::uint64_t storedEnd = std::min<std::uint64_t>(end, source.size());
    piece.bytes.assign(source.begin() + static_cast<std::ptrdiff_t>(start),
                       source.begin() + static_cast<std::ptrdiff_t>(storedEnd));
    // Zeros stand for the source past its stored bytes: with base 512, size 8192, 4096 stored
    // bytes and a start at 1000, 3096 bytes are copied and the piece grows to 6680.
    piece.bytes.resize(end - start, 0);
    pieces.push_back(piece);
    next = later;
  }
  return pieces;
}

std::vector<CarvedPiece> TrimmedToImages(std::vector<CarvedPiece> pieces,
                                         const std::map<std::uint64_t, std::uint64_t>& imageAt) {
  for (CarvedPiece& piece : pieces) {
    auto image = imageAt.find(piece.offset);
    if (image != imageAt.end() && image->second <= piece.bytes.size()) {
      piece.bytes.resize(static_cast<std::size_t>(image->second));
    }
  }
  return pieces;
}

std::vector<std::uint64_t> OffsetsOnThePage(const std::string& page) {
  std::vector<std::uint64_t> offsets;
  // The leading space and the =" keep the search off the script's own mentions of data-offset. The
  // pattern is 14 characters long, and stoull stops at the closing quote.
  for (std::size_t at = page.find(" data-offset=\""); at != std::string::npos;
       at = page.find(" data-offset=\"", at + 1)) {
    offsets.push_back(std::stoull(page.substr(at + 14)));
  }
  return offsets;
}

std::vector<std::uint64_t> OffsetsOnTheSheet(const FakeHostFiles& host, const std::string& dir) {
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t folder = 1;
       host.files.contains(dir + "/" + PieceFolderName(folder) + "/index.html"); ++folder) {
    const std::vector<std::uint64_t> page =
        OffsetsOnThePage(host.Text(dir + "/" + PieceFolderName(folder) + "/index.html"));
    if (folder == 1) {
      EXPECT_EQ(OffsetsOnThePage(host.Text(dir + "/index.html")), page);
    }
    offsets.insert(offsets.end(), page.begin(), page.end());
  }
  return offsets;
}
