#pragma once

// Included after <jpeglib.h>, by the files that decode with libjpeg.
#include <cstdint>

// The bytes libjpeg's whole frame of coefficients takes for the image whose
// header `info` has read: each component's blocks, 64 coefficients of 2
// bytes each (libjpeg rounds each component's rows up to its sampling).
inline std::uint64_t WholeFrameBytes(const jpeg_decompress_struct& info) {
  std::uint64_t blocks = 0;
  for (int at = 0; at < info.num_components; ++at) {
    const jpeg_component_info& component = info.comp_info[at];
    const std::uint64_t rows = component.v_samp_factor > 0
                                   ? (std::uint64_t{component.height_in_blocks} +
                                      static_cast<std::uint64_t>(component.v_samp_factor) - 1) /
                                         static_cast<std::uint64_t>(component.v_samp_factor) *
                                         static_cast<std::uint64_t>(component.v_samp_factor)
                                   : component.height_in_blocks;
    blocks += std::uint64_t{component.width_in_blocks} * rows;
  }
  return blocks * 64 * sizeof(JCOEF);
}
