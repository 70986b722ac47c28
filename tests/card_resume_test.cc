#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "common/piece_folders.h"
#include "host/sha256.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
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

// Every name DIR holds beside the piece files the report names.
std::vector<std::string> StrayEntries(const FakeHostFiles& host, const std::string& dir,
                                      const std::vector<CarvedPiece>& reported) {
  std::set<std::string> expected{dir + "/report.xml", dir + "/index.html"};
  for (const CarvedPiece& piece : reported) expected.insert(dir + "/" + piece.name);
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

class CardResume : public testing::Test {
 protected:
  void SetUp() override {
    FakeHostFiles whole;
    whole.files["card.img"] = Source();
    const CardOutcome uninterrupted = CarveInDouble(whole, "card.img", "out");
    ASSERT_EQ(uninterrupted.status, card_status::kUnreadable) << uninterrupted.errors;
    expected_ = uninterrupted.pieces;
    unreadableLines_ = UnreadableLines(whole.Text("out/report.xml"));
    ASSERT_EQ(unreadableLines_.size(), 1u);
    callsOfWholeRun_ = whole.calls.size();
    calls_ = whole.calls;
    ASSERT_GT(expected_.size(), 1000u);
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
    EXPECT_EQ(ByContent(outcome.pieces), ByContent(expected_));
    EXPECT_EQ(outcome.pieces.size(), expected_.size());
    EXPECT_EQ(StrayEntries(resumed, "out", outcome.pieces), std::vector<std::string>{});
    for (const CarvedPiece& piece : outcome.pieces) {
      EXPECT_EQ(piece.record.size, piece.bytes.size()) << piece.name;
      if (Sha256::Available()) {
        EXPECT_EQ(piece.record.sha256, DigestOf(piece.bytes)) << piece.name;
      }
    }
    const std::string report = resumed.Text("out/report.xml");
    EXPECT_TRUE(report.ends_with("</dfxml>\n"));
    EXPECT_EQ(UnreadableLines(report), unreadableLines_);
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
  KillAndResume(CallAfter("QueryPath out", 1));
  KillAndResume(CallAfter("MakeFolder out", 1));
  KillAndResume(CallAfter("CreateNew out/report.xml", 1));
  KillAndResume(CallAfter("Write out/report.xml", 1) - 1);
  KillAndResume(CallAfter("RenameNew out/piece-in-progress.part", 1));
  KillAndResume(CallAfter("RenameNew out/piece-in-progress.part", 37));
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
           Refusal{"other.img", "cut", card_status::kFailed,
                   "'cut' holds the run of another source, 'card.img'"},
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

}  // namespace
