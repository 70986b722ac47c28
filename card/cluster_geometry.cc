#include "card/cluster_geometry.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

std::uint16_t Little16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t Little32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A cluster of 512 bytes up to 2 MiB.
bool SoundSize(std::uint64_t size) {
  return IsPowerOfTwo(size) && size >= 512 && size <= (2u << 20);
}

using Sector = std::array<std::uint8_t, 512>;

// FAT12/16/32: the BIOS parameter block. The data area follows the reserved
// sectors, the FATs and (FAT12/16) the root folder.
std::optional<ClusterGeometry> ReadFat(const Sector& boot, std::uint64_t volume) {
  const std::uint16_t bytesPerSector = Little16(&boot[11]);
  const std::uint8_t sectorsPerCluster = boot[13];
  const std::uint16_t reserved = Little16(&boot[14]);
  const std::uint8_t fats = boot[16];
  const std::uint16_t rootEntries = Little16(&boot[17]);
  const std::uint16_t fatSize16 = Little16(&boot[22]);
  const std::uint32_t fatSize = fatSize16 != 0 ? fatSize16 : Little32(&boot[36]);
  if (boot[510] != 0x55 || boot[511] != 0xAA || !IsPowerOfTwo(bytesPerSector) ||
      bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(sectorsPerCluster) ||
      reserved == 0 || fats == 0 || fats > 4 || fatSize == 0 ||
      (boot[0] != 0xEB && boot[0] != 0xE9)) {
    return std::nullopt;
  }
  const std::uint64_t rootSectors =
      (std::uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  const std::uint64_t dataSector = reserved + std::uint64_t{fats} * fatSize + rootSectors;
  const std::uint64_t size = std::uint64_t{bytesPerSector} * sectorsPerCluster;
  if (!SoundSize(size)) return std::nullopt;
  ClusterGeometry geometry{static_cast<std::uint32_t>(size), volume + dataSector * bytesPerSector,
                           "FAT"};
  // The data area holds whole clusters up to the volume's last sector.
  const std::uint16_t totalSectors16 = Little16(&boot[19]);
  const std::uint64_t totalSectors = totalSectors16 != 0 ? totalSectors16 : Little32(&boot[32]);
  if (totalSectors > dataSector) {
    const std::uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster;
    geometry.dataEnd = geometry.origin + clusters * size;
  }
  return geometry;
}

std::optional<ClusterGeometry> ReadExfat(const Sector& boot, std::uint64_t volume) {
  const std::uint8_t sectorShift = boot[108];
  const std::uint8_t clusterShift = boot[109];
  const std::uint32_t heapOffset = Little32(&boot[88]);
  // The bound of 25 on the sum allows clusters up to 32 MiB, more than SoundSize does, and keeps
  // the size within 32 bits. Shifts of 9 and 6 give 32768 bytes.
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) return std::nullopt;
  const std::uint64_t size = std::uint64_t{1} << (sectorShift + clusterShift);
  return ClusterGeometry{static_cast<std::uint32_t>(size),
                         volume + (std::uint64_t{heapOffset} << sectorShift), "exFAT"};
}

// NTFS numbers its clusters from the volume's first byte. A sectors-per-
// cluster byte above 0x80 is a negative power of two.
std::optional<ClusterGeometry> ReadNtfs(const Sector& boot, std::uint64_t volume) {
  const std::uint16_t bytesPerSector = Little16(&boot[11]);
  const std::uint8_t perCluster = boot[13];
  const std::uint64_t sectors =
      perCluster > 0x80 ? std::uint64_t{1} << (256 - perCluster) : perCluster;
  const std::uint64_t size = std::uint64_t{bytesPerSector} * sectors;
  // A zero in either field ends here, as zero is no power of two.
  if (!IsPowerOfTwo(bytesPerSector) || !SoundSize(size)) return std::nullopt;
  return ClusterGeometry{static_cast<std::uint32_t>(size), volume, "NTFS"};
}

// ext2/3/4: the superblock 1024 bytes into the volume; blocks counted from
// the volume's first byte. Without the extents feature (ext2, ext3) a file's
// blocks are mapped by indirect blocks.
std::optional<ClusterGeometry> ReadExt(SourceBytes& source, std::uint64_t volume) {
  std::array<std::uint8_t, 100> superblock{};
  if (!source.ReadAt(volume + 1024, superblock)) return std::nullopt;
  const std::uint32_t logSize = Little32(&superblock[24]);
  if (Little16(&superblock[56]) != 0xEF53 || logSize > 6) return std::nullopt;
  constexpr std::uint32_t kExtents = 0x40;
  ClusterGeometry geometry{1024u << logSize, volume, "ext"};
  geometry.inlineBlockMaps = (Little32(&superblock[96]) & kExtents) == 0;
  return geometry;
}

}  // namespace

std::optional<ClusterGeometry> ReadVolumeClusterGeometry(SourceBytes& source,
                                                         std::uint64_t volume) {
  Sector boot{};
  if (!source.ReadAt(volume, boot)) return std::nullopt;
  if (std::memcmp(&boot[3], "EXFAT   ", 8) == 0) return ReadExfat(boot, volume);
  if (std::memcmp(&boot[3], "NTFS    ", 8) == 0) return ReadNtfs(boot, volume);
  if (std::optional<ClusterGeometry> ext = ReadExt(source, volume)) return ext;
  return ReadFat(boot, volume);
}

// Boundaries repeat from origin % size, so they also lie before the origin. With size 4096 and
// origin 5120 the phase is 1024: offset 10 gives 1024, 5120 stays, and 6000 gives 9216. The size
// must not be 0.
std::uint64_t ClusterGeometry::BoundaryAtOrAfter(std::uint64_t offset) const {
  const std::uint64_t phase = origin % size;
  if (offset <= phase) return phase;
  return phase + (offset - phase + size - 1) / size * size;
}

std::vector<SourceRun> InlineBlockMapRuns(std::uint64_t start, std::uint32_t blockSize,
                                          std::uint64_t limit) {
  std::vector<SourceRun> runs;
  const std::uint64_t perMap = blockSize / 4;
  // The direct blocks; then a map of perMap blocks; then the double map,
  // and before each perMap blocks of it their map; past the double map's
  // reach (64 MiB of 1 KiB blocks) nothing is told.
  std::uint64_t at = start;
  std::uint64_t length = kDirectBlocks;
  for (std::uint64_t map = 0; map < perMap + 2 && at < limit; ++map) {
    const std::uint64_t end = std::min(limit, at + length * blockSize);
    runs.push_back({at, end});
    // The next run's maps: one, and the double map too before the second.
    at = end + (map == 1 ? 2 : 1) * std::uint64_t{blockSize};
    length = perMap;
  }
  return runs;
}

std::optional<ClusterGeometry> ReadClusterGeometry(SourceBytes& source) {
  if (std::optional<ClusterGeometry> whole = ReadVolumeClusterGeometry(source, 0)) return whole;
  // An MBR: the signature, and a first entry of a nonzero type and start.
  Sector mbr{};
  if (!source.ReadAt(0, mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) return std::nullopt;
  for (int entry = 0; entry < 4; ++entry) {
    const std::uint8_t* at = &mbr[446 + 16 * entry];
    const std::uint32_t firstSector = Little32(at + 8);
    if (at[4] == 0 || firstSector == 0) continue;
    if (std::optional<ClusterGeometry> inside =
            ReadVolumeClusterGeometry(source, std::uint64_t{firstSector} * 512)) {
      return inside;
    }
  }
  return std::nullopt;
}
