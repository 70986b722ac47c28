// Photos found more than once, in the double: a card of noise holding one
// photo three times, another once, and a third both whole and in two
// fragments, its rest before its first (joined where this build has
// libjpeg). The report's tail and the sheet name the pieces that hold the
// same photo; every file stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/sha256.h"
#include "jpeg/jpeg_join_proof.h"
#include "report/report_journal.h"
#include "tests/card_double.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Groups = std::vector<std::vector<std::string>>;

constexpr std::size_t kCluster = 512;
constexpr std::size_t kRestCluster = 10;
constexpr std::size_t kWholeCopyCluster = 20;
constexpr std::size_t kFirstCluster = 40;
constexpr std::size_t kFirstLength = 3 * kCluster;
// The photo found three times, the last of them two blocks of the reader
// after the others, so that a run can stop between them.
constexpr std::size_t kTwiceClusters[] = {64, 80, 2500};
constexpr std::size_t kOnceCluster = 72;

// Noise in which FF is never followed by a byte that coded data may hold
// after it, the photos laid in.
Bytes CardOfCopies() {
  const Bytes fragmented = Fixture("baseline");
  const Bytes thrice = Fixture("restart_rows");
  const Bytes once = Fixture("baseline_other");
  std::mt19937 random(11);
  Bytes card(3072 * kCluster);
  for (std::uint8_t& byte : card) byte = static_cast<std::uint8_t>(random());
  for (std::size_t at = 0; at + 1 < card.size(); ++at) {
    if (card[at] == 0xFF) card[at + 1] = 0xC8;
  }
  const auto lay = [&](std::size_t cluster, const std::uint8_t* bytes, std::size_t length) {
    std::memcpy(card.data() + cluster * kCluster, bytes, length);
  };
  lay(kFirstCluster, fragmented.data(), kFirstLength);
  lay(kRestCluster, fragmented.data() + kFirstLength, fragmented.size() - kFirstLength);
  lay(kWholeCopyCluster, fragmented.data(), fragmented.size());
  for (const std::size_t cluster : kTwiceClusters) lay(cluster, thrice.data(), thrice.size());
  lay(kOnceCluster, once.data(), once.size());
  return card;
}

// The groups worked out apart from markcard: the complete pieces in DIR
// with the same bytes, each group's names sorted, the groups by their
// first names.
Groups GroupsOfEqualPieces(const CardOutcome& outcome, const FakeHostFiles& host) {
  std::map<std::string, std::vector<std::string>> byBytes;
  for (const CarvedPiece& piece : outcome.pieces) {
    if (piece.record.incomplete || !host.files.contains("out/" + piece.name)) continue;
    byBytes[std::string(piece.bytes.begin(), piece.bytes.end())].push_back(piece.name);
  }
  Groups groups;
  for (auto& [bytes, names] : byBytes) {
    if (names.size() < 2) continue;
    std::sort(names.begin(), names.end());
    groups.push_back(names);
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

Groups GroupsInReport(const FakeHostFiles& host) {
  ReportJournalReader reader([](const PieceRecord&) {});
  reader.Feed(host.Text("out/report.xml"));
  const ReportJournal& journal = reader.Finish();
  EXPECT_EQ(journal.error, ReportJournalError::kNone);
  EXPECT_TRUE(journal.tailComplete);
  return journal.tail.samePhotos;
}

// The caption line of `piece` on `page` that names its other pieces; empty
// where it has none.
std::string SamePhotoLine(const std::string& page, const std::string& piece) {
  const std::string nameLine = "<div class=\"name\">";
  std::size_t name = page.find(nameLine);
  while (name != std::string::npos &&
         page.substr(name, page.find("</div>", name) - name).find(">" + piece + "</a>") ==
             std::string::npos) {
    name = page.find(nameLine, name + 1);
  }
  if (name == std::string::npos) return "not on the page";
  const std::size_t end = page.find("</figure>", name);
  const std::size_t line = page.find("<div class=\"same-photo\">", name);
  if (line == std::string::npos || line > end) return "";
  return page.substr(line, page.find("</div>", line) + 6 - line);
}

// What the run in the double must show: the groups markcard names are
// those of equal pieces, three copies of one photo and, joined, the
// fragmented photo with its whole copy; each piece of a group names the
// others on folder 0001's pages, which hold every piece here.
void ExpectSamePhotosTold(const CardOutcome& outcome, const FakeHostFiles& host,
                          bool joins = JpegJoinProofAvailable()) {
  const Groups groups = GroupsOfEqualPieces(outcome, host);
  ASSERT_EQ(groups.size(), joins ? 2u : 1u) << outcome.errors;
  std::size_t threes = 0;
  for (const auto& group : groups) threes += group.size() == 3 ? 1 : 0;
  EXPECT_EQ(threes, 1u);
  if (!Sha256::Available()) {
    // A build without digests tells none.
    EXPECT_EQ(GroupsInReport(host), Groups{});
    EXPECT_EQ(host.Text("out/index.html").find("same photo"), std::string::npos);
    return;
  }
  EXPECT_EQ(GroupsInReport(host), groups);
  for (const std::string pageName : {"out/index.html", "out/0001/index.html"}) {
    const std::string page = host.Text(pageName);
    const bool top = pageName == "out/index.html";
    for (const auto& group : groups) {
      for (const std::string& piece : group) {
        std::string expected = "<div class=\"same-photo\">the same photo as ";
        bool first = true;
        for (const std::string& other : group) {
          if (other == piece) continue;
          if (!first) expected += ", ";
          first = false;
          const std::string url = top ? other : other.substr(other.find('/') + 1);
          expected += "<a href=\"" + url + "\">" + other + "</a>";
        }
        EXPECT_EQ(SamePhotoLine(page, piece), expected + "</div>") << pageName << " " << piece;
      }
    }
    // The photo found once says nothing of it, and every file stays.
    for (const CarvedPiece& piece : outcome.pieces) {
      if (piece.offset != kOnceCluster * kCluster) continue;
      EXPECT_EQ(SamePhotoLine(page, piece.name), "") << pageName;
    }
  }
  for (const auto& group : groups) {
    for (const std::string& piece : group) EXPECT_TRUE(host.files.contains("out/" + piece));
  }
}

// With a join the sheet is made from the report; without one, the pages
// written as the pieces came are written again.
TEST(CardSamePhoto, PiecesOfOnePhotoNameEachOtherInTheReportAndOnTheSheet) {
  for (const bool reassemble : {true, false}) {
    SCOPED_TRACE(reassemble ? "with the search for the rest" : "--no-reassemble");
    FakeHostFiles host;
    host.files["card.img"].bytes = CardOfCopies();
    CardOptions options;
    options.reassemble = reassemble;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    ExpectSamePhotosTold(outcome, host, reassemble && JpegJoinProofAvailable());
  }
}

// Stopped anywhere, the resumed run knows the digests of the pieces the
// earlier run reported: a copy it finds itself is told with them.
TEST(CardSamePhoto, AResumedRunTellsACopyOfAPieceOfTheRunBefore) {
  int looks = 0;
  {
    FakeHostFiles host;
    host.files["card.img"].bytes = CardOfCopies();
    FakeCardConsole console;
    CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
    looks = console.stopLooks;
  }
  ASSERT_GT(looks, 1);
  bool stoppedBetweenCopies = false;
  // Every stop in the pass, which looks a few times a block, and some of
  // the search's hundreds.
  for (int stopAt = 1; stopAt <= looks; stopAt += stopAt < 8 ? 1 : 37) {
    SCOPED_TRACE(stopAt);
    FakeHostFiles host;
    host.files["card.img"].bytes = CardOfCopies();
    FakeCardConsole stopping;
    stopping.stopAtLook = stopAt;
    const CardOutcome stopped = CarveInDouble(host, "card.img", "out", CardOptions{}, &stopping);
    if (stopped.status == 0) continue;
    std::size_t copiesBefore = 0;
    for (const CarvedPiece& piece : stopped.pieces) {
      for (const std::size_t cluster : kTwiceClusters) {
        copiesBefore += piece.offset == cluster * kCluster ? 1 : 0;
      }
    }
    stoppedBetweenCopies = stoppedBetweenCopies || (copiesBefore > 0 && copiesBefore < 3);
    CardOptions resume;
    resume.resume = true;
    FakeCardConsole console;
    const CardOutcome resumed = CarveInDouble(host, "card.img", "out", resume, &console);
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    ExpectSamePhotosTold(resumed, host);
  }
  EXPECT_TRUE(stoppedBetweenCopies) << "no stop fell between the copies";
}

// Without digests nothing is told.
TEST(CardSamePhoto, WithoutDigestsNothingIsTold) {
  FakeHostFiles host;
  host.files["card.img"].bytes = CardOfCopies();
  CardOptions options;
  options.makeDigests = false;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(GroupsOfEqualPieces(outcome, host).size(), JpegJoinProofAvailable() ? 2u : 1u);
  EXPECT_EQ(host.Text("out/report.xml").find("same_photo"), std::string::npos);
  EXPECT_EQ(host.Text("out/index.html").find("same photo"), std::string::npos);
  EXPECT_EQ(host.Text("out/0001/index.html").find("same photo"), std::string::npos);
}

}  // namespace
