#pragma once

#include <array>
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
// itself, and the rows one to nine sample steps above it, `above[k - 1]` k
// steps above (null where the picture or the band has none).
struct JpegSeamRows {
  const std::uint8_t* row = nullptr;
  std::array<const std::uint8_t*, 9> above{};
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
// A picture may have a grain of its own that repeats every three samples
// (a picture of 3-pixel squares, or one enlarged three times without
// smoothing): it steps hard across every third line and hardly across the
// others, so that the seam may lie on one of its hard lines and the block
// boundary eight samples before it on a soft one. Where the lines three and
// six samples before the seam (the two of its phase that the band holds)
// both step more than twice as hard as the block boundary's line does, at
// the seam pairs' own places, the seam may be as rough as those lines are.
// A grain whose period divides the block's puts its hard lines on the
// block boundaries, which the seam is held against already.
//
// A picture whose blocks are each flat (coded coarsely, or drawn in squares
// of 8, 4 or 2 samples on the block grid) steps alike at every pair of one
// such square along the seam: the shift's chance spread is that of one
// pair in so many, and its standard error is taken so.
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
  // The mean step across the hard lines of a grain of three samples before
  // the seam, where the picture has one (see above); else 0.
  double grainDifference() const;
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
  // mean, of pairs that step alike in runs of PairsAlike().
  double seamShiftError() const;
  // How many seam pairs in a run along the seam step alike: 8, 4 or 2 where
  // the lines that many samples apart before the seam step more than
  // kAlikeFactor times as hard as every other line (flat squares of that
  // side on the block grid); else 1.
  std::uint32_t PairsAlike() const;
  // The seam at most 1.5 times as rough as the block boundaries just
  // before it (or as rough as a grain of three samples), plus 1 level and
  // 4 standard errors, and its shift within 4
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
  // The lines parallel to the seam whose steps the measure sums: one to
  // eight samples before it, `line[k - 1]` the step between the samples k
  // and k + 1 back (`line` null where the first fragment holds no such
  // lines before the pair).
  static constexpr std::size_t kLines = 8;
  // The mean step across the line `back` samples before the seam.
  double LineMean(std::size_t back) const;
  // How much harder than the block boundary's line a grain's lines step,
  // and than every other line the lines of flat squares.
  static constexpr double kGrainFactor = 2.0;
  static constexpr double kAlikeFactor = 3.0;
  void Add(bool aBefore, bool bBefore, int a, int b, bool hasReference, int farther, int nearer,
           const int* line);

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
  // The steps across each parallel line, over the seam pairs that have
  // them all.
  std::array<std::uint64_t, kLines> lines_{};
  std::uint64_t linePairs_ = 0;
};
