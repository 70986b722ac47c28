// Measures the seam test of a joined photo (JpegSeamMeasure, every
// component) on real photos: how often a true joint fails it, and how often
// a wrong join passes it; and what a proof costs on a frame far larger than
// any camera makes.
//   [JOIN_MEASURE_JOINTS=25] join_measure PHOTO...   (baseline JPEG photos)
//   join_measure --proof-cost
// Each photo is decoded whole, each component as coded, its samples
// replicated, as the proof decodes it. A true joint keeps the photo's own
// pixels on both sides of an MCU chosen at random. The wrong joins keep the
// photo's pixels before that MCU and, from it on:
//  - another photo's (or the same photo's) pixels from a random place, each
//    component shifted by the offset a wrong DC predictor makes: none, or
//    the difference of two random places' levels;
//  - the photo's own luminance, and another photo's chroma from a random
//    place: a picture of the same brightness and another colour;
//  - the photo's own pixels with one component shifted by a constant, as a
//    wrong DC predictor shifts it: luminance, Cb or Cr, by each of a few
//    levels;
//  - the photo's own pixels a few blocks' coded data ahead or behind, in
//    MCU order, shifted half the time by the difference of two random
//    places' levels: a rest taken a block or a few too early or too late, as
//    the search's gap candidates are (the rest past a block map of ext2/3,
//    a rest that begins a few clusters after another start on its course).
// Only the seam's rows (JpegSeamMeasure::SeamRows) are measured, as in the
// proof. Prints the counts of each under a few bounds and the proof's own.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_seam_measure.h"
#include "tests/flat_jpeg_frame.h"
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

struct Photo {
  std::string name;
  JpegCodedLayout layout;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  JpegSampleStep steps[4];
  // Interleaved, channels samples a pixel.
  std::vector<std::uint8_t> pixels;
  std::uint64_t fileBytes = 0;
  std::uint8_t At(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
    return pixels[(std::size_t{y} * width + x) * channels + c];
  }
};

std::optional<Photo> ReadPhoto(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(bytes);
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return std::nullopt;
  Photo photo;
  photo.name = name;
  photo.layout = *layout;
  photo.fileBytes = bytes.size();
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.jpeg_color_space;
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  photo.width = info.output_width;
  photo.height = info.output_height;
  photo.channels = static_cast<std::uint32_t>(info.output_components);
  for (int c = 0; c < info.num_components && c < 4 && info.num_components > 1; ++c) {
    photo.steps[c] = {
        static_cast<std::uint32_t>(info.max_h_samp_factor / info.comp_info[c].h_samp_factor),
        static_cast<std::uint32_t>(info.max_v_samp_factor / info.comp_info[c].v_samp_factor)};
  }
  photo.pixels.resize(std::size_t{photo.width} * photo.height * photo.channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        photo.pixels.data() + std::size_t{info.output_scanline} * photo.width * photo.channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return photo;
}

// What lies at and past the joint.
struct Continuation {
  // Whose pixels, and from where (wrapped); null: the photo's own, in place.
  const Photo* other = nullptr;
  std::uint32_t dx = 0;
  std::uint32_t dy = 0;
  // Only the chroma comes from `other`; luminance stays the photo's own.
  bool chromaOnly = false;
  // The photo's own pixels this many MCUs on (or back), in MCU order.
  std::int64_t skipMcus = 0;
  int shift[4] = {};
};

// The seam's figures of each component of a joined picture, and how far its
// continuation differs from the photo's own: the largest over the components
// of the mean absolute difference in the seam's rows past the joint.
struct Joined {
  std::vector<JpegSeamMeasure> measures;
  double difference = 0;
};

// A wrong join whose pixels differ from the true ones by less than this
// where the seam is measured is the same picture there: no seam test tells
// it, and it is not counted as a wrong join.
constexpr double kVisibleLevels = 1.0;

// `photo` joined at `jointMcu` to `rest`.
Joined Measure(const Photo& photo, std::uint32_t jointMcu, const Continuation& rest) {
  Joined joinedPhoto;
  std::vector<JpegSeamMeasure>& measures = joinedPhoto.measures;
  for (std::uint32_t c = 0; c < photo.channels; ++c) {
    measures.emplace_back(photo.layout, jointMcu, UINT32_MAX, photo.steps[c]);
  }
  std::uint64_t differences[4] = {};
  std::uint64_t pixelsPast = 0;
  const JpegRowBand band = JpegSeamMeasure::SeamRows(photo.layout, jointMcu);
  const std::uint32_t mcuWidth =
      photo.layout.componentCount > 1 ? 8u * photo.layout.maxHorizontal : 8u;
  const std::uint32_t mcuHeight =
      photo.layout.componentCount > 1 ? 8u * photo.layout.maxVertical : 8u;
  const std::size_t rowSize = std::size_t{photo.width} * photo.channels;
  std::vector<std::uint8_t> joined(std::size_t{band.end - band.first} * rowSize);
  for (std::uint32_t y = band.first; y < band.end; ++y) {
    std::uint8_t* row = joined.data() + (y - band.first) * rowSize;
    for (std::uint32_t x = 0; x < photo.width; ++x) {
      const bool before = (y / mcuHeight) * photo.layout.mcusPerRow + x / mcuWidth < jointMcu;
      pixelsPast += before ? 0 : 1;
      for (std::uint32_t c = 0; c < photo.channels; ++c) {
        int value = photo.At(x, y, c);
        if (!before) {
          if (rest.skipMcus != 0) {
            const std::int64_t total = photo.layout.totalMcus;
            const std::int64_t mcu =
                std::int64_t{(y / mcuHeight) * photo.layout.mcusPerRow + x / mcuWidth};
            const auto from =
                static_cast<std::uint32_t>(((mcu + rest.skipMcus) % total + total) % total);
            const std::uint32_t sx = std::min(
                photo.width - 1, (from % photo.layout.mcusPerRow) * mcuWidth + x % mcuWidth);
            const std::uint32_t sy = std::min(
                photo.height - 1, (from / photo.layout.mcusPerRow) * mcuHeight + y % mcuHeight);
            value = photo.At(sx, sy, c);
          }
          if (rest.other != nullptr && (!rest.chromaOnly || c > 0)) {
            const Photo& other = *rest.other;
            value = other.At((x + rest.dx) % other.width, (y + rest.dy) % other.height,
                             c < other.channels ? c : other.channels - 1);
          }
          value += rest.shift[c];
        }
        row[x * photo.channels + c] = static_cast<std::uint8_t>(value < 0     ? 0
                                                                : value > 255 ? 255
                                                                              : value);
        const int own = photo.At(x, y, c);
        const int joinedValue = row[x * photo.channels + c];
        differences[c] +=
            static_cast<std::uint64_t>(own > joinedValue ? own - joinedValue : joinedValue - own);
      }
    }
    for (std::uint32_t c = 0; c < photo.channels; ++c) {
      JpegSeamRows seamRows{row + c, {}};
      for (std::uint32_t samples = 1; samples <= seamRows.above.size(); ++samples) {
        const std::uint32_t rows = samples * photo.steps[c].down;
        seamRows.above[samples - 1] = y >= band.first + rows ? row - rows * rowSize + c : nullptr;
      }
      measures[c].AddRow(y, seamRows, photo.width, photo.channels);
    }
  }
  for (std::uint32_t c = 0; c < photo.channels && pixelsPast > 0; ++c) {
    const double difference = static_cast<double>(differences[c]) / static_cast<double>(pixelsPast);
    if (difference > joinedPhoto.difference) joinedPhoto.difference = difference;
  }
  return joinedPhoto;
}

// A bound: the seam at most `factor` times the roughness just before it,
// plus `levels` and `errors` standard errors; its shift within
// `shiftErrors` standard errors plus `shiftLevels` plus `shiftFactor` times
// the roughness (no shift test where shiftErrors < 0). Every component must
// pass, or only luminance (`lumaOnly`).
struct Bound {
  const char* name;
  double factor;
  double levels;
  double errors;
  double shiftErrors;
  double shiftLevels;
  double shiftFactor;
  bool lumaOnly;
};
constexpr Bound kBounds[] = {
    {"luma, 2 near + 2 (before)", 2, 2, 0, -1, 0, 0, true},
    {"all, 2 near + 2", 2, 2, 0, -1, 0, 0, false},
    {"all, 2 near + 2 + 4 err", 2, 2, 4, -1, 0, 0, false},
    {"+ shift 4 err + 1", 2, 2, 4, 4, 1, 0, false},
    {"+ shift 4 err + 1 + .5 near", 2, 2, 4, 4, 1, 0.5, false},
    {"+ shift 4 err + 1 + .25 near", 2, 2, 4, 4, 1, 0.25, false},
    {"2n+1, shift 4e + 1 + .5n", 2, 1, 4, 4, 1, 0.5, false},
    {"2n+1, shift 4e + .5 + .5n", 2, 1, 4, 4, 0.5, 0.5, false},
    {"2n+1.5, shift 4e + .5 + .5n", 2, 1.5, 4, 4, 0.5, 0.5, false},
    {"1.5n+1, shift 4e + .5 + .5n", 1.5, 1, 4, 4, 0.5, 0.5, false},
    {"2n+1, shift 4e + .5 + .25n", 2, 1, 4, 4, 0.5, 0.25, false},
    {"1.5n+1, shift 4e + 1", 1.5, 1, 4, 4, 1, 0, false},
    {"1.5n+1.5, shift 4e + 1", 1.5, 1.5, 4, 4, 1, 0, false},
    {"1.5n+2, shift 4e + 1", 1.5, 2, 4, 4, 1, 0, false},
    {"1.25n+1.5, shift 4e + 1", 1.25, 1.5, 4, 4, 1, 0, false},
    {"1.5n+1.5+3e, shift 4e + 1", 1.5, 1.5, 3, 4, 1, 0, false},
};
constexpr int kBoundCount = sizeof kBounds / sizeof kBounds[0];

bool Within(const std::vector<JpegSeamMeasure>& measures, const Bound& bound) {
  for (std::size_t c = 0; c < measures.size() && (c == 0 || !bound.lumaOnly); ++c) {
    const JpegSeamMeasure& m = measures[c];
    if (!m.measured() || m.seamDifference() > bound.factor * m.nearSeamDifference() + bound.levels +
                                                  bound.errors * m.seamError()) {
      return false;
    }
    if (bound.shiftErrors >= 0 &&
        std::fabs(m.seamShift()) > bound.shiftErrors * m.seamShiftError() + bound.shiftLevels +
                                       bound.shiftFactor * m.nearSeamDifference()) {
      return false;
    }
  }
  return true;
}

bool ProofPasses(const std::vector<JpegSeamMeasure>& measures) {
  for (const JpegSeamMeasure& m : measures) {
    if (!m.continuous()) return false;
  }
  return true;
}

// The kinds of join counted.
enum Kind { kTrue, kOtherShifted, kOtherChroma, kOwnSkipped, kKinds };
constexpr const char* kKindNames[kKinds] = {"true joints failed", "other+shift passed",
                                            "other chroma passed", "own skipped passed"};
constexpr int kOffsets[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};
constexpr int kOffsetCount = sizeof kOffsets / sizeof kOffsets[0];

// The picture a photo was coded from: its file name up to the coding that
// make_join_photos.sh appends.
std::string PictureOf(const Photo& photo) {
  std::string name = photo.name.substr(photo.name.find_last_of('/') + 1);
  for (const char* coding : {"_420", "_422", "_444", "_grey"}) {
    const std::size_t at = name.find(coding);
    if (at != std::string::npos) return name.substr(0, at);
  }
  return name;
}

int MeasureSeams(int argc, char** argv) {
  std::vector<Photo> photos;
  for (int i = 1; i < argc; ++i) {
    // A picture of one MCU row has no seam above a joint to measure.
    std::optional<Photo> photo = ReadPhoto(argv[i]);
    if (photo && photo->layout.mcuRows > 1) photos.push_back(std::move(*photo));
  }
  if (photos.empty()) {
    std::fprintf(stderr, "join_measure: no baseline photo given\n");
    return 2;
  }
  const bool verbose = std::getenv("JOIN_MEASURE_VERBOSE") != nullptr;
  std::mt19937 random(24);
  const int kTrials = std::getenv("JOIN_MEASURE_JOINTS") != nullptr
                          ? std::atoi(std::getenv("JOIN_MEASURE_JOINTS"))
                          : 25;
  int tried[kKinds] = {};
  int counted[kKinds][kBoundCount] = {};
  int proofCounted[kKinds] = {};
  int samePixels[kKinds] = {};
  // The proof's miscounts by picture (the photo's name up to its coding).
  std::map<std::string, std::array<int, kKinds>> countedOf;
  // Offsets: [component is chroma][offset] tried and passed by the proof.
  int offsetTried[2][kOffsetCount] = {};
  int offsetPassed[2][kOffsetCount] = {};
  std::size_t colour = 0;
  for (const Photo& photo : photos) colour += photo.channels > 1 ? 1 : 0;
  const auto report = [&](const char* what, const Photo& photo, std::uint32_t joint,
                          const std::vector<JpegSeamMeasure>& measures) {
    if (!verbose) return;
    std::printf("%s: %s joint %u/%u:", what, photo.name.c_str(), joint, photo.layout.totalMcus);
    for (const JpegSeamMeasure& m : measures) {
      std::printf(" [seam %.2f near %.2f err %.2f shift %.2f err %.2f]", m.seamDifference(),
                  m.nearSeamDifference(), m.seamError(), m.seamShift(), m.seamShiftError());
    }
    std::printf("\n");
  };
  for (const Photo& photo : photos) {
    for (int trial = 0; trial < kTrials; ++trial) {
      // A joint past the first MCU row, so that the first fragment has rows
      // of its own, as every fragment of a cluster or more has.
      const std::uint32_t total = photo.layout.totalMcus;
      const std::uint32_t first = photo.layout.mcusPerRow < total ? photo.layout.mcusPerRow : 1;
      const std::uint32_t joint = first + static_cast<std::uint32_t>(random() % (total - first));
      // Another photo of as many components: a wrong join keeps the frame.
      const Photo* other = &photos[random() % photos.size()];
      while (other->channels != photo.channels) other = &photos[random() % photos.size()];
      Continuation wrong;
      wrong.other = other;
      wrong.dx = static_cast<std::uint32_t>(random() % other->width);
      wrong.dy = static_cast<std::uint32_t>(random() % other->height);
      // The same photo at (0, 0) would be the true joint.
      if (other == &photo && wrong.dx == 0 && wrong.dy == 0) wrong.dx = 8;
      // The offset a wrong DC predictor makes, half the time: the
      // difference of the levels of two random places in the photos.
      const bool shifted = random() % 2 == 0;
      for (std::uint32_t c = 0; c < photo.channels && shifted; ++c) {
        const int mine =
            photo.pixels[(random() % (photo.pixels.size() / photo.channels)) * photo.channels + c];
        const int theirs =
            other->pixels[(random() % (other->pixels.size() / other->channels)) * other->channels +
                          c];
        wrong.shift[c] = mine - theirs;
      }
      Continuation chroma = wrong;
      chroma.chromaOnly = true;
      for (int& s : chroma.shift) s = 0;
      // One to four blocks of 1 or 4 KiB, in the MCUs the photo codes in
      // as many bytes, ahead or behind.
      Continuation skipped;
      const std::uint64_t block = random() % 2 == 0 ? 1024 : 4096;
      const std::uint64_t blocks = 1 + random() % 4;
      skipped.skipMcus = std::max<std::int64_t>(
          1, static_cast<std::int64_t>(blocks * block * total /
                                       std::max<std::uint64_t>(photo.fileBytes, 1)));
      if (random() % 2 == 0) skipped.skipMcus = -skipped.skipMcus;
      if (random() % 2 == 0) {
        const std::uint32_t here =
            static_cast<std::uint32_t>(random() % (photo.pixels.size() / photo.channels));
        const std::uint32_t there =
            static_cast<std::uint32_t>(random() % (photo.pixels.size() / photo.channels));
        for (std::uint32_t c = 0; c < photo.channels; ++c) {
          skipped.shift[c] = photo.pixels[std::size_t{here} * photo.channels + c] -
                             photo.pixels[std::size_t{there} * photo.channels + c];
        }
      }
      const Joined joined[kKinds] = {Measure(photo, joint, Continuation{}),
                                     Measure(photo, joint, wrong),
                                     photo.channels > 1 ? Measure(photo, joint, chroma) : Joined{},
                                     Measure(photo, joint, skipped)};
      for (int kind = 0; kind < kKinds; ++kind) {
        const std::vector<JpegSeamMeasure>& measures = joined[kind].measures;
        if (measures.empty()) continue;
        if (kind != kTrue && joined[kind].difference < kVisibleLevels) {
          ++samePixels[kind];
          continue;
        }
        ++tried[kind];
        // A true joint counts where it fails, a wrong one where it passes.
        for (int b = 0; b < kBoundCount; ++b) {
          const bool passes = Within(measures, kBounds[b]);
          if (passes != (kind == kTrue)) ++counted[kind][b];
        }
        const bool passes = ProofPasses(measures);
        if (passes != (kind == kTrue)) {
          ++proofCounted[kind];
          ++countedOf[PictureOf(photo)][kind];
          report(kKindNames[kind], photo, joint, measures);
        }
      }
      // One component shifted by each offset, its sign at random.
      const std::uint32_t component = static_cast<std::uint32_t>(random() % photo.channels);
      for (int o = 0; o < kOffsetCount; ++o) {
        Continuation offset;
        offset.shift[component] = random() % 2 == 0 ? kOffsets[o] : -kOffsets[o];
        const Joined shifted = Measure(photo, joint, offset);
        const std::vector<JpegSeamMeasure>& measures = shifted.measures;
        const int chromaRow = component > 0 ? 1 : 0;
        // A shift the levels' ends clip away changes nothing.
        if (shifted.difference < kVisibleLevels) continue;
        ++offsetTried[chromaRow][o];
        if (ProofPasses(measures)) {
          ++offsetPassed[chromaRow][o];
          if (kOffsets[o] >= 4) report("offset passed", photo, joint, measures);
        }
      }
    }
  }
  std::printf("%zu photos (%zu in colour), %d joints each\n", photos.size(), colour, kTrials);
  std::printf("%-28s", "bound");
  for (int kind = 0; kind < kKinds; ++kind) {
    std::printf(" %s of %-6d", kKindNames[kind], tried[kind]);
  }
  std::printf("\n");
  for (int b = 0; b < kBoundCount; ++b) {
    std::printf("%-28s", kBounds[b].name);
    for (int kind = 0; kind < kKinds; ++kind) {
      std::printf(" %-*d", static_cast<int>(std::strlen(kKindNames[kind])) + 10, counted[kind][b]);
    }
    std::printf("\n");
  }
  std::printf("%-28s", "the proof's own bound");
  for (int kind = 0; kind < kKinds; ++kind) {
    std::printf(" %-*d", static_cast<int>(std::strlen(kKindNames[kind])) + 10, proofCounted[kind]);
  }
  std::printf("\n%-28s", "left out: the same pixels");
  for (int kind = 0; kind < kKinds; ++kind) {
    std::printf(" %-*d", static_cast<int>(std::strlen(kKindNames[kind])) + 10, samePixels[kind]);
  }
  std::printf("\nthe proof's own bound by picture:\n");
  for (const auto& [picture, counts] : countedOf) {
    std::printf("%-28s", picture.c_str());
    for (int kind = 0; kind < kKinds; ++kind) {
      std::printf(" %-*d", static_cast<int>(std::strlen(kKindNames[kind])) + 10, counts[kind]);
    }
    std::printf("\n");
  }
  std::printf("one component shifted, passed by the proof's bound (passed/tried):\n");
  std::printf("%-12s", "levels");
  for (int offset : kOffsets) std::printf(" %7d", offset);
  std::printf("\n");
  for (int chromaRow = 0; chromaRow < 2; ++chromaRow) {
    std::printf("%-12s", chromaRow == 0 ? "luminance" : "chroma");
    for (int o = 0; o < kOffsetCount; ++o) {
      std::printf(" %3d/%-3d", offsetPassed[chromaRow][o], offsetTried[chromaRow][o]);
    }
    std::printf("\n");
  }
  return 0;
}

// The time and rows of a proof of a flat frame joined at `jointRow` (in MCU
// rows), against itself: a true join.
void ProveFlatFrame(std::uint16_t width, std::uint16_t height, double jointRow) {
  FlatFrame frame(width, height);
  const JpegCodedLayout layout = ReadJpegCodedLayout(FlatFrame(width, height).Header()).value();
  const std::uint32_t row = static_cast<std::uint32_t>(jointRow * (layout.mcuRows - 1));
  const std::uint32_t joint = row * layout.mcusPerRow + 1;
  const auto start = std::chrono::steady_clock::now();
  const JpegJoinProof proof = ProveJpegJoin(frame, layout, joint);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%5u x %-5u joint at %3.0f%% %9.3f s  rows made %-5u proven %s\n", width, height,
              jointRow * 100, seconds, proof.rowsMade,
              proof.decodedClean && proof.continuous ? "yes" : "no");
}

int MeasureProofCost() {
  if (!JpegJoinProofAvailable()) {
    std::fprintf(stderr, "join_measure: this build proves no join\n");
    return 2;
  }
  std::printf("the proof of a flat grey frame joined to itself:\n");
  for (const double at : {0.0, 0.5, 1.0}) {
    ProveFlatFrame(6000, 4000, at);
    ProveFlatFrame(65500, 65500, at);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--proof-cost") == 0) return MeasureProofCost();
  return MeasureSeams(argc, argv);
}
