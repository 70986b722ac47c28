/*
 * Scans a cluster for an FF pair that coded data cannot hold and stops at the first one, or at an
 * end of image, whichever comes first.
 */
#include "jpeg/jpeg_coded_data_likeness.h"

#include <algorithm>
#include <cstddef>

#include "jpeg/jpeg_markers.h"

bool CouldBeCodedData(std::span<const std::uint8_t> cluster) {
  if (cluster.empty()) return false;
  if (std::all_of(cluster.begin(), cluster.end(),
                  [&](std::uint8_t byte) { return byte == cluster[0]; })) {
    return false;
  }
  // An FF in the last byte is not judged, as its partner lies outside the cluster.
  for (std::size_t at = 0; at + 1 < cluster.size(); ++at) {
    if (cluster[at] != 0xFF) continue;
    const std::uint8_t next = cluster[at + 1];
    if (next == jpeg_marker::kEndOfImage) return true;
    if (next != 0x00 && next != 0xFF && !jpeg_marker::IsRestart(next)) return false;
  }
  return true;
}
