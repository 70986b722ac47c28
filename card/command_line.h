#pragma once

#include <span>
#include <string>
#include <string_view>

#include "card/card_run.h"

// markcard's command line, read the GNU way: options and operands in any
// order, long options by any unambiguous prefix, "--" ends the options.
struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, UsageError };
  Action action = Action::Run;
  CardOptions options;
  // For a usage error: what was wrong, without the program's name.
  std::string error;
};

CommandLine ParseCommandLine(std::span<const char* const> arguments);

// The options that shape the pieces (--type, --trim, --no-hash) in a command
// line as a report records it, the arguments joined by spaces.
CardOptions ShapeOfCommandLine(std::string_view recorded);

// The texts of --help and --version, and the two lines of a usage error.
std::string HelpText();
std::string VersionText();
std::string UsageErrorText(const std::string& error);
