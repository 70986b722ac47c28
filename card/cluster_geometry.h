#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "card/source_bytes.h"

// A run of the source's bytes, [start, end).
struct SourceRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Where a file system's clusters (blocks) lie in the source: every file's
// data begins on one, so a fragment of a photo ends on one and its rest
// begins on one.
struct ClusterGeometry {
  std::uint32_t size = 0;
  // The offset of one cluster boundary: the first byte of the file
  // system's data area. Every boundary lies a whole number of clusters from
  // it.
  std::uint64_t origin = 0;
  // The file system that told the size ("FAT", "exFAT", "NTFS", "ext"), or
  // "none" for a size tried without one.
  const char* fileSystem = "none";
  // Where the data area ends, where the file system tells it (FAT): a
  // fragment cut there goes on near the data area's start, as allocation
  // wraps round. 0 where not told: the source's end stands for it.
  std::uint64_t dataEnd = 0;
  // ext2/3 (ext with no extents): a file's block maps lie among its data
  // blocks, each just before the blocks it maps (see InlineBlockMapRuns).
  bool inlineBlockMaps = false;

  bool IsBoundary(std::uint64_t offset) const {
    return offset >= origin % size && (offset - origin % size) % size == 0;
  }
  // The first boundary at or after `offset`.
  std::uint64_t BoundaryAtOrAfter(std::uint64_t offset) const;
};

// Reads the boot sector or superblock at the source's start, or at the start
// of the first partition an MBR lists: FAT12/16/32, exFAT, NTFS, ext2/3/4.
// Nothing where none is found or its fields are not sound. The run takes
// this only where libtsk opened no file system (SourceClusterGeometry).
std::optional<ClusterGeometry> ReadClusterGeometry(SourceBytes& source);

// Reads the boot sector or superblock of the one volume that starts at
// `volume` in the source, as ReadClusterGeometry reads each.
std::optional<ClusterGeometry> ReadVolumeClusterGeometry(SourceBytes& source, std::uint64_t volume);

// Where the data of a file that begins at `start` lies, up to `limit`, on
// ext2/3 when its blocks lie in line (as a file written at once onto free
// space gets them): its 12 direct blocks, then its first indirect block,
// the blocks that one maps, the double indirect block with the first
// indirect block it lists, and so on. Each run is one fragment of the file.
inline constexpr std::uint64_t kDirectBlocks = 12;
std::vector<SourceRun> InlineBlockMapRuns(std::uint64_t start, std::uint32_t blockSize,
                                          std::uint64_t limit);

// The sizes tried where no file system tells one, most common first: 4 KiB,
// 32 KiB, 16 KiB, 8 KiB, 64 KiB, 2 KiB, 1 KiB, 512 bytes.
inline constexpr std::uint32_t kTriedClusterSizes[] = {4096,  32768, 16384, 8192,
                                                       65536, 2048,  1024,  512};
inline constexpr std::uint32_t kLargestTriedClusterSize = 65536;
// Every size tried, and every file system's, is a multiple of this one.
inline constexpr std::uint32_t kSmallestTriedClusterSize = 512;
