#include "card/command_line.h"

#include <array>
#include <string_view>
#include <vector>

#include "host/sha256.h"

namespace {

enum class Option { Help, Version, Quiet, NoHash, Trim, Resume };

struct LongOption {
  std::string_view name;
  Option option;
};

constexpr std::array kLongOptions{
    LongOption{"help", Option::Help},   LongOption{"version", Option::Version},
    LongOption{"quiet", Option::Quiet}, LongOption{"no-hash", Option::NoHash},
    LongOption{"trim", Option::Trim},   LongOption{"resume", Option::Resume},
};

// The option that `name` names in full or by a prefix that only it has.
const LongOption* FindLongOption(std::string_view name, bool* ambiguous) {
  *ambiguous = false;
  const LongOption* found = nullptr;
  for (const LongOption& candidate : kLongOptions) {
    if (candidate.name == name) return &candidate;
    if (candidate.name.starts_with(name)) {
      if (found != nullptr) *ambiguous = true;
      found = &candidate;
    }
  }
  return *ambiguous ? nullptr : found;
}

void Apply(Option option, CommandLine& line) {
  switch (option) {
    case Option::Help:
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::ShowHelp;
      break;
    case Option::Version:
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::ShowVersion;
      break;
    case Option::Quiet:
      line.options.quiet = true;
      break;
    case Option::NoHash:
      line.options.makeDigests = false;
      break;
    case Option::Trim:
      line.options.trim = true;
      break;
    case Option::Resume:
      line.options.resume = true;
      break;
  }
}

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!line.options.commandLine.empty()) line.options.commandLine += ' ';
    line.options.commandLine += argument;
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      const std::string_view body = argument.substr(2);
      const std::string_view name = body.substr(0, body.find('='));
      bool ambiguous = false;
      const LongOption* option = FindLongOption(name, &ambiguous);
      if (ambiguous) return UsageError("option '--" + std::string(name) + "' is ambiguous");
      if (option == nullptr)
        return UsageError("unrecognized option '" + std::string(argument) + "'");
      if (name.size() != body.size()) {
        return UsageError("option '--" + std::string(option->name) + "' doesn't allow an argument");
      }
      Apply(option->option, line);
    } else {
      for (char letter : argument.substr(1)) {
        if (letter != 'q') return UsageError("invalid option -- '" + std::string(1, letter) + "'");
        Apply(Option::Quiet, line);
      }
    }
  }
  const std::string program = arguments.empty() ? "markcard" : arguments[0];
  line.options.commandLine.insert(0, line.options.commandLine.empty() ? program : program + " ");
  if (line.action != CommandLine::Action::Run) return line;
  if (operands.size() < 2) {
    return UsageError(operands.empty()
                          ? "missing operands SOURCE and DIR"
                          : "missing operand DIR after '" + std::string(operands[0]) + "'");
  }
  if (operands.size() > 2) return UsageError("extra operand '" + std::string(operands[2]) + "'");
  line.options.source = operands[0];
  line.options.dir = operands[1];
  return line;
}

std::string HelpText() {
  return "Usage: markcard [OPTION]... SOURCE DIR\n"
         "Carve every JPEG image that starts with FF D8 FF E0 from SOURCE, a disk image\n"
         "or a block device of any size, into numbered folders in DIR, in one pass.\n"
         "DIR is made if it is missing and must be empty. SOURCE is only read.\n"
         "\n"
         "  -q, --quiet    show no progress and no summary\n"
         "      --no-hash  leave the SHA-256 digests out of the report\n"
         "      --trim     copy each piece only up to the end of its JPEG image, where\n"
         "                 one is found; without it no byte after a start is left out\n"
         "      --resume   go on with the interrupted run in DIR, after the last piece\n"
         "                 its report names\n"
         "      --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "DIR/report.xml is a DFXML report of every piece: its name, its size, where\n"
         "its bytes lie in SOURCE and its digest.\n"
         "\n"
         "DIR/index.html shows every piece, with the ones a browser cannot show marked.\n"
         "\n"
         "Exit status: 0 done; 1 a failure, told on standard error; 2 a usage error;\n"
         "3 done, but some bytes of SOURCE could not be read and count as zeros;\n"
         "130 or 143 stopped by SIGINT or SIGTERM (go on with --resume).\n";
}

// The second line tells whether this build makes digests at all: a build
// without a digest library leaves them out of every report.
std::string VersionText() {
  return std::string("markcard " CARVE_VERSION "\n") +
         (Sha256::Available() ? "SHA-256 digests: yes\n"
                              : "SHA-256 digests: none (built without a digest library)\n");
}

std::string UsageErrorText(const std::string& error) {
  return "markcard: " + error + "\nTry 'markcard --help' for more information.\n";
}
