#pragma once

#include <mutex>

// libjpeg keeps the whole frame's coefficients while it decodes an image of
// more than one scan (a progressive one): 2 bytes each, 36 MB for a photo
// of 12 megapixels, whatever the scale it decodes at. Such decodes go one
// at a time across the process, each holding this lock from the frame's
// allocation (jpeg_start_decompress) to its release, so that the threads
// that make thumbnails and the proof of a photo's runs never hold more than
// one frame between them. An image of one scan takes a few rows of blocks
// and no lock.
inline std::mutex& WholeFrameDecodes() {
  static std::mutex decodes;
  return decodes;
}
