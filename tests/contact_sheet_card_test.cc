// The contact sheet of a whole run in the double, where photos put back
// together change what the folders hold: a card of noise holding one photo
// in two fragments, its rest before its first, then enough whole photos to
// fill folder 0001 and begin 0002. The joined photo goes to the last
// folder, and the broken piece it replaces leaves the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/piece_folders.h"
#include "jpeg/exif_orientation.h"
#include "jpeg/exif_thumbnail.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg/scaled_thumbnail.h"
#include "tests/card_double.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCluster = 512;
constexpr std::size_t kFirstCluster = 40;
constexpr std::size_t kRestCluster = 10;
constexpr std::size_t kFirstLength = 3 * kCluster;
constexpr std::size_t kWholePhotos = 520;

// Noise in which FF is never followed by a byte that coded data may hold
// after it, the fragmented photo laid in its first 64 clusters, and the
// whole photos after them, a cluster of noise after each.
Bytes CardWithAJoin(const Bytes& fragmented, const Bytes& whole) {
  std::mt19937 random(7);
  const std::size_t wholeStride = (whole.size() / kCluster + 2) * kCluster;
  Bytes card(64 * kCluster + kWholePhotos * wholeStride);
  for (std::uint8_t& byte : card) byte = static_cast<std::uint8_t>(random());
  for (std::size_t at = 0; at + 1 < card.size(); ++at) {
    if (card[at] == 0xFF) card[at + 1] = 0xC8;
  }
  std::memcpy(card.data() + kFirstCluster * kCluster, fragmented.data(), kFirstLength);
  std::memcpy(card.data() + kRestCluster * kCluster, fragmented.data() + kFirstLength,
              fragmented.size() - kFirstLength);
  for (std::size_t i = 0; i < kWholePhotos; ++i) {
    std::memcpy(card.data() + 64 * kCluster + i * wholeStride, whole.data(), whole.size());
  }
  return card;
}

// What each folder's files are: the pieces, beside the pages and thumbnails.
std::map<std::uint32_t, std::uint64_t> PiecesInFolders(const FakeHostFiles& host) {
  std::map<std::uint32_t, std::uint64_t> counts;
  for (const auto& [name, file] : host.files) {
    if (!name.starts_with("out/")) continue;
    const std::string relative = name.substr(4);
    if (IsPieceNameInDir(relative) && relative.ends_with(".jpg") &&
        relative.find("/thumbs/") == std::string::npos) {
      ++counts[FolderNumberOf(relative)];
    }
  }
  return counts;
}

// The folder index of the first page, folder by folder.
std::map<std::uint32_t, std::uint64_t> FolderIndexOf(const std::string& page) {
  std::map<std::uint32_t, std::uint64_t> counts;
  const std::regex entry("<a href=\"[0-9]+/index\\.html\">([0-9]+)</a> \\(([0-9]+)\\)");
  for (std::sregex_iterator it(page.begin(), page.end(), entry), end; it != end; ++it) {
    counts[static_cast<std::uint32_t>(std::stoul((*it)[1]))] = std::stoull((*it)[2]);
  }
  return counts;
}

TEST(ContactSheetOfACard, AfterAJoinCountsWhatEachFolderHoldsInOffsetOrder) {
  const Bytes fragmented = Fixture("baseline");
  FakeHostFiles host;
  host.files["card.img"].bytes = CardWithAJoin(fragmented, Fixture("restart_rows"));
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const bool joins = JpegJoinProofAvailable();
  if (joins) {
    ASSERT_NE(outcome.errors.find("(1 reassembled)"), std::string::npos) << outcome.errors;
  }
  const std::map<std::uint32_t, std::uint64_t> inFolders = PiecesInFolders(host);
  // The pass's 521 pieces; the join takes the broken one's place in the
  // count, in the last folder.
  const std::map<std::uint32_t, std::uint64_t> expected =
      joins ? std::map<std::uint32_t, std::uint64_t>{{1, 499}, {2, 22}}
            : std::map<std::uint32_t, std::uint64_t>{{1, 500}, {2, 21}};
  EXPECT_EQ(inFolders, expected);
  const std::string top = host.Text("out/index.html");
  EXPECT_EQ(FolderIndexOf(top), inFolders);
  EXPECT_NE(top.find("<dt>Pieces</dt><dd>521 in 2 folders"), std::string::npos);
  EXPECT_NE(top.find("Folder 0001: " + std::to_string(inFolders.at(1)) + " pieces"),
            std::string::npos);
  const std::string second = host.Text("out/0002/index.html");
  EXPECT_NE(second.find("Folder 0002: " + std::to_string(inFolders.at(2)) + " pieces"),
            std::string::npos);

  // The joined photo lies before every whole one: it stands first on its
  // page, marked as joined, and shown by a thumbnail of its own pixels.
  for (const std::string& page : {top, second}) {
    const std::vector<std::uint64_t> offsets = OffsetsOnThePage(page);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
  }
  if (joins) {
    EXPECT_EQ(OffsetsOnThePage(second).front(), kFirstCluster * kCluster);
    const std::string joined = "<figure class=\"piece\" data-state=\"joined\"";
    const std::size_t figure = second.find("<figure");
    EXPECT_EQ(second.find(joined), figure);
    EXPECT_EQ(second.find(joined, figure + 1), std::string::npos);
  }
  EXPECT_EQ(top.find("<figure class=\"piece\" data-state=\"joined\""), std::string::npos);
  if (ScaledThumbnailAvailable()) {
    const std::regex thumbnail("src=\"thumbs/([0-9]+\\.jpg)\"");
    std::size_t shown = 0;
    for (std::sregex_iterator it(second.begin(), second.end(), thumbnail), end; it != end; ++it) {
      const std::string name = "out/0002/thumbs/" + (*it)[1].str();
      ASSERT_TRUE(host.files.contains(name)) << name;
      EXPECT_EQ(host.files.at(name).bytes[0], 0xFF);
      ++shown;
    }
    EXPECT_EQ(shown, inFolders.at(2));
    // No thumbnail stays of the piece the join replaced.
    for (const auto& [name, file] : host.files) {
      if (name.find("/thumbs/") == std::string::npos || name.ends_with(".new")) continue;
      const std::string piece =
          name.substr(0, name.find("/thumbs/")) + name.substr(name.rfind('/'));
      EXPECT_TRUE(host.files.contains(piece)) << name;
    }
  }
}

// The picture a camera stored shows the photo it took: a whole photo is
// shown by it, but a piece that breaks off is shown by its own pixels, so
// that the sheet never shows a broken photo as whole.
TEST(ContactSheetOfACard, OnlyAWholePhotoIsShownByItsExifThumbnail) {
  if (!ScaledThumbnailAvailable()) GTEST_SKIP() << "no libjpeg in this build";
  const Bytes photo = Fixture("exif_progressive");
  std::mt19937 random(11);
  const auto noise = [&](Bytes& card, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
      card.push_back(static_cast<std::uint8_t>(random() % 0xFF));
  };
  Bytes card;
  noise(card, 4096);
  const std::uint64_t wholeAt = card.size();
  card.insert(card.end(), photo.begin(), photo.end());
  noise(card, 4096);
  // A photo taken turned a quarter: its thumbnail says so too.
  const std::uint64_t turnedAt = card.size();
  const Bytes turned = WithOrientation(Fixture("baseline"), 6);
  card.insert(card.end(), turned.begin(), turned.end());
  noise(card, 4096);
  const std::uint64_t brokenAt = card.size();
  // The same photo with a stretch of its coded data zeroed, as a card's
  // cluster of another file would replace it.
  Bytes damaged = photo;
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() * 6 / 10),
            damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() * 7 / 10), 0);
  card.insert(card.end(), damaged.begin(), damaged.end());
  noise(card, 4096);
  const Bytes next = Fixture("baseline");
  card.insert(card.end(), next.begin(), next.end());
  noise(card, 4096);
  FakeHostFiles host;
  host.files["card.img"].bytes = card;
  FakeCardConsole console;
  // The damaged copy's bytes are the whole photo's: no join, to keep it broken.
  CardOptions options;
  options.reassemble = false;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const Bytes stored = ExifThumbnail(photo);
  std::size_t whole = 0, broken = 0;
  for (const CarvedPiece& piece : outcome.pieces) {
    const std::string thumbnail = "out/" + PieceThumbnailName(piece.name);
    if (!host.files.contains(thumbnail)) continue;
    SCOPED_TRACE(piece.name + " at " + std::to_string(piece.offset));
    const Bytes& shown = host.files.at(thumbnail).bytes;
    if (piece.offset == wholeAt && !piece.record.incomplete) {
      if (!stored.empty()) {
        EXPECT_EQ(shown, stored);
      }
      ++whole;
    } else if (piece.offset == turnedAt) {
      EXPECT_EQ(ExifOrientation(shown), ExifThumbnailAvailable() ? 6 : 1);
      ++whole;
    } else if (piece.offset == brokenAt) {
      EXPECT_TRUE(piece.record.incomplete);
      EXPECT_NE(shown, stored);
      EXPECT_EQ(shown, ScaledThumbnail(piece.bytes));
      ++broken;
    }
  }
  EXPECT_EQ(whole, 2u);
  EXPECT_EQ(broken, 1u);
}

}  // namespace
