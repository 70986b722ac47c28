#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "card/progress_meter.h"
#include "common/piece_folders.h"
#include "common/piece_type.h"
#include "host/host_files.h"
#include "host/host_process.h"

// What the user asked for on the command line.
struct CardOptions {
  std::string source;
  std::string dir;
  bool makeDigests = true;
  bool quiet = false;
  // Each piece only up to the end of its image, where the walk finds one.
  bool trim = false;
  PieceType type = PieceType::kJpeg;
  // --layout: where the photos that file system records name go.
  PieceLayout layout = PieceLayout::kNumbered;
  // --type=jpeg: after the pass, search the source again for the rest of
  // each photo whose walk broke off, and join the proven ones.
  bool reassemble = true;
  // Go on with the interrupted run in DIR.
  bool resume = false;
  // The options that shape the pieces which the command line named: a
  // resumed run takes the others from its report, and refuses these where
  // they differ from it.
  bool typeGiven = false;
  bool trimGiven = false;
  bool noHashGiven = false;
  bool layoutGiven = false;
  // --owner=USER[:GROUP] as given, which main looks up.
  std::string owner;
  // Who is to own DIR and everything in it: the user who ran markcard
  // through sudo, or the one --owner names; none, and the caller keeps them.
  std::optional<EntryOwner> handOver;
  // The caller is root: without a hand-over, the summary says how to give
  // DIR to the user who is to look through it.
  bool runsAsRoot = false;
  // The arguments as given, for the report.
  std::string commandLine;
};

// The exit statuses of markcard.
namespace card_status {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
// The run finished, but some bytes of the source could not be read.
inline constexpr int kUnreadable = 3;
// A run stopped by a signal ends with 128 and its number, as a shell shows.
inline constexpr int kSignalBase = 128;
}  // namespace card_status

// What a run needs of its surroundings beside the files: standard error,
// the clock and the stop flag. main hands it the host's own; tests, one
// they steer.
class CardConsole {
 public:
  virtual ~CardConsole() = default;
  virtual void WriteError(std::string_view text) = 0;
  virtual bool ErrorIsTerminal() = 0;
  // The terminal's width in columns, which the progress line must fit; 0
  // when the host cannot tell.
  virtual unsigned ErrorColumns() = 0;
  virtual SteadyTime Now() = 0;
  // 0, or the number of the signal that asked the run to stop.
  virtual int StopSignal() = 0;
  // What the process has used, for the report's end.
  virtual ProcessUsage Usage() = 0;
};

// When the run started: the local time of day seeds the piece names, the
// UTC time goes into the report.
struct RunStart {
  TimeOfDay timeOfDay;
  std::string utcTime;  // "2026-12-24T06:26:51Z"
};

// Carves the whole source into DIR in one pass and gives the exit status.
int RunCard(HostFiles& host, CardConsole& console, const CardOptions& options,
            const RunStart& start);
