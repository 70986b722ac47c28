// A resumed run makes its pieces as the stopped one did: it takes --type,
// --trim, --no-hash and --layout from the command line its report records,
// and refuses a different choice, naming the option.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "card/command_line.h"
#include "card/source_reader.h"
#include "jpeg_fixtures.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/jpeg_fixture.h"
#include "tests/test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Photos of both kinds over four blocks, false starts among them, the last
// one cut short.
Bytes PhotoSource() {
  Bytes source;
  std::uint32_t seed = 0;
  // Each of the four rounds lays down three groups: a quarter block of filler, a false start, the
  // first 100 bytes of that filler again, then a whole photo. That gives twelve photos and twelve
  // false starts. The seed grows with each group, so no two groups draw their filler from the same
  // seed.
  for (std::size_t block = 0; block < 4; ++block) {
    for (const char* name : {"exif_progressive", "baseline", "bare"}) {
      const Bytes filler = Filler(SourceReader::kBlockSize / 4, ++seed);
      source.insert(source.end(), filler.begin(), filler.end());
      // A JPEG start marker and an APP1 marker with length 0x0010, as a photo may begin, but
      // filler follows where the segment's content and the next marker belong.
      for (std::uint8_t byte : {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}) source.push_back(byte);
      source.insert(source.end(), filler.begin(), filler.begin() + 100);
      const Bytes photo = Fixture(name);
      source.insert(source.end(), photo.begin(), photo.end());
    }
  }
  source.erase(source.end() - 100, source.end());
  return source;
}

// Goes through ParseCommandLine, so the cases use the spellings a user types. The words land
// between the program name and the two operands: {"--trim"} becomes markcard --trim card.img out.
// The vector is taken by value, so the caller's list stays as it was. A failed parse is noted with
// EXPECT, since ASSERT cannot be used in a function that returns a value.
CardOptions Options(std::vector<const char*> words) {
  words.insert(words.begin(), "markcard");
  words.push_back("card.img");
  words.push_back("out");
  CommandLine line = ParseCommandLine(words);
  EXPECT_EQ(line.action, CommandLine::Action::Run) << line.error;
  return line.options;
}

struct Shape {
  const char* what;
  std::vector<const char*> started;
  std::vector<const char*> resumed;
  // Empty when the resume goes on; else what the refusal names.
  std::string refused;
  // The stopped run's report as a run from before the types wrote it: no
  // shape in its head.
  bool reportWithoutShape = false;
};

// Edits the report in place, so it must run after the stop and before the resume. The 8 is the
// length of "<creator": all from there up to the next '>' goes, and a bare <creator> remains. The
// report must already hold that element.
void DropShape(FakeHostFiles& host) {
  std::vector<std::uint8_t>& report = host.files["out/report.xml"].bytes;
  std::string text(report.begin(), report.end());
  const std::size_t from = text.find("<creator") + 8;
  text.erase(from, text.find('>', from) - from);
  // Nor a --type on its command line, which had none.
  const std::size_t type = text.find(" --type=jfif");
  // The 12 counts the space before the option too. Only the spelling with = is matched, which is
  // how the cases with an older report start their run.
  if (type != std::string::npos) text.erase(type, 12);
  report.assign(text.begin(), text.end());
}

// GoogleTest finds this overload by argument-dependent lookup and prints the label of a failing
// case with it.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

class ResumedShape : public testing::TestWithParam<Shape> {};

TEST_P(ResumedShape, KeepsThePiecesOfTheStoppedRunOrIsRefused) {
  // Three runs over equal sources: one goes through undisturbed in its own host, one is stopped in
  // a second host, and the resume works in that second host, where the stopped run's report and
  // pieces lie.
  const Shape& shape = GetParam();
  FakeHostFiles whole;
  whole.files["card.img"].bytes = PhotoSource();
  const CardOutcome uninterrupted = CarveInDouble(whole, "card.img", "out", Options(shape.started));
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.errors;

  FakeHostFiles host;
  host.files["card.img"].bytes = PhotoSource();
  FakeCardConsole stopping;
  stopping.stopAtLook = 3;
  const CardOutcome stopped =
      CarveInDouble(host, "card.img", "out", Options(shape.started), &stopping);
  ASSERT_EQ(stopped.status, card_status::kSignalBase + 15) << stopped.errors;
  // If the stop came after the last piece, the resume would have nothing to add and the
  // comparisons below would prove nothing.
  ASSERT_LT(stopped.pieces.size(), uninterrupted.pieces.size());

  if (shape.reportWithoutShape) DropShape(host);
  std::vector<const char*> resumeWords = shape.resumed;
  resumeWords.push_back("--resume");
  const CardOutcome resumed = CarveInDouble(host, "card.img", "out", Options(resumeWords));
  if (!shape.refused.empty()) {
    EXPECT_EQ(resumed.status, card_status::kFailed);
    EXPECT_NE(resumed.errors.find("cannot go on with " + shape.refused), std::string::npos)
        << resumed.errors;
    // A refusal must also leave the pieces of the stopped run as they were.
    EXPECT_EQ(resumed.pieces, stopped.pieces);
    return;
  }
  ASSERT_EQ(resumed.status, 0) << resumed.errors;
  // The false starts of the stopped part are counted too.
  const auto falseStarts = [](const FakeHostFiles& files) {
    // The tag takes 23 of the 30 characters, which leaves 7 for the count and the start of what
    // follows it, so counts of 1, 12 and 120 all compare as different.
    const std::string report = files.Text("out/report.xml");
    const std::size_t at = report.find("<markcard:false_starts>");
    return at == std::string::npos ? std::string("none") : report.substr(at, 30);
  };
  EXPECT_EQ(falseStarts(host), falseStarts(whole));
  ASSERT_EQ(resumed.pieces.size(), uninterrupted.pieces.size());
  for (std::size_t n = 0; n < resumed.pieces.size(); ++n) {
    EXPECT_EQ(resumed.pieces[n], uninterrupted.pieces[n]) << n;
    EXPECT_EQ(resumed.pieces[n].record.sha256, uninterrupted.pieces[n].record.sha256) << n;
    EXPECT_EQ(resumed.pieces[n].record.incomplete, uninterrupted.pieces[n].record.incomplete) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumedShape,
    testing::Values(
        Shape{"jpeg", {}, {}, ""},
        Shape{"jpeg named again", {"--type=jpeg"}, {"--type", "jpeg"}, ""},
        Shape{"jfif kept", {"--type=jfif"}, {}, ""},
        Shape{"jfif trimmed kept", {"--type=jfif", "--trim"}, {}, ""},
        Shape{"no digests kept", {"--no-hash"}, {}, ""},
        Shape{"jfif refuses jpeg", {"--type=jfif"}, {"--type=jpeg"}, "--type=jpeg"},
        Shape{"jpeg refuses jfif", {}, {"--type=jfif"}, "--type=jfif"},
        Shape{"untrimmed refuses --trim", {"--type=jfif"}, {"--trim"}, "--trim"},
        Shape{"digests refuse --no-hash", {}, {"--no-hash"}, "--no-hash"},
        Shape{"original folders kept", {"--layout=folders"}, {}, ""},
        Shape{"original folders named again", {"--layout=folders"}, {"--layout", "folders"}, ""},
        Shape{"original folders refuse numbered",
              {"--layout=folders"},
              {"--layout=numbered"},
              "--layout=numbered"},
        Shape{"numbered refuses original folders", {}, {"--layout=folders"}, "--layout=folders"},
        Shape{"an older report refuses original folders",
              {"--type=jfif"},
              {"--layout=folders"},
              "--layout=folders",
              true},
        Shape{"an older report is jfif", {"--type=jfif"}, {}, "", true},
        Shape{"an older trimmed report", {"--type=jfif", "--trim"}, {}, "", true},
        Shape{
            "an older report refuses jpeg", {"--type=jfif"}, {"--type=jpeg"}, "--type=jpeg", true}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, and the names must differ
      // from each other. "untrimmed refuses --trim" becomes untrimmed_refuses___trim, so two
      // labels that differ only in punctuation would clash.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
