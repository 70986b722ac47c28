#pragma once

#include <cstdint>
#include <span>

#include "jpeg/jpeg_coded_layout.h"

// The bytes of a joined image, in order, in chunks of any size: the first
// fragment's, then the continuation's, up to its end of image.
class JpegJoinedBytes {
 public:
  virtual ~JpegJoinedBytes() = default;
  // The next chunk; empty once every byte is given (or where they cannot be
  // read). The span stays valid until the next call.
  virtual std::span<const std::uint8_t> NextChunk() = 0;
};

// What decoding a joined image told.
struct JpegJoinProof {
  // Whether this build can prove a join at all (it needs libjpeg).
  bool available = false;
  // libjpeg decoded the rows up to the end of the seam's band with no
  // warning (no corrupt data, no premature end, no restart resync), and the
  // coded data goes on soundly from there: to the end of image after
  // exactly the frame's MCUs, or for a partial image up to its end MCU.
  bool decodedClean = false;
  // The seam's figures (see JpegSeamMeasure) of one component: luminance's,
  // or the first component's whose seam is not continuous. In mean
  // absolute levels; the shift signed.
  std::uint8_t measuredComponent = 0;
  double seamDifference = 0;
  double referenceDifference = 0;
  double seamShift = 0;
  // The step across the block boundary before the seam, and how far the
  // seam's step and its shift may lie from their means by chance.
  double nearSeamDifference = 0;
  double seamError = 0;
  double seamShiftError = 0;
  // The pixels across the joint are as continuous as the picture is, in
  // every component.
  bool continuous = false;
  // The rows libjpeg made pixels of: the seam's band alone.
  std::uint32_t rowsMade = 0;
};

// Whether this build proves joins at all: without libjpeg none is ever
// proven, and a search for continuations would be a read for nothing.
bool JpegJoinProofAvailable();

// Decodes the joined image with libjpeg and measures the pixels across the
// joint in every component, chroma included. `jointMcu` is the first MCU
// that takes any bits of the continuation (the MCUs the decoder had finished
// at the joint).
//
// Cost: libjpeg makes pixels only of the seam's band (the MCU row above the
// joint's, the joint's, and one row more), so the pixel work grows with the
// frame's width alone; the rows before the band it skips, decoding their
// codes without pixels; past the band our own entropy decoder takes the
// rest. So the whole grows with the coded bytes and with the frame's width,
// never with its height: a frame larger than any camera makes costs no more
// than its coded bytes. Memory: libjpeg's own for a sequential image (a few
// MCU rows) and nine rows of pixels.
//
// With `endMcu` (not 0) the bytes hold the image only up to the end of that
// MCU, as a middle fragment ends: libjpeg is given an end of image where they
// end, what it warns of from there on is expected, and only the MCUs before
// `endMcu` are measured.
JpegJoinProof ProveJpegJoin(JpegJoinedBytes& bytes, const JpegCodedLayout& layout,
                            std::uint32_t jointMcu, std::uint32_t endMcu = 0);
