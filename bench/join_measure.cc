// Measures the seam test of a joined photo (JpegSeamMeasure) on real photos:
// how often a true joint fails it, and how often a random join passes it.
//   [JOIN_MEASURE_JOINTS=25] join_measure PHOTO...   (baseline JPEG photos)
// Each photo is decoded whole to luminance. A true joint keeps the photo's
// own pixels on both sides of an MCU chosen at random. A random join keeps
// the photo's pixels before that MCU and, from it on, another photo's (or
// the same photo's) pixels from a random place, shifted by the luminance
// offset a wrong DC predictor makes: none, or one drawn from the difference
// of two random blocks' means. Prints the counts of each and the rates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_seam_measure.h"
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

struct Photo {
  JpegCodedLayout layout;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> luma;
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
  photo.layout = *layout;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  photo.width = info.output_width;
  photo.height = info.output_height;
  photo.luma.resize(std::size_t{photo.width} * photo.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = photo.luma.data() + std::size_t{info.output_scanline} * photo.width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return photo;
}

// Runs the measure over `photo` with the pixels of MCUs at or past `jointMcu`
// taken from `other` at (x + dx, y + dy), wrapped, plus `shift` levels.
JpegSeamMeasure Measure(const Photo& photo, std::uint32_t jointMcu, const Photo* other,
                        std::uint32_t dx, std::uint32_t dy, int shift) {
  JpegSeamMeasure measure(photo.layout, jointMcu);
  const std::uint32_t mcuWidth = 8u * photo.layout.maxHorizontal;
  const std::uint32_t mcuHeight = 8u * photo.layout.maxVertical;
  std::vector<std::uint8_t> rows(3 * std::size_t{photo.width});
  for (std::uint32_t y = 0; y < photo.height; ++y) {
    std::uint8_t* row = rows.data() + (y % 3) * photo.width;
    for (std::uint32_t x = 0; x < photo.width; ++x) {
      const bool before = (y / mcuHeight) * photo.layout.mcusPerRow + x / mcuWidth < jointMcu;
      if (before || other == nullptr) {
        row[x] = photo.luma[std::size_t{y} * photo.width + x];
      } else {
        const std::uint32_t ox = (x + dx) % other->width;
        const std::uint32_t oy = (y + dy) % other->height;
        const int value = other->luma[std::size_t{oy} * other->width + ox] + shift;
        row[x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
    measure.AddRow(y, row, y < 1 ? nullptr : rows.data() + ((y + 2) % 3) * photo.width,
                   y < 2 ? nullptr : rows.data() + ((y + 1) % 3) * photo.width, photo.width, 1);
  }
  return measure;
}

// The bounds tried beside the one the proof uses: seam <= factor * the
// roughness just before the seam + levels.
struct Bound {
  double factor;
  double levels;
};
constexpr Bound kBounds[] = {{1.5, 2}, {2, 2}, {2, 3}, {2.5, 3}, {3, 4}, {4, 4}};
constexpr int kBoundCount = sizeof kBounds / sizeof kBounds[0];

bool Within(const JpegSeamMeasure& measure, const Bound& bound) {
  return measure.measured() &&
         measure.seamDifference() <= bound.factor * measure.nearSeamDifference() + bound.levels;
}

}  // namespace

int main(int argc, char** argv) {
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
  std::mt19937 random(24);
  const int kTrials = std::getenv("JOIN_MEASURE_JOINTS") != nullptr
                          ? std::atoi(std::getenv("JOIN_MEASURE_JOINTS"))
                          : 25;
  int tried = 0;
  int trueFailed[kBoundCount] = {};
  int wrongPassed[kBoundCount] = {};
  int proofTrueFailed = 0, proofWrongPassed = 0;
  for (const Photo& photo : photos) {
    for (int trial = 0; trial < kTrials; ++trial) {
      // A joint past the first MCU row, so that the first fragment has rows
      // of its own, as every fragment of a cluster or more has.
      const std::uint32_t total = photo.layout.totalMcus;
      const std::uint32_t first = photo.layout.mcusPerRow < total ? photo.layout.mcusPerRow : 1;
      const std::uint32_t joint = first + static_cast<std::uint32_t>(random() % (total - first));
      const Photo& other = photos[random() % photos.size()];
      std::uint32_t dx = static_cast<std::uint32_t>(random() % other.width);
      const std::uint32_t dy = static_cast<std::uint32_t>(random() % other.height);
      // The same photo at (0, 0) would be the true joint.
      if (&other == &photo && dx == 0 && dy == 0) dx = 8;
      // The offset a wrong DC predictor makes: the difference of the levels
      // of two random places in the photos.
      const auto level = [&](const Photo& p) {
        return static_cast<int>(p.luma[random() % p.luma.size()]);
      };
      const int shift = level(photo) - level(other);
      const JpegSeamMeasure right = Measure(photo, joint, nullptr, 0, 0, 0);
      const JpegSeamMeasure wrong = Measure(photo, joint, &other, dx, dy, shift);
      ++tried;
      for (int b = 0; b < kBoundCount; ++b) {
        if (!Within(right, kBounds[b])) ++trueFailed[b];
        if (Within(wrong, kBounds[b])) ++wrongPassed[b];
      }
      if (!right.continuous()) ++proofTrueFailed;
      if (wrong.continuous()) {
        ++proofWrongPassed;
        if (std::getenv("JOIN_MEASURE_VERBOSE") != nullptr) {
          std::printf(
              "passed: photo %zu joint %u/%u from photo %zu shift %d: seam %.2f near %.2f "
              "picture %.2f\n",
              static_cast<std::size_t>(&photo - photos.data()), joint, total,
              static_cast<std::size_t>(&other - photos.data()), shift, wrong.seamDifference(),
              wrong.nearSeamDifference(), wrong.referenceDifference());
        }
      }
    }
  }
  std::printf("%zu photos, %d joints each: %d true joints, %d random joins\n", photos.size(),
              kTrials, tried, tried);
  std::printf("%-22s %-18s %s\n", "bound", "true joints failed", "random joins passed");
  for (int b = 0; b < kBoundCount; ++b) {
    std::printf("seam <= %.1f near + %.0f    %-18d %d\n", kBounds[b].factor, kBounds[b].levels,
                trueFailed[b], wrongPassed[b]);
  }
  std::printf("the proof's own bound   %-18d %d\n", proofTrueFailed, proofWrongPassed);
  return 0;
}
