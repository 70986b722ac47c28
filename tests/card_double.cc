#include "tests/card_double.h"

#include <string_view>

namespace {

// The text between <tag> and </tag> on the line that holds it.
std::string ElementText(std::string_view line, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = line.find(open);
  const std::size_t end = line.find(close);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  return std::string(line.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

std::vector<CarvedPiece> PiecesInReport(const FakeHostFiles& host, const std::string& dir) {
  std::vector<CarvedPiece> pieces;
  const std::string report = host.Text(dir + "/report.xml");
  std::string_view rest = report;
  while (!rest.empty()) {
    const std::size_t lineEnd = rest.find('\n');
    const std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
    if (std::string name = ElementText(line, "filename"); !name.empty()) {
      CarvedPiece piece;
      piece.name = name;
      auto file = host.files.find(dir + "/" + name);
      if (file != host.files.end()) piece.bytes = file->second.bytes;
      pieces.push_back(piece);
    }
    if (std::string offset = ElementText(line, "markcard:img_offset"); !offset.empty()) {
      pieces.back().offset = std::stoull(offset);
    }
  }
  return pieces;
}

CardOutcome CarveInDouble(FakeHostFiles& host, const std::string& source, const std::string& dir,
                          CardOptions options, FakeCardConsole* console) {
  FakeCardConsole ownConsole;
  FakeCardConsole& used = console != nullptr ? *console : ownConsole;
  options.source = source;
  options.dir = dir;
  if (options.commandLine.empty()) options.commandLine = "markcard " + source + " " + dir;
  CardOutcome outcome;
  outcome.status =
      RunCard(host, used, options, RunStart{TimeOfDay{0, 0, 0, 0}, "2026-12-24T00:00:00Z"});
  outcome.errors = used.errors;
  outcome.pieces = PiecesInReport(host, dir);
  return outcome;
}
