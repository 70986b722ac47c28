// markcard against another user who changes DIR at a chosen step of the
// run: the double's hook makes the change just before the call named, so
// that each race is won by the other user every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "card/card_run.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

constexpr char kSecret[] = "root's secret";

std::vector<std::uint8_t> SomePieces() {
  std::vector<std::uint8_t> bytes = Filler(40 * 1500, 7);
  for (std::size_t at = 300; at + 1100 < bytes.size(); at += 1500) Plant(bytes, at);
  return bytes;
}

CardOptions Resuming() {
  CardOptions options;
  options.resume = true;
  return options;
}

// A double that holds a root-only file outside DIR, and the source.
FakeHostFiles WithVictim() {
  FakeHostFiles host;
  host.files["card.img"].bytes = SomePieces();
  host.files["victim"].bytes = Bytes(kSecret);
  host.directories.push_back("elsewhere");
  host.files["elsewhere/passwd"].bytes = Bytes(kSecret);
  return host;
}

// What a run stopped after its records left: the report without its tail.
void CutTheTail(FakeHostFiles& host) {
  std::vector<std::uint8_t>& report = host.files["out/report.xml"].bytes;
  const std::string text(report.begin(), report.end());
  const std::string recordEnd = "</fileobject>\n";
  report.resize(text.rfind(recordEnd) + recordEnd.size());
}

void ExpectVictimsWhole(const FakeHostFiles& host) {
  EXPECT_EQ(host.Text("victim"), kSecret);
  EXPECT_EQ(host.Text("elsewhere/passwd"), kSecret);
  for (const auto& [name, file] : host.files) {
    EXPECT_TRUE(name == "elsewhere/passwd" || !name.starts_with("elsewhere/")) << name;
  }
}

// Once the run's report is read, the other user moves it aside and puts a
// link to root's file under its name: the resume cuts and appends to the
// file it read, never to what the name leads to then.
TEST(HostileFolder, AReportSwappedAfterItWasReadIsNotFollowed) {
  FakeHostFiles host = WithVictim();
  ASSERT_EQ(CarveInDouble(host, "card.img", "out").status, card_status::kDone);
  CutTheTail(host);
  // The resume reads the report twice, for the options that shaped the
  // pieces and for the run itself; the swap follows the second opening.
  bool swapped = false;
  int opened = 0;
  host.beforeCall = [&](const std::string& call) {
    if (call.starts_with("OpenOwnFile out/report.xml")) ++opened;
    if (swapped || opened < 2 || !call.starts_with("Read out/report.xml")) return;
    swapped = true;
    host.RenameIn(kNoFile, "out/report.xml", "out/report.old", false);
    host.links["out/report.xml"] = "victim";
  };
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", Resuming());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(outcome.status, card_status::kDone) << outcome.errors;
  ExpectVictimsWhole(host);
  EXPECT_TRUE(host.Text("out/report.old").ends_with("</dfxml>\n"));
}

struct PlantedLink {
  const char* what;
  // The call just before which the link goes in.
  const char* step;
  const char* link;
  const char* target;
  int status;
};

class PlantedDuringTheRun : public testing::TestWithParam<PlantedLink> {};

// Links that appear in DIR while the run goes on: a page, the unfinished
// piece, a piece folder (moved aside first), the page being written.
TEST_P(PlantedDuringTheRun, IsNeverFollowed) {
  const PlantedLink& plant = GetParam();
  FakeHostFiles host = WithVictim();
  bool planted = false;
  host.beforeCall = [&](const std::string& call) {
    if (planted || !call.starts_with(plant.step)) return;
    planted = true;
    const std::string link = plant.link;
    if (std::find(host.directories.begin(), host.directories.end(), link) !=
        host.directories.end()) {
      std::erase(host.directories, link);
      host.directories.push_back(link + ".aside");
    }
    host.links[link] = plant.target;
  };
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
  ASSERT_TRUE(planted);
  EXPECT_EQ(outcome.status, plant.status) << outcome.errors;
  ExpectVictimsWhole(host);
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedDuringTheRun,
    testing::Values(PlantedLink{"index page", "CreateNew out/index.html.new", "out/index.html",
                                "victim", card_status::kDone},
                    PlantedLink{"pending page", "CreateNew out/index.html.new",
                                "out/index.html.new", "victim", card_status::kFailed},
                    PlantedLink{"folder page", "CreateNew out/0001/index.html.new",
                                "out/0001/index.html", "victim", card_status::kDone},
                    PlantedLink{"unfinished piece", "CreateNew out/piece-in-progress.part",
                                "out/piece-in-progress.part", "victim", card_status::kFailed},
                    PlantedLink{"piece folder before it is made", "MakeFolder out/0001", "out/0001",
                                "elsewhere", card_status::kFailed},
                    PlantedLink{"piece folder swapped once made",
                                "Rename out/piece-in-progress.part", "out/0001", "elsewhere",
                                card_status::kFailed}),
    [](const testing::TestParamInfo<PlantedLink>& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

struct Access {
  const char* what;
  bool othersOwn;
  bool othersMayWrite;
  const char* message;
};

// DIR that others may change is refused, on a new run and on a resume,
// and nothing goes into it.
TEST(HostileFolder, ADirOthersMayChangeIsRefused) {
  for (const Access& access : {
           Access{"owned by another", true, false, "'out' belongs to another user"},
           Access{"open to others", false, true, "others may write to 'out'"},
       }) {
    for (bool resume : {false, true}) {
      SCOPED_TRACE(std::string(access.what) + (resume ? ", resumed" : ""));
      FakeHostFiles host = WithVictim();
      if (resume) {
        ASSERT_EQ(CarveInDouble(host, "card.img", "out").status, card_status::kDone);
        CutTheTail(host);
      } else {
        host.directories.push_back("out");
      }
      if (access.othersOwn) host.othersOwn.insert("out");
      if (access.othersMayWrite) host.othersMayWrite.insert("out");
      const auto filesBefore = host.files;
      const CardOutcome outcome =
          CarveInDouble(host, "card.img", "out", resume ? Resuming() : CardOptions{});
      EXPECT_EQ(outcome.status, card_status::kFailed);
      EXPECT_NE(outcome.errors.find(access.message), std::string::npos) << outcome.errors;
      EXPECT_EQ(host.files, filesBefore);
    }
  }
}

// A piece folder that another user made, in the place of one of the run,
// is no folder of the run, on a resume too.
TEST(HostileFolder, APieceFolderOfAnotherUserIsRefused) {
  FakeHostFiles host = WithVictim();
  ASSERT_EQ(CarveInDouble(host, "card.img", "out").status, card_status::kDone);
  CutTheTail(host);
  host.othersOwn.insert("out/0001");
  const auto filesBefore = host.files;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", Resuming());
  EXPECT_EQ(outcome.status, card_status::kFailed);
  EXPECT_NE(outcome.errors.find("'out/0001' is not a folder of this run"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(host.files, filesBefore);
}

}  // namespace
