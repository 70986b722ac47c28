#pragma once

#include <cstdint>

#include "jpeg/jpeg_coded_layout.h"

// How far apart, in pixels, a component's own samples lie in the decoded
// picture: the largest sampling factor over its own, across and down. A
// picture decoded with its samples replicated (no smoothing between them)
// holds each sample over a step by step square; luminance has step 1.
struct JpegSampleStep {
  std::uint32_t across = 1;
  std::uint32_t down = 1;
};

// The rows of a picture that the seam of a joint and its reference lie in:
// from nine sample rows above the joint's MCU row (the first fragment's
// block boundary just before the seam) to the first row of the MCU row
// below it, where the seam's lower edge ends.
struct JpegRowBand {
  std::uint32_t first = 0;
  std::uint32_t end = 0;  // one past the last
};

// The rows of one component that the measure reads at a row y: the row
// itself, and the rows one, two, eight and nine sample steps above it (null
// where the picture or the band has none).
struct JpegSeamRows {
  const std::uint8_t* row = nullptr;
  const std::uint8_t* above = nullptr;
  const std::uint8_t* aboveThat = nullptr;
  const std::uint8_t* blockAbove = nullptr;
  const std::uint8_t* blockAboveThat = nullptr;
};

// How continuous one component of a decoded picture is across the joint of
// two fragments. Every pair of neighbouring samples (left and right, above
// and below) is sorted by where its two samples lie: both in MCUs before the
// joint (the picture's own roughness, from the first fragment alone), or one
// before and one at or past it (the seam).
//
// The seam runs along block boundaries, and each seam pair is held against
// the pair across the first fragment's previous block boundary on the same
// line (eight samples back): a picture coded coarsely is a staircase of
// blocks, and the step across the seam is like the steps across its other
// block boundaries, not like the steps inside a block. Where the first
// fragment holds no boundary on that line (a joint in the second MCU row
// has one row of blocks above it), the pair just before the seam pair
// stands in.
//
// A wrong join brings another picture's content, or carries the first
// fragment's DC predictors into data coded against others: either makes the
// seam rougher than the block boundaries just before it, or shifts the whole
// continuation by a constant in one component (a white photo turned pink
// past the joint). So two things are held against the first fragment: the
// mean absolute step across the seam, and the mean of the signed step
// across the seam less the step across the boundary before it, which a
// constant shift moves and noise does not. Fed the rows in order; holds no
// samples itself.
class JpegSeamMeasure {
 public:
  // `jointMcu` is the first MCU that takes any bits of the continuation;
  // samples of MCUs at or past `endMcu` are left out (the continuation
  // decoded so far ends there).
  JpegSeamMeasure(const JpegCodedLayout& layout, std::uint32_t jointMcu,
                  std::uint32_t endMcu = UINT32_MAX, JpegSampleStep step = {});

  // The rows the measure needs to see (it passes over the others).
  static JpegRowBand SeamRows(const JpegCodedLayout& layout, std::uint32_t jointMcu);

  // The sample rows above a row that the measure reads (JpegSeamRows).
  static constexpr std::uint32_t kRowsAbove = 9;

  // One row of the component and the rows above it, `stride` bytes from one
  // pixel to the next. Rows inside a sample (not a multiple of the step
  // down) repeat the one above and are passed over.
  void AddRow(std::uint32_t y, const JpegSeamRows& rows, std::uint32_t width, std::uint32_t stride);

  bool measured() const { return seamPairs_ > 0 && referencePairs_ > 0; }
  double seamDifference() const;
  double referenceDifference() const;
  // The roughness of the first fragment just before the seam: for each seam
  // pair, the step across the block boundary before it on its line (or
  // the step just before it).
  double nearSeamDifference() const;
  // How far seamDifference may lie from its mean by chance: the standard
  // error of that mean, which only a short seam in a rough picture makes
  // large.
  double seamError() const;
  // The mean over the seam of (the step across it) - (the step across the
  // block boundary before it), signed from the first fragment to the
  // continuation: about 0 where the picture goes on, the shift where the
  // continuation is shifted.
  double seamShift() const;
  // How far seamShift may lie from 0 by chance: the standard error of that
  // mean.
  double seamShiftError() const;
  // The seam at most 1.5 times as rough as the block boundaries just
  // before it, plus 1 level and 4 standard errors, and its shift within 4
  // standard errors plus 1 level: the bounds whose false-join rate
  // bench/join_measure measures on photos. The standard errors keep a short
  // seam in a rough picture from failing by chance; the levels keep a flat
  // picture's coding noise, where the roughness is about 0, from failing it.
  bool continuous() const;

 private:
  std::uint64_t McuOf(std::uint32_t x, std::uint32_t y) const {
    return std::uint64_t{y / mcuHeight_} * mcusPerRow_ + x / mcuWidth_;
  }
  bool Before(std::uint32_t x, std::uint32_t y) const { return McuOf(x, y) < jointMcu_; }
  bool Measured(std::uint32_t x, std::uint32_t y) const { return McuOf(x, y) < endMcu_; }
  // A pair of neighbours `a` (the earlier in decoding order) and `b`, and
  // the pair that stands for the first fragment's step before them on their
  // line, `farther` then `nearer` (`hasReference` false where there is none).
  void Add(bool aBefore, bool bBefore, int a, int b, bool hasReference, int farther, int nearer);

  std::uint32_t mcuWidth_;
  std::uint32_t mcuHeight_;
  std::uint32_t mcusPerRow_;
  std::uint32_t jointMcu_;
  std::uint32_t endMcu_;
  JpegSampleStep step_;
  std::uint64_t reference_ = 0;
  std::uint64_t referencePairs_ = 0;
  std::uint64_t seam_ = 0;
  std::uint64_t seamSquares_ = 0;
  std::uint64_t seamPairs_ = 0;
  std::uint64_t nearSeam_ = 0;
  std::uint64_t nearSeamPairs_ = 0;
  // The sum of the seam's steps less their references' and of their
  // squares, over the seam pairs with a reference.
  std::int64_t shift_ = 0;
  std::uint64_t shiftSquares_ = 0;
};
