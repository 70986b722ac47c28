// The entropy decoder against the images cjpeg made (the fixtures): each
// baseline one decodes to its end with exactly the frame's MCUs; resumed from
// a copy taken at any byte of its coded data it ends the same; joined to
// noise or to another image's coded data under the same tables it breaks, and
// never before the joint.
#include "jpeg/jpeg_scan_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

JpegCodedLayout Layout(const Bytes& image) {
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(image);
  EXPECT_TRUE(layout.has_value());
  return layout.value_or(JpegCodedLayout{});
}

// Decodes the image's coded data from its start, with offsets in the image.
JpegScanDecoder DecodeRange(const JpegCodedLayout& layout, const Bytes& image, std::size_t from,
                            std::size_t to) {
  JpegScanDecoder decoder(layout, layout.codedDataOffset);
  decoder.Feed(std::span(image).subspan(from, to - from));
  return decoder;
}

struct LayoutCase {
  std::string_view fixture;
  JpegCodedLayout::Coding coding;
  std::uint32_t totalMcus;
  std::uint16_t restartInterval;
};

// 61 x 37 pixels: 4 x 3 MCUs of 16 x 16 in 4:2:0, 8 x 5 blocks in 4:4:4.
constexpr LayoutCase kLayoutCases[] = {
    {"baseline", JpegCodedLayout::Coding::kBaseline, 12, 0},
    {"restart_rows", JpegCodedLayout::Coding::kBaseline, 12, 4},
    {"restart_blocks", JpegCodedLayout::Coding::kBaseline, 12, 1},
    {"optimized_444", JpegCodedLayout::Coding::kBaseline, 40, 0},
    {"progressive", JpegCodedLayout::Coding::kProgressive, 0, 0},
    {"grayscale_progressive", JpegCodedLayout::Coding::kProgressive, 0, 0},
    {"arithmetic", JpegCodedLayout::Coding::kOther, 0, 0},
    // Headers of other kinds before the frame: none, Adobe's APP14, a
    // comment first, Exif with a thumbnail in APP1.
    {"bare", JpegCodedLayout::Coding::kBaseline, 12, 0},
    {"adobe_app14", JpegCodedLayout::Coding::kBaseline, 12, 0},
    {"comment_first", JpegCodedLayout::Coding::kBaseline, 12, 0},
    {"exif_progressive", JpegCodedLayout::Coding::kProgressive, 0, 0},
};

TEST(JpegScanDecoder, EachFixtureReadsAndBaselineOnesEndWithTheFramesMcus) {
  for (const LayoutCase& row : kLayoutCases) {
    SCOPED_TRACE(row.fixture);
    const Bytes image = Fixture(row.fixture);
    const JpegCodedLayout layout = Layout(image);
    EXPECT_EQ(layout.coding, row.coding);
    EXPECT_EQ(layout.restartInterval, row.restartInterval);
    const JpegScanDecoder decoder =
        DecodeRange(layout, image, layout.codedDataOffset, image.size());
    if (row.coding != JpegCodedLayout::Coding::kBaseline) {
      EXPECT_EQ(decoder.status(), JpegScanDecoder::Status::kBroken);
      continue;
    }
    EXPECT_EQ(layout.totalMcus, row.totalMcus);
    EXPECT_EQ(decoder.status(), JpegScanDecoder::Status::kEnded);
    EXPECT_EQ(decoder.mcus(), row.totalMcus);
    EXPECT_EQ(decoder.endOffset(), image.size());
  }
}

TEST(JpegScanDecoder, HeadersThatAreNotSoundGiveNoLayout) {
  const Bytes image = Fixture("baseline");
  const JpegCodedLayout layout = Layout(image);
  // Cut anywhere before the scan's coded data, the header is not whole.
  for (std::size_t cut = 0; cut < layout.codedDataOffset; ++cut) {
    EXPECT_FALSE(ReadJpegCodedLayout(std::span(image).first(cut))) << cut;
  }
  // A scan that names a Huffman table no DHT defined.
  Bytes undefined = image;
  const std::size_t scanTables = layout.codedDataOffset - 3 - 2 * 3 + 1;
  undefined[scanTables] = 0x33;
  EXPECT_FALSE(ReadJpegCodedLayout(undefined));
  // A frame of no width.
  Bytes noWidth = image;
  for (std::size_t at = 2; at + 9 < image.size(); ++at) {
    if (image[at] == 0xFF && image[at + 1] == 0xC0) {
      noWidth[at + 7] = 0;
      noWidth[at + 8] = 0;
      break;
    }
  }
  EXPECT_FALSE(ReadJpegCodedLayout(noWidth));
}

// The joints a fragment may end at, each found in the fixture's coded data.
enum class Joint { kAnyByte, kAfterStuffedZero, kBetweenFfAndZero, kBeforeRestart, kInsideRestart };

struct JointCase {
  std::string_view fixture;
  Joint joint;
};

constexpr JointCase kJointCases[] = {
    {"baseline", Joint::kAnyByte},           {"optimized_444", Joint::kAnyByte},
    {"restart_blocks", Joint::kAnyByte},     {"baseline", Joint::kAfterStuffedZero},
    {"baseline", Joint::kBetweenFfAndZero},  {"restart_rows", Joint::kBeforeRestart},
    {"restart_rows", Joint::kInsideRestart}, {"restart_blocks", Joint::kInsideRestart},
};

bool IsJoint(const Bytes& image, std::size_t cut, Joint joint) {
  const auto at = [&](std::size_t i) { return i < image.size() ? image[i] : 0; };
  switch (joint) {
    case Joint::kAnyByte:
      return true;
    case Joint::kAfterStuffedZero:
      return cut >= 2 && at(cut - 2) == 0xFF && at(cut - 1) == 0x00;
    case Joint::kBetweenFfAndZero:
      return at(cut - 1) == 0xFF && at(cut) == 0x00;
    case Joint::kBeforeRestart:
      return at(cut) == 0xFF && at(cut + 1) >= 0xD0 && at(cut + 1) <= 0xD7;
    case Joint::kInsideRestart:
      return at(cut - 1) == 0xFF && at(cut) >= 0xD0 && at(cut) <= 0xD7;
  }
  return false;
}

// A copy taken at the joint and fed the rest ends as the whole decode does,
// and the copy is taken only once: the first part is never decoded again.
TEST(JpegScanDecoder, ResumesFromACopyTakenAtEachJoint) {
  for (const JointCase& row : kJointCases) {
    SCOPED_TRACE(row.fixture);
    const Bytes image = Fixture(row.fixture);
    const JpegCodedLayout layout = Layout(image);
    int joints = 0;
    JpegScanDecoder running(layout, layout.codedDataOffset);
    for (std::size_t cut = layout.codedDataOffset; cut < image.size(); ++cut) {
      if (IsJoint(image, cut, row.joint)) {
        ++joints;
        JpegScanDecoder resumed = running;
        resumed.Feed(std::span(image).subspan(cut));
        ASSERT_EQ(resumed.status(), JpegScanDecoder::Status::kEnded) << cut;
        EXPECT_EQ(resumed.mcus(), layout.totalMcus);
        EXPECT_EQ(resumed.endOffset(), image.size());
      }
      running.Feed(std::span(image).subspan(cut, 1));
    }
    EXPECT_GT(joints, 0) << "the fixture holds no such joint";
  }
}

// A fragment followed by what is not its rest: noise, or another image's
// coded data under the same tables from its start or from the same offset.
// The decoder never breaks before the joint. On noise, or on another image's
// data from its start (which brings its own MCUs on top of the fragment's),
// it never ends. From the same offset of an image of the same size and much
// the same content it may end: the two images' MCUs lie at almost the same
// offsets. Only the pixels can tell such a join, which is why a join is
// proven by decoding the picture.
TEST(JpegScanDecoder, BreaksAfterTheJointOnAContinuationThatIsNotTheRest) {
  struct WrongRest {
    std::string_view fixture;
    std::string_view other;  // empty: noise
    bool otherFromItsStart;
  };
  constexpr WrongRest kRows[] = {
      {"baseline", "", false},
      {"restart_rows", "", false},
      {"baseline", "baseline_other", true},
      {"baseline", "baseline_other", false},
      {"restart_rows", "restart_rows_other", true},
      {"restart_rows", "restart_rows_other", false},
  };
  std::mt19937 random(24);
  for (const WrongRest& row : kRows) {
    SCOPED_TRACE(std::string(row.fixture) + " + " + std::string(row.other));
    const Bytes image = Fixture(row.fixture);
    const JpegCodedLayout layout = Layout(image);
    const Bytes other = row.other.empty() ? Bytes{} : Fixture(row.other);
    int ended = 0;
    for (std::size_t cut = layout.codedDataOffset + 1; cut + 2 < image.size(); cut += 7) {
      Bytes joined(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
      if (row.other.empty()) {
        for (int i = 0; i < 4096; ++i) joined.push_back(static_cast<std::uint8_t>(random()));
      } else {
        const std::size_t from = row.otherFromItsStart ? Layout(other).codedDataOffset : cut;
        if (from >= other.size()) continue;
        joined.insert(joined.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
      }
      const JpegScanDecoder decoder =
          DecodeRange(layout, joined, layout.codedDataOffset, joined.size());
      if (decoder.status() == JpegScanDecoder::Status::kEnded) ++ended;
      // The bits before the cut are the image's own: only the step that
      // spans the cut (a code and its extra bits, 32 bits at most) may begin
      // before it.
      if (decoder.status() == JpegScanDecoder::Status::kBroken) {
        EXPECT_GE(decoder.breakOffset() + 4, cut) << cut;
      }
    }
    if (row.other.empty() || row.otherFromItsStart) {
      EXPECT_EQ(ended, 0);
    }
  }
}

// The break is told where the first invalid thing begins: a byte of the
// coded data replaced by a marker that cannot stand there is the break
// itself.
TEST(JpegScanDecoder, TellsTheByteOfAMarkerThatCannotStand) {
  const Bytes image = Fixture("restart_rows");
  const JpegCodedLayout layout = Layout(image);
  for (const std::uint8_t code :
       {std::uint8_t{0xD9}, std::uint8_t{0xD8}, std::uint8_t{0xC4}, std::uint8_t{0xD5}}) {
    SCOPED_TRACE(static_cast<int>(code));
    const std::size_t at = layout.codedDataOffset + 40;
    Bytes broken = image;
    broken[at] = 0xFF;
    broken[at + 1] = code;
    const JpegScanDecoder decoder =
        DecodeRange(layout, broken, layout.codedDataOffset, broken.size());
    ASSERT_EQ(decoder.status(), JpegScanDecoder::Status::kBroken);
    EXPECT_LE(decoder.breakOffset(), at);
    EXPECT_GE(decoder.breakOffset() + 8, at);
  }
}

TEST(JpegScanDecoder, PaddingAndCountsAtTheEndMustBeExact) {
  const Bytes image = Fixture("baseline");
  const JpegCodedLayout layout = Layout(image);
  // The end of image a byte early: MCUs are missing.
  Bytes early(image.begin(), image.end() - 3);
  early.push_back(0xFF);
  early.push_back(0xD9);
  EXPECT_EQ(DecodeRange(layout, early, layout.codedDataOffset, early.size()).status(),
            JpegScanDecoder::Status::kBroken);
  // A whole byte of data past the last MCU.
  Bytes late(image.begin(), image.end() - 2);
  late.push_back(0x5A);
  late.push_back(0xFF);
  late.push_back(0xD9);
  const JpegScanDecoder lateDecoder =
      DecodeRange(layout, late, layout.codedDataOffset, late.size());
  EXPECT_EQ(lateDecoder.status(), JpegScanDecoder::Status::kBroken);
  // The break begins in the last byte of data, with its padding bits.
  EXPECT_EQ(lateDecoder.breakOffset(), image.size() - 3);
  EXPECT_GT(lateDecoder.breakBit(), 0);
  // A restart marker in an image that has none.
  Bytes restart(image.begin(), image.end() - 2);
  restart.insert(restart.end(), {0xFF, 0xD0, 0xFF, 0xD9});
  EXPECT_EQ(DecodeRange(layout, restart, layout.codedDataOffset, restart.size()).status(),
            JpegScanDecoder::Status::kBroken);
}

TEST(JpegScanDecoder, RestartMarkersMustComeInTurn) {
  const Bytes image = Fixture("restart_blocks");
  const JpegCodedLayout layout = Layout(image);
  for (std::size_t at = layout.codedDataOffset; at + 1 < image.size(); ++at) {
    if (image[at] != 0xFF || image[at + 1] < 0xD0 || image[at + 1] > 0xD7) continue;
    Bytes swapped = image;
    swapped[at + 1] = static_cast<std::uint8_t>(0xD0 + (image[at + 1] - 0xD0 + 1) % 8);
    const JpegScanDecoder decoder =
        DecodeRange(layout, swapped, layout.codedDataOffset, swapped.size());
    EXPECT_EQ(decoder.status(), JpegScanDecoder::Status::kBroken) << at;
    EXPECT_EQ(decoder.breakOffset(), at) << at;
  }
}

}  // namespace
