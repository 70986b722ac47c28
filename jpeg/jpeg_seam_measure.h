#pragma once

#include <cstdint>

#include "jpeg/jpeg_coded_layout.h"

// How continuous a decoded picture is across the joint of two fragments.
// Every pair of neighbouring pixels (left and right, above and below) is
// sorted by where its two pixels lie: both in MCUs before the joint (the
// picture's own roughness, from the first fragment alone), or one before and
// one at or past it (the seam). A wrong join carries the first fragment's DC
// predictors into data coded against others, or brings another picture's
// content, and makes a seam far rougher than the picture: the mean absolute
// difference across the seam is held against the mean inside the first
// fragment. Fed the rows in order; holds no pixels itself.
class JpegSeamMeasure {
 public:
  // `jointMcu` is the first MCU that takes any bits of the continuation;
  // pixels of MCUs at or past `endMcu` are left out (the continuation
  // decoded so far ends there).
  JpegSeamMeasure(const JpegCodedLayout& layout, std::uint32_t jointMcu,
                  std::uint32_t endMcu = UINT32_MAX);

  // One row of samples, `stride` bytes from one pixel to the next (the
  // first sample of each is measured), and the two rows above it (null where
  // there are none).
  void AddRow(std::uint32_t y, const std::uint8_t* row, const std::uint8_t* above,
              const std::uint8_t* aboveThat, std::uint32_t width, std::uint32_t stride);

  bool measured() const { return seamPairs_ > 0 && referencePairs_ > 0; }
  double seamDifference() const;
  double referenceDifference() const;
  // The roughness of the first fragment just before the seam: for each seam
  // pair, the difference between its first-fragment pixel and the next one
  // on from it, away from the seam.
  double nearSeamDifference() const;
  // The seam at most 2.5 times as rough as the first fragment just before
  // it, plus 3 levels: the bound whose false-join rate bench/join_measure
  // measures on photos.
  bool continuous() const;

 private:
  std::uint64_t McuOf(std::uint32_t x, std::uint32_t y) const {
    return std::uint64_t{y / mcuHeight_} * mcusPerRow_ + x / mcuWidth_;
  }
  bool Before(std::uint32_t x, std::uint32_t y) const { return McuOf(x, y) < jointMcu_; }
  bool Measured(std::uint32_t x, std::uint32_t y) const { return McuOf(x, y) < endMcu_; }
  // A pair of neighbours `a` and `b`, and `c`, the pixel beyond `a` on the
  // line from `b` through `a` (-1 where there is none).
  void Add(bool aBefore, bool bBefore, int a, int b, bool cBefore, int c);

  std::uint32_t mcuWidth_;
  std::uint32_t mcuHeight_;
  std::uint32_t mcusPerRow_;
  std::uint32_t jointMcu_;
  std::uint32_t endMcu_;
  std::uint64_t reference_ = 0;
  std::uint64_t referencePairs_ = 0;
  std::uint64_t seam_ = 0;
  std::uint64_t seamPairs_ = 0;
  std::uint64_t nearSeam_ = 0;
  std::uint64_t nearSeamPairs_ = 0;
};
