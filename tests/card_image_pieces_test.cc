// markcard's default pieces (--type=jpeg) on sources laid out from the
// fixtures: each case a table row with the pieces it must give, and
// --type=jfif on the same source for comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/source_reader.h"
#include "host/sha256.h"
#include "jpeg_fixtures.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/jpeg_fixture.h"
#include "tests/multi_picture_file.h"
#include "tests/test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 2> kStartOfScan = {0xFF, 0xDA};

// A piece a case must give: where it starts, how long it is, and what the
// report says of it.
struct Expected {
  std::uint64_t offset;
  std::uint64_t size;
  std::optional<std::string> incomplete;  // the reason
  std::optional<MultiPictureNote> multiPicture;
};

struct Source {
  Bytes bytes;
  std::vector<Expected> pieces;
  std::uint64_t falseStarts = 0;
  std::uint64_t jfifPieces = 0;

  // Lays the bytes at the end of the source, after `gap` bytes of filler.
  std::uint64_t Put(const Bytes& part, std::size_t gap = 3000) {
    const Bytes filler = Filler(gap, static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), filler.begin(), filler.end());
    const std::uint64_t at = bytes.size();
    bytes.insert(bytes.end(), part.begin(), part.end());
    return at;
  }
  void Photo(const Bytes& photo, std::size_t gap = 3000) {
    pieces.push_back({Put(photo, gap), photo.size(), std::nullopt, std::nullopt});
  }
};

struct Case {
  const char* what;
  Source (*make)();
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

Source EveryKindOfStart() {
  Source source;
  for (const char* name : {"exif_progressive", "bare", "adobe_app14", "comment_first", "baseline",
                           "progressive", "arithmetic", "restart_rows"}) {
    source.Photo(Fixture(name));
  }
  source.Put({}, 2000);
  // baseline, progressive, arithmetic and restart_rows start FF D8 FF E0;
  // so does the thumbnail inside the Exif photo.
  source.jfifPieces = 5;
  return source;
}

Source MultiPicture() {
  Source source;
  const Bytes file =
      MultiPictureFile(Fixture("exif_progressive"), {Fixture("bare"), Fixture("baseline")});
  source.pieces.push_back({source.Put(file), file.size(), std::nullopt, MultiPictureNote{true, 2}});
  const Bytes littleEndianWithGaps =
      MultiPictureFile(Fixture("baseline"), {Fixture("progressive")}, false, 100);
  source.pieces.push_back({source.Put(littleEndianWithGaps), littleEndianWithGaps.size(),
                           std::nullopt, MultiPictureNote{true, 1}});
  source.Put({});
  source.jfifPieces = 3;
  return source;
}

// The index points 7 bytes off the second image: the piece ends at the
// first image's end, and the second image is a photo of its own.
Source UnsoundIndex() {
  Source source;
  const Bytes second = Fixture("bare");
  const Bytes file = MultiPictureFile(Fixture("baseline"), {second}, true, 0, 7);
  const std::uint64_t at = source.Put(file);
  source.pieces.push_back(
      {at, file.size() - second.size(), std::nullopt, MultiPictureNote{false, 0}});
  source.pieces.push_back(
      {at + file.size() - second.size(), second.size(), std::nullopt, std::nullopt});
  source.Put({});
  // Neither starts FF D8 FF E0: the first has its index first.
  source.jfifPieces = 0;
  return source;
}

// The second photo's start overwrote the first in its coded data.
Source Overwritten() {
  Source source;
  const Bytes first = Fixture("exif_progressive");
  const Bytes second = Fixture("bare");
  const std::size_t kept = first.size() - 500;
  const std::uint64_t at =
      source.Put(Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(kept)));
  source.pieces.push_back({at, kept, "next-start", std::nullopt});
  source.Photo(second, 0);
  source.Put({});
  // The Exif photo's thumbnail starts FF D8 FF E0.
  source.jfifPieces = 1;
  return source;
}

// A photo that the source's end cuts short, in its coded data.
Source Truncated() {
  Source source;
  source.Photo(Fixture("baseline"));
  const Bytes last = Fixture("progressive");
  const std::size_t kept = last.size() - 300;
  source.pieces.push_back(
      {source.Put(Bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(kept))), kept,
       "source-end", std::nullopt});
  source.jfifPieces = 2;
  return source;
}

// A photo whose header the source's end cuts short, before its first
// scan's coded data: no image, a false start, and no piece.
Source HeaderCutByTheEnd() {
  Source source;
  source.Photo(Fixture("baseline"));
  const Bytes last = Fixture("progressive");
  const std::size_t scan = static_cast<std::size_t>(
      std::search(last.begin(), last.end(), kStartOfScan.begin(), kStartOfScan.end()) -
      last.begin());
  source.Put(Bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(scan + 4)));
  ++source.falseStarts;
  // The cut header is shorter than a piece of --type=jfif at the end may be.
  source.jfifPieces = 1;
  return source;
}

// A photo cut in its coded data by bytes that cannot stand there.
Source Broken() {
  Source source;
  Bytes photo = Fixture("baseline");
  const std::size_t at = photo.size() - 400;
  photo[at] = 0xFF;
  photo[at + 1] = 0xC8;  // the reserved JPG marker
  source.pieces.push_back({source.Put(photo), at, "broken", std::nullopt});
  source.Put({});
  source.jfifPieces = 1;
  return source;
}

// FF D8 FF followed by every byte value, then a length and filler: none of
// them is an image, and the photos after them still come back.
Source NoiseOfStarts() {
  Source source;
  for (int code = 0; code < 256; ++code) {
    source.Put({0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(code), 0x00, 0x10}, 40);
  }
  source.falseStarts = 34;
  // One whose segment runs over a photo's start: the photo is still found.
  source.Put({0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00}, 10);
  ++source.falseStarts;
  source.Photo(Fixture("exif_progressive"), 20);
  source.Put({});
  source.jfifPieces = 2;
  return source;
}

// Photos across the first block's end, a false start whose header runs
// into the next block, and one start in the bytes carried over.
Source AcrossBlocks() {
  Source source;
  constexpr std::size_t kBlock = SourceReader::kBlockSize;
  const Bytes photo = Fixture("exif_progressive");
  source.Photo(photo, kBlock - 1000);
  source.Put({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}, kBlock - 5 - source.bytes.size() + kBlock);
  ++source.falseStarts;
  source.Photo(Fixture("bare"), 30000);
  source.Photo(Fixture("baseline"), 2 * kBlock + kBlock - 4 - source.bytes.size());
  source.Put({}, 1000);
  source.jfifPieces = 2;
  return source;
}

class ImagePieces : public testing::TestWithParam<Case> {};

TEST_P(ImagePieces, AreTheImagesWhole) {
  const Source source = GetParam().make();
  FakeHostFiles host;
  host.files["card.img"].bytes = source.bytes;
  FakeCardConsole console;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{}, &console);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_EQ(outcome.pieces.size(), source.pieces.size());
  for (std::size_t n = 0; n < source.pieces.size(); ++n) {
    const Expected& expected = source.pieces[n];
    const CarvedPiece& piece = outcome.pieces[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(piece.offset, expected.offset);
    EXPECT_EQ(piece.record.size, expected.size);
    const Bytes original(
        source.bytes.begin() + static_cast<std::ptrdiff_t>(expected.offset),
        source.bytes.begin() + static_cast<std::ptrdiff_t>(expected.offset + expected.size));
    EXPECT_EQ(piece.bytes, original);
    if (expected.incomplete) {
      ASSERT_TRUE(piece.record.incomplete);
      EXPECT_EQ(piece.record.incomplete->reason, *expected.incomplete);
      EXPECT_EQ(piece.record.incomplete->offset, expected.offset + expected.size);
      EXPECT_FALSE(piece.record.imageLength);
    } else {
      EXPECT_FALSE(piece.record.incomplete);
      EXPECT_EQ(piece.record.imageLength, std::optional<std::uint64_t>(expected.size));
    }
    EXPECT_EQ(piece.record.multiPicture, expected.multiPicture);
    if (Sha256::Available()) {
      Sha256 sha;
      sha.Update(original);
      EXPECT_EQ(piece.record.sha256, std::optional<Sha256Digest>(sha.Finish()));
    }
  }
  std::uint64_t incomplete = 0;
  for (const Expected& expected : source.pieces) incomplete += expected.incomplete.has_value();
  std::string summary = "markcard: " + std::to_string(source.pieces.size()) +
                        (source.pieces.size() == 1 ? " photo" : " photos");
  if (incomplete > 0) summary += " (" + std::to_string(incomplete) + " incomplete)";
  summary += ", " + std::to_string(source.falseStarts) +
             (source.falseStarts == 1 ? " false start" : " false starts") + " passed over, ";
  // The summary is the last line: a run that left photos broken off may
  // first tell of the search for their rest.
  const std::string lastLine =
      outcome.errors.substr(outcome.errors.rfind('\n', outcome.errors.size() - 2) + 1);
  EXPECT_TRUE(lastLine.starts_with(summary)) << outcome.errors << "\n" << summary;
  const std::string report = host.Text("out/report.xml");
  EXPECT_NE(report.find("<markcard:false_starts>" + std::to_string(source.falseStarts) + "<"),
            std::string::npos);
  // Nothing but the pieces, the report and the pages.
  for (const auto& [name, file] : host.files) {
    EXPECT_TRUE(name == "card.img" || name.ends_with(".jpg") || name.ends_with(".html") ||
                name == "out/report.xml")
        << name;
  }
}

TEST_P(ImagePieces, JfifOnTheSameSourceMakesItsOwnPieces) {
  const Source source = GetParam().make();
  FakeHostFiles host;
  host.files["card.img"].bytes = source.bytes;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.pieces.size(), source.jfifPieces);
  for (const CarvedPiece& piece : outcome.pieces) {
    EXPECT_EQ(Bytes(piece.bytes.begin(), piece.bytes.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_FALSE(piece.record.incomplete);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ImagePieces,
                         testing::Values(Case{"every kind of start", EveryKindOfStart},
                                         Case{"multi-picture files", MultiPicture},
                                         Case{"an unsound index", UnsoundIndex},
                                         Case{"overwritten by another start", Overwritten},
                                         Case{"truncated at the end", Truncated},
                                         Case{"header cut by the end", HeaderCutByTheEnd},
                                         Case{"broken in the coded data", Broken},
                                         Case{"noise of false starts", NoiseOfStarts},
                                         Case{"across blocks", AcrossBlocks}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace

namespace {

// An image whose coded data spans several 4 KiB units: the baseline
// fixture with 20 KiB more of coded-data bytes after its scan header.
Bytes LongImage() {
  const Bytes baseline = Fixture("baseline");
  std::size_t scan = 0;
  while (!(baseline[scan] == 0xFF && baseline[scan + 1] == 0xDA)) ++scan;
  const std::size_t coded = scan + 2 + (std::size_t{baseline[scan + 2]} << 8 | baseline[scan + 3]);
  Bytes image(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(coded));
  image.insert(image.end(), 20 * 1024, 0x55);
  image.insert(image.end(), baseline.begin() + static_cast<std::ptrdiff_t>(coded), baseline.end());
  return image;
}

// An unreadable unit in an image's coded data reads as zeros, which the
// walk passes: the piece holds the image up to its end, zeros and all. The
// decoder does not pass them (nor the made-up coded data of this image):
// the photo is incomplete, broken inside its piece. One over a photo's
// header leaves only zeros there: no start, no piece.
TEST(ImagePiecesUnreadable, ZerosInCodedDataKeepTheImageAndAHeaderOfZerosMakesNone) {
  const Bytes image = LongImage();
  Bytes bytes(8192, 0x11);
  const std::uint64_t at = bytes.size();
  bytes.insert(bytes.end(), image.begin(), image.end());
  bytes.resize(64 * 1024, 0x11);
  const Bytes lost = Fixture("exif_progressive");
  bytes.insert(bytes.end(), lost.begin(), lost.end());
  bytes.resize(96 * 1024, 0x11);
  FakeHostFiles host;
  host.files["card.img"].bytes = bytes;
  host.files["card.img"].unreadable = {{16384, 16385}, {64 * 1024 + 10, 64 * 1024 + 11}};
  for (const CardOptions& options : {CardOptions{}, JfifOptions()}) {
    FakeHostFiles run = host;
    const CardOutcome outcome = CarveInDouble(run, "card.img", "out", options);
    EXPECT_EQ(outcome.status, card_status::kUnreadable) << outcome.errors;
    if (options.type == PieceType::kJfif) continue;
    ASSERT_EQ(outcome.pieces.size(), 1u) << outcome.errors;
    const CarvedPiece& piece = outcome.pieces[0];
    EXPECT_EQ(piece.offset, at);
    EXPECT_EQ(piece.record.imageLength, std::nullopt);
    ASSERT_TRUE(piece.record.incomplete);
    EXPECT_EQ(piece.record.incomplete->reason, "broken");
    EXPECT_GT(piece.record.incomplete->offset, at);
    EXPECT_LT(piece.record.incomplete->offset, at + image.size());
    EXPECT_EQ(piece.record.judged, "decoded");
    Bytes expected = image;
    std::fill(expected.begin() + (16384 - at), expected.begin() + (20480 - at), 0);
    EXPECT_EQ(piece.bytes, expected);
    ASSERT_EQ(piece.record.runs.size(), 3u);
    EXPECT_TRUE(piece.record.runs[1].zeroFill);
  }
}

}  // namespace

namespace {

// An Exif photo's first fragment, two 512-byte clusters that end inside its
// Exif segment (in its thumbnail), then zeros: the walk breaks where the
// segment's length puts the next marker. The pass makes an incomplete piece
// of it, broken at that byte, and looks for starts again from the segment's
// body on (its thumbnail's start is one). The same bytes with the segment's
// identifier or TIFF header spoiled are a false start, as any FF D8 FF E1
// in noise is.
TEST(ImagePiecesSplitHeader, AnExifSegmentCutAtAClusterMakesABrokenPieceAndNoiseNone) {
  const Bytes photo = Fixture("exif_thumbnail");
  const std::uint64_t segmentEnd = 4 + (std::uint64_t{photo[4]} << 8 | photo[5]);
  struct Row {
    std::size_t spoilAt;  // 0: nothing spoiled
    bool piece;
  };
  for (const Row row : {Row{0, true}, Row{6, false}, Row{12, false}}) {
    SCOPED_TRACE(row.spoilAt);
    Bytes bytes(512, 0x11);
    bytes.insert(bytes.end(), photo.begin(), photo.begin() + 1024);
    if (row.spoilAt != 0) bytes[512 + row.spoilAt] ^= 0x20;
    bytes.resize(16 * 1024, 0x00);
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    CardOptions options;
    options.reassemble = false;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const auto split = std::find_if(outcome.pieces.begin(), outcome.pieces.end(),
                                    [](const CarvedPiece& piece) { return piece.offset == 512; });
    ASSERT_EQ(split != outcome.pieces.end(), row.piece);
    if (!row.piece) {
      EXPECT_NE(outcome.errors.find("1 false start passed over"), std::string::npos)
          << outcome.errors;
      continue;
    }
    ASSERT_TRUE(split->record.incomplete);
    EXPECT_EQ(split->record.incomplete->reason, "broken");
    EXPECT_EQ(split->record.incomplete->offset, 512 + segmentEnd);
    EXPECT_EQ(split->record.incomplete->startsLookedForFrom, std::optional<std::uint64_t>(512 + 6));
    EXPECT_EQ(split->bytes.size(), segmentEnd);
    EXPECT_TRUE(std::equal(photo.begin(), photo.begin() + 1024, split->bytes.begin()));
    // The thumbnail's start, looked for again inside the segment, is a piece.
    EXPECT_EQ(outcome.pieces.size(), 2u);
  }
}

}  // namespace
