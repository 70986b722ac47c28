// markcard's search for the rest of broken photos after the pass, in the
// double: a card of noise holding one photo in two fragments, its rest
// before its first, in 512-byte clusters of no file system (so that each
// common cluster size is tried in turn). Where this build has no libjpeg,
// no join is ever taken, and the source is not read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_join_proof.h"
#include "jpeg_fixtures.h"
#include "tests/card_double.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCluster = 512;
constexpr std::size_t kFirstCluster = 40;
constexpr std::size_t kRestCluster = 10;
constexpr std::size_t kFirstLength = 3 * kCluster;

Bytes Photo() { return Fixture("baseline"); }

// Noise in which FF is never followed by a byte that coded data may hold
// after it, with the photo's first fragment and its rest laid in.
Bytes FragmentedCard(const Bytes& photo) {
  std::mt19937 random(7);
  Bytes card(64 * kCluster);
  for (std::uint8_t& byte : card) byte = static_cast<std::uint8_t>(random());
  for (std::size_t at = 0; at + 1 < card.size(); ++at) {
    if (card[at] == 0xFF) card[at + 1] = 0xC8;
  }
  std::memcpy(card.data() + kFirstCluster * kCluster, photo.data(), kFirstLength);
  std::memcpy(card.data() + kRestCluster * kCluster, photo.data() + kFirstLength,
              photo.size() - kFirstLength);
  return card;
}

// Without libjpeg: the one broken piece, as the pass left it.
bool LeftIncomplete(const CardOutcome& outcome, const FakeHostFiles& host) {
  return outcome.pieces.size() == 1 && outcome.pieces[0].record.incomplete &&
         host.files.contains("out/" + outcome.pieces[0].name);
}

// The pieces in DIR's folders, thumbnails left out: the photos a user sees.
std::vector<std::string> PieceFilesIn(const FakeHostFiles& host, const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [path, file] : host.files) {
    if (path.starts_with(dir + "/") && path.ends_with(".jpg") &&
        path.find("/thumbs/") == std::string::npos) {
      names.push_back(path.substr(dir.size() + 1));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NamesInReport(const CardOutcome& outcome) {
  std::vector<std::string> names;
  for (const CarvedPiece& piece : outcome.pieces) names.push_back(piece.name);
  std::sort(names.begin(), names.end());
  return names;
}

bool Joined(const CardOutcome& outcome, const FakeHostFiles& host, const Bytes& photo) {
  // The finished report names exactly the pieces in DIR: the broken piece
  // left it with its file, and the joined photo's record names it.
  EXPECT_EQ(NamesInReport(outcome), PieceFilesIn(host, "out"));
  if (outcome.pieces.size() != 1) return false;
  const CarvedPiece& joined = outcome.pieces[0];
  EXPECT_TRUE(joined.record.replaces);
  if (!joined.record.replaces) return false;
  EXPECT_FALSE(host.files.contains("out/" + *joined.record.replaces));
  EXPECT_EQ(host.Text("out/report.xml").find("<filename>" + *joined.record.replaces),
            std::string::npos);
  // No file system tells the size here: each size was tried, the smallest
  // last, and the report says which one joined.
  EXPECT_EQ(joined.record.clusterSize, kCluster);
  EXPECT_EQ(joined.record.clusterSizeFrom, "none");
  EXPECT_FALSE(joined.record.incomplete);
  EXPECT_EQ(joined.bytes, photo);
  EXPECT_EQ(joined.record.imageLength, std::optional<std::uint64_t>(photo.size()));
  const std::vector<ByteRun> runs{
      {0, kFirstCluster * kCluster, kFirstLength, false},
      {kFirstLength, kRestCluster * kCluster, photo.size() - kFirstLength, false}};
  EXPECT_EQ(joined.record.runs, runs);
  return joined.bytes == photo;
}

TEST(CardReassembly, ReplacesTheBrokenPieceWithTheProvenJoin) {
  const Bytes photo = Photo();
  FakeHostFiles host;
  host.files["card.img"].bytes = FragmentedCard(photo);
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  if (!JpegJoinProofAvailable()) {
    EXPECT_TRUE(LeftIncomplete(outcome, host));
    EXPECT_EQ(outcome.errors.find("again"), std::string::npos) << outcome.errors;
    return;
  }
  EXPECT_TRUE(Joined(outcome, host, photo));
  EXPECT_TRUE(outcome.errors.starts_with(
      "markcard: reading 'card.img' again for the rest of 1 incomplete photo\n"))
      << outcome.errors;
  EXPECT_NE(outcome.errors.find("markcard: 1 photo (1 reassembled), "), std::string::npos)
      << outcome.errors;
  // The sheet shows the joined photo, not the file that is gone.
  const std::vector<std::uint64_t> onSheet = OffsetsOnTheSheet(host, "out");
  EXPECT_EQ(onSheet, std::vector<std::uint64_t>{kFirstCluster * kCluster});
  const std::string page = host.Text("out/index.html");
  EXPECT_EQ(page.find(*outcome.pieces[0].record.replaces), std::string::npos);
  EXPECT_NE(page.find(outcome.pieces[0].name), std::string::npos);
}

TEST(CardReassembly, NoReassembleLeavesThePieceIncompleteAndReadsOnce) {
  const Bytes photo = Photo();
  FakeHostFiles host;
  host.files["card.img"].bytes = FragmentedCard(photo);
  CardOptions options;
  options.reassemble = false;
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_EQ(outcome.pieces.size(), 1u);
  EXPECT_TRUE(outcome.pieces[0].record.incomplete);
  EXPECT_TRUE(outcome.errors.starts_with("markcard: 1 photo (1 incomplete), ")) << outcome.errors;
}

// A photo the search leaves incomplete: the report's tail says why, in one
// word, for each way the search can give up on it.
TEST(CardReassembly, TheReportSaysWhyABrokenPhotoWasNotJoined) {
  const Bytes photo = Photo();
  const Bytes progressive = Fixture("progressive");
  struct Case {
    const char* what;
    Bytes card;
    const char* why;
  };
  std::vector<Case> cases;
  {
    Bytes card = FragmentedCard(photo);
    // The rest overwritten by noise that cannot be coded data.
    for (std::size_t at = 0; at < photo.size() - kFirstLength; ++at) {
      card[kRestCluster * kCluster + at] = at % 2 == 0 ? 0xFF : 0xC8;
    }
    cases.push_back({"its rest is gone", card, "no-continuation"});
  }
  {
    Bytes card = FragmentedCard(photo);
    std::memcpy(card.data() + kFirstCluster * kCluster, progressive.data(), kFirstLength);
    cases.push_back({"a progressive photo", card, "coding-not-followed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHostFiles host;
    host.files["card.img"].bytes = c.card;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.pieces.size(), 1u);
    ASSERT_TRUE(outcome.pieces[0].record.incomplete);
    const std::string line = "  <markcard:not_joined piece=\"" + outcome.pieces[0].name +
                             "\" why=\"" + c.why + "\"/>\n";
    const bool told = host.Text("out/report.xml").find(line) != std::string::npos;
    EXPECT_EQ(told, JpegJoinProofAvailable()) << host.Text("out/report.xml");
  }
}

// Two copies of the rest: both prove, so neither is taken, and the report's
// tail names them.
TEST(CardReassembly, TwoProvenContinuationsJoinNeither) {
  const Bytes photo = Photo();
  constexpr std::size_t kCopyCluster = 25;
  ASSERT_LE(kRestCluster * kCluster + photo.size() - kFirstLength, kCopyCluster * kCluster);
  FakeHostFiles host;
  Bytes card = FragmentedCard(photo);
  std::memcpy(card.data() + kCopyCluster * kCluster, photo.data() + kFirstLength,
              photo.size() - kFirstLength);
  host.files["card.img"].bytes = card;
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_EQ(outcome.pieces.size(), 1u);
  EXPECT_TRUE(outcome.pieces[0].record.incomplete);
  EXPECT_TRUE(host.files.contains("out/" + outcome.pieces[0].name));
  if (!JpegJoinProofAvailable()) return;
  const std::string tail = "  <markcard:ambiguous_join piece=\"" + outcome.pieces[0].name +
                           "\" candidates=\"" + std::to_string(kRestCluster * kCluster) + " " +
                           std::to_string(kCopyCluster * kCluster) + "\"/>\n";
  EXPECT_NE(host.Text("out/report.xml").find(tail), std::string::npos)
      << host.Text("out/report.xml");
  EXPECT_NE(outcome.errors.find(" stays incomplete: more than one continuation proves, at 5120 "
                                "12800\n"),
            std::string::npos)
      << outcome.errors;
}

// Four broken photos whose first fragments are alike, and one rest that
// each of them proves: the rest is no one's, all four stay incomplete, and
// the report's tail names each with the rest's start.
TEST(CardReassembly, ARestThatFourPhotosProveJoinsNone) {
  const Bytes photo = Photo();
  FakeHostFiles host;
  Bytes card = FragmentedCard(photo);
  for (const std::size_t head : {20u, 30u, 50u}) {
    std::memcpy(card.data() + head * kCluster, photo.data(), kFirstLength);
  }
  host.files["card.img"].bytes = card;
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_EQ(outcome.pieces.size(), 4u);
  const std::string report = host.Text("out/report.xml");
  for (const CarvedPiece& piece : outcome.pieces) {
    EXPECT_TRUE(piece.record.incomplete);
    EXPECT_FALSE(piece.record.replaces);
    EXPECT_TRUE(host.files.contains("out/" + piece.name));
    if (!JpegJoinProofAvailable()) continue;
    EXPECT_NE(report.find("  <markcard:ambiguous_join piece=\"" + piece.name + "\" candidates=\"" +
                          std::to_string(kRestCluster * kCluster) + "\"/>\n"),
              std::string::npos)
        << report;
  }
  EXPECT_NE(outcome.errors.find("markcard: 4 photos (4 incomplete), "), std::string::npos)
      << outcome.errors;
}

// More runs of clusters that could be coded data (bytes without FF, as
// text holds) after the first fragment than the search gives one photo,
// and the rest after them all: the run says the photo was not fully
// searched, the report's tail names it, and --resume searches it against
// every candidate, joins it, and finishes.
TEST(CardReassembly, APhotoNotFullySearchedIsSearchedAgainOnResume) {
  const Bytes photo = Photo();
  constexpr std::size_t kRuns = 4200;
  constexpr std::size_t kFarRest = kFirstCluster + 4 + 2 * kRuns + 8;
  Bytes card = FragmentedCard(photo);
  card.resize((kFarRest + 16) * kCluster);
  std::mt19937 random(3);
  for (std::size_t at = 64 * kCluster; at < card.size(); ++at) {
    card[at] = static_cast<std::uint8_t>(random());
    if (at > 0 && card[at - 1] == 0xFF) card[at] = 0xC8;
  }
  for (std::size_t run = 0; run < kRuns; ++run) {
    const std::size_t cluster = kFirstCluster + 4 + 2 * run;
    for (std::size_t at = 0; at < kCluster; ++at) {
      card[cluster * kCluster + at] = static_cast<std::uint8_t>(0x20 + random() % 0x5F);
    }
    // The noise between two runs holds a marker that coded data cannot.
    card[(cluster + 1) * kCluster] = 0xFF;
    card[(cluster + 1) * kCluster + 1] = 0xC8;
  }
  // The rest moves from before the first fragment to after the runs.
  std::memset(card.data() + kRestCluster * kCluster, 0x5A, 2 * kCluster);
  card[kRestCluster * kCluster] = 0x12;
  std::memcpy(card.data() + kFarRest * kCluster, photo.data() + kFirstLength,
              photo.size() - kFirstLength);
  FakeHostFiles host;
  host.files["card.img"].bytes = card;
  FakeCardConsole console;
  const CardOutcome first = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(first.status, 0) << first.errors;
  ASSERT_EQ(first.pieces.size(), 1u);
  if (!JpegJoinProofAvailable()) return;
  EXPECT_NE(first.errors.find("markcard: 1 photo (1 incomplete, 1 of them not fully searched), "),
            std::string::npos)
      << first.errors;
  EXPECT_NE(host.Text("out/report.xml")
                .find("  <markcard:not_searched piece=\"" + first.pieces[0].name + "\"/>\n"),
            std::string::npos);
  CardOptions resume;
  resume.resume = true;
  FakeCardConsole resumedConsole;
  const CardOutcome resumed = CarveInDouble(host, "card.img", "out", resume, &resumedConsole);
  ASSERT_EQ(resumed.status, 0) << resumed.errors;
  ASSERT_EQ(resumed.pieces.size(), 1u) << resumed.errors;
  EXPECT_EQ(resumed.pieces[0].record.replaces, std::optional<std::string>(first.pieces[0].name));
  EXPECT_EQ(resumed.pieces[0].bytes, photo);
  EXPECT_EQ(host.Text("out/report.xml").find("not_searched"), std::string::npos);
  FakeCardConsole againConsole;
  const CardOutcome again = CarveInDouble(host, "card.img", "out", resume, &againConsole);
  EXPECT_NE(again.errors.find("has finished already"), std::string::npos) << again.errors;
}

// A source that shrinks once the search has begun: the run fails and says
// so, and the report stays without its end, for --resume.
TEST(CardReassembly, ASourceThatShrinksDuringTheSearchFailsTheRun) {
  const Bytes photo = Photo();
  FakeHostFiles host;
  host.files["card.img"].bytes = FragmentedCard(photo);
  FakeCardConsole console;
  host.beforeCall = [&](const std::string&) {
    if (console.errors.find(" again for the rest") != std::string::npos) {
      host.files["card.img"].bytes.resize(8 * kCluster);
    }
  };
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  host.beforeCall = nullptr;
  if (!JpegJoinProofAvailable()) {
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    return;
  }
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_NE(outcome.errors.find("markcard: 'card.img' ended during the search for the rest of "
                                "broken photos, before its 32768 bytes (it shrank"),
            std::string::npos)
      << outcome.errors;
  EXPECT_EQ(host.Text("out/report.xml").find("run_end"), std::string::npos);
}

// A stop at every look at the stop flag, the search's included: the stopped
// run keeps its pieces, and --resume ends where one run would have.
TEST(CardReassembly, StoppedAnywhereAndResumedJoinsAsOneRunDoes) {
  const Bytes photo = Photo();
  int looks = 0;
  // The summary's counts, up to what was read: the same however the runs
  // divided the card.
  const auto counts = [](const std::string& errors) {
    const std::size_t line = errors.rfind("markcard: ");
    return errors.substr(line, errors.find(';', line) - line);
  };
  std::string oneRunCounts;
  {
    FakeHostFiles host;
    host.files["card.img"].bytes = FragmentedCard(photo);
    FakeCardConsole console;
    const CardOutcome once = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
    looks = console.stopLooks;
    oneRunCounts = counts(once.errors);
  }
  ASSERT_GT(looks, 1);
  int stoppedInTheSearch = 0;
  for (int stopAt = 1; stopAt <= looks; ++stopAt) {
    SCOPED_TRACE(stopAt);
    FakeHostFiles host;
    host.files["card.img"].bytes = FragmentedCard(photo);
    FakeCardConsole stopping;
    stopping.stopAtLook = stopAt;
    const CardOutcome stopped = CarveInDouble(host, "card.img", "out", CardOptions{}, &stopping);
    if (stopped.status == 0) continue;
    EXPECT_EQ(stopped.status, 128 + 15) << stopped.errors;
    for (const CarvedPiece& piece : stopped.pieces) {
      if (!piece.record.incomplete) continue;
      // Kept until a join replaces it.
      const bool replaced = stopped.pieces.size() == 2;
      EXPECT_EQ(host.files.contains("out/" + piece.name), !replaced);
      // The stopped run's sheet shows the joined photo, not the file that
      // is gone.
      if (replaced) {
        const std::string page = host.Text("out/index.html");
        EXPECT_EQ(page.find(piece.name), std::string::npos);
        EXPECT_NE(page.find(stopped.pieces[1].name), std::string::npos);
      }
    }
    // Stopped in the search, after the pass had read the whole card: the
    // resumed run does not read it again.
    const bool passEnded = host.Text("out/report.xml").find("<markcard:pass_ended/>") !=
                           std::string::npos;
    CardOptions resume;
    resume.resume = true;
    FakeCardConsole console;
    const CardOutcome resumed = CarveInDouble(host, "card.img", "out", resume, &console);
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_EQ(counts(resumed.errors), oneRunCounts);
    if (passEnded) {
      ++stoppedInTheSearch;
      EXPECT_NE(resumed.errors.find("going on after the 32.8 kB that earlier runs read"),
                std::string::npos)
          << resumed.errors;
    }
    if (JpegJoinProofAvailable()) {
      EXPECT_TRUE(Joined(resumed, host, photo)) << resumed.errors;
    } else {
      EXPECT_TRUE(LeftIncomplete(resumed, host)) << resumed.errors;
    }
  }
  if (JpegJoinProofAvailable()) {
    EXPECT_GT(stoppedInTheSearch, 0);
  }
}

// A kill at every call of a run that joins a photo, then --resume: the run
// that ends leaves the joined photo alone in DIR and in the report, even
// where the kill came between the join's record and the removal of the
// piece it replaced.
TEST(CardReassembly, KilledAtAnyCallAndResumedLeavesOnlyTheJoin) {
  if (!JpegJoinProofAvailable()) GTEST_SKIP() << "no joins without libjpeg";
  const Bytes photo = Photo();
  FakeHostFiles whole;
  whole.files["card.img"].bytes = FragmentedCard(photo);
  ASSERT_EQ(CarveInDouble(whole, "card.img", "out", CardOptions{}).status, 0);
  CardOptions resume;
  resume.resume = true;
  for (std::size_t crashAt = 1; crashAt < whole.calls.size(); ++crashAt) {
    SCOPED_TRACE("killed at call " + std::to_string(crashAt) + ": " + whole.calls[crashAt - 1]);
    FakeHostFiles killed;
    killed.files["card.img"].bytes = FragmentedCard(photo);
    killed.crashAtCall = crashAt;
    CarveInDouble(killed, "card.img", "out", CardOptions{});
    FakeHostFiles next;
    next.files = killed.files;
    next.directories = killed.directories;
    const bool started = next.files.contains("out/report.xml");
    const CardOutcome resumed =
        CarveInDouble(next, "card.img", "out", started ? resume : CardOptions{});
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_TRUE(Joined(resumed, next, photo)) << resumed.errors;
  }
}

// A photo the source's end cut off is searched too: allocation that wraps
// round put its rest near the start. Its first fragment in the card's last
// three clusters, its rest at cluster 10.
TEST(CardReassembly, APhotoCutByTheSourcesEndIsJoinedToItsRestNearTheStart) {
  const Bytes photo = Photo();
  Bytes card = FragmentedCard(photo);
  const std::size_t firstAt = card.size() - kFirstLength;
  std::memcpy(card.data() + firstAt, photo.data(), kFirstLength);
  // The first fragment FragmentedCard laid at cluster 40 is noise again.
  std::fill_n(card.begin() + kFirstCluster * kCluster, kFirstLength, std::uint8_t{0x11});
  // The pass cuts it at the source's end.
  CardOptions passOnly;
  passOnly.reassemble = false;
  FakeHostFiles unjoined;
  unjoined.files["card.img"].bytes = card;
  const CardOutcome pass = CarveInDouble(unjoined, "card.img", "out", passOnly);
  ASSERT_EQ(pass.status, 0) << pass.errors;
  ASSERT_EQ(pass.pieces.size(), 1u);
  ASSERT_TRUE(pass.pieces[0].record.incomplete);
  EXPECT_EQ(pass.pieces[0].record.incomplete->reason, "source-end");
  FakeHostFiles host;
  host.files["card.img"].bytes = card;
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  // The finished report names the joined photo alone.
  ASSERT_EQ(outcome.pieces.size(), 1u) << outcome.errors;
  if (!JpegJoinProofAvailable()) {
    EXPECT_TRUE(outcome.pieces[0].record.incomplete);
    return;
  }
  const CarvedPiece& joined = outcome.pieces[0];
  EXPECT_TRUE(joined.record.replaces);
  EXPECT_EQ(joined.bytes, photo);
  const std::vector<ByteRun> runs{
      {0, firstAt, kFirstLength, false},
      {kFirstLength, kRestCluster * kCluster, photo.size() - kFirstLength, false}};
  EXPECT_EQ(joined.record.runs, runs);
}

}  // namespace

namespace {

// An Exif photo with a 2.5 KB thumbnail, its first fragment two clusters
// that end inside its Exif segment, its rest (the rest of its header, its
// tables and all its coded data) before it: the pass's broken piece is
// replaced by the join, and the thumbnail, carved from inside the first
// fragment, is the only other piece.
TEST(CardReassembly, JoinsAPhotoWhoseHeaderIsSplitInsideItsExifSegment) {
  const Bytes photo = Fixture("exif_thumbnail");
  const Bytes thumbnail = Fixture("baseline_other");
  constexpr std::size_t kHead = 2 * kCluster;
  std::mt19937 random(9);
  Bytes card(64 * kCluster);
  for (std::uint8_t& byte : card) byte = static_cast<std::uint8_t>(random());
  std::memcpy(card.data() + kFirstCluster * kCluster, photo.data(), kHead);
  std::memcpy(card.data() + kRestCluster * kCluster, photo.data() + kHead, photo.size() - kHead);
  FakeHostFiles host;
  host.files["card.img"].bytes = card;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const auto joined = std::find_if(
      outcome.pieces.begin(), outcome.pieces.end(),
      [&](const CarvedPiece& piece) { return piece.offset == kFirstCluster * kCluster; });
  ASSERT_NE(joined, outcome.pieces.end()) << outcome.errors;
  if (!JpegJoinProofAvailable()) {
    ASSERT_TRUE(joined->record.incomplete);
    EXPECT_EQ(joined->record.incomplete->reason, "broken");
    return;
  }
  EXPECT_TRUE(joined->record.replaces);
  EXPECT_EQ(joined->bytes, photo);
  EXPECT_FALSE(joined->record.incomplete);
  const std::vector<ByteRun> runs{{0, kFirstCluster * kCluster, kHead, false},
                                  {kHead, kRestCluster * kCluster, photo.size() - kHead, false}};
  EXPECT_EQ(joined->record.runs, runs);
  // The thumbnail's start, inside the first fragment, is the only other
  // piece: joined whole, or left as the pass cut it (the proof of its own
  // join, a small picture's seam, is the search's as ever).
  for (const CarvedPiece& piece : outcome.pieces) {
    if (&piece == &*joined) continue;
    const std::size_t own = kHead - (piece.offset - kFirstCluster * kCluster);
    ASSERT_GE(piece.bytes.size(), own) << piece.name;
    EXPECT_TRUE(std::equal(thumbnail.begin(), thumbnail.begin() + static_cast<std::ptrdiff_t>(own),
                           piece.bytes.begin()))
        << piece.name;
    if (piece.record.replaces) {
      EXPECT_EQ(piece.bytes, thumbnail) << piece.name;
    } else {
      EXPECT_TRUE(piece.record.incomplete) << piece.name;
    }
  }
  EXPECT_LE(outcome.pieces.size(), 2u);
  EXPECT_EQ(NamesInReport(outcome), PieceFilesIn(host, "out"));
}

}  // namespace
