#pragma once

#include "jpeg/jpeg_join_proof.h"

// Decodes the whole image in `bytes` with libjpeg, every scan of it, and
// tells whether it decoded to its last row with no warning: no corrupt
// data, no end before the end of image, no restart marker missed. An image
// whose bytes end early fails, as does one that libjpeg cannot decode at
// all. False in a build without libjpeg.
//
// Cost: the whole coded data is decoded, its pixels made at 1/8 scale (the
// blocks' DC values alone), so the time goes with the coded bytes. Memory:
// libjpeg's own, a few MCU rows for a sequential image, the whole frame's
// coefficients (2 bytes each) for a progressive one.
bool JpegDecodesWholeWithoutWarning(JpegJoinedBytes& bytes);
