#include "card/joined_cluster_size.h"

#include <string_view>

// The header of an image, its APPn segments (Exif, with a thumbnail; a
// FlashPix preview) and tables included, is read whole up to this many bytes.
// The source is read in blocks of about this size, whole clusters each.
// Continuations kept per image beyond the first: more than one proven is
// enough to refuse them all.
// The bytes each continuation takes between two joinings of their courses.
std::uint32_t JoinedClusterSize(std::span<const SourceRun> runs, const ClusterGeometry& geometry) {
  if (std::string_view(geometry.fileSystem) != "none" || runs.size() < 2) return geometry.size;
  // Every fragment but the last ends on a boundary, and every one but the
  // first begins on one.
  std::uint64_t joints = 0;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    if (at > 0) joints |= runs[at].start - geometry.origin % geometry.size;
    if (at + 1 < runs.size()) joints |= runs[at].end - geometry.origin % geometry.size;
  }
  std::uint64_t size = geometry.size;
  while (size < kLargestTriedClusterSize && (joints & (2 * size - 1)) == 0) size *= 2;
  return static_cast<std::uint32_t>(size);
}
