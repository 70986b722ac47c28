#include "jpeg/jpeg_seam_measure.h"

JpegSeamMeasure::JpegSeamMeasure(const JpegCodedLayout& layout, std::uint32_t jointMcu,
                                 std::uint32_t endMcu)
    // A one-component scan is coded block by block, whatever its sampling.
    : mcuWidth_(layout.componentCount > 1 ? 8u * layout.maxHorizontal : 8u),
      mcuHeight_(layout.componentCount > 1 ? 8u * layout.maxVertical : 8u),
      mcusPerRow_(layout.mcusPerRow),
      jointMcu_(jointMcu),
      endMcu_(endMcu) {}

void JpegSeamMeasure::Add(bool aBefore, bool bBefore, int a, int b, bool cBefore, int c) {
  const auto magnitude = [](int d) { return static_cast<std::uint64_t>(d < 0 ? -d : d); };
  if (aBefore && bBefore) {
    reference_ += magnitude(a - b);
    ++referencePairs_;
    return;
  }
  if (aBefore == bBefore) return;
  // The seam pair, its first-fragment pixel first.
  if (!aBefore) {
    // Beyond b lies no pixel given here: the seam is counted, its near
    // roughness from the pairs that have one.
    seam_ += magnitude(a - b);
    ++seamPairs_;
    return;
  }
  seam_ += magnitude(a - b);
  ++seamPairs_;
  if (c >= 0 && cBefore) {
    nearSeam_ += magnitude(a - c);
    ++nearSeamPairs_;
  }
}

void JpegSeamMeasure::AddRow(std::uint32_t y, const std::uint8_t* row, const std::uint8_t* above,
                             const std::uint8_t* aboveThat, std::uint32_t width,
                             std::uint32_t stride) {
  for (std::uint32_t x = 0; x < width; ++x) {
    // Its neighbours to the left and above lie in MCUs no later than its own.
    if (!Measured(x, y)) continue;
    const bool here = Before(x, y);
    const int value = row[x * stride];
    if (x > 0) {
      // Left and right: the pixel beyond the left one is two to the left.
      const bool leftBefore = Before(x - 1, y);
      const int beyond = x > 1 ? row[(x - 2) * stride] : -1;
      Add(leftBefore, here, row[(x - 1) * stride], value, x > 1 && Before(x - 2, y), beyond);
    }
    if (above != nullptr) {
      const int beyond = aboveThat != nullptr ? aboveThat[x * stride] : -1;
      Add(Before(x, y - 1), here, above[x * stride], value, y > 1 && Before(x, y - 2), beyond);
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

bool JpegSeamMeasure::continuous() const {
  return measured() && nearSeamPairs_ > 0 && seamDifference() <= 2.0 * nearSeamDifference() + 2.0;
}
