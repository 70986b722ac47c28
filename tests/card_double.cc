#include "tests/card_double.h"

#include <string_view>

#include "report/report_journal.h"

std::vector<CarvedPiece> PiecesInReport(const FakeHostFiles& host, const std::string& dir) {
  std::vector<CarvedPiece> pieces;
  ReportJournalReader reader([&](const PieceRecord& record) {
    CarvedPiece piece;
    piece.name = record.filename;
    piece.offset = record.imgOffset;
    piece.record = record;
    auto file = host.files.find(dir + "/" + record.filename);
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
    options.commandLine = options.type == PieceType::kJfif ? "markcard --type=jfif " : "markcard ";
    options.commandLine += source + " " + dir;
  }
  CardOutcome outcome;
  outcome.status =
      RunCard(host, used, options, RunStart{TimeOfDay{0, 0, 0, 0}, "2026-12-24T00:00:00Z"});
  outcome.errors = used.errors;
  outcome.pieces = PiecesInReport(host, dir);
  return outcome;
}
