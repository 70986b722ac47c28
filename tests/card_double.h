#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "common/piece_record.h"
#include "tests/fake_host_files.h"

// A console a test steers: it keeps what the run writes to standard error,
// says whether that is a terminal, moves its clock on by a fixed step at
// every look, and asks the run to stop at the nth look at the stop flag.
class FakeCardConsole final : public CardConsole {
 public:
  void WriteError(std::string_view text) override { errors += text; }
  bool ErrorIsTerminal() override { return terminal; }
  unsigned ErrorColumns() override { return columns; }
  SteadyTime Now() override {
    now += step;
    return now;
  }
  int StopSignal() override { return ++stopLooks == stopAtLook ? stopSignal : 0; }
  ProcessUsage Usage() override { return ProcessUsage{}; }

  std::string errors;
  bool terminal = false;
  unsigned columns = 0;
  SteadyTime now{};
  std::chrono::milliseconds step{10};
  int stopLooks = 0;
  int stopAtLook = -1;
  int stopSignal = 15;
};

// A piece as a run left it: where it starts in the source, its bytes.
struct CarvedPiece {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
  std::string name;
  // The piece's record as the report gives it.
  PieceRecord record;

  friend bool operator==(const CarvedPiece& a, const CarvedPiece& b) {
    return a.offset == b.offset && a.bytes == b.bytes;
  }
};

// What markcard left in the double: the pieces in the order the report
// names them, with their records.
std::vector<CarvedPiece> PiecesInReport(const FakeHostFiles& host, const std::string& dir);

struct CardOutcome {
  int status = 0;
  std::string errors;
  std::vector<CarvedPiece> pieces;
};

// The options of a run that makes the pieces of markscan and markcut
// (--type=jfif), which most tests of the run compare with.
CardOptions JfifOptions();

// Runs markcard on the double's file `source` into `dir`. The command line
// the report records names --type=jfif where the options say so.
CardOutcome CarveInDouble(FakeHostFiles& host, const std::string& source, const std::string& dir,
                          CardOptions options = JfifOptions(), FakeCardConsole* console = nullptr);

// The pieces by their definition, worked out apart from markcard's own
// code: every signature start, then from each kept start the first start
// at least 1024 bytes further, or the end of the source. The source's
// stored bytes begin at `base` of a source of `size` bytes (its bytes
// alone, when 0), zeros all around.
std::vector<CarvedPiece> ModelPieces(const std::vector<std::uint8_t>& source,
                                     std::uint64_t base = 0, std::uint64_t size = 0);

// The pieces as --trim writes them, where `imageAt` names the length of the
// image that begins at a piece's start: a piece that holds its image whole
// ends with it, any other stays whole.
std::vector<CarvedPiece> TrimmedToImages(std::vector<CarvedPiece> pieces,
                                         const std::map<std::uint64_t, std::uint64_t>& imageAt);

// The data-offset of every piece on a page of the contact sheet.
std::vector<std::uint64_t> OffsetsOnThePage(const std::string& page);
// The pieces on the folders' pages of the contact sheet in DIR, in order;
// the first page must show the first folder's again.
std::vector<std::uint64_t> OffsetsOnTheSheet(const FakeHostFiles& host, const std::string& dir);
