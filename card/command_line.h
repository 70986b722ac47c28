#pragma once

#include <span>
#include <string>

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

// The texts of --help and --version, and the two lines of a usage error.
std::string HelpText();
std::string VersionText();
std::string UsageErrorText(const std::string& error);
