/*
 * Turns the argument array into a CommandLine, and supplies the help, version and usage error
 * texts. ParseCommandLine hands the work to ParseArguments, which matches long options by name or
 * prefix, stores their values or effects in the options, and gathers the operands.
 * ParseCommandLine then checks what can only be judged once all arguments are read: the operand
 * count and whether --trim suits the type. As it reads, the parser also rebuilds the command line
 * as one string joined by spaces. ShapeOfCommandLine takes such a string, splits it at the spaces
 * and runs it through the same ParseArguments, so a recorded line is read by the same option rules
 * as a typed one.
 */
#include "card/command_line.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/file_system_records.h"
#include "common/card_failure.h"
#include "host/media_source.h"
#include "host/sha256.h"
#include "jpeg/exif_photo_name.h"
#include "jpeg/exif_thumbnail.h"
#include "jpeg/jpeg_join_proof.h"

namespace {

// A new option needs an enumerator here, a row in kLongOptions, a case in Apply and its lines in
// HelpText; one with a value also needs TakesValue and a branch in ParseArguments.
enum class Option { Help, Version, Quiet, NoHash, Trim, Resume, Type, NoReassemble, Owner, Layout };

struct LongOption {
  std::string_view name;
  Option option;
};

// No name here begins another, so a name given in full never competes with a prefix match. The
// order of the rows is the order in which an ambiguous prefix lists its possibilities.
constexpr std::array kLongOptions{
    LongOption{"help", Option::Help},   LongOption{"version", Option::Version},
    LongOption{"quiet", Option::Quiet}, LongOption{"no-hash", Option::NoHash},
    LongOption{"trim", Option::Trim},   LongOption{"resume", Option::Resume},
    LongOption{"type", Option::Type},   LongOption{"no-reassemble", Option::NoReassemble},
    LongOption{"owner", Option::Owner}, LongOption{"layout", Option::Layout},
};

// The option that `name` names in full or by a prefix that only it has.
const LongOption* FindLongOption(std::string_view name, bool* ambiguous) {
  *ambiguous = false;
  const LongOption* found = nullptr;
  // "ty" fits only type and is taken, while "t" fits trim and type and "no" fits no-hash and
  // no-reassemble, so both are ambiguous. An empty name, as in "--=x", begins every row.
  for (const LongOption& candidate : kLongOptions) {
    if (candidate.name == name) return &candidate;
    if (candidate.name.starts_with(name)) {
      if (found != nullptr) *ambiguous = true;
      found = &candidate;
    }
  }
  return *ambiguous ? nullptr : found;
}

// As GNU getopt says it: every option that `name` begins.
std::string AmbiguousOption(std::string_view name) {
  std::string error = "option " + Quoted("--" + std::string(name)) + " is ambiguous; possibilities:";
  for (const LongOption& candidate : kLongOptions) {
    if (candidate.name.starts_with(name)) error += " " + Quoted("--" + std::string(candidate.name));
  }
  return error;
}

// Carries out an option that takes no value. --help and --version change the action only while it
// is still Run, so the first of them on the line wins: "--version --help" shows the version.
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
      line.options.noHashGiven = true;
      break;
    case Option::Trim:
      line.options.trim = true;
      // Kept apart from the setting itself, because ParseCommandLine must know that --trim was
      // typed before it can refuse it for the type.
      line.options.trimGiven = true;
      break;
    case Option::Type:
    case Option::Owner:
    case Option::Layout:
      // Their values are taken where the arguments are read.
      break;
    case Option::Resume:
      line.options.resume = true;
      break;
    case Option::NoReassemble:
      line.options.reassemble = false;
      break;
  }
}

// Returns false and leaves the options untouched for a word that names no type; the caller words
// the error. When the option is repeated, the last valid value stands.
bool ApplyType(std::string_view value, CardOptions& options) {
  const std::optional<PieceType> type = PieceTypeOfWord(value);
  if (!type) return false;
  options.type = *type;
  options.typeGiven = true;
  return true;
}

// Matches the whole word only: unlike option names, values cannot be shortened. The words here are
// repeated in the error text in ParseArguments and in HelpText, and must change together.
bool ApplyLayout(std::string_view value, CardOptions& options) {
  if (value == "numbered") {
    options.layout = PieceLayout::kNumbered;
  } else if (value == "folders") {
    options.layout = PieceLayout::kFolders;
  } else {
    return false;
  }
  options.layoutGiven = true;
  return true;
}

// Whether `option` takes a value, "--type=jpeg" or "--type jpeg".
bool TakesValue(Option option) {
  return option == Option::Type || option == Option::Owner || option == Option::Layout;
}

// Starts from a fresh CommandLine, so the options read before the error are not passed on.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

namespace {

// Takes the options into `line`, and the operands into `operands`; a usage
// error, if there is one, comes back as the line to give.
std::optional<CommandLine> ParseArguments(std::span<const char* const> arguments, CommandLine& line,
                                          std::vector<std::string_view>& operands) {
  bool optionsEnded = false;
  // Element 0 is the program's name and is skipped here; ParseCommandLine puts it in front
  // afterwards. An empty span runs no turn of the loop.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!line.options.commandLine.empty()) line.options.commandLine += ' ';
    line.options.commandLine += argument;
    // A lone "-" and an empty argument are operands, and so is everything after "--", even words
    // that begin with a dash.
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      const std::string_view body = argument.substr(2);
      // Without '=' find gives npos and the name is the whole body, so equal sizes mean that no
      // value was attached. "type=jpeg" gives the name "type", and the value starts at index 5;
      // "type=" has a value, an empty one.
      const std::string_view name = body.substr(0, body.find('='));
      bool ambiguous = false;
      const LongOption* option = FindLongOption(name, &ambiguous);
      // Must come before the null test: FindLongOption returns null for an ambiguous name too, and
      // the user would be told that the option is unrecognized.
      if (ambiguous) return UsageError(AmbiguousOption(name));
      if (option == nullptr) return UsageError("unrecognized option " + Quoted(argument));
      const bool hasValue = name.size() != body.size();
      if (TakesValue(option->option)) {
        // Errors show the option's full name, even where the user typed only a prefix.
        const std::string shown = "--" + std::string(option->name);
        std::string_view value;
        if (hasValue) {
          value = body.substr(name.size() + 1);
        } else if (i + 1 < arguments.size()) {
          // The next argument is the value whatever it looks like: in "--type --trim" the word
          // "--trim" is taken as the type and refused. Advancing i keeps it from being read again
          // as an option or operand, so it has to be added to the recorded line here.
          value = arguments[++i];
          line.options.commandLine += ' ';
          line.options.commandLine += value;
        } else {
          return UsageError("option " + Quoted(shown) + " requires an argument");
        }
        if (option->option == Option::Owner) {
          if (value.empty()) return UsageError("option '--owner' requires a user");
          line.options.owner = value;
        } else if (option->option == Option::Layout) {
          if (!ApplyLayout(value, line.options)) {
            return UsageError("invalid argument " + Quoted(value) +
                              " for '--layout' (valid: numbered, folders)");
          }
        } else if (!ApplyType(value, line.options)) {
          return UsageError("invalid argument " + Quoted(value) +
                            " for '--type' (valid: jpeg, jfif)");
        }
        // Options with a value are finished here and never reach Apply.
        continue;
      }
      if (hasValue) {
        return UsageError("option '--" + std::string(option->name) + "' doesn't allow an argument");
      }
      Apply(option->option, line);
    } else {
      // Short options may be bundled, so each letter is checked by itself: "-qq" is accepted, and
      // "-qx" fails at the x.
      for (char letter : argument.substr(1)) {
        if (letter != 'q') return UsageError("invalid option -- " + Quoted(std::string(1, letter)));
        Apply(Option::Quiet, line);
      }
    }
  }
  // Nothing returned means only that no usage error was met; the line may still ask for help or
  // the version.
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  std::vector<std::string_view> operands;
  // A usage error goes before --help or --version, wherever on the line they stand.
  if (std::optional<CommandLine> error = ParseArguments(arguments, line, operands)) return *error;
  const std::string program = arguments.empty() ? "markcard" : arguments[0];
  // The space is added only when arguments follow, so a bare call is recorded as the program's
  // name alone.
  line.options.commandLine.insert(0, line.options.commandLine.empty() ? program : program + " ");
  // Leaves before the operands are counted, so "markcard --help" needs no SOURCE or DIR.
  if (line.action != CommandLine::Action::Run) return line;
  if (operands.size() < 2) {
    return UsageError(operands.empty() ? "missing operands SOURCE and DIR"
                                       : "missing operand DIR after " + Quoted(operands[0]));
  }
  if (operands.size() > 2) return UsageError("extra operand " + Quoted(operands[2]));
  // A resumed run takes its type from its report, and checks --trim there.
  if (line.options.trimGiven && !line.options.resume && line.options.type == PieceType::kJpeg) {
    // Checked after the whole line is read, so "--trim --type=jfif" passes in either order.
    return UsageError(
        "option '--trim' needs '--type=jfif': each piece of --type=jpeg ends with its image "
        "already");
  }
  line.options.source = operands[0];
  line.options.dir = operands[1];
  return line;
}

std::string HelpText() {
  return "Usage: markcard [OPTION]... SOURCE DIR\n"
         "Carve every JPEG photo from SOURCE, a disk image or a block device of any\n"
         "size, into numbered folders in DIR, in one pass: Exif, JFIF and bare JPEG\n"
         "images, each from its start to its end, multi-picture files whole.\n"
         "DIR is made if it is missing and must be empty. SOURCE is only read.\n"
         "\n"
         "  -q, --quiet      show no progress and no summary\n"
         "      --no-hash    leave the SHA-256 digests out of the report\n"
         "      --type=TYPE  jpeg (the default): each piece one image, up to its end;\n"
         "                   jfif: the pieces of markscan and markcut, from each\n"
         "                   FF D8 FF E0 to the next\n"
         "      --trim       with --type=jfif, copy each piece only up to the end of\n"
         "                   its JPEG image, where one is found; --type=jpeg has\n"
         "                   nothing to trim: its pieces end there already\n"
         "      --layout=LAYOUT  where the photos that the card's file system\n"
         "                   records name go: numbered (the default), in the\n"
         "                   numbered folders under their original names;\n"
         "                   folders, in their original folders under DIR\n"
         "                   (DIR/DCIM/100CANON/IMG_1234.JPG)\n"
         "      --resume     go on with the interrupted run in DIR, after the last\n"
         "                   piece its report names, with its --type, --trim,\n"
         "                   --no-hash and --layout\n"
         "      --no-reassemble  leave photos whose walk broke off incomplete; by\n"
         "                   default a run that finds such photos reads SOURCE a\n"
         "                   second time to find and prove the rest of each\n"
         "                   (a run without them reads it once either way)\n"
         "      --owner=USER[:GROUP]  give DIR and everything in it to USER (and\n"
         "                   GROUP, else USER's own); run through sudo, markcard\n"
         "                   gives them to the user who ran it\n"
         "      --help       show this help and exit\n"
         "      --version    show the version and exit\n"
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
// without a digest library leaves them out of every report. The third,
// whether it reads EWF images: a build without libewf refuses them. Then
// whether photos take their names from the file systems' records, and last
// whether the contact sheet shows the thumbnails cameras store.
std::string VersionText() {
  // The leading std::string makes each + join strings, and CARVE_VERSION has to be a string
  // literal to be pasted between its neighbours. Each choice needs its parentheses, since ?: binds
  // more loosely than +.
  return std::string("markcard " CARVE_VERSION "\n") +
         (Sha256::Available() ? "SHA-256 digests: yes\n"
                              : "SHA-256 digests: none (built without a digest library)\n") +
         (MediaSourceReadsEwf() ? "EWF images: yes (libewf)\n"
                                : "EWF images: none (built without libewf)\n") +
         (JpegJoinProofAvailable()
              ? "fragmented photos: joined where proven (libjpeg)\n"
              : "fragmented photos: left incomplete (built without libjpeg)\n") +
         (FileSystemRecordsAvailable() ? "original names: yes (libtsk)\n"
                                       : "original names: no (built without libtsk)\n") +
         (ExifThumbnailAvailable() ? "Exif thumbnails: yes (libexif)\n"
                                   : "Exif thumbnails: none (built without libexif)\n") +
         (ExifPhotoNameAvailable() ? "Exif names: yes (libexif)\n"
                                   : "Exif names: no (built without libexif)\n");
}

// Adds the program's name in front, so the error texts built above leave it out.
std::string UsageErrorText(const std::string& error) {
  return "markcard: " + error + "\nTry 'markcard --help' for more information.\n";
}

CardOptions ShapeOfCommandLine(std::string_view recorded) {
  std::vector<std::string> words;
  // The bound includes size() so that an empty line still gives one word, which stands where the
  // program's name does. After the last word, at becomes size() + 1 and the loop ends.
  for (std::size_t at = 0; at <= recorded.size();) {
    const std::size_t space = std::min(recorded.find(' ', at), recorded.size());
    words.emplace_back(recorded.substr(at, space - at));
    at = space + 1;
  }
  std::vector<const char*> arguments;
  // The pointers lead into the strings in words, so they are taken only once words is complete:
  // growing the vector could move the strings and leave the pointers dangling.
  for (const std::string& word : words) arguments.push_back(word.c_str());
  CommandLine line;
  std::vector<std::string_view> operands;
  // Calls ParseArguments directly, so the operand count and the --trim check of ParseCommandLine
  // do not apply to a recorded line.
  ParseArguments(arguments, line, operands);
  return line.options;
}
