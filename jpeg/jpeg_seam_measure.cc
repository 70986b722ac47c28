/*
 * Measures whether decoded samples carry on smoothly across a joint by summing steps between
 * neighbouring samples and comparing the sums. SeamRows tells a caller which rows matter, and
 * AddRow turns each row fed to it into left and upper pairs, which Add sorts by MCU position into
 * running sums. The accessors divide those sums on demand, so a row fed twice counts twice.
 * continuous() draws them together into one verdict, widening its bounds by the standard errors
 * and by any grain found in the lines before the seam.
 */
#include "jpeg/jpeg_seam_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A step of 0 becomes 1, because AddRow takes a remainder by `down` and advances its loop by
// `across`: 0 would divide by zero or never end.
JpegSeamMeasure::JpegSeamMeasure(const JpegCodedLayout& layout, std::uint32_t jointMcu,
                                 std::uint32_t endMcu, JpegSampleStep step)
    // A one-component scan is coded block by block, whatever its sampling.
    : mcuWidth_(layout.componentCount > 1 ? 8u * layout.maxHorizontal : 8u),
      mcuHeight_(layout.componentCount > 1 ? 8u * layout.maxVertical : 8u),
      mcusPerRow_(layout.mcusPerRow),
      jointMcu_(jointMcu),
      endMcu_(endMcu),
      step_{step.across == 0 ? 1 : step.across, step.down == 0 ? 1 : step.down} {}

// With 10 MCUs a row, a largest vertical factor of 2 and joint MCU 25, the joint row is 2 and its
// top 32; the band runs from 32 - 18 = 14 to 32 + 16 + 1 = 49, both cut to the picture's height.
JpegRowBand JpegSeamMeasure::SeamRows(const JpegCodedLayout& layout, std::uint32_t jointMcu) {
  const bool interleaved = layout.componentCount > 1;
  const std::uint32_t mcuHeight = interleaved ? 8u * layout.maxVertical : 8u;
  // No component's samples lie farther apart down than the largest factor.
  const std::uint32_t above = kRowsAbove * (interleaved ? layout.maxVertical : 1u);
  const std::uint32_t jointRow = layout.mcusPerRow == 0 ? 0 : jointMcu / layout.mcusPerRow;
  // Widened to 64 bits so that a large MCU index cannot wrap before the cut to the height.
  const std::uint64_t top = std::uint64_t{jointRow} * mcuHeight;
  const std::uint64_t first = top > above ? top - above : 0;
  const std::uint64_t end = top + mcuHeight + 1;
  return {static_cast<std::uint32_t>(first < layout.height ? first : layout.height),
          static_cast<std::uint32_t>(end < layout.height ? end : layout.height)};
}

void JpegSeamMeasure::Add(bool aBefore, bool bBefore, int a, int b, bool hasReference, int farther,
                          int nearer, const int* line) {
  const auto magnitude = [](int d) { return static_cast<std::uint64_t>(d < 0 ? -d : d); };
  // Pairs wholly before the joint give the picture's own roughness and take no part in the seam's
  // sums.
  if (aBefore && bBefore) {
    reference_ += magnitude(a - b);
    ++referencePairs_;
    return;
  }
  // `a` lies in an MCU no later than `b`'s: a seam pair has `a` before the
  // joint and `b` at or past it. Its reference lies earlier still.
  if (!aBefore || bBefore) return;
  seam_ += magnitude(b - a);
  seamSquares_ += magnitude(b - a) * magnitude(b - a);
  ++seamPairs_;
  // Counted apart from the seam pairs, since a pair near the left or top edge has no full set of
  // lines; LineMean must divide by this smaller count.
  if (line != nullptr) {
    for (std::size_t k = 0; k < kLines; ++k) lines_[k] += magnitude(line[k]);
    ++linePairs_;
  }
  if (!hasReference) return;
  nearSeam_ += magnitude(nearer - farther);
  ++nearSeamPairs_;
  // Signed, so noise cancels over many pairs while a constant offset stays. A seam step of 100 to
  // 112 after a reference step of 98 to 100 gives 12 - 2 = 10. With 8-bit samples it lies within
  // 510 either way, and its square fits an int.
  const int shift = (b - a) - (nearer - farther);
  shift_ += shift;
  shiftSquares_ += static_cast<std::uint64_t>(shift * shift);
}

void JpegSeamMeasure::AddRow(std::uint32_t y, const JpegSeamRows& rows, std::uint32_t width,
                             std::uint32_t stride) {
  // Replicated rows would add vertical steps of 0 and count the horizontal ones again, pulling the
  // means down.
  if (y % step_.down != 0) return;
  const std::uint32_t across = step_.across;
  const std::uint8_t* row = rows.row;
  const auto at = [stride](const std::uint8_t* line, std::uint32_t x) {
    return static_cast<int>(line[x * stride]);
  };
  const bool allAbove = std::all_of(rows.above.begin(), rows.above.end(),
                                    [](const std::uint8_t* above) { return above != nullptr; });
  std::array<int, kLines> line{};
  for (std::uint32_t x = 0; x < width; x += across) {
    // Its neighbours to the left and above lie in MCUs no later than its own.
    if (!Measured(x, y)) continue;
    const bool here = Before(x, y);
    const int value = at(row, x);
    if (x >= across) {
      const std::uint32_t left = x - across;
      // The block boundary on this line before the pair, or the pair just
      // before it.
      const std::uint32_t farther = x >= 9 * across ? x - 9 * across : x - 2 * across;
      const bool hasReference = x >= 2 * across;
      const bool hasLines = x >= 9 * across;
      // Reads back as far as x - 9 * across, hence the bound in hasLines.
      for (std::uint32_t k = 1; hasLines && k <= kLines; ++k) {
        line[k - 1] = at(row, x - k * across) - at(row, x - (k + 1) * across);
      }
      Add(Before(left, y), here, at(row, left), value, hasReference,
          hasReference ? at(row, farther) : 0, hasReference ? at(row, farther + across) : 0,
          hasLines ? line.data() : nullptr);
    }
    if (rows.above[0] != nullptr) {
      // The rows 8 and 9 steps up straddle the previous block boundary; lacking either, the rows 1
      // and 2 steps up stand in, and with no second row there is no reference.
      const bool boundary = rows.above[7] != nullptr && rows.above[8] != nullptr;
      const std::uint8_t* farther = boundary ? rows.above[8] : rows.above[1];
      const std::uint8_t* nearer = boundary ? rows.above[7] : rows.above[0];
      for (std::size_t k = 1; allAbove && k <= kLines; ++k) {
        line[k - 1] = at(rows.above[k - 1], x) - at(rows.above[k], x);
      }
      Add(Before(x, y - step_.down), here, at(rows.above[0], x), value, farther != nullptr,
          farther != nullptr ? at(farther, x) : 0, farther != nullptr ? at(nearer, x) : 0,
          allAbove ? line.data() : nullptr);
    }
  }
}

double JpegSeamMeasure::seamDifference() const {
  return seamPairs_ == 0 ? 0 : static_cast<double>(seam_) / static_cast<double>(seamPairs_);
}

double JpegSeamMeasure::referenceDifference() const {
  return referencePairs_ == 0
             ? 0
             : static_cast<double>(reference_) / static_cast<double>(referencePairs_);
}

double JpegSeamMeasure::nearSeamDifference() const {
  return nearSeamPairs_ == 0 ? 0
                             : static_cast<double>(nearSeam_) / static_cast<double>(nearSeamPairs_);
}

double JpegSeamMeasure::LineMean(std::size_t back) const {
  return linePairs_ == 0 ? 0
                         : static_cast<double>(lines_[back - 1]) / static_cast<double>(linePairs_);
}

double JpegSeamMeasure::grainDifference() const {
  // Both lines of the seam's phase step hard, the block boundary's softly.
  const double soft = kGrainFactor * LineMean(8) + 1.0;
  if (linePairs_ == 0 || LineMean(3) <= soft || LineMean(6) <= soft) return 0;
  return (LineMean(3) + LineMean(6)) / 2;
}

namespace {

// The standard error of a mean of `count` values from their sum and the sum
// of their squares.
double StandardError(double sum, double squares, std::uint64_t count) {
  if (count < 2) return 0;
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  const double variance = squares / n - mean * mean;
  return variance <= 0 ? 0 : std::sqrt(variance / n);
}

}  // namespace

double JpegSeamMeasure::seamError() const {
  return StandardError(static_cast<double>(seam_), static_cast<double>(seamSquares_), seamPairs_);
}

double JpegSeamMeasure::seamShift() const {
  return nearSeamPairs_ == 0 ? 0
                             : static_cast<double>(shift_) / static_cast<double>(nearSeamPairs_);
}

std::uint32_t JpegSeamMeasure::PairsAlike() const {
  if (linePairs_ == 0) return 1;
  // The lines `period` samples apart step hard, every other one softly.
  for (const std::size_t period : {8u, 4u, 2u}) {
    double hardest = std::numeric_limits<double>::max();
    double softest = 0;
    for (std::size_t back = 1; back <= kLines; ++back) {
      if (back % period == 0) {
        hardest = std::min(hardest, LineMean(back));
      } else {
        softest = std::max(softest, LineMean(back));
      }
    }
    if (hardest > kAlikeFactor * softest + 1.0) return static_cast<std::uint32_t>(period);
  }
  return 1;
}

double JpegSeamMeasure::seamShiftError() const {
  // Runs of 8 like pairs leave an eighth as many independent ones, so the error grows by sqrt(8),
  // about 2.8.
  return StandardError(static_cast<double>(shift_), static_cast<double>(shiftSquares_),
                       nearSeamPairs_) *
         std::sqrt(static_cast<double>(PairsAlike()));
}

bool JpegSeamMeasure::continuous() const {
  // Without seam, reference and near-seam pairs the answer is false: too little data does not pass
  // as a smooth joint. With a near-seam mean of 4, no grain and a seam error of 0.25, the seam may
  // reach 6 + 1 + 1 = 8.
  return measured() && nearSeamPairs_ > 0 &&
         seamDifference() <= std::max(1.5 * nearSeamDifference(), grainDifference()) + 1.0 +
                                 4.0 * seamError() &&
         std::fabs(seamShift()) <= 4.0 * seamShiftError() + 1.0;
}
