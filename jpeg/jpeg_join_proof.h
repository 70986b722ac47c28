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
  // libjpeg decoded every row to the end of image with no warning: no
  // corrupt data, no premature end, no extraneous bytes, no restart resync.
  bool decodedClean = false;
  // The seam's roughness and the picture's (see JpegSeamMeasure), in mean
  // absolute luminance levels.
  double seamDifference = 0;
  double referenceDifference = 0;
  // The pixels across the joint are as continuous as the picture is.
  bool continuous = false;
};

// Whether this build proves joins at all: without libjpeg none is ever
// proven, and a search for continuations would be a read for nothing.
bool JpegJoinProofAvailable();

// Decodes the joined image with libjpeg and measures the pixels across the
// joint. `jointMcu` is the first MCU that takes any bits of the continuation
// (the MCUs the decoder had finished at the joint). Memory: libjpeg's own for
// a sequential image (a few MCU rows) and two rows of pixels.
//
// With `endMcu` (not 0) the bytes hold the image only up to the end of that
// MCU, as a middle fragment ends: libjpeg is given an end of image where they
// end, what it warns of from there on is expected, and only the MCUs before
// `endMcu` are measured.
JpegJoinProof ProveJpegJoin(JpegJoinedBytes& bytes, const JpegCodedLayout& layout,
                            std::uint32_t jointMcu, std::uint32_t endMcu = 0);
