#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/host_process.h"

// libjpeg keeps the whole frame's coefficients while it decodes an image of
// more than one scan (a progressive one): 2 bytes each, 36 MB for a photo
// of 12 megapixels, whatever the scale it decodes at. Such decodes go one
// at a time across the process, each holding the frame from its allocation
// (jpeg_start_decompress) to its release (jpeg_destroy_decompress), so
// that the threads that make thumbnails and the proof of a photo's runs
// never hold more than one frame between them; and the C library is told
// to give the freed frame back, which it would otherwise keep in the pool
// of the thread that freed it. An image of one scan takes a few rows of
// blocks, and a frame under kHeldFrameBytes is held as any other memory:
// neither, so that small photos decode side by side.
inline constexpr std::uint64_t kHeldFrameBytes = std::uint64_t{8} << 20;

class WholeFrameHold {
 public:
  WholeFrameHold() = default;
  WholeFrameHold(const WholeFrameHold&) = delete;
  WholeFrameHold& operator=(const WholeFrameHold&) = delete;
  ~WholeFrameHold() { Release(); }

  // Before jpeg_start_decompress, for an image of more than one scan whose
  // frame takes `frameBytes`.
  void Take(std::uint64_t frameBytes) {
    if (frameBytes >= kHeldFrameBytes) held_.lock();
  }
  // After jpeg_destroy_decompress.
  void Release() {
    if (!held_.owns_lock()) return;
    ReturnFreedMemory();
    held_.unlock();
  }

 private:
  static std::mutex& Frames() {
    static std::mutex frames;
    return frames;
  }
  std::unique_lock<std::mutex> held_{Frames(), std::defer_lock};
};
