// The entropy decoder against the images cjpeg made (the fixtures): each
// baseline one decodes to its end with exactly the frame's MCUs; resumed from
// a copy taken at any byte of its coded data it ends the same; joined to
// noise or to another image's coded data under the same tables it breaks, and
// never before the joint. The fast decoder against the plain one a byte at a
// time, on the fixtures and on real photos, in random chunkings and with
// planted breaks; images made here for the DC predictor's range and a
// block's last coefficient.
#include "jpeg/jpeg_scan_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"
#include "tests/jpeg_scan_decoder_reference.h"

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

// The step table a Huffman table of the layout gives, made here the way
// the decoder's tables are meant to be.
JpegStepTable StepsOfTable(const JpegHuffmanTable& table, bool ac) {
  std::array<std::uint8_t, 16> counts{};
  std::size_t symbols = 0;
  for (std::size_t length = 1; length <= 16; ++length) {
    counts[length - 1] = static_cast<std::uint8_t>(table.codeCount[length]);
    symbols += table.codeCount[length];
  }
  return BuildJpegStepTable(counts, std::span(table.symbols).first(symbols), ac);
}

// A layout's decoding tables hold only the tables it defines: each slot it
// defines gives that table's steps (and, for AC, its groups), each other
// slot a table without steps or groups, in colour photos with two tables of
// each class and in a grey one with one.
TEST(JpegScanDecoder, EachSlotLooksUpItsOwnTableAndASlotWithoutOneHasNoSteps) {
  const JpegStepTable noSteps{};
  for (const char* name : {"baseline", "optimized_444", "restart_blocks", "seam_band_grey"}) {
    SCOPED_TRACE(name);
    const JpegCodedLayout layout = Layout(Fixture(name));
    ASSERT_NE(layout.decode, nullptr);
    const JpegDecodeTables& tables = *layout.decode;
    int defined = 0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      ASSERT_NE(tables.dcSteps[slot], nullptr);
      ASSERT_NE(tables.acSteps[slot], nullptr);
      ASSERT_NE(tables.acGroups[slot], nullptr);
      const JpegHuffmanTable& dc = layout.dcTables[slot];
      const JpegHuffmanTable& ac = layout.acTables[slot];
      defined += (dc.defined ? 1 : 0) + (ac.defined ? 1 : 0);
      EXPECT_EQ(*tables.dcSteps[slot], dc.defined ? StepsOfTable(dc, false) : noSteps);
      const JpegStepTable acSteps = ac.defined ? StepsOfTable(ac, true) : noSteps;
      EXPECT_EQ(*tables.acSteps[slot], acSteps);
      EXPECT_EQ(tables.acGroups[slot]->entries,
                ac.defined ? BuildJpegAcGroupTable(acSteps).entries : JpegAcGroupTable::NoGroups());
    }
    EXPECT_EQ(defined, std::string_view(name) == "seam_band_grey" ? 2 : 4);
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

// Real photos' coded data: Debian's forensics-samples, phone photos of
// 3000 x 4000 whose tables have codes of up to 16 bits.
constexpr const char* kPhotos[] = {
    "/usr/share/forensics-samples/original-files/pic1/IMG_20200827_231612.jpg",
    "/usr/share/forensics-samples/original-files/pic2/IMG_20200124_231153.jpg",
};

Bytes ReadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Everything a decoder tells, beside its course.
void ExpectSameOutcome(const JpegScanDecoder& fast, const ReferenceScanDecoder& plain,
                       std::uint8_t components) {
  ASSERT_EQ(static_cast<int>(fast.status()), static_cast<int>(plain.status()));
  EXPECT_EQ(fast.mcus(), plain.mcus());
  EXPECT_EQ(fast.nextOffset(), plain.nextOffset());
  EXPECT_EQ(fast.breakOffset(), plain.breakOffset());
  EXPECT_EQ(fast.breakBit(), plain.breakBit());
  EXPECT_EQ(fast.endOffset(), plain.endOffset());
  EXPECT_EQ(fast.mcusAtShortEnd(), plain.mcusAtShortEnd());
  for (std::uint8_t c = 0; c < components; ++c) EXPECT_EQ(fast.lastDc(c), plain.lastDc(c));
}

// Feeds `coded` (offsets from `first`) to the fast decoder in random chunks,
// now and then moved elsewhere between two, and to the plain one a byte at a
// time, moved alike; after every chunk both tell the same, and a second fast
// decoder fed the same bytes in other chunks is on the same course.
void FeedAlike(const JpegCodedLayout& layout, std::span<const std::uint8_t> coded,
               std::uint64_t first, std::mt19937& random, bool moves) {
  JpegScanDecoder fast(layout, first);
  JpegScanDecoder other(layout, first);
  ReferenceScanDecoder plain(layout, first);
  // Chunks mostly small near breaks and joints, now and then large.
  const auto chunkLength = [&]() -> std::size_t {
    switch (random() % 4) {
      case 0:
        return 1 + random() % 8;
      case 1:
        return 1 + random() % 100;
      case 2:
        return 1 + random() % 5000;
      default:
        return 1 + random() % 100000;
    }
  };
  std::size_t otherAt = 0;
  for (std::size_t at = 0; at < coded.size();) {
    const std::size_t taken = std::min(chunkLength(), coded.size() - at);
    fast.Feed(coded.subspan(at, taken));
    for (std::size_t i = 0; i < taken; ++i) plain.Feed(coded.subspan(at + i, 1));
    at += taken;
    ExpectSameOutcome(fast, plain, layout.componentCount);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after " << at << " bytes";
      return;
    }
    if (fast.status() != JpegScanDecoder::Status::kDecoding) return;
    if (moves && random() % 8 == 0) {
      // The continuation lies elsewhere: both decoders move alike, and the
      // second catches up first.
      while (otherAt < at) {
        const std::size_t part = std::min(chunkLength(), at - otherAt);
        other.Feed(coded.subspan(otherAt, part));
        otherAt += part;
      }
      EXPECT_TRUE(fast.SameCourse(other)) << at;
      EXPECT_FALSE(fast.CourseBefore(other) || other.CourseBefore(fast)) << at;
      const std::uint64_t to = fast.nextOffset() + 1 + random() % 70000;
      fast.MoveTo(to);
      other.MoveTo(to);
      plain.MoveTo(to);
    } else if (otherAt < at && random() % 4 == 0) {
      while (otherAt < at) {
        const std::size_t part = std::min(chunkLength(), at - otherAt);
        other.Feed(coded.subspan(otherAt, part));
        otherAt += part;
      }
      EXPECT_TRUE(fast.SameCourse(other)) << at;
    }
  }
}

// What a break planted at a random place looks like: a bit flipped, a byte
// replaced, a marker or a stuffed FF put in, bytes taken out.
Bytes PlantBreak(std::span<const std::uint8_t> coded, std::mt19937& random) {
  Bytes planted(coded.begin(), coded.end());
  if (planted.size() < 4) return planted;
  const std::size_t at = random() % (planted.size() - 2);
  switch (random() % 5) {
    case 0:
      planted[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      break;
    case 1:
      planted[at] = static_cast<std::uint8_t>(random());
      break;
    case 2:
      planted[at] = 0xFF;
      planted[at + 1] = static_cast<std::uint8_t>(0xC0 + random() % 0x40);
      break;
    case 3:
      planted.insert(planted.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0x00});
      break;
    default:
      planted.erase(planted.begin() + static_cast<std::ptrdiff_t>(at),
                    planted.begin() + static_cast<std::ptrdiff_t>(at + 1 + random() % 2));
      break;
  }
  return planted;
}

TEST(JpegScanDecoder, TellsWhatThePlainDecoderTellsInAnyChunkingOnTheFixtures) {
  std::mt19937 random(7);
  for (const std::string_view name :
       {"baseline", "restart_rows", "restart_blocks", "optimized_444", "bare", "adobe_app14"}) {
    SCOPED_TRACE(name);
    const Bytes image = Fixture(name);
    const JpegCodedLayout layout = Layout(image);
    const std::span<const std::uint8_t> coded = std::span(image).subspan(layout.codedDataOffset);
    for (int round = 0; round < 40; ++round) {
      FeedAlike(layout, coded, layout.codedDataOffset, random, round % 2 == 1);
    }
    for (int round = 0; round < 400; ++round) {
      const Bytes planted = PlantBreak(coded, random);
      FeedAlike(layout, planted, layout.codedDataOffset, random, round % 4 == 3);
      if (HasFailure()) return;
    }
  }
}

// A chunk may begin with the 00 of a stuffed FF whose FF ended the chunk
// before: a break shown by that byte, or found in it, is told as where the
// bytes lie. Each bit of the 6 bytes before each such pair flipped, in turn.
TEST(JpegScanDecoder, TellsABreakShownByAStuffedFfSplitBetweenTwoChunks) {
  int pairs = 0;
  for (const std::string_view name : {"baseline", "restart_rows", "optimized_444"}) {
    SCOPED_TRACE(name);
    const Bytes image = Fixture(name);
    const JpegCodedLayout layout = Layout(image);
    for (std::size_t pair = layout.codedDataOffset + 8; pair + 1 < image.size(); ++pair) {
      if (image[pair] != 0xFF || image[pair + 1] != 0x00) continue;
      ++pairs;
      for (std::size_t bit = (pair - 6) * 8; bit < pair * 8; ++bit) {
        Bytes flipped = image;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        const std::span<const std::uint8_t> coded =
            std::span(flipped).subspan(layout.codedDataOffset);
        const std::size_t split = pair + 1 - layout.codedDataOffset;
        JpegScanDecoder fast(layout, layout.codedDataOffset);
        fast.Feed(coded.first(split));
        fast.Feed(coded.subspan(split));
        ReferenceScanDecoder plain(layout, layout.codedDataOffset);
        plain.Feed(coded);
        ExpectSameOutcome(fast, plain, layout.componentCount);
        if (HasFailure()) {
          ADD_FAILURE() << "bit " << bit << " flipped before the pair at " << pair;
          return;
        }
      }
    }
  }
  EXPECT_GT(pairs, 0) << "the fixtures hold no stuffed FF";
}

TEST(JpegScanDecoder, TellsWhatThePlainDecoderTellsInAnyChunkingOnRealPhotos) {
  std::vector<Bytes> photos;
  for (const char* name : kPhotos) {
    Bytes bytes = ReadFile(name);
    if (!bytes.empty()) photos.push_back(std::move(bytes));
  }
  if (photos.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "no photos: install forensics-samples-all";
    GTEST_SKIP() << "no photos (Debian package forensics-samples-all)";
  }
  std::mt19937 random(11);
  for (const Bytes& photo : photos) {
    const JpegCodedLayout layout = Layout(photo);
    ASSERT_EQ(layout.coding, JpegCodedLayout::Coding::kBaseline);
    const std::span<const std::uint8_t> coded = std::span(photo).subspan(layout.codedDataOffset);
    // The whole photo once, then breaks planted in its first 96 KiB and
    // ones planted anywhere, decoded from a copy taken just before them.
    FeedAlike(layout, coded, layout.codedDataOffset, random, false);
    const std::span<const std::uint8_t> head = coded.first(96 << 10);
    for (int round = 0; round < 60; ++round) {
      FeedAlike(layout, PlantBreak(head, random), layout.codedDataOffset, random, round % 3 == 2);
      if (HasFailure()) return;
    }
    JpegScanDecoder fast(layout, layout.codedDataOffset);
    ReferenceScanDecoder plain(layout, layout.codedDataOffset);
    std::size_t fed = 0;
    for (int round = 0; round < 20; ++round) {
      const std::size_t at = fed + random() % (coded.size() / 24);
      fast.Feed(coded.subspan(fed, at - fed));
      plain.Feed(coded.subspan(fed, at - fed));
      fed = at;
      const std::size_t length = std::min<std::size_t>(20000, coded.size() - at);
      Bytes planted = PlantBreak(coded.subspan(at, length), random);
      JpegScanDecoder fastCopy = fast;
      ReferenceScanDecoder plainCopy = plain;
      fastCopy.Feed(planted);
      plainCopy.Feed(planted);
      ExpectSameOutcome(fastCopy, plainCopy, layout.componentCount);
      EXPECT_NE(fastCopy.status(), JpegScanDecoder::Status::kEnded);
    }
  }
}

// An image made here: one component of `blocks` blocks in a row of 8 x 8
// pixels each, with the given tables, and the coded data `bits` ('0' and '1')
// with its FF bytes stuffed, padded with ones, then the end of image.
struct MadeImage {
  std::uint8_t precision = 8;
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  std::vector<std::uint8_t> dcCounts, dcSymbols, acCounts, acSymbols;
  std::string bits;
};

void PutSegment(Bytes& out, std::uint8_t code, const Bytes& body) {
  for (const std::size_t byte :
       {std::size_t{0xFF}, std::size_t{code}, (body.size() + 2) >> 8, (body.size() + 2) & 0xFF}) {
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  for (const std::uint8_t byte : body) out.push_back(byte);
}

Bytes PutTable(std::uint8_t classAndSlot, std::vector<std::uint8_t> counts,
               const std::vector<std::uint8_t>& symbols) {
  counts.resize(16);
  Bytes body;
  body.push_back(classAndSlot);
  for (const std::uint8_t count : counts) body.push_back(count);
  for (const std::uint8_t symbol : symbols) body.push_back(symbol);
  return body;
}

Bytes Make(const MadeImage& made) {
  Bytes out{0xFF, 0xD8};
  PutSegment(out, made.precision == 8 ? 0xC0 : 0xC1,
             {made.precision, static_cast<std::uint8_t>(made.height >> 8),
              static_cast<std::uint8_t>(made.height), static_cast<std::uint8_t>(made.width >> 8),
              static_cast<std::uint8_t>(made.width), 1, 1, 0x11, 0});
  PutSegment(out, 0xC4, PutTable(0x00, made.dcCounts, made.dcSymbols));
  PutSegment(out, 0xC4, PutTable(0x10, made.acCounts, made.acSymbols));
  PutSegment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});
  std::string bits = made.bits;
  while (bits.size() % 8 != 0) bits.push_back('1');
  for (std::size_t at = 0; at < bits.size(); at += 8) {
    const auto byte = static_cast<std::uint8_t>(std::stoul(bits.substr(at, 8), nullptr, 2));
    out.push_back(byte);
    if (byte == 0xFF) out.push_back(0x00);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::string Repeat(std::string_view bits, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += bits;
  return out;
}

// The DC predictor of a 12-bit image whose blocks each add the largest
// difference, 32767: it stays a 16-bit quantity, wrapping as 16 bits do,
// where a sum of 70000 blocks would overflow even 32 bits.
TEST(JpegScanDecoder, TheDcPredictorWrapsAsSixteenBits) {
  constexpr std::uint32_t kBlocks = 70000;
  MadeImage made;
  made.precision = 12;
  made.width = 8 * 280;
  made.height = 8 * 250;
  // DC: the one code 0, a difference of 15 bits; AC: the one code 0, the
  // end of block.
  made.dcCounts = {1};
  made.dcSymbols = {15};
  made.acCounts = {1};
  made.acSymbols = {0x00};
  made.bits = Repeat(
      "0"
      "111111111111111"
      "0",
      kBlocks);
  const Bytes image = Make(made);
  const JpegCodedLayout layout = Layout(image);
  ASSERT_EQ(layout.totalMcus, kBlocks);
  const std::int16_t expected =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(kBlocks * 32767u));
  std::mt19937 random(3);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}, image.size()}) {
    JpegScanDecoder decoder(layout, layout.codedDataOffset);
    for (std::size_t at = layout.codedDataOffset; at < image.size(); at += chunk) {
      decoder.Feed(std::span(image).subspan(at, std::min(chunk, image.size() - at)));
    }
    EXPECT_EQ(decoder.status(), JpegScanDecoder::Status::kEnded) << chunk;
    EXPECT_EQ(decoder.lastDc(0), expected) << chunk;
  }
  FeedAlike(layout, std::span(image).subspan(layout.codedDataOffset), layout.codedDataOffset,
            random, false);
}

// A run of zeros may reach the block's last coefficient, 63, and no further:
// a run that would put the coefficient at 64 breaks where its code begins,
// whether the block is decoded with many bits waiting or at the marker.
TEST(JpegScanDecoder, ARunPastTheLastCoefficientBreaksAtItsCode) {
  // DC: code 0, a difference of 0 bits. AC, codes of 2 bits: 00 a run of 16
  // zeros, 01 a run of 14 and a coefficient, 10 a run of 15 and a
  // coefficient, 11 the end of block.
  MadeImage made;
  made.dcCounts = {1};
  made.dcSymbols = {0};
  made.acCounts = {0, 4};
  made.acSymbols = {0xF0, 0xE1, 0xF1, 0x00};
  // Three runs of 16 bring the next coefficient to 49.
  const std::string toFortyNine =
      "0"
      "00"
      "00"
      "00";
  const std::string lastAt63 = toFortyNine +
                               "01"
                               "1";  // 49 + 14 = 63: the block ends
  const std::string runTo64 = toFortyNine +
                              "10"
                              "1";  // 49 + 15 = 64
  const std::string sixteenTo64 = toFortyNine +
                                  "00"
                                  "11";  // 16 zeros from 49 to 64
  struct Row {
    std::string_view what;
    std::size_t blocks;
    std::size_t wrongBlock;  // blocks: none wrong
    std::string wrong;
  };
  const Row rows[] = {
      {"a coefficient at 63, at the marker", 1, 1, ""},
      {"a coefficient at 63, with bits waiting", 400, 400, ""},
      {"a run to 64, at the marker", 1, 0, runTo64},
      {"a run to 64, with bits waiting", 400, 250, runTo64},
      {"16 zeros to 64, at the marker", 1, 0, sixteenTo64},
      {"16 zeros to 64, with bits waiting", 400, 250, sixteenTo64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    made.width = static_cast<std::uint32_t>(8 * row.blocks);
    made.bits = Repeat(lastAt63, row.wrongBlock);
    if (row.wrongBlock < row.blocks) {
      made.bits += row.wrong + Repeat(lastAt63, row.blocks - row.wrongBlock - 1);
    }
    const Bytes image = Make(made);
    const JpegCodedLayout layout = Layout(image);
    const JpegScanDecoder decoder =
        DecodeRange(layout, image, layout.codedDataOffset, image.size());
    if (row.wrongBlock == row.blocks) {
      EXPECT_EQ(decoder.status(), JpegScanDecoder::Status::kEnded);
      continue;
    }
    ASSERT_EQ(decoder.status(), JpegScanDecoder::Status::kBroken);
    // The code begins 7 bits into the wrong block, of 10 bits each before
    // it; no byte before it is FF.
    const std::uint64_t bit = 10 * row.wrongBlock + 7;
    EXPECT_EQ(decoder.breakOffset(), layout.codedDataOffset + bit / 8);
    EXPECT_EQ(decoder.breakBit(), bit % 8);
  }
}

}  // namespace
