#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "card/progress_meter.h"
#include "card/source_reader.h"
#include "common/piece_folders.h"
#include "host/sha256.h"
#include "jpeg_fixtures.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/jpeg_fixture.h"
#include "tests/test_bytes.h"

namespace {

Sha256Digest DigestOf(const std::vector<std::uint8_t>& bytes) {
  Sha256 digest;
  digest.Update(bytes);
  return digest.Finish();
}

// A source of 1200 pieces, over three folders, some of them with bytes
// that could not be read.
std::vector<std::uint8_t> ManyPieces() {
  std::vector<std::uint8_t> bytes = Filler(1200 * 1500 + 700, 42);
  for (std::size_t at = 300; at + 1100 < bytes.size(); at += 1500) Plant(bytes, at);
  return bytes;
}

// The files and folders that a killed run left, in a fresh double that
// has none of its open files.
FakeHostFiles LeftBehind(const FakeHostFiles& killed) {
  FakeHostFiles next;
  next.files = killed.files;
  next.directories = killed.directories;
  return next;
}

CardOptions Resuming() {
  CardOptions options = JfifOptions();
  options.resume = true;
  return options;
}

// Every name DIR holds beside the piece files the report names and their
// thumbnails.
std::vector<std::string> StrayEntries(const FakeHostFiles& host, const std::string& dir,
                                      const std::vector<CarvedPiece>& reported) {
  std::set<std::string> expected{dir + "/report.xml", dir + "/index.html"};
  for (const CarvedPiece& piece : reported) {
    expected.insert(dir + "/" + piece.name);
    expected.insert(dir + "/" + PieceThumbnailName(piece.name));
  }
  std::vector<std::string> stray;
  for (const auto& [name, file] : host.files) {
    if (name.starts_with(dir + "/") && !expected.contains(name) && !name.ends_with("/index.html")) {
      stray.push_back(name);
    }
  }
  return stray;
}

// The pieces of a run, as offset and bytes, whatever their names.
std::multiset<std::pair<std::uint64_t, std::vector<std::uint8_t>>> ByContent(
    const std::vector<CarvedPiece>& pieces) {
  std::multiset<std::pair<std::uint64_t, std::vector<std::uint8_t>>> content;
  for (const CarvedPiece& piece : pieces) content.insert({piece.offset, piece.bytes});
  return content;
}

// The report's lines that list the unreadable ranges of the source.
std::vector<std::string> UnreadableLines(const std::string& report) {
  std::vector<std::string> lines;
  for (std::size_t at = report.find("<markcard:unreadable "); at != std::string::npos;
       at = report.find("<markcard:unreadable ", at + 1)) {
    lines.push_back(report.substr(at, report.find('\n', at) - at));
  }
  return lines;
}

// What a run that went through to its end leaves, however often it was
// killed and resumed: the model's pieces, each once, with their digests,
// nothing else in DIR, a finished report, and a contact sheet of them all.
void ExpectTheWholeRun(const FakeHostFiles& host, const CardOutcome& outcome,
                       const std::vector<CarvedPiece>& expected, bool digests) {
  EXPECT_EQ(ByContent(outcome.pieces), ByContent(expected));
  EXPECT_EQ(outcome.pieces.size(), expected.size());
  EXPECT_EQ(StrayEntries(host, "out", outcome.pieces), std::vector<std::string>{});
  for (std::size_t i = 0; i < outcome.pieces.size(); ++i) {
    const CarvedPiece& piece = outcome.pieces[i];
    // 500 to a folder, in the report's order, however the runs divided them.
    EXPECT_EQ(FolderNumberOf(piece.name), i / kPiecesPerFolder + 1) << piece.name;
    EXPECT_EQ(piece.record.size, piece.bytes.size()) << piece.name;
    if (digests && Sha256::Available()) {
      EXPECT_EQ(piece.record.sha256, DigestOf(piece.bytes)) << piece.name;
    }
  }
  EXPECT_TRUE(host.Text("out/report.xml").ends_with("</dfxml>\n"));
  std::vector<std::uint64_t> offsets;
  for (const CarvedPiece& piece : expected) offsets.push_back(piece.offset);
  EXPECT_EQ(OffsetsOnTheSheet(host, "out"), offsets);
}

class CardResume : public testing::Test {
 protected:
  void SetUp() override {
    FakeHostFiles whole;
    whole.files["card.img"] = Source();
    const CardOutcome uninterrupted = CarveInDouble(whole, "card.img", "out");
    ASSERT_EQ(uninterrupted.status, card_status::kUnreadable) << uninterrupted.errors;
    // The truth is the model, not the run: a fault that every run shares
    // must not pass.
    expected_ = ModelPieces(AsRead(Source()));
    ASSERT_EQ(uninterrupted.pieces, expected_);
    unreadableLines_ = UnreadableLines(whole.Text("out/report.xml"));
    ASSERT_EQ(unreadableLines_.size(), 1u);
    callsOfWholeRun_ = whole.calls.size();
    calls_ = whole.calls;
    ASSERT_GT(expected_.size(), 1000u);
  }

  // The source's bytes as the run reads them: every 4 KiB unit that holds
  // an unreadable byte reads as zeros from that byte to the unit's end.
  static std::vector<std::uint8_t> AsRead(const FakeHostFiles::File& source) {
    std::vector<std::uint8_t> bytes = source.bytes;
    for (const auto& [from, to] : source.unreadable) {
      const std::uint64_t unitEnd =
          (to + SourceReader::kUnitSize - 1) / SourceReader::kUnitSize * SourceReader::kUnitSize;
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(unitEnd), 0);
    }
    return bytes;
  }

  static FakeHostFiles::File Source() {
    FakeHostFiles::File source;
    source.bytes = ManyPieces();
    source.unreadable = {{400 * 1500 + 9000, 400 * 1500 + 9000 + 8192}};
    return source;
  }

  // Kills a run at `crashAt` calls, resumes it (killed again at
  // `secondCrashAt`, if given), and resumes to the end.
  void KillAndResume(std::size_t crashAt, std::optional<std::size_t> secondCrashAt = std::nullopt) {
    SCOPED_TRACE("killed at call " + std::to_string(crashAt) + ": " + calls_[crashAt - 1]);
    FakeHostFiles killed;
    killed.files["card.img"] = Source();
    killed.crashAtCall = crashAt;
    CarveInDouble(killed, "card.img", "out");
    ASSERT_TRUE(killed.Crashed());

    FakeHostFiles resumed = LeftBehind(killed);
    if (secondCrashAt) {
      resumed.crashAtCall = *secondCrashAt;
      CarveInDouble(resumed, "card.img", "out", Resuming());
      resumed = LeftBehind(resumed);
    }
    // A run killed before DIR held anything starts again without --resume.
    const bool started = resumed.files.contains("out/report.xml");
    const CardOutcome outcome =
        CarveInDouble(resumed, "card.img", "out", started ? Resuming() : JfifOptions());
    ASSERT_EQ(outcome.status, card_status::kUnreadable) << outcome.errors;
    ExpectTheWholeRun(resumed, outcome, expected_, true);
    EXPECT_EQ(UnreadableLines(resumed.Text("out/report.xml")), unreadableLines_);
  }

  // The call that comes right after the first call of this kind, from the
  // nth on.
  std::size_t CallAfter(const std::string& prefix, int nth) const {
    int seen = 0;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].starts_with(prefix) && ++seen == nth) return i + 2;
    }
    ADD_FAILURE() << "no call " << prefix;
    return 1;
  }

  std::vector<CarvedPiece> expected_;
  std::vector<std::string> unreadableLines_;
  std::size_t callsOfWholeRun_ = 0;
  std::vector<std::string> calls_;
};

// The moments that matter most, by construction: before the report's head
// is whole, between a piece's rename and its record, while a record is
// being written, and where a new folder begins.
TEST_F(CardResume, AfterAKillAtEachTellingMoment) {
  KillAndResume(CallAfter("OpenFolder out", 1));
  KillAndResume(CallAfter("MakeFolder out", 1));
  KillAndResume(CallAfter("CreateNew out/report.xml", 1));
  KillAndResume(CallAfter("Write out/report.xml", 1) - 1);
  KillAndResume(CallAfter("Rename out/piece-in-progress.part", 1));
  KillAndResume(CallAfter("Rename out/piece-in-progress.part", 37));
  KillAndResume(CallAfter("Write out/report.xml", 20) - 1);
  KillAndResume(CallAfter("MakeFolder out/0002", 1) - 1);
  KillAndResume(CallAfter("MakeFolder out/0002", 1));
  KillAndResume(CallAfter("MakeFolder out/0003", 1));
  KillAndResume(callsOfWholeRun_ - 1);
}

TEST_F(CardResume, AfterKillsAtRandomMomentsAndDuringResumes) {
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    const std::size_t first = 1 + random() % callsOfWholeRun_;
    const std::size_t second = 1 + random() % callsOfWholeRun_;
    KillAndResume(first, round % 2 == 0 ? std::optional(second) : std::nullopt);
  }
}

TEST_F(CardResume, AfterTheDiskFilledUpAndRoomWasMade) {
  for (std::uint64_t room : {500, 5000, 400000, 1500000}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    FakeHostFiles host;
    host.files["card.img"] = Source();
    host.diskSpace = room;
    const CardOutcome full = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(full.status, card_status::kFailed);
    ASSERT_TRUE(full.errors.find("No space left on device") != std::string::npos) << full.errors;
    host.diskSpace.reset();
    const bool started = host.files.contains("out/report.xml");
    const CardOutcome resumed =
        CarveInDouble(host, "card.img", "out", started ? Resuming() : JfifOptions());
    ASSERT_EQ(resumed.status, card_status::kUnreadable) << resumed.errors;
    EXPECT_EQ(ByContent(resumed.pieces), ByContent(expected_));
    EXPECT_EQ(StrayEntries(host, "out", resumed.pieces), std::vector<std::string>{});
  }
}

// A JPEG of 188 bytes: an image that --trim cuts to far less than the 1024
// bytes a piece spans at least.
std::vector<std::uint8_t> ShortJpeg() {
  std::vector<std::uint8_t> image = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',
                                     'F',  0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
                                     0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  image.insert(image.end(), 64, 0x01);
  for (std::uint8_t byte : {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11,
                            0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01}) {
    image.push_back(byte);
  }
  image.insert(image.end(), 16, 0x00);
  for (std::uint8_t byte : {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}) {
    image.push_back(byte);
  }
  image.insert(image.end(), 50, 0x12);
  image.push_back(0xFF);
  image.push_back(0xD9);
  return image;
}

// --trim, killed and resumed. Each group of 9000 bytes holds a short image
// with a start 600 bytes into it, which the piece rule passes over; a whole
// image of 2576 bytes in a piece of 3000; and a start with no image, which
// is copied whole. A resumed run must go on 1024 bytes past the last
// reported piece's start, however short its file, and count every piece,
// earlier or not, by what its file holds.
class CardTrimResume : public testing::TestWithParam<bool> {
 protected:
  static constexpr std::size_t kGroups = 80;
  static constexpr std::size_t kGroupLength = 9000;

  void SetUp() override {
    source_ = Filler(kGroups * kGroupLength, 31);
    const std::vector<std::uint8_t> shortImage = ShortJpeg();
    const std::vector<std::uint8_t> wholeImage = Fixture("baseline");
    ASSERT_FALSE(wholeImage.empty());
    std::map<std::uint64_t, std::uint64_t> imageAt;
    for (std::size_t group = 0; group < kGroups; ++group) {
      const std::size_t at = group * kGroupLength;
      std::copy(shortImage.begin(), shortImage.end(), source_.begin() + at);
      Plant(source_, at + 600);
      std::copy(wholeImage.begin(), wholeImage.end(), source_.begin() + at + 3000);
      Plant(source_, at + 6000);
      imageAt[at] = shortImage.size();
      imageAt[at + 3000] = wholeImage.size();
      imagesLength_ += shortImage.size() + wholeImage.size();
    }
    expected_ = TrimmedToImages(ModelPieces(source_), imageAt);
    ASSERT_EQ(expected_.size(), 3 * kGroups);
    for (const CarvedPiece& piece : expected_) written_ += piece.bytes.size();

    FakeHostFiles whole;
    whole.files["card.img"].bytes = source_;
    const CardOutcome uninterrupted = CarveInDouble(whole, "card.img", "out", Options(false));
    ASSERT_EQ(uninterrupted.status, card_status::kDone) << uninterrupted.errors;
    ASSERT_EQ(uninterrupted.pieces, expected_);
    calls_ = whole.calls;
  }

  CardOptions Options(bool resume) const {
    CardOptions options = JfifOptions();
    options.trim = true;
    options.makeDigests = GetParam();
    options.resume = resume;
    return options;
  }

  void KillAndResume(std::size_t crashAt) {
    SCOPED_TRACE("killed at call " + std::to_string(crashAt) + ": " + calls_[crashAt - 1]);
    FakeHostFiles killed;
    killed.files["card.img"].bytes = source_;
    killed.crashAtCall = crashAt;
    CarveInDouble(killed, "card.img", "out", Options(false));
    ASSERT_TRUE(killed.Crashed());
    FakeHostFiles resumed = LeftBehind(killed);
    const bool started = resumed.files.contains("out/report.xml");
    const CardOutcome outcome = CarveInDouble(resumed, "card.img", "out", Options(started));
    ASSERT_EQ(outcome.status, card_status::kDone) << outcome.errors;
    ExpectTheWholeRun(resumed, outcome, expected_, GetParam());

    // The summary counts the pieces of both runs by what their files hold,
    // and the bytes that this run read, beside those the earlier one read.
    const std::string report = resumed.Text("out/report.xml");
    const std::string readTag = "<markcard:bytes_read>";
    const std::uint64_t readNow = std::stoull(report.substr(report.find(readTag) + readTag.size()));
    const std::string fromTag = "<markcard:resumed count=\"1\" from=\"";
    const std::size_t from = report.find(fromTag);
    const std::uint64_t readBefore =
        from == std::string::npos ? 0 : std::stoull(report.substr(from + fromTag.size()));
    EXPECT_EQ(readBefore + readNow, source_.size()) << report;
    std::string summary = "markcard: " + std::to_string(expected_.size()) + " pieces, " +
                          HumanBytes(written_) + " written, " + HumanBytes(imagesLength_) +
                          " of it images (" + std::to_string(kGroups) +
                          " with no image end, copied whole); " + HumanBytes(readNow) + " read in ";
    EXPECT_TRUE(outcome.errors.starts_with(summary)) << outcome.errors;
    if (started) {
      EXPECT_NE(outcome.errors.find(", going on after the " + HumanBytes(readBefore) +
                                    " that earlier runs read; "),
                std::string::npos)
          << outcome.errors;
    }
  }

  // The call right after the nth one whose text begins with `prefix`.
  std::size_t CallAfter(const std::string& prefix, int nth) const {
    int seen = 0;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].starts_with(prefix) && ++seen == nth) return i + 2;
    }
    ADD_FAILURE() << "no call " << prefix;
    return 1;
  }

  std::vector<std::uint8_t> source_;
  std::vector<CarvedPiece> expected_;
  std::uint64_t written_ = 0;
  std::uint64_t imagesLength_ = 0;
  std::vector<std::string> calls_;
};

// Killed as the short image's piece is named and its record written, and
// as each of the other two kinds is: the last reported piece is each kind
// in turn. Then at moments drawn from one seed.
TEST_P(CardTrimResume, AfterAKillAtEachTellingMomentAndAtRandom) {
  const std::string part = "Rename out/piece-in-progress.part";
  for (int piece : {1, 2, 3, 4, 61, 62, 63, 64, 65, 66}) KillAndResume(CallAfter(part, piece));
  for (int record : {2, 3, 4, 5, 40}) KillAndResume(CallAfter("Write out/report.xml", record));
  std::mt19937 random(2027);
  // A kill at the report's last close, or after it, leaves a finished run,
  // which a resume has nothing to go on with: the draws are of the calls
  // before it.
  for (int round = 0; round < 12; ++round) KillAndResume(1 + random() % (calls_.size() - 2));
}

INSTANTIATE_TEST_SUITE_P(DigestsOrNot, CardTrimResume, testing::Bool());

// A resumed run's progress, and its warning of little room, count from
// where it goes on: its rate is that of its own reading, and the room the
// pieces may take is that of the rest of the source.
TEST(CardResumedRun, ProgressAndRoomCountFromWhereItGoesOn) {
  std::vector<std::uint8_t> bytes = Filler(20 * 1000 * 1000, 17);
  for (std::size_t at = 500; at + 4 < bytes.size(); at += 300000) Plant(bytes, at);
  FakeHostFiles killed;
  killed.files["card.img"].bytes = bytes;
  killed.crashAtCall = 400;
  CarveInDouble(killed, "card.img", "out");
  ASSERT_TRUE(killed.Crashed());
  const std::vector<CarvedPiece> reported = PiecesInReport(killed, "out");
  ASSERT_GT(reported.size(), 10u);
  const std::uint64_t readFrom = reported.back().offset + reported.back().bytes.size();

  FakeHostFiles full = LeftBehind(killed);
  full.diskSpace = 5000;
  // The room is told once the pieces the report does not name are gone.
  std::uint64_t freed = 0;
  for (const std::string& stray : StrayEntries(full, "out", reported)) {
    freed += full.files.at(stray).bytes.size();
  }
  const CardOutcome warned = CarveInDouble(full, "card.img", "out", Resuming());
  EXPECT_TRUE(warned.errors.starts_with("markcard: 'out' has " + HumanBytes(5000 + freed) +
                                        " free, less than the " +
                                        HumanBytes(bytes.size() - readFrom) + " of 'card.img'"))
      << warned.errors;

  FakeHostFiles resumed = LeftBehind(killed);
  FakeCardConsole console;
  console.terminal = true;
  ASSERT_EQ(CarveInDouble(resumed, "card.img", "out", Resuming(), &console).status,
            card_status::kDone);
  // The first line comes one look at the clock (10 ms) after the start,
  // with one block of 512 KiB read.
  const std::size_t line = console.errors.find('\r');
  ASSERT_NE(line, std::string::npos) << console.errors;
  EXPECT_NE(console.errors.find("  52.4 MB/s  ", line), std::string::npos)
      << console.errors.substr(line, 80);
}

// A source is known by its size and sampled bytes, not by its name: the
// same bytes under another name go on, and the report's tail names it; one
// byte changed where a run samples is another source.
TEST(CardResumeSource, IsKnownByWhatItHoldsNotByItsName) {
  FakeHostFiles host;
  host.files["card.img"].bytes = ManyPieces();
  const std::size_t middle = host.files["card.img"].bytes.size() / 7 * 3;
  host.crashAtCall = 3000;
  CarveInDouble(host, "card.img", "cut");
  FakeHostFiles left = LeftBehind(host);
  left.files["./card.img"] = left.files["card.img"];
  left.files["changed.img"] = left.files["card.img"];
  left.files["changed.img"].bytes[middle] ^= 0x01;

  if (!Sha256::Available()) {
    // A build without digests knows its source by its name alone.
    const CardOutcome renamed = CarveInDouble(left, "./card.img", "cut", Resuming());
    EXPECT_EQ(renamed.status, card_status::kFailed);
    EXPECT_NE(renamed.errors.find("'cut' holds the run of another source, 'card.img'"),
              std::string::npos)
        << renamed.errors;
    return;
  }
  FakeHostFiles refused = left;
  const CardOutcome other = CarveInDouble(refused, "changed.img", "cut", Resuming());
  EXPECT_EQ(other.status, card_status::kFailed);
  EXPECT_NE(other.errors.find("'changed.img' is not the source of the run in 'cut', 'card.img': "
                              "the same size, but other bytes where the run sampled them"),
            std::string::npos)
      << other.errors;
  EXPECT_EQ(refused.files, left.files);

  const CardOutcome same = CarveInDouble(left, "./card.img", "cut", Resuming());
  ASSERT_EQ(same.status, card_status::kDone) << same.errors;
  EXPECT_TRUE(same.errors.starts_with("markcard: './card.img' is the source the run in 'cut' "
                                      "carved as 'card.img' (its size and sampled bytes agree); "
                                      "going on\n"))
      << same.errors;
  EXPECT_NE(left.Text("cut/report.xml")
                .find("  <markcard:resumed_source>./card.img</markcard:resumed_source>\n"),
            std::string::npos);
  // As one run of it would have carved it.
  FakeHostFiles whole;
  whole.files["card.img"].bytes = ManyPieces();
  ASSERT_EQ(CarveInDouble(whole, "card.img", "one").status, card_status::kDone);
  EXPECT_EQ(PiecesInReport(left, "cut"), PiecesInReport(whole, "one"));
}

TEST(CardResumeRefusal, NamesWhatIsWrong) {
  FakeHostFiles host;
  host.files["card.img"].bytes = ManyPieces();
  host.files["other.img"].bytes = ManyPieces();
  host.files["other.img"].bytes.push_back(0);
  ASSERT_EQ(CarveInDouble(host, "card.img", "done").status, card_status::kDone);
  host.crashAtCall = host.calls.size() + 3000;
  CarveInDouble(host, "card.img", "cut");
  FakeHostFiles left = LeftBehind(host);
  left.directories.push_back("empty");
  left.files["junk/report.xml"].bytes = Bytes("<html>\n");
  left.directories.push_back("junk");
  left.files["noreport/x"].bytes = Bytes("x");
  left.directories.push_back("noreport");

  struct Refusal {
    const char* source;
    const char* dir;
    int status;
    const char* message;
  };
  for (const Refusal& refusal : {
           Refusal{"card.img", "empty", card_status::kFailed, "'empty' holds no run to resume"},
           Refusal{"card.img", "missing", card_status::kFailed, "'missing' holds no run to resume"},
           Refusal{"card.img", "noreport", card_status::kFailed, "'noreport' holds no run"},
           Refusal{"card.img", "junk", card_status::kFailed, "not a markcard report"},
           // Known by its sampled bytes where the build makes digests, by its
           // name where it does not.
           Refusal{"other.img", "cut", card_status::kFailed,
                   Sha256::Available()
                       ? "'other.img' holds 1800701 bytes, but the run in 'cut' carved 1800700 of "
                         "'card.img'"
                       : "'cut' holds the run of another source, 'card.img'"},
           Refusal{"card.img", "done", card_status::kDone, "has finished already"},
       }) {
    SCOPED_TRACE(refusal.dir);
    const auto filesBefore = left.files;
    const CardOutcome outcome = CarveInDouble(left, refusal.source, refusal.dir, Resuming());
    EXPECT_EQ(outcome.status, refusal.status);
    EXPECT_NE(outcome.errors.find(refusal.message), std::string::npos) << outcome.errors;
    EXPECT_EQ(left.files, filesBefore);
  }

  // The same name, but not the same source.
  FakeHostFiles grown = LeftBehind(left);
  grown.files["card.img"].bytes.push_back(0);
  const CardOutcome outcome = CarveInDouble(grown, "card.img", "cut", Resuming());
  EXPECT_EQ(outcome.status, card_status::kFailed);
  EXPECT_NE(outcome.errors.find("'card.img' holds 1800701 bytes, but the run in 'cut' carved "
                                "1800700"),
            std::string::npos)
      << outcome.errors;
}

// A finished run's report, which a run that joined photos writes anew
// without the records of the pieces the joins replaced: its records no
// longer sit where their places in the run put them, and it still tells
// only that the run has finished, with nothing in DIR touched.
TEST(CardResumeRefusal, AFinishedReportWithoutReplacedRecordsHasFinished) {
  FakeHostFiles host;
  host.files["card.img"].bytes = ManyPieces();
  ASSERT_EQ(CarveInDouble(host, "card.img", "done").status, card_status::kDone);
  const std::vector<std::uint8_t>& reportBytes = host.files.at("done/report.xml").bytes;
  std::string report(reportBytes.begin(), reportBytes.end());
  ASSERT_NE(report.find("<filename>0002/"), std::string::npos) << "a second folder";
  const std::size_t firstStart = report.find("  <fileobject>\n");
  const std::string recordEnd = "  </fileobject>\n";
  report.erase(firstStart, report.find(recordEnd, firstStart) + recordEnd.size() - firstStart);
  host.files["done/report.xml"].bytes = Bytes(report);
  const auto filesBefore = host.files;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "done", Resuming());
  EXPECT_EQ(outcome.status, card_status::kDone);
  EXPECT_NE(outcome.errors.find("has finished already"), std::string::npos) << outcome.errors;
  EXPECT_EQ(host.files, filesBefore);
}

// A report whose records were changed after the run: each number is
// held against the source and against the records before it, and the
// report is refused at the first record that breaks one, by its place in
// the file, with nothing in DIR touched.
TEST(CardResumeRefusal, NamesTheFirstRecordThatTheRunCannotHaveWritten) {
  FakeHostFiles host;
  host.files["card.img"].bytes = ManyPieces();
  // Killed once 20 records are in, however far the digest workers let the
  // records lag behind the pieces.
  int reportWrites = 0;
  host.beforeCall = [&](const std::string& call) {
    if (call == "Write cut/report.xml" && ++reportWrites == 21) {
      host.crashAtCall = host.calls.size() + 2;
    }
  };
  CarveInDouble(host, "card.img", "cut");
  host.beforeCall = nullptr;
  ASSERT_TRUE(host.Crashed());
  const FakeHostFiles left = LeftBehind(host);
  const std::vector<std::uint8_t>& reportBytes = left.files.at("cut/report.xml").bytes;
  const std::string report(reportBytes.begin(), reportBytes.end());
  const std::string recordEnd = "  </fileobject>\n";
  const std::size_t lastEnd = report.rfind(recordEnd) + recordEnd.size();
  const std::size_t lastStart = report.rfind("  <fileobject>\n", lastEnd - recordEnd.size());
  ASSERT_NE(lastStart, std::string::npos);
  const std::string lastRecord = report.substr(lastStart, lastEnd - lastStart);
  std::size_t records = 0;
  for (std::size_t at = 0; (at = report.find("<fileobject>", at)) < lastEnd; ++at) ++records;
  ASSERT_GT(records, 10u);

  // The last record again, at another start.
  const auto movedTo = [&](const std::string& start) {
    std::string record = lastRecord;
    const std::string tag = "<markcard:img_offset>";
    const std::size_t at = record.find(tag) + tag.size();
    record.replace(at, record.find('<', at) - at, start);
    const std::string runTag = "img_offset=\"";
    const std::size_t runAt = record.find(runTag) + runTag.size();
    record.replace(runAt, record.find('"', runAt) - runAt, start);
    return record;
  };
  std::string copies;
  for (int n = 0; n < 30000; ++n) copies += lastRecord;
  const struct {
    const char* what;
    std::string added;
    const char* fault;
  } cases[] = {
      {"a start at 2^64-1", movedTo("18446744073709551615"), "lies past the source's end"},
      {"a start past the source's end", movedTo("1800701"), "lies past the source's end"},
      {"the last record again", lastRecord, "starts before the end of the piece before it"},
      {"30000 copies of the last record", copies, "starts before the end of the piece before it"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FakeHostFiles changed = LeftBehind(left);
    changed.files["cut/report.xml"].bytes =
        Bytes(report.substr(0, lastEnd) + test.added + report.substr(lastEnd));
    const auto filesBefore = changed.files;
    const CardOutcome outcome = CarveInDouble(changed, "card.img", "cut", Resuming());
    EXPECT_EQ(outcome.status, card_status::kFailed);
    const std::string expected = "'cut/report.xml' cannot be resumed from: its record " +
                                 std::to_string(records + 1) + ", at byte " +
                                 std::to_string(lastEnd) + ", " + test.fault;
    EXPECT_NE(outcome.errors.find(expected), std::string::npos) << outcome.errors;
    EXPECT_EQ(changed.files, filesBefore);
  }
}

}  // namespace

namespace {

// Photos of the default type among false starts: groups of starts that are
// no image, a whole photo, and a photo whose coded data breaks off, over
// two folders.
std::vector<std::uint8_t> PhotosAmongFalseStarts() {
  std::vector<std::uint8_t> bytes;
  const auto put = [&](const std::vector<std::uint8_t>& part, std::size_t gap) {
    const std::vector<std::uint8_t> filler = Filler(gap, static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), filler.begin(), filler.end());
    bytes.insert(bytes.end(), part.begin(), part.end());
  };
  const std::vector<std::uint8_t> whole = Fixture("bare");
  std::vector<std::uint8_t> broken = Fixture("baseline");
  broken[broken.size() - 400] = 0xFF;
  broken[broken.size() - 399] = 0xC8;
  for (int group = 0; group < 300; ++group) {
    for (int code = 0xC0 + group % 7; code < 0x100; code += 23) {
      put({0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(code), 0x00, 0x10}, 40);
    }
    put(whole, 300);
    put(broken, 200);
  }
  put({}, 3000);
  return bytes;
}

std::string FalseStartsOf(const std::string& report) {
  const std::string tag = "<markcard:false_starts>";
  const std::size_t at = report.find(tag);
  return at == std::string::npos ? "" : report.substr(at + tag.size(), report.find('<', at + 1) - at - tag.size());
}

// However the runs divided the card (a full disk, a kill), the run that
// ends it counts the false starts and gives the photos one run does.
TEST(ImageResume, CountsTheFalseStartsAndGivesThePhotosOfOneRun) {
  CardOptions fresh;
  fresh.reassemble = false;
  CardOptions resuming = fresh;
  resuming.resume = true;
  FakeHostFiles whole;
  whole.files["card.img"].bytes = PhotosAmongFalseStarts();
  const CardOutcome once = CarveInDouble(whole, "card.img", "out", fresh);
  ASSERT_EQ(once.status, card_status::kDone) << once.errors;
  ASSERT_GT(once.pieces.size(), 500u);
  const std::string falseStarts = FalseStartsOf(whole.Text("out/report.xml"));
  ASSERT_NE(falseStarts, "");
  ASSERT_NE(falseStarts, "0");
  const std::size_t calls = whole.calls.size();

  struct Division {
    std::optional<std::uint64_t> room;
    std::size_t crashAt = 0;
  };
  std::vector<Division> divisions;
  for (std::uint64_t room : {2000, 30000, 400000, 1000000}) divisions.push_back({room, 0});
  std::mt19937 random(36);
  for (int n = 0; n < 12; ++n) divisions.push_back({std::nullopt, 1 + random() % calls});
  for (const Division& division : divisions) {
    SCOPED_TRACE(division.room ? "room for " + std::to_string(*division.room)
                               : "killed at call " + std::to_string(division.crashAt));
    FakeHostFiles host;
    host.files["card.img"].bytes = PhotosAmongFalseStarts();
    host.diskSpace = division.room;
    if (division.crashAt > 0) host.crashAtCall = division.crashAt;
    CarveInDouble(host, "card.img", "out", fresh);
    FakeHostFiles next = LeftBehind(host);
    const bool started = next.files.contains("out/report.xml");
    const CardOutcome resumed =
        CarveInDouble(next, "card.img", "out", started ? resuming : fresh);
    ASSERT_EQ(resumed.status, card_status::kDone) << resumed.errors;
    EXPECT_EQ(ByContent(resumed.pieces), ByContent(once.pieces));
    EXPECT_EQ(FalseStartsOf(next.Text("out/report.xml")), falseStarts);
  }
}

}  // namespace
