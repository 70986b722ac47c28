// The dates taken on the contact sheet of a whole run in the double: read
// from each piece's head by the thumbnail pass, and again where the sheet
// is written from the report (after a join), where the thumbnails are
// already in place. Photos dated by exiftool (fixtures/jpeg), one of them
// in two fragments, another broken off, among undated ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/piece_folders.h"
#include "jpeg/exif_date_taken.h"
#include "jpeg/jpeg_join_proof.h"
#include "sheet/contact_sheet.h"
#include "tests/card_double.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCluster = 512;

struct Laid {
  std::uint64_t offset;
  std::string taken;  // as the sheet shows it; empty: no date
};

// Noise in which FF is never followed by a byte that coded data may hold
// after it: no image starts or ends in it.
void AddNoise(Bytes& card, std::size_t length, std::mt19937& random) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(random());
    card.push_back(!card.empty() && card.back() == 0xFF ? 0xC8 : byte);
  }
}

// Each photo on a cluster of its own, noise up to the next, and undated
// ones after them to fill the first folder; with
// `fragmented`, exif_taken lies first in two fragments, its rest before
// its head, as CardWithAJoin lays one in contact_sheet_card_test.cc.
Bytes DatedCard(bool fragmented, std::vector<Laid>* laid) {
  std::mt19937 random(3);
  Bytes card;
  AddNoise(card, 64 * kCluster, random);
  if (fragmented) {
    const Bytes photo = Fixture("exif_taken");
    const std::size_t headLength = 3 * kCluster;
    std::memcpy(card.data() + 40 * kCluster, photo.data(), headLength);
    std::memcpy(card.data() + 10 * kCluster, photo.data() + headLength, photo.size() - headLength);
    laid->push_back(Laid{40 * kCluster, "2020-01-24 23:11:53"});
  }
  const auto lay = [&](const Bytes& photo, std::string taken) {
    laid->push_back(Laid{card.size(), std::move(taken)});
    card.insert(card.end(), photo.begin(), photo.end());
    AddNoise(card, (photo.size() / kCluster + 2) * kCluster - photo.size(), random);
  };
  lay(Fixture("exif_taken_intel"), "1999-12-31 23:59:59");
  lay(Fixture("baseline"), "");
  lay(Fixture("exif_no_clock"), "");
  // Broken off: its head, and the date in it, stays whole.
  Bytes broken = Fixture("exif_taken");
  std::fill(broken.begin() + static_cast<std::ptrdiff_t>(broken.size() * 6 / 10),
            broken.begin() + static_cast<std::ptrdiff_t>(broken.size() * 7 / 10), 0);
  lay(broken, "2020-01-24 23:11:53");
  lay(Fixture("exif_taken"), "2020-01-24 23:11:53");
  // Enough more for a second folder: folder 0001's page, and its
  // thumbnails, are made during the pass, before the sheet is written
  // again from the report.
  const Bytes filler = Fixture("restart_rows");
  for (std::size_t i = 0; i < kPiecesPerFolder; ++i) lay(filler, "");
  return card;
}

// The figure of the piece at `offset` on a page, or empty.
std::string FigureAt(const std::string& page, std::uint64_t offset) {
  const std::size_t at = page.find(" data-offset=\"" + std::to_string(offset) + "\"");
  if (at == std::string::npos) return "";
  const std::size_t begin = page.rfind("<figure", at);
  return page.substr(begin, page.find("</figure>", at) - begin);
}

TEST(ContactSheetDates, EachPhotoShowsTheDateItWasTaken) {
  for (const bool fragmented : {false, true}) {
    SCOPED_TRACE(fragmented ? "a photo joined, the sheet written from the report"
                            : "the sheet written as the run goes");
    std::vector<Laid> laid;
    FakeHostFiles host;
    host.files["card.img"].bytes = DatedCard(fragmented, &laid);
    FakeCardConsole console;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    if (fragmented && JpegJoinProofAvailable()) {
      ASSERT_NE(outcome.errors.find("(1 reassembled"), std::string::npos) << outcome.errors;
    }
    std::string pages;
    for (std::uint32_t folder = 1; host.files.contains("out/" + FolderPagePath(folder)); ++folder) {
      pages += host.Text("out/" + FolderPagePath(folder));
    }
    for (const Laid& photo : laid) {
      SCOPED_TRACE("the photo at " + std::to_string(photo.offset));
      const std::string figure = FigureAt(pages, photo.offset);
      // Without a join the fragmented photo's head is a piece that breaks
      // off, dated all the same.
      ASSERT_FALSE(figure.empty());
      if (photo.taken.empty() || !ExifDateTakenAvailable()) {
        EXPECT_EQ(figure.find("<div class=\"date\">"), std::string::npos) << figure;
        continue;
      }
      std::string machine = photo.taken;
      machine[10] = 'T';
      EXPECT_NE(figure.find("<div class=\"date\">taken <time datetime=\"" + machine + "\">" +
                            photo.taken + "</time></div>"),
                std::string::npos)
          << figure;
    }
  }
}

}  // namespace
