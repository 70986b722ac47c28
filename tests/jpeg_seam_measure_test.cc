// The seam measure on drawn planes of one component: a picture that goes on
// across the joint is continuous, flat, noisy or coded as a staircase of
// blocks; one whose continuation is shifted by a few levels is not, in a
// flat picture and in a noisy one where the step across the seam alone
// would pass; a chroma plane at half resolution is read at its own samples;
// a picture of 3-sample squares goes on across a seam on its squares' edges.
#include "jpeg/jpeg_seam_measure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"

namespace {

// A 4:2:0 frame of 256 x 64: MCUs of 16 x 16, 16 to a row, 4 rows.
JpegCodedLayout Frame() {
  JpegCodedLayout layout;
  layout.width = 256;
  layout.height = 64;
  layout.componentCount = 3;
  layout.maxHorizontal = 2;
  layout.maxVertical = 2;
  layout.mcusPerRow = 16;
  layout.mcuRows = 4;
  layout.totalMcus = 64;
  return layout;
}

// In the third MCU row, the sixth MCU.
constexpr std::uint32_t kJoint = 2 * 16 + 5;

// A level at a sample (x, y) of the component's own grid, and whether the
// pixel lies past the joint.
using Plane = std::function<int(std::uint32_t x, std::uint32_t y, bool past)>;

// A noise that repeats nowhere in the frame, -4 to 4.
int Noise(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 73856093u ^ y * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % 9) - 4;
}

// Measures `plane` drawn over the frame, each sample repeated over its
// step, as the proof decodes it.
JpegSeamMeasure Measured(const Plane& plane, JpegSampleStep step) {
  const JpegCodedLayout layout = Frame();
  std::vector<std::vector<std::uint8_t>> rows(layout.height,
                                              std::vector<std::uint8_t>(layout.width));
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      const bool past = (y / 16) * layout.mcusPerRow + x / 16 >= kJoint;
      const int level = plane(x / step.across, y / step.down, past);
      rows[y][x] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    }
  }
  JpegSeamMeasure measure(layout, kJoint, UINT32_MAX, step);
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    JpegSeamRows seamRows{rows[y].data(), {}};
    for (std::uint32_t samples = 1; samples <= seamRows.above.size(); ++samples) {
      seamRows.above[samples - 1] =
          y >= samples * step.down ? rows[y - samples * step.down].data() : nullptr;
    }
    measure.AddRow(y, seamRows, layout.width, 1);
  }
  return measure;
}

TEST(JpegSeamMeasure, TellsAShiftedContinuationFromOneThatGoesOn) {
  struct Row {
    std::string_view what;
    Plane plane;
    JpegSampleStep step;
    bool continuous;
  };
  const Row rows[] = {
      {"flat", [](std::uint32_t, std::uint32_t, bool) { return 128; }, {1, 1}, true},
      {"flat, shifted by 3 past the joint",
       [](std::uint32_t, std::uint32_t, bool past) { return past ? 131 : 128; },
       {1, 1},
       false},
      {"noisy",
       [](std::uint32_t x, std::uint32_t y, bool) { return 128 + Noise(x, y); },
       {1, 1},
       true},
      {"noisy, shifted by 3 past the joint",
       [](std::uint32_t x, std::uint32_t y, bool past) {
         return 128 + Noise(x, y) + (past ? 3 : 0);
       },
       {1, 1},
       false},
      // Each block flat, 6 levels above its left neighbour and 5 above the
      // one over it: a gradient coded coarsely.
      {"a staircase of blocks",
       [](std::uint32_t x, std::uint32_t y, bool) {
         return 20 + 6 * static_cast<int>(x / 8) + 5 * static_cast<int>(y / 8);
       },
       {1, 1},
       true},
      // Squares of 3 samples, each of its own level: the seam's row 32
      // lies on one of their edges, the block boundary 8 rows above it
      // inside them.
      {"squares of 3 samples, an edge of theirs on the seam",
       [](std::uint32_t x, std::uint32_t y, bool) { return 128 + 4 * Noise(x / 3, (y + 1) / 3); },
       {1, 1},
       true},
      {"squares of 3 samples, shifted by 8 past the joint",
       [](std::uint32_t x, std::uint32_t y, bool past) {
         return 128 + 4 * Noise(x / 3, (y + 1) / 3) + (past ? 8 : 0);
       },
       {1, 1},
       false},
      {"squares of 3 samples, another picture's past the joint",
       [](std::uint32_t x, std::uint32_t y, bool past) {
         return past ? 128 + 4 * Noise(x / 3 + 1000, (y + 1) / 3) + 24
                     : 128 + 4 * Noise(x / 3, (y + 1) / 3);
       },
       {1, 1},
       false},
      {"chroma at half resolution, flat",
       [](std::uint32_t, std::uint32_t, bool) { return 128; },
       {2, 2},
       true},
      {"chroma at half resolution, shifted by 3 past the joint",
       [](std::uint32_t, std::uint32_t, bool past) { return past ? 125 : 128; },
       {2, 2},
       false},
      {"chroma at half resolution, noisy",
       [](std::uint32_t x, std::uint32_t y, bool) { return 128 + Noise(x, y); },
       {2, 2},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const JpegSeamMeasure measure = Measured(row.plane, row.step);
    EXPECT_TRUE(measure.measured());
    EXPECT_EQ(measure.continuous(), row.continuous)
        << "seam " << measure.seamDifference() << " near " << measure.nearSeamDifference()
        << " shift " << measure.seamShift() << " error " << measure.seamShiftError();
  }
}

// In noise, a shift of 3 levels leaves the step across the seam within its
// roughness bound: only the shift tells it.
TEST(JpegSeamMeasure, OnlyTheShiftTellsASmallShiftInNoise) {
  const JpegSeamMeasure measure =
      Measured([](std::uint32_t x, std::uint32_t y,
                  bool past) { return 128 + Noise(x, y) + (past ? 3 : 0); },
               {1, 1});
  EXPECT_LE(measure.seamDifference(),
            1.5 * measure.nearSeamDifference() + 1.0 + 4.0 * measure.seamError());
  EXPECT_NEAR(measure.seamShift(), 3.0, 1.0);
  EXPECT_FALSE(measure.continuous());
}

// The band of rows the proof decodes: nine sample rows of the coarsest
// sampling above the joint's MCU row, to the first row of the next.
TEST(JpegSeamMeasure, SeamRowsCoverTheJointsRowAndTheBoundaryAboveIt) {
  const JpegCodedLayout layout = Frame();
  const JpegRowBand band = JpegSeamMeasure::SeamRows(layout, kJoint);
  EXPECT_EQ(band.first, 32u - 18u);
  EXPECT_EQ(band.end, 49u);
  const JpegRowBand firstRow = JpegSeamMeasure::SeamRows(layout, 3);
  EXPECT_EQ(firstRow.first, 0u);
  EXPECT_EQ(firstRow.end, 17u);
  const JpegRowBand lastRow = JpegSeamMeasure::SeamRows(layout, layout.totalMcus - 1);
  EXPECT_EQ(lastRow.end, 64u);
}

}  // namespace
