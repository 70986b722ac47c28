// What markcard's pass makes of a photo whose first fragment runs on into
// other bytes, in the double, on cards of 512-byte clusters laid out from
// the fixtures: no whole photo after it is lost, and nothing is called
// complete that is not. Each case is a table row: the layout, then what
// must come of the broken photo and of every whole one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "card/source_reader.h"
#include "tests/card_double.h"
#include "tests/jpeg_fixture.h"
#include "tests/test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCluster = 512;

// A card laid out a cluster at a time, with the offsets of what it holds.
struct Card {
  Bytes bytes;
  std::uint64_t brokenAt = 0;
  // The whole photos, where each lies, that must come back byte for byte.
  std::vector<std::pair<std::uint64_t, Bytes>> whole;

  std::uint64_t Put(const Bytes& part) {
    const std::uint64_t at = bytes.size();
    bytes.insert(bytes.end(), part.begin(), part.end());
    return at;
  }
  // Fills the rest of the cluster with `byte`, or with filler.
  void EndCluster(std::optional<std::uint8_t> byte = std::nullopt) {
    const std::size_t rest = (kCluster - bytes.size() % kCluster) % kCluster;
    Put(byte ? Bytes(rest, *byte) : Filler(rest, static_cast<std::uint32_t>(bytes.size())));
  }
  void Whole(const Bytes& photo) {
    whole.emplace_back(Put(photo), photo);
    EndCluster();
  }
};

Bytes Head(const Bytes& photo, std::size_t clusters) {
  return Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(clusters * kCluster));
}

Bytes Rest(const Bytes& photo, std::size_t clusters) {
  return Bytes(photo.begin() + static_cast<std::ptrdiff_t>(clusters * kCluster), photo.end());
}

// Random bytes, FF among them as often as any other.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Another file's bytes that hold an APP5 marker with the longest length:
// a walk that took it for a segment would step over the photo after it.
Card SegmentMarkerAfterTheFirstFragment() {
  const Bytes a = Fixture("baseline");
  Card card;
  card.Put(Filler(kCluster, 1));
  card.brokenAt = card.Put(Head(a, 2));
  card.Put({0x00, 0x00, 0x00, 0xFF, 0xE5, 0x7F, 0xFF});
  card.EndCluster(0x00);
  card.Whole(Fixture("baseline_other"));
  card.Put(Rest(a, 2));
  card.EndCluster();
  card.Put(Noise(4 * kCluster, 2));
  return card;
}

// The bytes after the first fragment hold no marker that cannot stand in
// coded data, then an end of image: the walk ends there, the decoder not.
Card EndMarkerInOtherBytes() {
  const Bytes a = Fixture("baseline");
  Card card;
  card.brokenAt = card.Put(Head(a, 2));
  Bytes other = Filler(kCluster - 2, 3);
  other.push_back(0xFF);
  other.push_back(0xD9);
  card.Put(other);
  card.Whole(Fixture("restart_rows"));
  return card;
}

// 8 KiB of zeros, then the photo's own rest: the zeros would be inside a
// piece called complete.
Card ZerosThenItsOwnRest() {
  const Bytes a = Fixture("baseline");
  Card card;
  card.brokenAt = card.Put(Head(a, 2));
  card.Put(Bytes(8192, 0x00));
  card.Put(Rest(a, 2));
  card.EndCluster();
  card.Whole(Fixture("baseline_other"));
  return card;
}

// A photo's head, a cluster of another file, then all of another photo.
Card HeadThenOtherClusterThenAWholePhoto() {
  const Bytes a = Fixture("baseline");
  Card card;
  card.brokenAt = card.Put(Head(a, 3));
  card.Put(Noise(kCluster, 4));
  card.Whole(Fixture("baseline_other"));
  card.Whole(Fixture("progressive"));
  return card;
}

// A progressive photo's first fragment, its DC scan and a table segment of
// its own, then other bytes whose "segment" steps over a whole photo before
// the walk breaks: the photo inside is looked for again.
Card ProgressiveSegmentStepsOverAPhoto() {
  const Bytes a = Fixture("progressive");
  // Up to and including the second scan's table, which cjpeg puts after
  // the first scan: the fragment ends inside the bytes after it.
  std::size_t scans = 0;
  std::size_t cut = 0;
  for (std::size_t at = 0; at + 1 < a.size(); ++at) {
    if (a[at] == 0xFF && a[at + 1] == 0xDA && ++scans == 2) {
      cut = at;
      break;
    }
  }
  Card card;
  card.brokenAt = card.Put(Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(cut)));
  // A comment segment whose length runs over the next photo.
  const Bytes b = Fixture("baseline_other");
  const std::size_t length = b.size() + 64;
  card.Put({0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF), 0x00, 0x00});
  card.whole.emplace_back(card.Put(b), b);
  card.Put(Filler(100, 5));
  card.Put({0x00, 0x17});
  card.EndCluster();
  return card;
}

// An Exif photo whose first fragment ends inside its Exif segment (in its
// thumbnail), then a whole photo where the segment's length says the rest
// of the header stands, then its own rest: the whole photo is looked for
// again inside the segment the walk stepped over.
Card ExifHeaderSplitThenAWholePhoto() {
  const Bytes a = Fixture("exif_thumbnail");
  Card card;
  card.Put(Filler(kCluster, 6));
  card.brokenAt = card.Put(Head(a, 2));
  card.Whole(Fixture("baseline_other"));
  card.Put(Noise(2 * kCluster, 7));
  card.Put(Rest(a, 2));
  card.EndCluster();
  return card;
}

struct Case {
  const char* what;
  Card (*make)();
  // What judges the broken photo's end.
  const char* judged;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class PhotoVerdict : public testing::TestWithParam<Case> {};

TEST_P(PhotoVerdict, NoWholePhotoLostAndTheBrokenOneIncomplete) {
  const Card card = GetParam().make();
  for (const bool reassemble : {false, true}) {
    FakeHostFiles host;
    host.files["card.img"].bytes = card.bytes;
    CardOptions options;
    options.reassemble = reassemble;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    for (const auto& [at, photo] : card.whole) {
      const auto found = std::find_if(
          outcome.pieces.begin(), outcome.pieces.end(),
          [&](const CarvedPiece& piece) { return piece.offset == at && piece.bytes == photo; });
      ASSERT_NE(found, outcome.pieces.end()) << "the whole photo at " << at << " is lost";
      EXPECT_FALSE(found->record.incomplete) << at;
      EXPECT_TRUE(found->record.imageLength) << at;
    }
    // The broken photo's piece of the pass is incomplete, whatever the
    // search made of it after; a join that replaced it leaves its record
    // out of the finished report, with its file.
    const bool joined = std::any_of(
        outcome.pieces.begin(), outcome.pieces.end(), [&](const CarvedPiece& piece) {
          return piece.offset == card.brokenAt && piece.record.replaces;
        });
    if (!joined) {
      const auto broken = std::find_if(
          outcome.pieces.begin(), outcome.pieces.end(), [&](const CarvedPiece& piece) {
            return piece.offset == card.brokenAt && !piece.record.replaces;
          });
      ASSERT_NE(broken, outcome.pieces.end());
      ASSERT_TRUE(broken->record.incomplete) << "called complete";
      EXPECT_FALSE(broken->record.imageLength);
      EXPECT_EQ(broken->record.judged, GetParam().judged);
    }
    // Nothing else the pass made is complete but the whole photos.
    for (const CarvedPiece& piece : outcome.pieces) {
      if (piece.record.incomplete || piece.record.replaces) continue;
      EXPECT_TRUE(std::any_of(card.whole.begin(), card.whole.end(),
                              [&](const auto& w) { return w.first == piece.offset; }))
          << "a piece at " << piece.offset << " called complete";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PhotoVerdict,
    testing::Values(
        Case{"segment_marker_after_the_first_fragment", SegmentMarkerAfterTheFirstFragment,
             "decoded"},
        Case{"end_marker_in_other_bytes", EndMarkerInOtherBytes, "decoded"},
        Case{"zeros_then_its_own_rest", ZerosThenItsOwnRest, "decoded"},
        Case{"head_then_other_cluster_then_a_whole_photo", HeadThenOtherClusterThenAWholePhoto,
             "decoded"},
        Case{"progressive_segment_steps_over_a_photo", ProgressiveSegmentStepsOverAPhoto,
             "structure"},
        Case{"exif_header_split_then_a_whole_photo", ExifHeaderSplitThenAWholePhoto,
             "structure"}),
    [](const auto& info) { return std::string(info.param.what); });

// The same layouts, the run killed at every call and resumed: the run that
// ends gives the pieces and records one run gives, whatever the stepped-over
// bytes between them.
TEST_P(PhotoVerdict, ResumedAfterAKillAnywhereGivesWhatOneRunGives) {
  const Card card = GetParam().make();
  CardOptions options;
  options.reassemble = false;
  FakeHostFiles once;
  once.files["card.img"].bytes = card.bytes;
  const CardOutcome whole = CarveInDouble(once, "card.img", "out", options);
  ASSERT_EQ(whole.status, 0) << whole.errors;
  const std::string falseStarts = [&] {
    const std::string report = once.Text("out/report.xml");
    const std::size_t at = report.find("<markcard:false_starts>");
    return report.substr(at, report.find('\n', at) - at);
  }();
  CardOptions resuming = options;
  resuming.resume = true;
  for (std::size_t crashAt = 1; crashAt < once.calls.size(); ++crashAt) {
    SCOPED_TRACE("killed at call " + std::to_string(crashAt) + ": " + once.calls[crashAt - 1]);
    FakeHostFiles killed;
    killed.files["card.img"].bytes = card.bytes;
    killed.crashAtCall = crashAt;
    CarveInDouble(killed, "card.img", "out", options);
    FakeHostFiles next;
    next.files = killed.files;
    next.directories = killed.directories;
    const bool started = next.files.contains("out/report.xml");
    const CardOutcome resumed =
        CarveInDouble(next, "card.img", "out", started ? resuming : options);
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    ASSERT_EQ(resumed.pieces.size(), whole.pieces.size());
    for (std::size_t n = 0; n < whole.pieces.size(); ++n) {
      EXPECT_EQ(resumed.pieces[n].offset, whole.pieces[n].offset);
      EXPECT_EQ(resumed.pieces[n].bytes, whole.pieces[n].bytes);
      EXPECT_EQ(resumed.pieces[n].record.incomplete, whole.pieces[n].record.incomplete);
    }
    EXPECT_NE(next.Text("out/report.xml").find(falseStarts), std::string::npos);
  }
}

// Bytes that only begin like a photo, a block's end before it: the length
// of their first segment steps over a whole photo and into the next block,
// where the walk fails. The photo is found all the same, as is one behind
// a progressive photo that broke the same way.
TEST(PhotoVerdict, AStartSteppedOverAcrossABlockIsFoundAgain) {
  const Bytes photo = Fixture("baseline_other");
  for (const bool progressive : {false, true}) {
    Bytes bytes = Filler(SourceReader::kBlockSize - 3000, 11);
    const std::uint64_t falseAt = bytes.size();
    if (progressive) {
      // The head of a progressive photo up to its second scan, then a
      // comment of the longest length.
      const Bytes head = Fixture("progressive");
      std::size_t scans = 0;
      std::size_t cut = 0;
      for (std::size_t at = 0; at + 1 < head.size() && cut == 0; ++at) {
        if (head[at] == 0xFF && head[at + 1] == 0xDA && ++scans == 2) cut = at;
      }
      bytes.insert(bytes.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(cut));
      bytes.insert(bytes.end(), {0xFF, 0xFE, 0x7F, 0xFF});
    } else {
      bytes.insert(bytes.end(), {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF});
    }
    const Bytes gap = Filler(500, 12);
    bytes.insert(bytes.end(), gap.begin(), gap.end());
    const std::uint64_t photoAt = bytes.size();
    bytes.insert(bytes.end(), photo.begin(), photo.end());
    const Bytes after = Filler(64 * 1024, 13);
    bytes.insert(bytes.end(), after.begin(), after.end());
    ASSERT_GT(falseAt + 0x7FFF, SourceReader::kBlockSize);
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    CardOptions options;
    options.reassemble = false;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const auto found = std::find_if(
        outcome.pieces.begin(), outcome.pieces.end(),
        [&](const CarvedPiece& piece) { return piece.offset == photoAt && piece.bytes == photo; });
    EXPECT_NE(found, outcome.pieces.end()) << (progressive ? "behind a progressive photo" : "");
  }
}

// The record of a photo says what judged it: the decoder for a baseline
// one, the structure alone for a progressive one.
TEST(PhotoVerdict, AWholePhotoSaysWhatJudgedIt) {
  for (const auto& [name, judged] : {std::pair{"baseline", "decoded"},
                                     std::pair{"restart_blocks", "decoded"},
                                     std::pair{"progressive", "structure"},
                                     std::pair{"arithmetic", "structure"}}) {
    Card card;
    card.Put(Filler(kCluster, 9));
    card.Whole(Fixture(name));
    FakeHostFiles host;
    host.files["card.img"].bytes = card.bytes;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", CardOptions{});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    ASSERT_EQ(outcome.pieces.size(), 1u) << name;
    EXPECT_FALSE(outcome.pieces[0].record.incomplete) << name;
    EXPECT_EQ(outcome.pieces[0].record.judged, judged) << name;
  }
}

}  // namespace
