// The image end walk against real images made by cjpeg (the fixtures), images
// built from them (a thumbnail inside, fill bytes, garbage after), and small
// built marker sequences for each thing that cannot stand where it does. Every
// case is fed whole, a byte at a time and in random chunkings.
#include "jpeg/jpeg_image_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Marker(std::uint8_t code) { return {0xFF, code}; }

Bytes Segment(std::uint8_t code, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  return Join({{0xFF, code, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length & 0xFF)},
               body});
}

// Random bytes, FF among them as often as any other.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The pieces of a small image of one scan, built by hand. The bodies are not
// real tables: the walk reads only markers and lengths.
const Bytes kStart = Marker(0xD8);
const Bytes kEnd = Marker(0xD9);
const Bytes kApp0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes kQuantTable = Segment(0xDB, Bytes(65, 0x10));
const Bytes kFrame = Segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
const Bytes kHuffmanTable = Segment(0xC4, Bytes(29, 0x01));
const Bytes kScan = Segment(0xDA, {1, 1, 0, 0, 63, 0});
const Bytes kEntropy = {0x12, 0xFF, 0x00, 0x34, 0xFE, 0xFF, 0x00, 0xFF, 0x00, 0x56};
const Bytes kHead = Join({kStart, kApp0, kQuantTable, kFrame, kHuffmanTable});
// A progressive frame, and a sequential one of two components whose first
// scan holds one: both have more than one scan, with tables between.
const Bytes kProgressiveHead = Join({kStart, kApp0, kQuantTable,
                                     Segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}),
                                     kHuffmanTable});
const Bytes kTwoComponentHead = Join({kStart, kApp0, kQuantTable,
                                      Segment(0xC0, {8, 0, 16, 0, 16, 2, 1, 0x11, 0, 2, 0x11, 0}),
                                      kHuffmanTable});

// The JFIF extension segment that holds a thumbnail coded as a whole JPEG.
Bytes JfxxThumbnail(const Bytes& thumbnail) {
  return Segment(0xE0, Join({{'J', 'F', 'X', 'X', 0, 0x10}, thumbnail}));
}

Bytes ExifThumbnail(const Bytes& thumbnail) {
  return Segment(0xE1, Join({{'E', 'x', 'i', 'f', 0, 0}, Bytes(40, 0x00), thumbnail}));
}

// The image with a segment put in right after its start of image.
Bytes WithSegmentAfterStart(const Bytes& image, const Bytes& segment) {
  return Join(
      {Bytes(image.begin(), image.begin() + 2), segment, Bytes(image.begin() + 2, image.end())});
}

// The image with `count` fill bytes before every marker after the start of
// image whose code `chosen` takes. In cjpeg's output FF stands only in
// markers and stuffing, never in a table.
template <typename Choice>
Bytes WithFillBeforeMarkers(const Bytes& image, std::size_t count, Choice chosen) {
  Bytes filled(image.begin(), image.begin() + 2);
  for (std::size_t at = 2; at < image.size(); ++at) {
    if (image[at] == 0xFF && at + 1 < image.size() && chosen(image[at + 1])) {
      filled.insert(filled.end(), count, 0xFF);
    }
    filled.push_back(image[at]);
  }
  return filled;
}

std::size_t CountMarkers(const Bytes& image, std::uint8_t code) {
  std::size_t count = 0;
  for (std::size_t at = 0; at + 1 < image.size(); ++at) {
    count += image[at] == 0xFF && image[at + 1] == code;
  }
  return count;
}

// What a walk answers: the length, and whether it settled (found the end or
// failed) or still waits for bytes.
struct Answer {
  std::optional<std::uint64_t> length;
  bool settled = false;

  friend bool operator==(const Answer&, const Answer&) = default;
};

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.length ? std::to_string(*answer.length) : "no length")
       << (answer.settled ? ", settled" : ", waiting");
}

// What a walk fed in chunks of these sizes (cycled) answers; once settled,
// more bytes must change nothing.
Answer Walk(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& chunkSizes) {
  JpegImageEnd walk;
  std::size_t at = 0;
  for (std::size_t next = 0; at < bytes.size(); next = (next + 1) % chunkSizes.size()) {
    const std::size_t size = std::min(chunkSizes[next], bytes.size() - at);
    walk.Feed(bytes.subspan(at, size));
    at += size;
  }
  const Answer answer{walk.Length(), walk.Settled()};
  if (answer.settled) {
    const Bytes more = Join({kStart, kEnd, Noise(100, 7), kEnd});
    walk.Feed(more);
    EXPECT_EQ((Answer{walk.Length(), walk.Settled()}), answer) << "changed after settling";
  }
  return answer;
}

std::vector<std::size_t> RandomChunkSizes(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::size_t> sizes(97);
  for (std::size_t& size : sizes) {
    // Mostly small, empty ones among them, now and then a long one.
    size = random() % 8 == 0 ? random() % 3000 : random() % 9;
  }
  sizes.push_back(1);  // so that the walk always moves on
  return sizes;
}

// A case's bytes and what the walk must answer. `settled` is left empty where
// the bytes may as well run out first as fail (noise).
struct Case {
  std::string name;
  Bytes bytes;
  std::optional<std::uint64_t> length;
  std::optional<bool> settled;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Case Image(std::string name, Bytes bytes) {
  const std::uint64_t length = bytes.size();
  return {std::move(name), std::move(bytes), length, true};
}

Case ImageThenMore(std::string name, const Bytes& image, const Bytes& more) {
  return {std::move(name), Join({image, more}), image.size(), true};
}

// Bytes the walk must refuse before they run out.
Case Refused(std::string name, Bytes bytes) {
  return {std::move(name), std::move(bytes), std::nullopt, true};
}

// Bytes that run out before the image's end: the walk must still wait.
Case RunsOut(std::string name, Bytes bytes) {
  return {std::move(name), std::move(bytes), std::nullopt, false};
}

// The same answer whatever the chunking: whole, a byte at a time, and random.
void ExpectAnswerInEveryChunking(const Case& c) {
  const std::vector<std::vector<std::size_t>> chunkings = [&] {
    std::vector<std::vector<std::size_t>> all = {{c.bytes.size() + 1}, {1}};
    for (std::uint32_t seed = 1; seed <= 20; ++seed) all.push_back(RandomChunkSizes(seed));
    return all;
  }();
  std::optional<Answer> first;
  for (std::size_t n = 0; n < chunkings.size(); ++n) {
    const Answer answer = Walk(c.bytes, chunkings[n]);
    EXPECT_EQ(answer.length, c.length) << "chunking " << n;
    if (c.settled) {
      EXPECT_EQ(answer.settled, *c.settled) << "chunking " << n;
    }
    if (first) {
      EXPECT_EQ(answer, *first) << "chunking " << n << " against whole";
    } else {
      first = answer;
    }
  }
}

std::vector<Case> RealImageCases() {
  std::vector<Case> cases;
  for (const JpegFixture& fixture : kJpegFixtures) {
    const Bytes image(fixture.bytes.begin(), fixture.bytes.end());
    const std::string name(fixture.name);
    // The length found is the size of the file cjpeg wrote.
    cases.push_back(Image(name, image));
    // Garbage after the image, with end-of-image markers of its own in it.
    cases.push_back(ImageThenMore(name + "_then_garbage", image,
                                  Join({Noise(500, 1), kEnd, Noise(100, 2), kEnd})));
    cases.push_back(ImageThenMore(name + "_then_its_head_again", image,
                                  Bytes(image.begin(), image.begin() + 200)));
    cases.push_back(RunsOut(name + "_without_end", Bytes(image.begin(), image.end() - 2)));
    cases.push_back(Refused(name + "_without_start", Bytes(image.begin() + 2, image.end())));
  }
  const Bytes baseline = Fixture("baseline");
  const Bytes progressive = Fixture("progressive");
  const Bytes restartRows = Fixture("restart_rows");

  cases.push_back(ImageThenMore("baseline_then_progressive", baseline, progressive));
  const Bytes jfxx = WithSegmentAfterStart(progressive, JfxxThumbnail(baseline));
  cases.push_back(Image("progressive_with_jfxx_thumbnail", jfxx));
  const Bytes exif = WithSegmentAfterStart(baseline, ExifThumbnail(restartRows));
  cases.push_back(Image("baseline_with_exif_thumbnail", exif));
  // Cut right after the thumbnail's end of image, which is not the image's.
  cases.push_back(
      RunsOut("exif_thumbnail_cut_after_its_end",
              Bytes(exif.begin(), exif.begin() + 2 + ExifThumbnail(restartRows).size())));

  const auto everyMarker = [](std::uint8_t code) { return code != 0x00 && code != 0xFF; };
  const auto restartOrEnd = [](std::uint8_t code) {
    return (code >= 0xD0 && code <= 0xD7) || code == 0xD9;
  };
  const auto scanOrTable = [](std::uint8_t code) { return code == 0xDA || code == 0xC4; };
  cases.push_back(Image("restart_rows_fill_before_restarts",
                        WithFillBeforeMarkers(restartRows, 3, restartOrEnd)));
  cases.push_back(
      Image("baseline_fill_before_every_marker", WithFillBeforeMarkers(baseline, 1, everyMarker)));
  cases.push_back(
      Image("progressive_fill_before_scans", WithFillBeforeMarkers(progressive, 5, scanOrTable)));

  // Noise may run out inside a long first segment or fail at once.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    cases.push_back({"noise_after_start_and_app0_" + std::to_string(seed),
                     Join({{0xFF, 0xD8, 0xFF, 0xE0}, Noise(4000, seed)}), std::nullopt,
                     std::nullopt});
  }
  return cases;
}

std::vector<Case> BuiltCases() {
  const auto join = [](std::initializer_list<Bytes> parts) { return Join(parts); };
  const Bytes restarts = {0x11, 0xFF, 0xD0, 0x22, 0xFF, 0xD1, 0xFF, 0xD2, 0xFF, 0xD3, 0x33};
  const Bytes fill = {0xFF, 0xFF, 0xFF};
  const Bytes lines = Segment(0xDC, {0x00, 0x10});
  const Bytes secondScan = Join({kHuffmanTable, Segment(0xDA, {1, 1, 0, 1, 63, 0}), kEntropy});
  const Bytes oneScan = Join({kHead, kScan, kEntropy, kEnd});

  return {
      Image("one_scan", oneScan),
      Image("restart_markers_in_scan", join({kHead, kScan, restarts, kEnd})),
      Image("empty_scan", join({kHead, kScan, kEnd})),
      Image("fill_before_table_markers", join({kStart, fill, kApp0, fill, kQuantTable, kFrame, fill,
                                               kHuffmanTable, kScan, kEntropy, fill, kEnd})),
      Image("fill_before_restart_in_scan",
            join({kHead, kScan, {0x11, 0xFF, 0xFF, 0xD3, 0x22}, kEnd})),
      Image("end_marker_in_app_and_comment_bodies",
            join({kStart, Segment(0xE1, Join({kStart, kEnd})), Segment(0xFE, {0xFF, 0xD9, 0xFF}),
                  kQuantTable, kFrame, kHuffmanTable, kScan, kEntropy, kEnd})),
      Image("end_marker_in_scan_header_body",
            join({kHead, Segment(0xDA, {1, 1, 0xFF, 0xD9, 0xFF, 0xD8}), kEntropy, kEnd})),
      Image("segment_of_empty_body",
            join({kStart, Segment(0xFE, {}), kQuantTable, kFrame, kScan, kEnd})),
      Image("segment_of_longest_body",
            join({kStart, Segment(0xE2, Noise(0xFFFD, 3)), kQuantTable, kFrame, kScan, kEnd})),
      Image("number_of_lines_after_scan", join({kHead, kScan, kEntropy, lines, kEnd})),
      Image("progressive_scans_with_tables_between",
            join({kProgressiveHead, kScan, kEntropy, secondScan, Segment(0xDD, {0, 4}),
                  Segment(0xFE, {'x'}), Segment(0xEF, {'y'}), secondScan, kEnd})),
      Image("sequential_scans_with_tables_between",
            join({kTwoComponentHead, kScan, kEntropy, secondScan, Segment(0xFE, {'x'}), kEnd})),
      Image("frame_c1", join({kStart, Segment(0xC1, {8}), kScan, kEnd})),
      Image("frame_cf_and_dac",
            join({kStart, Segment(0xCF, {8}), Segment(0xCC, {0}), kScan, kEnd})),
      ImageThenMore("one_scan_then_garbage", oneScan, Noise(300, 4)),

      RunsOut("empty", {}),
      RunsOut("start_only", kStart),
      RunsOut("scan_header_runs_past_end", join({kHead, {0xFF, 0xDA, 0x01, 0x00}, kEntropy, kEnd})),
      Refused("not_a_start", join({{0xFF, 0xD9}, kApp0, kFrame, kScan, kEnd})),
      Refused("start_then_no_ff", join({kStart, {0x00}, kApp0, kFrame, kScan, kEnd})),
      Refused("start_again_in_tables",
              join({kStart, kApp0, kStart, kFrame, kScan, kEntropy, kEnd})),
      Refused("start_again_in_scan", join({kHead, kScan, {0x11, 0xFF, 0xD8}, kEnd})),
      Refused("restart_outside_scan", join({kHead, Marker(0xD0), kScan, kEntropy, kEnd})),
      Refused("restart_after_scan_ended",
              join({kHead, kScan, kEntropy, lines, Marker(0xD1), kEnd})),
      Refused("tem_in_tables", join({kHead, Marker(0x01), kScan, kEntropy, kEnd})),
      Refused("tem_in_scan", join({kHead, kScan, {0x11, 0xFF, 0x01}, kEnd})),
      Refused("reserved_02_in_tables", join({kHead, Segment(0x02, {}), kScan, kEnd})),
      Refused("reserved_bf_in_scan", join({kHead, kScan, {0x11, 0xFF, 0xBF}, kEnd})),
      Refused("reserved_jpg_c8", join({kHead, Segment(0xC8, {}), kScan, kEnd})),
      Refused("reserved_jpg_f0", join({kHead, Segment(0xF0, {}), kScan, kEnd})),
      Refused("reserved_jpg_fd_in_scan", join({kHead, kScan, kEntropy, Segment(0xFD, {}), kEnd})),
      // The only scan of a sequential frame ends at its end of image: a
      // segment after it is another file's bytes.
      Refused("table_after_the_only_scan",
              join({kHead, kScan, kEntropy, kHuffmanTable, kScan, kEntropy, kEnd})),
      Refused("app_segment_in_the_only_scan",
              join({kHead, kScan, {0x11, 0xFF, 0xE5, 0x00, 0x04, 0x00, 0x00}, kEnd})),
      Refused("comment_after_number_of_lines",
              join({kHead, kScan, kEntropy, lines, Segment(0xFE, {'x'}), kEnd})),
      Refused("hierarchical_dhp",
              join({kStart, Segment(0xDE, {8, 0, 16, 0, 16, 1}), kFrame, kScan, kEnd})),
      Refused("stuffing_outside_scan", join({kHead, Marker(0x00), kScan, kEnd})),
      Refused("no_ff_after_segment", join({kStart, kApp0, {0x00}, kFrame, kScan, kEnd})),
      Refused("segment_one_byte_short",
              join({kStart, {0xFF, 0xE0, 0x00, 0x05, 'a', 'b'}, kFrame, kScan, kEnd})),
      Refused("scan_before_frame", join({kStart, kApp0, kQuantTable, kScan, kEntropy, kEnd})),
      Refused("end_before_any_scan", join({kHead, kEnd})),
      Refused("end_right_after_start", join({kStart, kEnd})),
      Refused("second_frame_before_scan", join({kHead, kFrame, kScan, kEntropy, kEnd})),
      Refused("second_frame_after_scan", join({kHead, kScan, kEntropy, kFrame, kScan, kEnd})),
      Refused("number_of_lines_before_scan", join({kHead, lines, kScan, kEntropy, kEnd})),
      Refused("length_0", join({kStart, {0xFF, 0xE0, 0x00, 0x00}, kFrame, kScan, kEnd})),
      Refused("length_1", join({kStart, {0xFF, 0xFE, 0x00, 0x01}, kFrame, kScan, kEnd})),
      Refused("scan_length_1", join({kHead, {0xFF, 0xDA, 0x00, 0x01}, kEntropy, kEnd})),
  };
}

class ImageEnd : public testing::TestWithParam<Case> {};

TEST_P(ImageEnd, SameAnswerInEveryChunking) { ExpectAnswerInEveryChunking(GetParam()); }

INSTANTIATE_TEST_SUITE_P(RealImages, ImageEnd, testing::ValuesIn(RealImageCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(BuiltImages, ImageEnd, testing::ValuesIn(BuiltCases()),
                         [](const auto& info) { return info.param.name; });

// The fixtures are what they stand for: more than one scan where the image is
// progressive, restart markers where it has intervals, stuffed FF 00 in the
// coded data; else the cases above would not test what they say.
TEST(ImageEndFixtures, HoldWhatTheCasesNeed) {
  EXPECT_EQ(CountMarkers(Fixture("baseline"), 0xDA), 1u);
  EXPECT_GT(CountMarkers(Fixture("baseline"), 0x00), 0u);
  EXPECT_GT(CountMarkers(Fixture("progressive"), 0xDA), 5u);
  EXPECT_GT(CountMarkers(Fixture("grayscale_progressive"), 0xDA), 2u);
  EXPECT_GE(CountMarkers(Fixture("restart_rows"), 0xD0), 1u);
  EXPECT_GE(CountMarkers(Fixture("restart_rows"), 0xD1), 1u);
  EXPECT_GE(CountMarkers(Fixture("restart_blocks"), 0xD7), 1u);
  EXPECT_EQ(CountMarkers(Fixture("arithmetic"), 0xC9), 1u);
}

// Every cut of every real image short of its end marker gives no length and
// leaves the walk waiting (the bytes so far are sound), fed whole, a byte at
// a time or in a random chunking.
TEST(ImageEndCut, EveryCutOfARealImageWaits) {
  const Answer waiting{std::nullopt, false};
  for (const JpegFixture& fixture : kJpegFixtures) {
    for (std::size_t cut = 0; cut < fixture.bytes.size(); ++cut) {
      const std::span<const std::uint8_t> piece = fixture.bytes.first(cut);
      ASSERT_EQ(Walk(piece, {piece.size() + 1}), waiting) << fixture.name << " " << cut;
      ASSERT_EQ(Walk(piece, {1}), waiting) << fixture.name << " " << cut;
      ASSERT_EQ(Walk(piece, RandomChunkSizes(static_cast<std::uint32_t>(cut))), waiting)
          << fixture.name << " " << cut;
    }
  }
}

// The same for the built images, where the piece may stop inside a length
// field, a fill run or right after an FF of the scan. (The long segment's case
// is left out: its cuts alone would take minutes.)
TEST(ImageEndCut, EveryCutOfABuiltImageWaits) {
  const Answer waiting{std::nullopt, false};
  for (const Case& c : BuiltCases()) {
    if (!c.length || c.bytes.size() > 4096) continue;
    for (std::uint64_t cut = 0; cut < *c.length; ++cut) {
      const std::span<const std::uint8_t> piece = std::span(c.bytes).first(cut);
      ASSERT_EQ(Walk(piece, {1}), waiting) << c.name << " " << cut;
      ASSERT_EQ(Walk(piece, {piece.size() + 1}), waiting) << c.name << " " << cut;
    }
  }
}

}  // namespace

namespace {

// Where a walk breaks off, and whether the header was sound by then: what
// tells a false start from an image cut short.
struct Break {
  const char* what;
  Bytes bytes;
  std::optional<std::uint64_t> brokeAt;  // none: the walk did not fail
  bool reachedCodedData;
};

void PrintTo(const Break& c, std::ostream* out) { *out << c.what; }

class ImageBreak : public testing::TestWithParam<Break> {};

TEST_P(ImageBreak, TellsWhereAndWhetherTheHeaderWasSound) {
  const Break& c = GetParam();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.bytes.size() + 1}) {
    JpegImageEnd walk;
    for (std::size_t at = 0; at < c.bytes.size(); at += chunk) {
      walk.Feed(std::span(c.bytes).subspan(at, std::min(chunk, c.bytes.size() - at)));
    }
    EXPECT_EQ(walk.Failed(), c.brokeAt.has_value()) << chunk;
    if (c.brokeAt) {
      EXPECT_EQ(walk.BrokeAt(), *c.brokeAt) << chunk;
    }
    EXPECT_EQ(walk.ReachedCodedData(), c.reachedCodedData) << chunk;
  }
}

const Bytes kImage = Join({kHead, kScan, kEntropy, kEnd});
const std::uint64_t kCodedAt = Join({kHead, kScan}).size();

// What the walk tells of the scans: whether the first is the only one, where
// its coded data begins, and where the first segment after it stands.
struct ScanShape {
  const char* what;
  Bytes bytes;
  bool soleScan;
  std::uint64_t codedDataOffset;
  std::uint64_t firstSegmentAfter;
};

void PrintTo(const ScanShape& c, std::ostream* out) { *out << c.what; }

class ImageScans : public testing::TestWithParam<ScanShape> {};

TEST_P(ImageScans, TellWhetherTheFirstIsTheOnlyOne) {
  const ScanShape& c = GetParam();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, c.bytes.size() + 1}) {
    JpegImageEnd walk;
    for (std::size_t at = 0; at < c.bytes.size(); at += chunk) {
      walk.Feed(std::span(c.bytes).subspan(at, std::min(chunk, c.bytes.size() - at)));
    }
    EXPECT_TRUE(walk.Length().has_value()) << chunk;
    EXPECT_EQ(walk.SoleScan(), c.soleScan) << chunk;
    EXPECT_EQ(walk.CodedDataOffset(), c.codedDataOffset) << chunk;
    EXPECT_EQ(walk.FirstSegmentAfterCodedData(), c.firstSegmentAfter) << chunk;
  }
}

const Bytes kSecondScan = Join({kHuffmanTable, Segment(0xDA, {1, 1, 0, 1, 63, 0}), kEntropy});

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageScans,
    testing::Values(
        ScanShape{"baseline of one component", kImage, true, kCodedAt, 0},
        ScanShape{"progressive", Join({kProgressiveHead, kScan, kEntropy, kSecondScan, kEnd}), false,
                  Join({kProgressiveHead, kScan}).size(),
                  Join({kProgressiveHead, kScan, kEntropy}).size()},
        ScanShape{"sequential in two scans",
                  Join({kTwoComponentHead, kScan, kEntropy, kSecondScan, kEnd}), false,
                  Join({kTwoComponentHead, kScan}).size(),
                  Join({kTwoComponentHead, kScan, kEntropy}).size()},
        ScanShape{"arithmetic of one component",
                  Join({kStart, Segment(0xC9, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}), kScan, kEntropy,
                        kEnd}),
                  true, Join({kStart, Segment(0xC9, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}), kScan}).size(),
                  0}));

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageBreak,
    testing::Values(
        Break{"whole", kImage, std::nullopt, true},
        Break{"not FF D8", Bytes{0xFF, 0xD9, 0xFF, 0xE0}, 0, false},
        Break{"a byte where a marker must be", Join({kStart, kApp0, {0x00}}),
              kStart.size() + kApp0.size(), false},
        Break{"a length below 2", Join({kStart, kApp0, {0xFF, 0xDB, 0x00, 0x01}}),
              kStart.size() + kApp0.size(), false},
        Break{"end of image before a scan", Join({kHead, kEnd}), kHead.size(), false},
        Break{"fill before a bad marker: its last FF", Join({kStart, kApp0, {0xFF, 0xFF, 0xD8}}),
              kStart.size() + kApp0.size() + 1, false},
        Break{"another start in the coded data",
              Join({kHead, kScan, kEntropy, kStart, kApp0, kEntropy}), kCodedAt + kEntropy.size(),
              true},
        Break{"cut short in the coded data", Join({kHead, kScan, kEntropy}), std::nullopt, true},
        // Another file's bytes after a first fragment that hold an APP5
        // marker and a long length: the next photo after them is not
        // stepped over, the walk breaks at the marker.
        Break{"a segment marker in the only scan",
              Join({kHead, kScan, kEntropy, {0x00, 0x00, 0x00, 0xFF, 0xE5, 0x7F, 0xFF},
                    Bytes(100, 0x00), kImage}),
              kCodedAt + kEntropy.size() + 3, true},
        Break{"an Exif thumbnail is stepped over",
              Join({kStart, ExifThumbnail(Join({kHead, kScan, kEntropy, kEnd})), kApp0, kQuantTable,
                    kFrame, kHuffmanTable, kScan, kEntropy, kEnd}),
              std::nullopt, true}));

}  // namespace
