/*
 * Turns the command line into one run and its exit status. main sets up the process, reads the
 * start times before it parses the arguments, and then either answers at once with help, version
 * or a usage error, or hands the options to RunCard and returns its result. RunCard reaches
 * standard error, the clock, the stop signal and the usage figures through HostConsole, and files
 * through what ThisPlatformHostFiles gives.
 */
#include <chrono>
#include <cstdio>
#include <span>

#include "card/card_run.h"
#include "card/command_line.h"
#include "common/card_failure.h"
#include "host/host_process.h"
#include "host/this_platform_host_files.h"

namespace {

// The host's console, clock and stop flag, for a real run.
class HostConsole final : public CardConsole {
 public:
  void WriteError(std::string_view text) override { WriteStandardError(text); }
  bool ErrorIsTerminal() override { return StandardErrorIsTerminal(); }
  unsigned ErrorColumns() override { return StandardErrorColumns(); }
  SteadyTime Now() override { return std::chrono::steady_clock::now(); }
  // The leading "::" reaches the host's free function; without it the method would call itself
  // without end.
  int StopSignal() override { return ::StopSignal(); }
  ProcessUsage Usage() override { return ReadProcessUsage(); }
};

std::string UtcTimeNow() {
  using namespace std::chrono;
  // Cut to whole seconds, then split at UTC midnight: 90061 seconds after the epoch are day 1 and
  // 01:01:01, written "1970-01-02T01:01:01Z".
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  InstallStopHandling();
  HoldLocalTimeZone();
  ShareMemoryPools();
  const RunStart start{ReadLocalTimeOfDay(), UtcTimeNow()};
  const CommandLine line = ParseCommandLine(std::span<const char* const>(argv, argc));
  switch (line.action) {
    case CommandLine::Action::ShowHelp:
      WriteStandardOutput(HelpText());
      return card_status::kDone;
    case CommandLine::Action::ShowVersion:
      WriteStandardOutput(VersionText());
      return card_status::kDone;
    case CommandLine::Action::UsageError:
      WriteStandardError(UsageErrorText(line.error));
      return card_status::kUsage;
    case CommandLine::Action::Run:
      break;
  }
  CardOptions options = line.options;
  options.runsAsRoot = RunsAsRoot();
  // An owner given by name must be found before RunCard starts, or the run ends as a usage error;
  // with none given, InvokingUser decides.
  if (!options.owner.empty()) {
    EntryOwner owner;
    if (!LookUpOwner(options.owner, &owner)) {
      WriteStandardError(UsageErrorText("no user or group " + Quoted(options.owner) +
                                        " known for '--owner'"));
      return card_status::kUsage;
    }
    options.handOver = owner;
  } else {
    options.handOver = InvokingUser();
  }
  HostConsole console;
  return RunCard(ThisPlatformHostFiles(), console, options, start);
}
