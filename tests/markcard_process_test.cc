// markcard run as a process: on real files, FIFOs, a terminal, a full file
// system and loop devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "host/sha256.h"
#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/require_tools.h"
#include "tests/source_cases.h"
#include "tests/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using ErrorTo = ProcessConditions::ErrorTo;

// Starts the markcard program as a child process on sources built in scratch folders, then judges
// it by its exit status, its two output streams and the files left in DIR. A typical test plants
// starts in filler bytes, runs markcard through Markcard() or, where the input must be held back,
// HeldRun, parses report.xml with ReadReport() and hands the result to CheckReportedPieces().
// Tests of mounts and loop devices hold them in scope-bound objects declared after the scratch
// folder, so that these are released first, and they skip where the machine lacks the rights or
// tools. The expected values mostly follow from arithmetic on source size and start spacing.
constexpr std::size_t kBlock = 1024 * 1024;

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Gives two lowercase hex digits for each digest byte. It uses the same Sha256 class whose
// Available() tells the callers whether the report should hold digests at all.
std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const Sha256Digest sum = digest.Finish();
  std::string hex;
  for (std::uint8_t byte : sum) {
    // Room for two digits and the terminating zero.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// A file that can't be opened reads as an empty string, with no error. The polling loops below
// count on this: a report that doesn't exist yet simply has no pieces.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry under a folder by its name relative to it: a file by its
// bytes, anything else by its kind. Two snapshots that are equal mean
// nothing under the folder was made, changed or removed.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // Iterating over a missing folder would throw, so a root that isn't there gives an empty
  // snapshot. It equals another empty one but not that of a folder with entries.
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // symlink_status() doesn't follow links: a symbolic link is recorded as "<other>", even when
    // it points to a file or folder.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_regular_file(status)) {
      tree[name] = ReadFile(entry.path());
    } else if (fs::is_directory(status)) {
      tree[name] = "<dir>";
    } else {
      tree[name] = "<other>";
    }
  }
  return tree;
}

// The regular files under a folder, by their names relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Whatever isn't a folder is listed, FIFOs included, so an unexpected entry of another kind
    // also upsets the comparison in ExpectOnlyReportedFiles().
    if (!entry.is_directory()) names.insert(fs::relative(entry.path(), root).string());
  }
  return names;
}

// The text between `open` and the next `close` in `text` from `at`.
std::optional<std::string> Between(std::string_view text, std::string_view open,
                                   std::string_view close, std::size_t at = 0) {
  // `start` is where `open` itself begins, so its length is added both to the search for `close`
  // and to the cut. In "<a>x</a>" with "<a>" and "</a>", start is 0 and end is 4; the result is
  // the 4 - 0 - 3 = 1 character at 3, "x".
  const std::size_t start = text.find(open, at);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

// A missing value becomes 2^64 - 1 rather than 0. No file has that size, so a record without its
// size fails the comparison in CheckReportedPieces() instead of passing for an empty piece. Text
// that doesn't begin with a number makes std::stoull throw.
std::uint64_t Number(const std::optional<std::string>& text) {
  return text ? std::stoull(*text) : ~std::uint64_t{0};
}

// A piece as the report names it.
struct ReportedPiece {
  std::string filename;
  std::uint64_t size = 0;
  std::uint64_t imgOffset = 0;
  // Empty when the record has no sha256 element, which is what a run with --no-hash must produce;
  // an element with no text would give an empty string instead.
  std::optional<std::string> sha256;
};

// The report read as plain text, apart from markcard's own reader: every
// complete fileobject, and whether the document was closed.
struct Report {
  std::string text;
  std::vector<ReportedPiece> pieces;
  bool closed = false;
};

// Searches for record tags rather than parsing XML, so it also works on a report that is still
// being written or was cut short. The stop tests call it repeatedly while markcard runs.
Report ReadReport(const fs::path& path) {
  Report report;
  report.text = ReadFile(path);
  for (std::size_t at = report.text.find("<fileobject>"); at != std::string::npos;
       at = report.text.find("<fileobject>", at + 1)) {
    const std::size_t end = report.text.find("</fileobject>", at);
    // A record without its end tag is the torn tail of an unfinished report. It isn't counted, so
    // `pieces` holds complete records only.
    if (end == std::string::npos) break;
    // The lookups below are confined to this one record: an element missing here can't be filled
    // by mistake from the next record.
    const std::string record = report.text.substr(at, end - at);
    ReportedPiece piece;
    piece.filename = Between(record, "<filename>", "</filename>").value_or("");
    piece.size = Number(Between(record, "<filesize>", "</filesize>"));
    piece.imgOffset = Number(Between(record, "<markcard:img_offset>", "</markcard:img_offset>"));
    piece.sha256 = Between(record, "<hashdigest type=\"sha256\">", "</hashdigest>");
    report.pieces.push_back(piece);
  }
  // Only the exact end tag and one newline count as closed. A report that ends within a record, or
  // after its last record, is not.
  report.closed = report.text.ends_with("</dfxml>\n");
  return report;
}

// Checks each piece the report names against its file in `dir` and the
// source bytes at its offset; gives their digests, sorted.
std::vector<std::string> CheckReportedPieces(const Report& report, const fs::path& dir,
                                             const std::string& source, bool digestsExpected) {
  // The digests returned are those of the files on disk, not of the report's text. Two runs, or a
  // run and markcut's output, can therefore be compared by content whatever their file names.
  std::vector<std::string> digests;
  for (const ReportedPiece& piece : report.pieces) {
    const fs::path file = dir / piece.filename;
    if (!fs::is_regular_file(file)) {
      ADD_FAILURE() << "the report names " << piece.filename << ", which is not there";
      // The remaining pieces are still checked. The missing one adds no digest, so a caller that
      // compares the returned list sees it one short as well.
      continue;
    }
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(bytes.size(), piece.size) << piece.filename;
    EXPECT_LE(piece.imgOffset + bytes.size(), source.size()) << piece.filename;
    // substr() stops at the end of the source, so a piece that claims to reach past it is compared
    // with fewer bytes and fails here too.
    EXPECT_EQ(Digest(bytes), Digest(source.substr(piece.imgOffset, bytes.size())))
        << piece.filename << " at " << piece.imgOffset;
    if (digestsExpected) {
      // A record without a digest is compared as "none", which no hex digest equals, so the
      // failure names the piece instead of throwing on an empty optional.
      EXPECT_EQ(piece.sha256.value_or("none"), Sha256Hex(bytes)) << piece.filename;
    } else {
      EXPECT_FALSE(piece.sha256) << piece.filename;
    }
    digests.push_back(Digest(bytes));
  }
  // Sorted because the report goes by offset, while lists from other sources, such as
  // ScanThenCut(), come sorted by digest.
  return Sorted(digests);
}

// The report, the pieces it names and the contact sheet's pages are all
// that DIR holds, once the run has finished or was stopped.
void ExpectOnlyReportedFiles(const Report& report, const fs::path& dir) {
  // Both files are expected even when the report names no piece, as after a run stopped before its
  // first one. Since the comparison is of whole sets, a leftover piece-in-progress.part fails it
  // as well.
  std::set<std::string> expected{"report.xml", "index.html"};
  for (const ReportedPiece& piece : report.pieces) {
    expected.insert(piece.filename);
    // For a name like "0001/x" this is "0001". Many pieces share a folder, and the set keeps its
    // index page just once.
    const std::string folder = piece.filename.substr(0, piece.filename.find('/'));
    expected.insert(folder + "/index.html");
  }
  EXPECT_EQ(FilesUnder(dir), expected);
}

// markcard with --type=jfif first: these tests compare its pieces with those
// of markscan and markcut.
ProgramResult Markcard(const fs::path& folder, std::vector<std::string> arguments,
                       ErrorTo errorTo = ErrorTo::kPipe) {
  ProcessConditions conditions;
  // Put in front, the option still counts as one when the test's own arguments contain "--", and a
  // --type given by the test comes after it.
  arguments.insert(arguments.begin(), "--type=jfif");
  conditions.arguments = std::move(arguments);
  conditions.errorTo = errorTo;
  return RunProgram(MarkcardPath(), folder, conditions);
}

// Sizes as markcard shows them: decimal units, one decimal from 1 kB on.
std::string ShownBytes(std::uint64_t bytes) {
  // 1048576 bytes become 1048.576 with unit kB, then 1.048576 with MB, shown as "1.0 MB"; 999
  // stays "999 B". The unit is chosen before rounding, so 999960 is shown as "1000.0 kB". From TB
  // on the value just grows, as there is no further unit.
  if (bytes < 1000) return std::to_string(bytes) + " B";
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// The summary line of a finished run with this many pieces and bytes.
// On a terminal, a run as root without sudo goes on to say how to give DIR
// to the one who looks through it.
std::string RootHintPattern(bool onTerminal, const std::string& dir) {
  // The text becomes part of a std::regex, so `dir` must hold no characters with a meaning there;
  // the terminal tests pass "out". The test's own user id serves for the child, which is started
  // under the same user.
  if (!onTerminal || ::geteuid() != 0) return "";
  return "markcard: '" + dir + "' and everything in it belong to root; give them to the user who " +
         "looks through them with: chown -R USER: '" + dir + "'\n";
}

std::regex SummaryPattern(std::uint64_t pieces, std::uint64_t bytes, const std::string& report,
                          bool onTerminal = false) {
  // Piece count, bytes read and report path must match exactly, while the two image and piece
  // totals, the time and the rate are held to their form only. Dots in the fixed parts are escaped
  // so that "5.0 kB" doesn't also match "5x0 kB". The folder for the root hint is the part of
  // `report` before its first slash: "out" for "out/report.xml".
  return std::regex("markcard: " + std::to_string(pieces) +
                    (pieces == 1 ? " piece, " : " pieces, ") +
                    "[0-9.]+ [kMGT]?B of images in [0-9.]+ [kMGT]?B of pieces"
                    "( \\([0-9]+ with no image end\\))?; " +
                    std::regex_replace(ShownBytes(bytes), std::regex("\\."), "\\.") +
                    " read in [0-9]+\\.[0-9] s( \\([0-9.]+ [kMGT]?B/s\\))?; report in '" +
                    std::regex_replace(report, std::regex("[.]"), "\\.") + "'\n" +
                    RootHintPattern(onTerminal, report.substr(0, report.find('/'))));
}

// ---------------------------------------------------------------------------
// The command line.

class MarkcardInterface : public ::testing::Test {
 protected:
  // One start at 100 in 5000 bytes: the tests below count on a single piece from there to the end
  // of the source, 4900 bytes.
  void SetUp() override {
    source_ = Filler(5000, 71);
    Plant(source_, 100);
    folder_.Write("card.img", source_);
  }

  ScratchFolder folder_;
  std::vector<std::uint8_t> source_;
};

TEST_F(MarkcardInterface, HelpGoesToStandardOutput) {
  // The three cases are help alone, help after valid operands, and an abbreviation that fits just
  // one option. In the second, no folder "out" may appear: asking for help must keep the run from
  // starting.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"card.img", "out", "--help"}, {"--he"}}) {
    ProgramResult result = Markcard(folder_.Path(), arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0];
    EXPECT_TRUE(result.output.starts_with("Usage: markcard [OPTION]... SOURCE DIR\n"))
        << result.output;
    for (const char* option : {"-q, --quiet", "--no-hash", "--help", "--version", "Exit status"}) {
      EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(result.output.ends_with("\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"card.img"});
  }
}

TEST_F(MarkcardInterface, VersionGoesToStandardOutput) {
  ProgramResult result = Markcard(folder_.Path(), {"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  // This build's own Sha256 tells which digest line is right, so that line is held exactly. For
  // the other libraries either wording passes. The parentheses are escaped because the lines are
  // joined into one pattern.
  const std::string digests = Sha256::Available()
                                  ? "SHA-256 digests: yes\n"
                                  : "SHA-256 digests: none \\(built without a digest library\\)\n";
  const std::string ewf = "EWF images: (yes \\(libewf\\)|none \\(built without libewf\\))\n";
  const std::string joins =
      "fragmented photos: (joined where proven \\(libjpeg\\)|left incomplete \\(built without "
      "libjpeg\\))\n";
  const std::string names = "original names: (yes \\(libtsk\\)|no \\(built without libtsk\\))\n";
  const std::string thumbnails =
      "Exif thumbnails: (yes \\(libexif\\)|none \\(built without libexif\\))\n"
      "Exif names: (yes \\(libexif\\)|no \\(built without libexif\\))\n";
  // regex_match() needs the whole output to fit, so the order of the lines is fixed and an extra
  // line fails the test.
  EXPECT_TRUE(std::regex_match(result.output, std::regex("markcard [0-9]+(\\.[0-9]+)+\n" + digests +
                                                         ewf + joins + names + thumbnails)))
      << result.output;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"card.img"});
}

TEST_F(MarkcardInterface, UsageErrorsTellWhatIsWrongAndWhereToLook) {
  // Usage errors exit with 2, apart from the 1 of a run that fails on its folder or source. In the
  // empty case the program still gets the --type=jfif that Markcard() adds. The "--qu=1" case
  // shows that a message gives the full option name, not the abbreviation typed.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "missing operands SOURCE and DIR"},
      {{"card.img"}, "missing operand DIR after 'card.img'"},
      {{"card.img", "out", "third"}, "extra operand 'third'"},
      {{"--bogus", "card.img", "out"}, "unrecognized option '--bogus'"},
      {{"card.img", "out", "--no-hash=yes"}, "option '--no-hash' doesn't allow an argument"},
      {{"--quiet=1", "card.img", "out"}, "option '--quiet' doesn't allow an argument"},
      {{"--qu=1", "card.img", "out"}, "option '--quiet' doesn't allow an argument"},
      {{"-qx", "card.img", "out"}, "invalid option -- 'x'"},
      {{"--type=png", "card.img", "out"},
       "invalid argument 'png' for '--type' (valid: jpeg, jfif)"},
      {{"card.img", "out", "--type"}, "option '--type' requires an argument"},
      {{"--layout=flat", "card.img", "out"},
       "invalid argument 'flat' for '--layout' (valid: numbered, folders)"},
      {{"card.img", "out", "--layout"}, "option '--layout' requires an argument"},
      {{"--lay=", "card.img", "out"},
       "invalid argument '' for '--layout' (valid: numbered, folders)"},
      // --t is --trim or --type.
      {{"--t", "card.img", "out"}, "option '--t' is ambiguous; possibilities: '--trim' '--type'"},
      {{"--no", "card.img", "out"},
       "option '--no' is ambiguous; possibilities: '--no-hash' '--no-reassemble'"},
      // Every option name begins with the empty prefix.
      {{"--=1", "card.img", "out"},
       "option '--' is ambiguous; possibilities: '--help' '--version' '--quiet' '--no-hash' "
       "'--trim' '--resume' '--type' '--no-reassemble' '--owner' '--layout'"},
      {{"card.img", "out", "--owner"}, "option '--owner' requires an argument"},
      {{"--owner=", "card.img", "out"}, "option '--owner' requires a user"},
      {{"--owner=no-such-user-here", "card.img", "out"},
       "no user or group 'no-such-user-here' known for '--owner'"},
      // The type given after the harness's --type=jfif wins.
      {{"--type=jpeg", "--trim", "card.img", "out"},
       "option '--trim' needs '--type=jfif': each piece of --type=jpeg ends with its image "
       "already"},
  };
  for (const auto& c : cases) {
    ProgramResult result = Markcard(folder_.Path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.error;
    EXPECT_EQ(result.output, "") << c.error;
    EXPECT_EQ(result.errors,
              "markcard: " + c.error + "\nTry 'markcard --help' for more information.\n");
    // Just the card is left, so the complaint came before DIR was made, also where "out" was a
    // valid operand.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"card.img"}) << c.error;
  }
}

TEST_F(MarkcardInterface, OptionsMayFollowTheOperands) {
  ProgramResult result = Markcard(folder_.Path(), {"card.img", "out", "--no-hash", "-q"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  const Report report = ReadReport(folder_ / "out/report.xml");
  ASSERT_EQ(report.pieces.size(), 1u);
  EXPECT_EQ(report.pieces[0].imgOffset, 100u);
  EXPECT_FALSE(report.pieces[0].sha256);
  EXPECT_TRUE(report.closed);
}

TEST_F(MarkcardInterface, DoubleDashEndsTheOptions) {
  // A source named like an option, and below a folder named like one: after "--" both must be
  // taken as operands. The report has to show the source's name unchanged.
  folder_.Write("-x", source_);
  ProgramResult result = Markcard(folder_.Path(), {"-q", "--", "-x", "--out"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const Report report = ReadReport(folder_ / "--out/report.xml");
  EXPECT_NE(report.text.find("<image_filename>-x</image_filename>"), std::string::npos);
  ASSERT_EQ(report.pieces.size(), 1u);
  // The start lies at 100 and nothing follows it, so the piece is the rest of the source.
  EXPECT_EQ(ReadFile(folder_ / "--out" / report.pieces[0].filename), AsText(source_).substr(100));
}

// ---------------------------------------------------------------------------
// The pieces, against markscan then markcut on the same bytes.

// markscan then markcut in a folder with the bytes as test.db: the digests
// of the pieces, sorted, and the offsets of markscan's list.
std::vector<std::string> ScanThenCut(const std::vector<std::uint8_t>& bytes,
                                     std::set<std::uint64_t>* listed) {
  ScratchFolder folder;
  folder.Write("test.db", bytes);
  EXPECT_EQ(RunProgram(MarkscanPath(), folder.Path()).exitStatus, 0);
  std::istringstream list(folder.Read("out.txt"));
  // markscan's list holds one decimal offset per line. It is read before markcut runs, so `listed`
  // is exactly what markscan wrote.
  for (std::string line; std::getline(list, line);) listed->insert(std::stoull(line));
  EXPECT_EQ(RunProgram(MarkcutPath(), folder.Path()).exitStatus, 0);
  return StateOf(folder).pieces;
}

// Against the schema's copy in report/dfxml.
void ExpectValidDfxml(const fs::path& report) {
  // The schema's path is set by the build. A fatal assertion returns from this function only, so
  // the calling test goes on with its other checks.
  const fs::path schema = DFXML_SCHEMA;
  ASSERT_TRUE(fs::exists(schema)) << schema;
  ProgramResult lint =
      RunTool("xmllint", {"--noout", "--nonet", "--schema", schema.string(), report.string()});
  // Status 121 from RunTool() is taken to mean that the tool isn't installed, as LoopDevice does
  // too. It must be told apart from xmllint's own statuses, which report an invalid document or
  // another failure.
  if (lint.exitStatus == 121) SKIP_FOR_LACK("xmllint not installed (libxml2-utils)");
  EXPECT_EQ(lint.exitStatus, 0) << lint.errors;
}

TEST(MarkcardPieces, AreThoseOfMarkscanThenMarkcut) {
  // Each case gets its own seed, counting from 81, so the bytes differ between cases but are the
  // same in every run of the test.
  std::uint32_t seed = 80;
  for (const SourceCase& source : SourceCases()) {
    SCOPED_TRACE(source.name);
    const std::vector<std::uint8_t> bytes = MakeSource(source, ++seed);
    std::set<std::uint64_t> listed;
    const std::vector<std::string> cut = ScanThenCut(bytes, &listed);

    ScratchFolder folder;
    folder.Write("card.img", bytes);
    ProgramResult result = Markcard(folder.Path(), {"card.img", "out"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
    const Report report = ReadReport(folder / "out/report.xml");
    EXPECT_TRUE(std::regex_match(
        result.errors, SummaryPattern(report.pieces.size(), bytes.size(), "out/report.xml")))
        << result.errors;
    // This ties three things together: the files match the report, the report matches the source,
    // and the set of contents equals what markcut made from the same bytes.
    EXPECT_EQ(CheckReportedPieces(report, folder / "out", AsText(bytes), Sha256::Available()), cut);
    ExpectOnlyReportedFiles(report, folder / "out");

    for (std::size_t i = 0; i < report.pieces.size(); ++i) {
      const ReportedPiece& piece = report.pieces[i];
      // Held in one direction only: a reported piece must start at an offset markscan listed, but
      // a listed offset without a piece doesn't fail here. The comparison with `cut` above covers
      // missing pieces.
      EXPECT_TRUE(listed.contains(piece.imgOffset)) << piece.imgOffset;
      if (i > 0) {
        // Strictly greater: no two records may share a start, and the report must follow the order
        // of the source.
        EXPECT_GT(piece.imgOffset, report.pieces[i - 1].imgOffset);
      }
      char folderName[32];
      // A folder takes 500 pieces: index 499 gives 499 / 500 + 1 = 1, so "0001/", and index 500
      // gives "0002/".
      std::snprintf(folderName, sizeof folderName, "%04zu/", i / 500 + 1);
      EXPECT_TRUE(piece.filename.starts_with(folderName)) << i << ": " << piece.filename;
      // Skips the four digits and the slash of the folder.
      EXPECT_TRUE(IsPieceName(piece.filename.substr(5))) << piece.filename;
    }
    EXPECT_NE(report.text.find("<image_filename>card.img</image_filename>"), std::string::npos);
    EXPECT_NE(report.text.find("markcard:image_size=\"" + std::to_string(bytes.size()) + "\""),
              std::string::npos);
    // "</" ends the value at whatever closing tag comes next. A missing element gives an empty
    // optional, which equals no string, so it fails as well.
    EXPECT_EQ(Between(report.text, "<markcard:bytes_read>", "</"), std::to_string(bytes.size()));
    EXPECT_NE(report.text.find("<markcard:run_end>finished</markcard:run_end>"), std::string::npos);
    EXPECT_TRUE(report.closed);
    ExpectValidDfxml(folder / "out/report.xml");
  }
}

TEST(MarkcardPieces, NoHashLeavesTheDigestsOut) {
  const std::vector<std::uint8_t> bytes = MakeSource(SourceCaseNamed("across the block edges"), 91);
  ScratchFolder folder;
  folder.Write("card.img", bytes);
  ASSERT_EQ(Markcard(folder.Path(), {"card.img", "hashed"}).exitStatus, 0);
  ProgramResult result = Markcard(folder.Path(), {"--no-hash", "card.img", "plain"});
  EXPECT_EQ(result.exitStatus, 0);
  const Report hashed = ReadReport(folder / "hashed/report.xml");
  const Report plain = ReadReport(folder / "plain/report.xml");
  EXPECT_EQ(plain.text.find("hashdigest"), std::string::npos);
  // Equal lists mean that --no-hash changes the report alone and leaves the pieces' contents as
  // they were. The plain run is also checked for having no digest in any record.
  EXPECT_EQ(CheckReportedPieces(plain, folder / "plain", AsText(bytes), false),
            CheckReportedPieces(hashed, folder / "hashed", AsText(bytes), Sha256::Available()));
  ExpectValidDfxml(folder / "plain/report.xml");
}

// ---------------------------------------------------------------------------
// DIR and SOURCE.

TEST(MarkcardFolders, AMissingOrEmptyFolderIsUsed) {
  for (bool made : {false, true}) {
    ScratchFolder folder;
    std::vector<std::uint8_t> bytes = Filler(4000, 95);
    Plant(bytes, 7);
    folder.Write("card.img", bytes);
    if (made) fs::create_directory(folder / "out");
    // The slash at the end must make no difference, neither for a folder that exists nor for one
    // still to be made.
    ProgramResult result = Markcard(folder.Path(), {"-q", "card.img", "out/"});
    EXPECT_EQ(result.exitStatus, 0) << made;
    EXPECT_EQ(result.errors, "");
    const Report report = ReadReport(folder / "out/report.xml");
    ASSERT_EQ(report.pieces.size(), 1u);
    // The single piece runs from the planted start at 7 to the end of the source at 4000.
    EXPECT_EQ(CheckReportedPieces(report, folder / "out", AsText(bytes), Sha256::Available()),
              std::vector<std::string>{Digest(bytes, 7, 4000)});
    ExpectOnlyReportedFiles(report, folder / "out");
  }
}

TEST(MarkcardFolders, RefusedOnesAreLeftAsTheyWere) {
  // `error` is either the whole message or, where it ends in "(", just the part before the hint.
  // The checks after the run accept both forms.
  const struct {
    const char* what;
    std::function<void(const ScratchFolder&)> prepare;
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {"DIR is a file",
       [](const ScratchFolder& f) { f.Write("out", "not a folder\n"); },
       {"card.img", "out"},
       "markcard: 'out' is a file, not a folder (name a new or empty folder for the pieces)\n"},
      {"DIR holds a file",
       [](const ScratchFolder& f) {
         fs::create_directory(f / "out");
         f.Write("out/keep.txt", "mine\n");
       },
       {"card.img", "out"},
       "markcard: 'out' is not empty ("},
      {"DIR holds an empty folder",
       [](const ScratchFolder& f) { fs::create_directories(f / "out/0001"); },
       {"card.img", "out"},
       "markcard: 'out' is not empty ("},
      {"the folder above DIR is missing",
       [](const ScratchFolder&) {},
       {"card.img", "none/out"},
       "markcard: cannot make the folder 'none/out': No such file or directory\n"},
      {"SOURCE is missing",
       [](const ScratchFolder&) {},
       {"missing.img", "out"},
       "markcard: cannot open 'missing.img': No such file or directory (check the name of the "
       "image file or device)\n"},
      {"SOURCE is a folder",
       [](const ScratchFolder& f) { fs::create_directory(f / "cards"); },
       {"cards", "out"},
       "markcard: 'cards' is a folder, not an image file or device (name a disk image file or a "
       "block device)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    std::vector<std::uint8_t> bytes = Filler(4000, 96);
    Plant(bytes, 7);
    folder.Write("card.img", bytes);
    c.prepare(folder);
    // Taken after prepare(), so the case's own files belong to the expected state and only what
    // markcard does can make a difference.
    const auto before = TreeOf(folder.Path());
    ProgramResult result = Markcard(folder.Path(), c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "");
    // A message is one line; where its end depends on a hint that may be
    // reworded, only its beginning is held.
    EXPECT_TRUE(result.errors.starts_with(c.error)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    // A message has to be the expected text exactly or end with a closing parenthesis. A case held
    // only by its beginning therefore still fails if its hint is cut off.
    EXPECT_TRUE(result.errors.ends_with(")\n") || result.errors == c.error) << result.errors;
    EXPECT_EQ(TreeOf(folder.Path()), before);
  }
}

// ---------------------------------------------------------------------------
// Progress on a terminal, and none elsewhere.

// The pieces of what a run wrote to its terminal: each redrawn progress
// line (without its \r), then what follows the last one.
struct TerminalOutput {
  std::vector<std::string> progress;
  std::string after;
};

// Each redraw begins with \r and lasts until the next \r or \n. "\r10%\r100%\ndone\n" gives the
// lines "10%" and "100%", and `after` is "\ndone\n". The newline stays in `after`, so tests can
// check that the last progress line was ended before the summary. It must arrive bare: "\r\n"
// would count as one more, empty, redraw.
TerminalOutput SplitTerminalOutput(const std::string& errors) {
  TerminalOutput out;
  std::size_t at = 0;
  while (at < errors.size() && errors[at] == '\r') {
    const std::size_t next = errors.find_first_of("\r\n", at + 1);
    out.progress.push_back(
        errors.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next == std::string::npos ? errors.size() : next;
  }
  out.after = errors.substr(at);
  return out;
}

// "1.5 MB" as a count of bytes, to the precision shown.
double BytesShown(const std::string& text) {
  std::istringstream in(text);
  double value = 0;
  std::string unit;
  in >> value >> unit;
  const std::string units = "kMGTPE";
  // A two-letter unit is a prefix and B, and the prefix's place gives the power of 1000: "MB" has
  // M at 1, so 1.5 MB is 1.5 * 1000 * 1000 = 1500000. A plain "B" has one letter and leaves the
  // value alone.
  const std::size_t power = unit.size() == 2 ? units.find(unit[0]) + 1 : 0;
  for (std::size_t i = 0; i < power; ++i) value *= 1000;
  return value;
}

// Holds one capture group. Tests pick values by group number, so adding or removing a group here
// shifts the numbers in every pattern built from it.
const std::string kShownBytes = "([0-9]+ B|[0-9]+\\.[0-9] [kMGTPE]B)";
const std::string kRate = "(" + kShownBytes + "|--) ?B?/s";

TEST(MarkcardProgress, OnATerminalEachLineIsRedrawnInPlace) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> bytes = MakeSource({"", 8 * kBlock + 5, {}, 300000}, 97);
  folder.Write("card.img", bytes);
  ProgramResult result = Markcard(folder.Path(), {"card.img", "out"}, ErrorTo::kTerminal);
  EXPECT_EQ(result.exitStatus, 0);
  const Report report = ReadReport(folder / "out/report.xml");
  const TerminalOutput shown = SplitTerminalOutput(result.errors);
  ASSERT_FALSE(shown.progress.empty()) << result.errors;
  // The groups are 1 percent, 2 bytes read, 3 source size, 4 and 5 rate, 6 ETA and 7 pieces. The
  // escape sequence at the end clears the rest of the terminal line, so a shorter line leaves no
  // characters of a longer one behind.
  const std::regex line(" *([0-9]+\\.[0-9])%  " + kShownBytes + " of " + kShownBytes + "  " +
                        kRate +
                        "  ETA ([0-9]+:[0-9]{2}:[0-9]{2}|--:--:--)  ([0-9]+) pieces?\x1b\\[K");
  double lastPercent = 0;
  for (const std::string& text : shown.progress) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
    // Equal values are allowed, since two redraws may round to the same tenth; going back is not.
    EXPECT_GE(std::stod(parts[1]), lastPercent) << text;
    lastPercent = std::stod(parts[1]);
    EXPECT_EQ(parts[3].str(), ShownBytes(bytes.size()));
  }
  // The last line must be drawn at the very end of the source, not left at the last timed redraw.
  // 8388613 bytes are shown as "8.4 MB".
  EXPECT_TRUE(shown.progress.back().starts_with("100.0%  " + ShownBytes(bytes.size())))
      << shown.progress.back();
  EXPECT_NE(shown.progress.back().find(std::to_string(report.pieces.size()) + " pieces"),
            std::string::npos);
  // Without this newline the summary would be written over the progress line. It is taken off
  // before the match because SummaryPattern() begins at "markcard:".
  ASSERT_TRUE(shown.after.starts_with("\n")) << shown.after;
  EXPECT_TRUE(std::regex_match(
      shown.after.substr(1),
      SummaryPattern(report.pieces.size(), bytes.size(), "out/report.xml", true)))
      << shown.after;
}

TEST(MarkcardProgress, AFeedOfUnknownSizeShowsBytesRateAndPieces) {
  ScratchFolder folder;
  ProcessConditions conditions;
  conditions.arguments = {"--type=jfif", "card.fifo", "out"};
  conditions.errorTo = ErrorTo::kTerminal;
  // A FIFO has no size to ask for, so the line expected below has no percentage, total or ETA.
  HeldRun run(MarkcardPath(), folder, "card.fifo", conditions);
  const std::vector<std::uint8_t> bytes = MakeSource({"", 3 * kBlock, {}, 100000}, 98);
  const std::string text = AsText(bytes);
  // Fed in parts, a little slower than the redraws, so that several show.
  constexpr std::size_t kParts = 12;
  for (std::size_t part = 0; part < kParts; ++part) {
    // 3 MiB divide evenly into 12 parts of 262144 bytes, so no bytes are lost to the integer
    // division. A size that isn't a multiple of 12 would leave a tail unfed.
    run.Feed(text.substr(part * text.size() / kParts, text.size() / kParts));
    ::usleep(150'000);
  }
  ProgramResult result = run.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  const Report report = ReadReport(folder / "out/report.xml");
  const TerminalOutput shown = SplitTerminalOutput(result.errors);
  // Group 1 is the byte count, 2 and 3 belong to the rate, and the last one is the piece count,
  // which is why it is read from the end of `parts`.
  const std::regex line(kShownBytes + "  " + kRate + "  ([0-9]+) pieces?\x1b\\[K");
  double lastBytes = 0;
  int lastPieces = 0;
  std::set<double> bytesShown;
  for (const std::string& progress : shown.progress) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(progress, parts, line)) << progress;
    EXPECT_GE(BytesShown(parts[1]), lastBytes) << progress;
    lastBytes = BytesShown(parts[1]);
    bytesShown.insert(lastBytes);
    const int pieces = std::stoi(parts[parts.size() - 1]);
    EXPECT_GE(pieces, lastPieces) << progress;
    lastPieces = pieces;
  }
  // After the loop this is the count on the last line drawn, which has to include the piece that
  // ended with the feed.
  EXPECT_EQ(lastPieces, static_cast<int>(report.pieces.size()));
  // Decided from what was drawn, not from how often: a line while the feed
  // went on, and the last with every byte.
  EXPECT_GE(bytesShown.size(), 2u) << result.errors;
  EXPECT_EQ(shown.progress.back().substr(0, ShownBytes(bytes.size()).size()),
            ShownBytes(bytes.size()));
  ASSERT_TRUE(shown.after.starts_with("\n")) << shown.after;
  EXPECT_TRUE(std::regex_match(
      shown.after.substr(1),
      SummaryPattern(report.pieces.size(), bytes.size(), "out/report.xml", true)))
      << shown.after;
}

TEST(MarkcardProgress, ElsewhereOnlyTheSummaryAndWithQuietNothing) {
  const std::vector<std::uint8_t> bytes = MakeSource({"", 4 * kBlock, {}, 250000}, 99);
  const struct {
    const char* what;
    std::vector<std::string> options;
    ErrorTo errorTo;
    bool summary;
  } cases[] = {
      {"a pipe", {}, ErrorTo::kPipe, true},
      {"a pipe, quiet", {"-q"}, ErrorTo::kPipe, false},
      {"a terminal, quiet", {"--quiet"}, ErrorTo::kTerminal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    folder.Write("card.img", bytes);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"card.img", "out"});
    ProgramResult result = Markcard(folder.Path(), arguments, c.errorTo);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
    const Report report = ReadReport(folder / "out/report.xml");
    // One start every 250000 bytes in 4194304: 4194304 / 250000 is 16.8, so 17 starts and as many
    // pieces.
    EXPECT_EQ(report.pieces.size(), 17u);
    if (c.summary) {
      EXPECT_TRUE(
          std::regex_match(result.errors, SummaryPattern(17, bytes.size(), "out/report.xml")))
          << result.errors;
    } else {
      EXPECT_EQ(result.errors, "");
    }
  }
}

// ---------------------------------------------------------------------------
// A run stopped by a signal.

constexpr std::size_t kHeldPieceLength = 50000;

struct StopCase {
  int signal;
  // 128 plus the signal's number, the shell's convention: SIGINT is 2 and gives 130, SIGTERM is 15
  // and gives 143.
  int status;
  // Pieces whose next start has been fed, and so finished.
  std::size_t finished;
  // False leaves the source without any start, so the run reads but opens no piece and no part
  // file may exist.
  bool pieceUnderWay;
};

// The source of a held run: a start every kHeldPieceLength bytes from 10.
std::vector<std::uint8_t> HeldSource() {
  return MakeSource({"", 12 * kHeldPieceLength, {}, 0}, 100);
}

void PlantHeldStarts(std::vector<std::uint8_t>& bytes) {
  // Starts at 10, 50010 and so on up to 550010, twelve in the 600000 bytes. The bound leaves room
  // for four bytes at the last one.
  for (std::size_t at = 10; at + 4 <= bytes.size(); at += kHeldPieceLength) Plant(bytes, at);
}

// Checks what a stopped run left in DIR.
void ExpectStoppedRunLeft(const ScratchFolder& folder, const std::string& source,
                          std::size_t finished) {
  // The unfinished piece must be gone, while the finished ones stay under the names in the report.
  EXPECT_FALSE(fs::exists(folder / "out/piece-in-progress.part"));
  const Report report = ReadReport(folder / "out/report.xml");
  EXPECT_EQ(report.pieces.size(), finished);
  // The report ends as a stopped run's, its head or its last record before
  // its end, nothing torn; the pass had not read the whole source.
  EXPECT_TRUE(report.closed);
  EXPECT_NE(report.text.find("  <markcard:run_end>stopped</markcard:run_end>\n</dfxml>\n"),
            std::string::npos);
  // What stands right before the closing block tells whether the report was ended cleanly: the
  // source's description when no piece was finished, otherwise the last complete record.
  EXPECT_NE(report.text.find(finished == 0 ? "</source>\n  <rusage>" : "</fileobject>\n  <rusage>"),
            std::string::npos)
      << report.text.substr(report.text.size() - std::min<std::size_t>(report.text.size(), 80));
  EXPECT_EQ(report.text.find("pass_ended"), std::string::npos);
  CheckReportedPieces(report, folder / "out", source, Sha256::Available());
  for (std::size_t i = 0; i < report.pieces.size(); ++i) {
    EXPECT_EQ(report.pieces[i].imgOffset, 10 + i * kHeldPieceLength);
    // A finished piece ends where the next start begins, so all have the full spacing as their
    // length. A shorter one would mean that the piece under way was named.
    EXPECT_EQ(report.pieces[i].size, kHeldPieceLength);
  }
  ExpectOnlyReportedFiles(report, folder / "out");
}

TEST(MarkcardStop, ASignalEndsTheRunWithTheFinishedPiecesNamed) {
  // A write to the FIFO after the run has gone fails instead of ending
  // the test.
  ::signal(SIGPIPE, SIG_IGN);
  const StopCase cases[] = {
      {SIGINT, 130, 0, false},
      {SIGTERM, 143, 0, true},
      {SIGINT, 130, 5, true},
      {SIGTERM, 143, 5, true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + " after " + std::to_string(c.finished) + " pieces");
    std::vector<std::uint8_t> bytes = HeldSource();
    if (c.pieceUnderWay) PlantHeldStarts(bytes);
    const std::string source = AsText(bytes);
    ScratchFolder folder;
    ProcessConditions conditions;
    conditions.arguments = {"--type=jfif", "card.fifo", "out"};
    conditions.errorTo = ErrorTo::kPipe;
    HeldRun run(MarkcardPath(), folder, "card.fifo", conditions);
    // Up to some way into the piece after the finished ones.
    const std::size_t fed = 10 + c.finished * kHeldPieceLength + 20000;
    run.Feed(source.substr(0, fed));
    // The signal may only be sent once the run has reached the expected state, or the counts below
    // would depend on timing. The report must name exactly the finished pieces, and the part file
    // must exist just when a piece is under way.
    ASSERT_TRUE(WaitUntil([&] {
      return fs::exists(folder / "out/report.xml") &&
             ReadReport(folder / "out/report.xml").pieces.size() == c.finished &&
             fs::exists(folder / "out/piece-in-progress.part") == c.pieceUnderWay;
    }));
    run.Signal(c.signal);
    // The run looks at the stop between reads: a little more input ends
    // the read it waits in, unless the run has stopped already, and closed
    // the FIFO.
    try {
      // If the run has already gone, the write fails and Feed() throws std::runtime_error. That is
      // a valid outcome here, so the exception is dropped.
      run.Feed(source.substr(fed, 4096));
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(WaitUntil([&] { return !run.StillRunning(); }));
    ProgramResult result = run.Wait();
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.errors, "markcard: stopped; 'out/report.xml' names the " +
                                 std::to_string(c.finished) +
                                 " pieces finished so far; go on with 'markcard --resume' and the "
                                 "same SOURCE and DIR\n");
    ExpectStoppedRunLeft(folder, source, c.finished);
  }
}

// A run held by a FIFO or a slow device waits in a read: the signal must
// end that read, not let the run wait on for input.
TEST(MarkcardStop, ASignalEndsARunWaitingForInput) {
  std::vector<std::uint8_t> bytes = HeldSource();
  PlantHeldStarts(bytes);
  const std::string source = AsText(bytes);
  ScratchFolder folder;
  ProcessConditions conditions;
  conditions.arguments = {"--type=jfif", "card.fifo", "out"};
  conditions.errorTo = ErrorTo::kPipe;
  HeldRun run(MarkcardPath(), folder, "card.fifo", conditions);
  // 150110 bytes: the fourth start, at 150010, has been fed and so the third piece is finished.
  // Unlike in the test above, nothing is fed after the signal, so the run can only end if the
  // signal itself breaks the wait.
  run.Feed(source.substr(0, 10 + 3 * kHeldPieceLength + 100));
  ASSERT_TRUE(WaitUntil([&] { return ReadReport(folder / "out/report.xml").pieces.size() == 3; }));
  run.Signal(SIGINT);
  EXPECT_TRUE(WaitUntil([&] { return !run.StillRunning(); }));
  ProgramResult result = run.Wait();
  EXPECT_EQ(result.exitStatus, 130);
  ExpectStoppedRunLeft(folder, source, 3);
}

// ---------------------------------------------------------------------------
// Mounts and loop devices, set up as root.

// Mounts made from here on are this process's own, and the programs it
// starts: a test that dies leaves none behind on the host.
bool MountsOfOurOwn() {
  // A new mount namespace begins with the propagation settings of the old one, where mounts are
  // often shared with the host. Making everything from the root down private is what keeps the
  // later mounts from spreading back. Both steps need CAP_SYS_ADMIN, and the process stays in the
  // new namespace afterwards.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A file system mounted on a folder until it goes out of scope.
class Mounted {
 public:
  // With `type`, through mount(2); without, by mount(8), which knows the
  // file system from the device.
  Mounted(const std::string& device, const fs::path& at, const char* type = nullptr,
          const char* options = nullptr)
      : at_(at) {
    fs::create_directories(at);
    // Either way a failure doesn't throw: Held() turns false, and the caller must ask before it
    // uses the folder. Failure() has text only when mount(8) was used.
    if (type != nullptr) {
      held_ = ::mount(device.c_str(), at.c_str(), type, 0, options) == 0;
    } else {
      const ProgramResult mounted = RunTool("mount", {device, at.string()});
      held_ = mounted.exitStatus == 0;
      failure_ = mounted.errors;
    }
  }
  ~Mounted() {
    // A lazy unmount never waits for a last user.
    if (held_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool Held() const { return held_; }
  const std::string& Failure() const { return failure_; }

 private:
  fs::path at_;
  bool held_ = false;
  std::string failure_;
};

// A loop device over an image file until it goes out of scope.
class LoopDevice {
 public:
  LoopDevice(const fs::path& image, std::vector<std::string> options) {
    // -f picks the first free device and --show prints its path, the only way to learn which one
    // was taken. The caller's options, such as -r or -P, come first.
    options.insert(options.end(), {"-f", "--show", image.string()});
    const ProgramResult made = RunTool("losetup", options);
    // path_ is set only for a device that was really attached. An empty path_ thus means there is
    // nothing to detach, and both Attached() and the destructor go by it.
    if (made.exitStatus == 0 && made.output.starts_with("/dev/")) {
      path_ = made.output.substr(0, made.output.find('\n'));
    } else {
      failure_ = made.exitStatus == 121 ? "no losetup" : made.errors;
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) RunTool("losetup", {"-d", path_});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  bool Attached() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

// Gives 0 when the device can't be opened or asked for its size, which the caller's assertion on
// the size then catches.
std::uint64_t DeviceSize(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  std::uint64_t bytes = 0;
  if (fd != -1) {
    ::ioctl(fd, BLKGETSIZE64, &bytes);
    ::close(fd);
  }
  return bytes;
}

// The pieces a report names, by where they start and what they hold.
std::vector<std::pair<std::uint64_t, std::string>> PiecesOf(const fs::path& dir) {
  // File names are left out and the report's order is kept, so runs on an image file and on a
  // device over it can be compared directly.
  std::vector<std::pair<std::uint64_t, std::string>> pieces;
  for (const ReportedPiece& piece : ReadReport(dir / "report.xml").pieces) {
    pieces.emplace_back(piece.imgOffset, Digest(ReadFile(dir / piece.filename)));
  }
  return pieces;
}

TEST(MarkcardFullDisk, StopsWithTheFinishedPiecesWholeAndNoPartLeft) {
  if (!MountsOfOurOwn()) SKIP_FOR_LACK("cannot make a mount namespace (needs CAP_SYS_ADMIN)");
  ScratchFolder folder;
  // Room for 262144 bytes, against a source of 1 MiB cut into pieces of 40000: at most six whole
  // pieces fit, so the run has to meet the full file system midway. Declared after `folder`, it is
  // unmounted before the folder is destroyed.
  Mounted small("tmpfs", folder / "small", "tmpfs", "size=256k");
  if (!small.Held()) SKIP_FOR_LACK("cannot mount a tmpfs of 256 kB (needs CAP_SYS_ADMIN)");
  const std::vector<std::uint8_t> bytes = MakeSource({"", kBlock, {}, 40000}, 101);
  folder.Write("card.img", bytes);
  ProgramResult result = Markcard(folder.Path(), {"card.img", "small/out"});
  EXPECT_EQ(result.exitStatus, 1);
  std::smatch parts;
  // The run first tells that the folder has less room than the source.
  ASSERT_TRUE(std::regex_match(result.errors, parts,
                               std::regex("markcard: 'small/out' has [^\n]* free, less than [^\n]*"
                                          "; going on[^\n]*\n"
                                          "markcard: cannot write '([^']*)': No space left on "
                                          "device( \\([^\n]*\\))?\n")))
      << result.errors;
  // Either file may be the one being written when the space runs out, depending on how the sizes
  // fall.
  EXPECT_TRUE(parts[1] == "small/out/piece-in-progress.part" || parts[1] == "small/out/report.xml")
      << parts[1];
  EXPECT_FALSE(fs::exists(folder / "small/out/piece-in-progress.part"));
  const Report report = ReadReport(folder / "small/out/report.xml");
  // With no room left the closing part of the report isn't written, so it ends without its last
  // tag. The records before that must still be readable.
  EXPECT_FALSE(report.closed);
  EXPECT_GE(report.pieces.size(), 1u);
  EXPECT_LT(report.pieces.size(), 26u);
  CheckReportedPieces(report, folder / "small/out", AsText(bytes), Sha256::Available());
  // A piece cut short by the full disk would have fewer bytes, so this shows that only whole ones
  // were named.
  for (const ReportedPiece& piece : report.pieces) EXPECT_EQ(piece.size, 40000u);
}

TEST(MarkcardLoopDevice, GivesThePiecesOfTheImageFile) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> bytes =
      MakeSource(SourceCaseNamed("across the block edges"), 102);
  // A whole number of sectors, as a disk has.
  std::vector<std::uint8_t> image(bytes.begin(), bytes.begin() + bytes.size() / 512 * 512);
  folder.Write("card.img", image);
  // Attached read-only, which is enough for a source and keeps the image as the file run sees it.
  LoopDevice loop(folder / "card.img", {"-r"});
  if (!loop.Attached()) SKIP_FOR_LACK("cannot attach a loop device: " + loop.Failure());
  ProgramResult fromFile = Markcard(folder.Path(), {"-q", "card.img", "file"});
  ProgramResult fromDevice = Markcard(folder.Path(), {"-q", loop.Path(), "device"});
  EXPECT_EQ(fromFile.exitStatus, 0) << fromFile.errors;
  EXPECT_EQ(fromDevice.exitStatus, 0) << fromDevice.errors;
  EXPECT_EQ(fromDevice.errors, "");
  EXPECT_FALSE(PiecesOf(folder / "file").empty());
  // The device is read through a different kind of file, yet offsets and contents must not differ
  // from those of the plain image.
  EXPECT_EQ(PiecesOf(folder / "device"), PiecesOf(folder / "file"));
  const Report report = ReadReport(folder / "device/report.xml");
  CheckReportedPieces(report, folder / "device", AsText(image), Sha256::Available());
  EXPECT_NE(report.text.find("markcard:image_size=\"" + std::to_string(image.size()) + "\""),
            std::string::npos);
  EXPECT_NE(report.text.find("<image_filename>" + loop.Path() + "</image_filename>"),
            std::string::npos);
  EXPECT_TRUE(report.closed);
}

TEST(MarkcardLoopDevice, IsReadToItsLastByte) {
  ScratchFolder folder;
  // Not a whole number of sectors: the loop device holds the whole sectors
  // (the kernel leaves the rest out), and the last piece runs to the end
  // of those, which is no multiple of the 4 KiB read units either.
  constexpr std::size_t kSize = 1000300;
  // A length in bytes, not a count: 1000300 / 512 is 1953 whole sectors, and 1953 * 512 = 999936.
  // The 364 bytes after that don't make a sector.
  constexpr std::size_t sectors = kSize / 512 * 512;
  std::vector<std::uint8_t> bytes = Filler(kSize, 103);
  // The last start lies at 998836, 1100 bytes before the end of the whole sectors, so a read that
  // stops short of the end shortens the last piece.
  for (std::size_t at : {std::size_t{10}, std::size_t{500000}, sectors - 1100}) Plant(bytes, at);
  folder.Write("odd.img", bytes);
  LoopDevice loop(folder / "odd.img", {"-r"});
  if (!loop.Attached()) SKIP_FOR_LACK("cannot attach a loop device: " + loop.Failure());
  const std::uint64_t deviceSize = DeviceSize(loop.Path());
  // Either size is accepted, with or without the odd tail. The checks below go by the size the
  // device reports.
  ASSERT_TRUE(deviceSize == sectors || deviceSize == kSize) << deviceSize;
  ProgramResult result = Markcard(folder.Path(), {loop.Path(), "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  const Report report = ReadReport(folder / "out/report.xml");
  EXPECT_TRUE(std::regex_match(result.errors, SummaryPattern(3, deviceSize, "out/report.xml")))
      << result.errors;
  ASSERT_EQ(report.pieces.size(), 3u);
  EXPECT_EQ(report.pieces[2].imgOffset, sectors - 1100);
  // Ending exactly at the device's size shows that the last, partial read unit was carved too.
  EXPECT_EQ(report.pieces[2].imgOffset + report.pieces[2].size, deviceSize);
  CheckReportedPieces(report, folder / "out", AsText(bytes), Sha256::Available());
  EXPECT_EQ(Between(report.text, "<markcard:bytes_read>", "</"), std::to_string(deviceSize));
  EXPECT_NE(report.text.find("markcard:image_size=\"" + std::to_string(deviceSize) + "\""),
            std::string::npos);
}

// The message of a folder refused because it lies on the source.
std::string LiesOnSource(const std::string& dir, const std::string& device) {
  return "markcard: '" + dir + "' lies on '" + device +
         "', the device being carved (write the pieces to another disk: writing there would "
         "overwrite the free space that holds the pictures)\n";
}

// Makes a file system on a device or image with the first maker the
// machine has; false when it has none that works.
bool MakeFileSystem(const std::string& target) {
  // -F lets mkfs.ext2 work on a plain image file, which it would otherwise question because it is
  // no block device.
  if (RunTool("mkfs.ext2", {"-q", "-F", target}).exitStatus == 0) return true;
  return RunTool("mkfs.vfat", {target}).exitStatus == 0;
}

// Runs markcard on `source` with DIR at each of these places on `mount`,
// expecting each refused with nothing written there.
void ExpectRefusedOnMount(const ScratchFolder& folder, const std::string& source,
                          const std::string& mount) {
  // Gives the test a folder that exists and is empty, which would be acceptable on another disk.
  // It also makes the mount's root non-empty, so the root has to be refused for lying on the
  // source before its contents are complained about. On a second call it is already there, which
  // create_directory() accepts.
  fs::create_directory(folder / mount / "empty");
  const auto before = TreeOf(folder / mount);
  for (const std::string& dir : {mount + "/out", mount, mount + "/empty", mount + "/empty/"}) {
    ProgramResult result = Markcard(folder.Path(), {source, dir});
    EXPECT_EQ(result.exitStatus, 1) << dir;
    // The message names the folder without the slash typed at its end.
    const std::string shown = dir.ends_with("/") ? dir.substr(0, dir.size() - 1) : dir;
    EXPECT_EQ(result.errors, LiesOnSource(shown, source));
    // Compared after each run, so a folder made and left behind by any one of them is caught at
    // once.
    EXPECT_EQ(TreeOf(folder / mount), before) << dir;
  }
}

TEST(MarkcardSafety, AFolderOnTheSourceDeviceIsRefused) {
  if (!MountsOfOurOwn()) SKIP_FOR_LACK("cannot make a mount namespace (needs CAP_SYS_ADMIN)");
  ScratchFolder folder;
  folder.Write("fs.img", std::vector<std::uint8_t>(8 * kBlock, 0));
  if (!MakeFileSystem((folder / "fs.img").string())) {
    SKIP_FOR_LACK("cannot make a file system: no working mkfs.ext2 or mkfs.vfat");
  }
  // Attached writable, so that a run which failed to refuse would really be able to write there
  // and be noticed. The order of declaration matters: the file system is unmounted first, then the
  // device detached, then the folder destroyed.
  LoopDevice loop(folder / "fs.img", {});
  if (!loop.Attached()) SKIP_FOR_LACK("cannot attach a loop device: " + loop.Failure());
  Mounted mounted(loop.Path(), folder / "mnt");
  if (!mounted.Held()) SKIP_FOR_LACK("cannot mount the file system: " + mounted.Failure());
  ExpectRefusedOnMount(folder, loop.Path(), "mnt");
}

// A disk image with one primary partition from sector 2048 to the end, in
// an MBR partition table.
std::vector<std::uint8_t> PartitionedImage(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes, 0);
  const std::uint32_t first = 2048;
  // For 16 MiB this is 32768 - 2048 = 30720 sectors. The image must be larger than 1 MiB, where
  // the partition begins, or the unsigned subtraction wraps around.
  const std::uint32_t sectors = static_cast<std::uint32_t>(bytes / 512) - first;
  // The first of the table's four 16-byte entries. The type is at byte 4, the first sector at 8 to
  // 11 and the sector count at 12 to 15; the other three entries stay zero and so unused.
  std::uint8_t* entry = &image[446];
  entry[1] = 0xFE;
  entry[2] = 0xFF;
  entry[3] = 0xFF;  // CHS fields out of range: LBA only
  entry[4] = 0x83;  // a Linux file system
  entry[5] = 0xFE;
  entry[6] = 0xFF;
  entry[7] = 0xFF;
  for (int n = 0; n < 4; ++n) {
    // Both numbers are stored with the lowest byte first: 2048 is 0x0800 and becomes 00 08 00 00,
    // and 30720 is 0x7800 and becomes 00 78 00 00.
    entry[8 + n] = static_cast<std::uint8_t>(first >> (8 * n));
    entry[12 + n] = static_cast<std::uint8_t>(sectors >> (8 * n));
  }
  // The signature that ends the sector. Without it the table isn't recognised and no partition
  // device appears.
  image[510] = 0x55;
  image[511] = 0xAA;
  return image;
}

TEST(MarkcardSafety, AFolderOnAPartitionOfTheSourceDiskIsRefused) {
  if (!MountsOfOurOwn()) SKIP_FOR_LACK("cannot make a mount namespace (needs CAP_SYS_ADMIN)");
  ScratchFolder folder;
  folder.Write("disk.img", PartitionedImage(16 * kBlock));
  // -P asks the kernel to look for partitions on the new device; without it the partition's device
  // node may never be made.
  LoopDevice loop(folder / "disk.img", {"-P"});
  if (!loop.Attached()) SKIP_FOR_LACK("cannot attach a loop device: " + loop.Failure());
  const std::string partition = loop.Path() + "p1";
  // A kernel without MBR support finds no partitions itself; partx reads
  // the table and adds them.
  for (int tries = 0; tries < 50 && !fs::exists(partition); ++tries) ::usleep(10'000);
  // Only tried after half a second of waiting, 50 times 10 ms, since adding a partition the kernel
  // already knows would fail.
  if (!fs::exists(partition)) RunTool("partx", {"-a", loop.Path()});
  if (!WaitUntil([&] { return fs::exists(partition); })) {
    SKIP_FOR_LACK("no partition device " + partition + " (neither the kernel nor partx made it)");
  }
  if (!MakeFileSystem(partition)) {
    SKIP_FOR_LACK("cannot make a file system: no working mkfs.ext2 or mkfs.vfat");
  }
  Mounted mounted(partition, folder / "mnt");
  if (!mounted.Held()) SKIP_FOR_LACK("cannot mount the partition: " + mounted.Failure());
  // With the whole disk as the source, the mounted device is another one than the source, so
  // markcard has to see that the partition belongs to it. With the partition as the source the two
  // are the same device. Both runs must be refused with the same message.
  ExpectRefusedOnMount(folder, loop.Path(), "mnt");
  ExpectRefusedOnMount(folder, partition, "mnt");
}

}  // namespace
